// HTTP transfers to a sink and the request worker, against loopback HTTP and HTTPS servers and a
// recording proxy.
#include "common/caught.h"
#include "common/importhook.h"
#include "common/loopback.h"
#include "common/scratchsettings.h"
#include "common/testkit.h"
#include "support/download.h"
#include "support/http.h"
#include "support/settings.h"
#include "support/text.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

using hxtest::LoopbackServer;
using hxtest::PatternBytes;

const CString kUntouched = L"(untouched)";
const UINT kDone = WM_APP + 7;
const DWORD kWaitMs = 60000;

// A sink that keeps every write: its size and its bytes.
class RecordingSink : public CFile {
public:
    void Write(const void* data, UINT count) override
    {
        writes.push_back(count);
        bytes.append(static_cast<const char*>(data), count);
    }

    std::vector<UINT> writes;
    std::string bytes;
};

// The framework's message for a WinINet error, as the transfers hand it back.
CString InternetText(DWORD error)
{
    wchar_t text[4096];
    CInternetException(error).GetErrorMessage(text, 4096);
    return CString(text);
}

// How many lines of the server's log are exactly line.
int Lines(LoopbackServer& server, const std::string& line)
{
    const std::vector<std::string>& log = server.Log();
    return static_cast<int>(std::count(log.begin(), log.end(), line));
}

std::wstring ClosedPortUrl(const std::wstring& path)
{
    return L"http://127.0.0.1:" + std::to_wstring(hxtest::UnusedPort()) + path;
}

// The default settings file for one scope: a scratch INI that the transfers read their settings
// from. Afterwards the process has no default settings file again.
class DefaultSettings : public hxtest::ScratchSettings {
public:
    ~DefaultSettings() { g_ProfilePath[0] = 0; }

    void Set(LPCWSTR section, LPCWSTR key, int value) { EXPECT_NE(0, HxWriteProfileInt(section, key, value)); }
    void Set(LPCWSTR section, LPCWSTR key, LPCWSTR value) { EXPECT_NE(0, HxWriteProfileString(section, key, value)); }
};

// ---- The two downloads to a sink -------------------------------------------------------------

using SinkDownload = int (*)(const wchar_t*, CFile*, const wchar_t*, const wchar_t*, CString*, const wchar_t*);

struct Twin {
    const char* name;
    SinkDownload download;
    UINT buffer;
    const char* agent;      // the log line the server writes
};

const Twin kTwins[] = {
    {"HxHttpDownload", HxHttpDownload, 1048576,
     "agent Mozilla/4.0+(compatible;+MSIE+7.0;+Windows+NT+5.1;+.NET+CLR+1.1.4322;+InfoPath.1)"},
    {"HxHttpDownloadLarge", HxHttpDownloadLarge, 16777216, "agent "},
};

// Every transfer path, as a success flag and the bytes that reached the caller.
struct Path {
    const char* name;
    bool twin;          // reads "EnableInvalidCert"
    bool (*run)(const std::wstring& url, std::string& bytes);
};

bool ThroughTwin(const Twin& twin, const std::wstring& url, std::string& bytes)
{
    RecordingSink sink;
    CString error;
    const int result = twin.download(url.c_str(), &sink, nullptr, nullptr, &error, L"Net");
    bytes = sink.bytes;
    return result == 1;
}

bool ThroughGetProc(const std::wstring& url, std::string& bytes)
{
    RecordingSink sink;
    HxHttpGetJob job{url.c_str(), &sink, 0};
    const DWORD result = HxHttpGetProc(&job);
    bytes = sink.bytes;
    return result == 1;
}

bool ThroughWorker(const std::wstring& url, std::string& bytes)
{
    std::vector<BYTE> response;
    CString text;
    HxHttpRequestJob job{url.c_str(), nullptr, &response, &text, nullptr, 0};
    const DWORD result = HxHttpRequestProc(&job);
    bytes.assign(response.begin(), response.end());
    return result == HTTP_STATUS_OK;
}

bool ThroughDownload(const std::wstring& url, std::string& bytes)
{
    std::unique_ptr<CMemFile> file(HxDownloadHttp(url.c_str()));
    bytes = file ? hxtest::ReadAll(*file) : std::string();
    return file != nullptr;
}

const Path kPaths[] = {
    {"HxHttpDownload", true,
     [](const std::wstring& url, std::string& bytes) { return ThroughTwin(kTwins[0], url, bytes); }},
    {"HxHttpDownloadLarge", true,
     [](const std::wstring& url, std::string& bytes) { return ThroughTwin(kTwins[1], url, bytes); }},
    {"HxHttpGetProc", false, ThroughGetProc},
    {"HxHttpRequestProc", false, ThroughWorker},
    {"HxDownloadHttp", false, ThroughDownload},
};

// One loopback HTTP server for a suite's tests.
class LoopbackHttpTest : public testing::Test {
protected:
    static void SetUpTestSuite() { http = new LoopbackServer(L"http_server.py", {}, 600); }
    static void TearDownTestSuite() { delete http; }
    void SetUp() override { ASSERT_TRUE(http->Ready()); }

    static std::wstring Url(const std::wstring& path) { return http->Url(path); }

    static LoopbackServer* http;
};

LoopbackServer* LoopbackHttpTest::http = nullptr;

class HttpSinkTest : public LoopbackHttpTest {};

struct SinkCase {
    LPCWSTR path;
    int result;
    size_t bytes;           // pattern bytes in the sink
    DWORD error;            // the WinINet error whose text errorText holds; 0: untouched
};

TEST_F(HttpSinkTest, TwinsStreamA200BodyIntoTheSinkInBlocksOfTheirBuffer)
{
    const SinkCase cases[] = {
        {L"/data/3000000", 1, 3000000, 0},
        {L"/data/100", 1, 100, 0},
        {L"/data/1", 1, 1, 0},
        {L"/unsized/5000", 1, 5000, 0},                 // read to the end of the connection
        {L"/empty", 1, 0, 0},
        {L"/redirect/3000", 1, 3000, 0},                // followed by the system
        {L"/missing", 0, 0, 0},                         // 404: errorText untouched
        {L"/cut/20000/10000", 0, 10000, ERROR_INTERNET_CONNECTION_ABORTED},
        {L"/cut/8192/0", 0, 0, ERROR_INTERNET_CONNECTION_ABORTED},
        // Beyond 4 GB: a length seen in 32 bits would end this body as whole after 100 bytes.
        {L"/cut/4294967396/200", 0, 200, ERROR_INTERNET_CONNECTION_ABORTED},
    };
    for (const Twin& twin : kTwins) {
        for (const SinkCase& c : cases) {
            SCOPED_TRACE(std::string(twin.name) + " " + hxtest::Narrow(c.path));
            RecordingSink sink;
            CString error = kUntouched;
            EXPECT_EQ(c.result, twin.download(Url(c.path).c_str(), &sink, nullptr, nullptr, &error, L"Net"));
            EXPECT_TRUE(sink.bytes == PatternBytes(c.bytes));
            EXPECT_STREQ(c.error ? InternetText(c.error) : kUntouched, error);
            for (UINT size : sink.writes) {
                EXPECT_LT(0u, size);
                EXPECT_GE(twin.buffer, size);
            }
        }
    }
}

TEST_F(HttpSinkTest, TwinsSendOneGetUnderTheirOwnUserAgent)
{
    for (const Twin& twin : kTwins) {
        SCOPED_TRACE(twin.name);
        const int before = Lines(*http, twin.agent);
        RecordingSink sink;
        CString error;
        EXPECT_EQ(1, twin.download(Url(L"/data/10?q=1").c_str(), &sink, L"", nullptr, &error, L"Net"));
        EXPECT_EQ(before + 1, Lines(*http, twin.agent));
    }
    EXPECT_EQ(2, Lines(*http, "request GET /data/10?q=1 HTTP/1.0"));
}

TEST_F(HttpSinkTest, UrlsOfAnotherSchemeOrUnparsableGiveZeroWithoutTraffic)
{
    const int connects = http->Count("connect");
    const std::wstring ftp = http->Url(L"/data/10", L"ftp");
    const LPCWSTR urls[] = {nullptr, L"", L"ftp:", ftp.c_str(), L"abc", L"http:///data/10", L"file:///C:/x.txt"};
    for (LPCWSTR url : urls) {
        SCOPED_TRACE(url ? hxtest::Narrow(url) : "null");
        for (const Twin& twin : kTwins) {
            RecordingSink sink;
            CString error = kUntouched;
            EXPECT_EQ(0, twin.download(url, &sink, nullptr, nullptr, &error, L"Net"));
            EXPECT_STREQ(kUntouched, error);
        }
        int state = HX_HTTP_GET_WRITING;
        RecordingSink sink;
        EXPECT_EQ(1, HxHttpGet(url, &sink, &state));
        EXPECT_EQ(HX_HTTP_GET_NOTHING_SENT, state);
        HxHttpGetJob job{url, &sink, 77};
        EXPECT_EQ(0u, HxHttpGetProc(&job));
        EXPECT_EQ(77, job.state);      // left as it was
        EXPECT_TRUE(sink.writes.empty());
    }
    EXPECT_EQ(connects, http->Count("connect"));
}

TEST_F(HttpSinkTest, UnreachableServerGivesTheSystemsMessage)
{
    const std::wstring url = ClosedPortUrl(L"/data/10");
    for (const Twin& twin : kTwins) {
        SCOPED_TRACE(twin.name);
        RecordingSink sink;
        CString error = kUntouched;
        EXPECT_EQ(0, twin.download(url.c_str(), &sink, nullptr, nullptr, &error, L"Net"));
        EXPECT_STREQ(InternetText(ERROR_INTERNET_CANNOT_CONNECT), error);
        EXPECT_FALSE(error.IsEmpty());
    }
    RecordingSink sink;
    int state = HX_HTTP_GET_WRITING;
    EXPECT_EQ(1, HxHttpGet(url.c_str(), &sink, &state));
    EXPECT_EQ(HX_HTTP_GET_NOTHING_SENT, state);
}

struct CredentialCase {
    const char* name;
    LPCWSTR user;
    LPCWSTR password;
    int result;
    const char* authorization;      // what the server saw last
};

// The system remembers the credentials last used for a host and offers them to that host
// unasked, for the rest of the process: the requests without credentials go to a host name that
// no request here has given credentials to.
TEST_F(HttpSinkTest, CredentialsAnswerTheServersChallenge)
{
    const CredentialCase cases[] = {
        {"empty user, null password", L"", nullptr, 0, "authorization (none)"},
        {"none", nullptr, nullptr, 0, "authorization (none)"},
        {"right", L"user", L"pa ss", 1, "authorization user"},
        {"wrong password", L"user", L"wrong", 0, "authorization user"},
    };
    for (const Twin& twin : kTwins) {
        for (const CredentialCase& c : cases) {
            SCOPED_TRACE(std::string(twin.name) + " " + c.name);
            const std::wstring url = http->Url(L"/auth/64", L"http", c.user && *c.user ? L"127.0.0.1" : L"localhost");
            RecordingSink sink;
            CString error = kUntouched;
            EXPECT_EQ(c.result, twin.download(url.c_str(), &sink, c.user, c.password, &error, L"Net"));
            EXPECT_STREQ(kUntouched, error);     // a 401 is no Internet failure
            EXPECT_TRUE(sink.bytes == (c.result ? PatternBytes(64) : std::string()));
            const std::vector<std::string>& log = http->Log();
            auto last = std::find_if(log.rbegin(), log.rend(),
                                     [](const std::string& line) { return line.rfind("authorization ", 0) == 0; });
            ASSERT_NE(log.rend(), last);
            EXPECT_EQ(c.authorization, *last);
        }
    }
}

// The C run-time heap, refusing blocks from one size up and recording whether the block it gave
// for another size was freed. The compiler may turn a malloc into a calloc: both are watched.
size_t g_refusedSize = 0;
size_t g_trackedSize = 0;
void* g_trackedBlock = nullptr;
bool g_trackedFreed = false;
void*(__cdecl* g_realMalloc)(size_t) = nullptr;
void*(__cdecl* g_realCalloc)(size_t, size_t) = nullptr;
void(__cdecl* g_realFree)(void*) = nullptr;

void* Watched(size_t bytes, void* (*allocate)(size_t, size_t), size_t count, size_t size)
{
    if (g_refusedSize && bytes >= g_refusedSize)
        return nullptr;
    void* block = allocate(count, size);
    if (bytes == g_trackedSize) {
        g_trackedBlock = block;
        g_trackedFreed = false;
    }
    return block;
}

void* __cdecl WatchedMalloc(size_t bytes)
{
    return Watched(bytes, [](size_t count, size_t) { return g_realMalloc(count); }, bytes, 1);
}

void* __cdecl WatchedCalloc(size_t count, size_t size)
{
    return Watched(count * size, [](size_t c, size_t s) { return g_realCalloc(c, s); }, count, size);
}

void __cdecl WatchedFree(void* block)
{
    if (block && block == g_trackedBlock)
        g_trackedFreed = true;
    g_realFree(block);
}

class MallocWatch {
public:
    // One hook at a time: installing the second allocates through the first.
    MallocWatch()
    {
        m_malloc.emplace(HX_IMPORTED(malloc), WatchedMalloc);
        g_realMalloc = m_malloc->original();
        m_calloc.emplace(HX_IMPORTED(calloc), WatchedCalloc);
        g_realCalloc = m_calloc->original();
        m_free.emplace(HX_IMPORTED(free), WatchedFree);
        g_realFree = m_free->original();
    }
    ~MallocWatch()
    {
        g_refusedSize = g_trackedSize = 0;
        g_trackedBlock = nullptr;
    }
    bool installed() const { return m_malloc->installed() && m_calloc->installed() && m_free->installed(); }
    void RefuseFrom(size_t bytes) { g_refusedSize = bytes; }
    void Track(size_t bytes) { g_trackedSize = bytes; }

private:
    std::optional<HX_IMPORT_HOOK(malloc)> m_malloc;
    std::optional<HX_IMPORT_HOOK(calloc)> m_calloc;
    std::optional<HX_IMPORT_HOOK(free)> m_free;
};

TEST_F(HttpSinkTest, WithoutItsReceiveBufferTheBodyIsNotRead)
{
    MallocWatch watch;
    ASSERT_TRUE(watch.installed());
    watch.RefuseFrom(kTwins[1].buffer);
    RecordingSink sink;
    CString error = kUntouched;
    EXPECT_EQ(0, HxHttpDownloadLarge(Url(L"/data/1000").c_str(), &sink, nullptr, nullptr, &error, L"Net"));
    EXPECT_TRUE(sink.writes.empty());
    EXPECT_STREQ(kUntouched, error);
}

TEST_F(HttpSinkTest, SinkExceptionsPassAfterEverythingIsReleased)
{
    // A real full disk as the sink.
    auto fullDisk = [] { return std::make_unique<CFile>(L"Z:\\dev\\full", CFile::modeWrite); };
    MallocWatch watch;
    ASSERT_TRUE(watch.installed());
    for (const Twin& twin : kTwins) {
        SCOPED_TRACE(twin.name);
        hxtest::CatchFileException(       // what the system sets up once is not counted
            [&] { twin.download(Url(L"/data/10").c_str(), fullDisk().get(), nullptr, nullptr, nullptr, L"Net"); });
        const int handles = hxtest::OpenHandleCount();
        ASSERT_LT(0, handles);
        for (int i = 0; i < 10; ++i) {
            watch.Track(twin.buffer);
            CString error = kUntouched;
            auto sink = fullDisk();
            auto caught = hxtest::CatchFileException(
                [&] { twin.download(Url(L"/data/300000").c_str(), sink.get(), nullptr, nullptr, &error, L"Net"); });
            ASSERT_NE(nullptr, caught.get());
            EXPECT_EQ(CFileException::diskFull, caught->m_cause);
            EXPECT_TRUE(g_trackedFreed);
            EXPECT_STREQ(kUntouched, error);
        }
        EXPECT_EQ(handles, hxtest::OpenHandleCount());
    }
    const int handles = hxtest::OpenHandleCount();
    ASSERT_LT(0, handles);
    for (int i = 0; i < 10; ++i) {
        int state = HX_HTTP_GET_NOTHING_SENT;
        auto sink = fullDisk();
        auto caught = hxtest::CatchFileException([&] { HxHttpGet(Url(L"/data/300000").c_str(), sink.get(), &state); });
        EXPECT_NE(nullptr, caught.get());
    }
    EXPECT_EQ(handles, hxtest::OpenHandleCount());
}

struct GetCase {
    LPCWSTR path;
    DWORD result;
    int state;
    size_t bytes;
};

TEST_F(HttpSinkTest, GetRaisesItsStateAsTheTransferGoes)
{
    const GetCase cases[] = {
        {L"/data/10000", 1, HX_HTTP_GET_WRITING, 10000},
        {L"/unsized/5000", 1, HX_HTTP_GET_WRITING, 5000},
        {L"/empty", 1, HX_HTTP_GET_ANSWERED, 0},
        {L"/missing", 0, HX_HTTP_GET_ANSWERED, 0},
        {L"/cut/20000/10000", 0, HX_HTTP_GET_WRITING, 10000},     // broken after its first blocks
        {L"/cut/8192/0", 0, HX_HTTP_GET_ANSWERED, 0},
    };
    for (const GetCase& c : cases) {
        SCOPED_TRACE(hxtest::Narrow(c.path));
        RecordingSink sink;
        HxHttpGetJob job{Url(c.path).c_str(), &sink, HX_HTTP_GET_NOTHING_SENT};
        EXPECT_EQ(c.result, HxHttpGetProc(&job));
        EXPECT_EQ(c.state, job.state);
        EXPECT_TRUE(sink.bytes == PatternBytes(c.bytes));
        for (UINT size : sink.writes)
            EXPECT_GE(4096u, size);
        RecordingSink again;
        int state = -1;
        EXPECT_EQ(1, HxHttpGet(Url(c.path).c_str(), &again, &state));
        EXPECT_EQ(c.state, state);
    }
    EXPECT_LE(2, http->Count("request GET /data/10000 HTTP/1.0"));
    EXPECT_LE(1, http->Count("agent VKR7"));
}

// What the transfers ask WinINet for, which its answers do not show: the request's verb, version
// and flags, and the size of each read.
struct OpenedRequest {
    std::wstring verb;
    std::wstring version;
    DWORD flags;
};
std::vector<OpenedRequest> g_opened;
std::vector<DWORD> g_readSizes;
HINTERNET(WINAPI* g_realOpenRequest)(HINTERNET, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR*, DWORD, DWORD_PTR) = nullptr;
BOOL(WINAPI* g_realRead)(HINTERNET, LPVOID, DWORD, LPDWORD) = nullptr;

HINTERNET WINAPI RecordingOpenRequest(HINTERNET connection, LPCWSTR verb, LPCWSTR object, LPCWSTR version,
                                      LPCWSTR referrer, LPCWSTR* accept, DWORD flags, DWORD_PTR context)
{
    g_opened.push_back({verb ? verb : L"(null)", version ? version : L"(null)", flags});
    return g_realOpenRequest(connection, verb, object, version, referrer, accept, flags, context);
}

BOOL WINAPI RecordingRead(HINTERNET file, LPVOID buffer, DWORD size, LPDWORD read)
{
    g_readSizes.push_back(size);
    return g_realRead(file, buffer, size, read);
}

class RequestRecorder {
public:
    RequestRecorder()
        : m_open(HX_IMPORTED(HttpOpenRequestW), RecordingOpenRequest),
          m_read(HX_IMPORTED(InternetReadFile), RecordingRead)
    {
        g_realOpenRequest = m_open.original();
        g_realRead = m_read.original();
    }
    bool installed() const { return m_open.installed() && m_read.installed(); }
    void Clear()
    {
        g_opened.clear();
        g_readSizes.clear();
    }

private:
    HX_IMPORT_HOOK(HttpOpenRequestW) m_open;
    HX_IMPORT_HOOK(InternetReadFile) m_read;
};

struct AskedCase {
    const char* path;
    LPCWSTR url;
    LPCWSTR verb;
    DWORD flags;
    std::vector<DWORD> reads;
};

TEST_F(HttpSinkTest, RequestFlagsAndReadSizes)
{
    const DWORD fromServer = INTERNET_FLAG_RELOAD | INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_NO_CACHE_WRITE;
    const DWORD cached = INTERNET_FLAG_EXISTING_CONNECT;
    const DWORD mb = 1048576;
    const AskedCase cases[] = {
        // The first read asks for no more than the declared length; none follows once it arrived.
        {"HxHttpDownload", L"/data/100", L"GET", cached, {100}},
        {"HxHttpDownload", L"/data/3000000", L"GET", cached, {mb, mb, mb}},
        {"HxHttpDownloadLarge", L"/data/3000000", L"GET", cached, {3000000}},
        {"HxHttpDownload", L"/unsized/1500000", L"GET", cached, {mb, mb, mb}},
        {"HxHttpGetProc", L"/data/10000", L"GET", fromServer, {4096, 4096, 4096, 4096}},
        {"HxHttpRequestProc", L"/data/10000", L"POST", fromServer, {8192, 8192, 8192}},
        {"HxDownloadHttp", L"/data/10000", L"GET", fromServer, {8192, 8192, 8192}},
    };
    RequestRecorder recorder;
    ASSERT_TRUE(recorder.installed());
    for (const AskedCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + hxtest::Narrow(c.url));
        const Path* path = std::find_if(std::begin(kPaths), std::end(kPaths),
                                        [&c](const Path& p) { return strcmp(p.name, c.path) == 0; });
        ASSERT_NE(std::end(kPaths), path);
        recorder.Clear();
        std::string bytes;
        EXPECT_TRUE(path->run(Url(c.url), bytes));
        ASSERT_EQ(1u, g_opened.size());
        EXPECT_EQ(c.verb, g_opened[0].verb);
        EXPECT_EQ(L"HTTP/1.0", g_opened[0].version);
        EXPECT_EQ(c.flags, g_opened[0].flags);
        EXPECT_EQ(c.reads, g_readSizes);
    }
}

TEST_F(HttpSinkTest, GetProcRunsAsAThreadStartRoutine)
{
    RecordingSink sink;
    HxHttpGetJob job{Url(L"/data/70000").c_str(), &sink, HX_HTTP_GET_NOTHING_SENT};
    HxHandle thread(CreateThread(nullptr, 0, HxHttpGetProc, &job, 0, nullptr));
    ASSERT_TRUE(thread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.get(), kWaitMs));
    DWORD result = 0;
    GetExitCodeThread(thread.get(), &result);
    EXPECT_EQ(1u, result);
    EXPECT_EQ(HX_HTTP_GET_WRITING, job.state);
    EXPECT_TRUE(sink.bytes == PatternBytes(70000));
}

// Reliability: a body cut short at 1, 50 and 99 % of its declared length, by an orderly close or a
// reset, is never reported as a success by any transfer.
TEST_F(HttpSinkTest, BodiesCutShortAreNeverReportedAsSuccess)
{
    const int kDeclared = 200000;
    const int kRounds = 5;
    int runs = 0;
    int successes = 0;
    for (const Path& path : kPaths) {
        for (int percent : {1, 50, 99}) {
            for (LPCWSTR route : {L"/cut/", L"/reset/"}) {
                const int sent = kDeclared / 100 * percent;
                const std::wstring url = Url(route + std::to_wstring(kDeclared) + L"/" + std::to_wstring(sent));
                SCOPED_TRACE(std::string(path.name) + " " + hxtest::Narrow(url));
                for (int round = 0; round < kRounds; ++round) {
                    std::string bytes;
                    const bool success = path.run(url, bytes);
                    EXPECT_FALSE(success);
                    EXPECT_GE(size_t(sent), bytes.size());
                    ++runs;
                    successes += success;
                }
            }
        }
    }
    std::printf("reliability: %d transfers of bodies cut at 1, 50 and 99 %%: %d reported as success\n", runs, successes);
}

// ---- HTTPS -----------------------------------------------------------------------------------

struct CertificateCase {
    const char* kind;
    bool relaxedTwinsSucceed;       // with "EnableInvalidCert" 1
};

// Every certificate but a trusted one fails every transfer; the opt-in lets the two downloads to a
// sink past an untrusted authority, and past nothing else.
TEST(HttpsSinkTest, OnlyTheOptInRelaxesOnlyAnUntrustedAuthority)
{
    const CertificateCase cases[] = {{"good", true}, {"wrong-name", false}, {"expired", false}};
    int refusals = 0;           // transfers that the certificate must stop
    int successes = 0;          // of those, reported as a success
    for (const CertificateCase& c : cases) {
        SCOPED_TRACE(c.kind);
        LoopbackServer https(L"http_server.py", {L"--tls", L"--cert", hxtest::Widen(c.kind)});
        ASSERT_TRUE(https.Ready());
        const std::wstring url = https.Url(L"/data/5000", L"https", L"localhost");
        DefaultSettings settings;
        for (int optIn : {0, 1}) {
            SCOPED_TRACE(optIn ? "EnableInvalidCert 1" : "EnableInvalidCert 0");
            settings.Set(L"Net", L"EnableInvalidCert", optIn);
            for (const Path& path : kPaths) {
                SCOPED_TRACE(path.name);
                const bool expected = optIn && path.twin && c.relaxedTwinsSucceed;
                std::string bytes;
                const bool success = path.run(url, bytes);
                EXPECT_EQ(expected, success);
                EXPECT_TRUE(bytes == (expected ? PatternBytes(5000) : std::string()));
                refusals += !expected;
                successes += !expected && success;
            }
        }
        // The opt-in is read from the caller's section only.
        RecordingSink sink;
        CString error;
        EXPECT_EQ(0, HxHttpDownload(url.c_str(), &sink, nullptr, nullptr, &error, L"Other"));
        EXPECT_FALSE(error.IsEmpty());
    }
    std::printf("reliability: %d HTTPS transfers that an untrusted, wrong-name or expired certificate must stop: "
                "%d reported as success\n", refusals, successes);
}

// Runs the transfer path named argv[0] on the URL argv[1]: 1 when it succeeded with argv[2]
// pattern bytes, 0 when it failed, 2 when it succeeded with other bytes.
HX_CHILD(https_path)
{
    for (const Path& path : kPaths) {
        if (hxtest::Widen(path.name) != argv[0])
            continue;
        std::string bytes;
        if (!path.run(argv[1], bytes))
            return 0;
        return bytes == PatternBytes(_wtoi(argv[2])) ? 1 : 2;
    }
    return 97;
}

TEST(HttpsSinkTest, TrustedCertificatesPassOnlyUnderTheirNameAndDates)
{
    struct Expectation {
        const char* kind;
        LPCWSTR host;
        int result;
    };
    const Expectation cases[] = {
        {"good", L"localhost", 1},
        {"good", L"127.0.0.1", 0},     // the certificate names "localhost" only
        {"wrong-name", L"localhost", 0},
        {"expired", L"localhost", 0},
    };
    int refusals = 0;
    int successes = 0;
    for (const Expectation& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + hxtest::Narrow(c.host));
        LoopbackServer https(L"http_server.py", {L"--tls", L"--cert", hxtest::Widen(c.kind)});
        ASSERT_TRUE(https.Ready());
        hxtest::TrustedRoot root(https.Value("cert"));
        ASSERT_TRUE(root.Added());
        for (const Path& path : kPaths) {
            SCOPED_TRACE(path.name);
            const std::wstring args = hxtest::Widen(path.name) + L" " + https.Url(L"/data/3000", L"https", c.host) + L" 3000";
            const int result = hxtest::RunChild(L"https_path", args, kWaitMs);
            EXPECT_EQ(c.result, result);
            refusals += c.result == 0;
            successes += c.result == 0 && result != 0;
        }
    }
    std::printf("reliability: %d HTTPS transfers that a trusted certificate for another name or out of date must "
                "stop: %d reported as success\n", refusals, successes);
}

// ---- The request worker ----------------------------------------------------------------------

// A message-only window of the test's thread, to which the worker posts.
class MessageWindow {
public:
    MessageWindow()
        : m_window(CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr))
    {
    }
    ~MessageWindow() { DestroyWindow(m_window); }
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND get() const { return m_window; }

private:
    HWND m_window;
};

// What a run of the worker on a thread of its own showed the window's thread.
struct WorkerRun {
    int posts = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD threadId = 0;
    DWORD result = 0;
    bool ended = false;
    CString textAtPost;                 // the job's text and response when the message arrived
    std::vector<BYTE> responseAtPost;
};

// Starts the worker on a thread, as an application does, and pumps this thread's queue until the
// thread has ended: the message it posted is looked at as it arrives.
WorkerRun RunWorker(HxHttpRequestJob& job, bool withWindow = true)
{
    MessageWindow window;
    job.window = withWindow ? window.get() : nullptr;
    job.message = kDone;
    WorkerRun run;
    HxHandle thread(CreateThread(nullptr, 0, HxHttpRequestProc, &job, 0, &run.threadId));
    if (!thread)
        return run;
    const HANDLE handles[] = {thread.get()};
    const DWORD start = GetTickCount();
    for (bool ended = false; !ended;) {
        const DWORD spent = GetTickCount() - start;
        if (spent >= kWaitMs)
            return run;
        ended = MsgWaitForMultipleObjects(1, handles, FALSE, kWaitMs - spent, QS_POSTMESSAGE) == WAIT_OBJECT_0;
        for (MSG message; PeekMessageW(&message, window.get(), kDone, kDone, PM_REMOVE);) {
            if (run.posts++ > 0)
                continue;
            run.wParam = message.wParam;
            run.lParam = message.lParam;
            run.textAtPost = job.text ? *job.text : CString();
            if (job.response)
                run.responseAtPost = *job.response;
        }
    }
    run.ended = true;
    GetExitCodeThread(thread.get(), &run.result);
    return run;
}

std::vector<BYTE> Bytes(const std::string& text) { return std::vector<BYTE>(text.begin(), text.end()); }

class HttpWorkerTest : public LoopbackHttpTest {
protected:
    // The log lines of the last request the server saw, from its "connect" on.
    static std::vector<std::string> LastExchange(LoopbackServer& server)
    {
        const std::vector<std::string>& log = server.Log();
        auto connect = std::find(log.rbegin(), log.rend(), "connect");
        return connect == log.rend() ? std::vector<std::string>() : std::vector<std::string>(connect.base(), log.end());
    }
};

TEST_F(HttpWorkerTest, FormIsPostedByteForByteAndTheBodyAndTypeCollected)
{
    const std::wstring url = Url(L"/data/10");
    const std::vector<BYTE> form = Bytes("a=1&b=%E6");
    std::vector<BYTE> response = Bytes("old contents, longer than the body");
    CString text = kUntouched;
    HxHttpRequestJob job{url.c_str(), &form, &response, &text, nullptr, 0};
    const WorkerRun run = RunWorker(job);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(200u, run.result);
    EXPECT_EQ(1, run.posts);
    EXPECT_EQ(200u, run.wParam);
    EXPECT_EQ(LPARAM(run.threadId), run.lParam);
    // Written before the message was posted.
    EXPECT_TRUE(run.responseAtPost == Bytes(PatternBytes(10)));
    EXPECT_STREQ(L"application/octet-stream", run.textAtPost);
    EXPECT_TRUE(response == Bytes(PatternBytes(10)));
    const std::vector<std::string> exchange = LastExchange(*http);
    const std::vector<std::string> expected = {"content-length 9", "content-type application/x-www-form-urlencoded",
                                               "body 613d3126623d254536", "request POST /data/10 HTTP/1.0"};
    ASSERT_LE(expected.size() + 2, exchange.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), exchange.begin()));
    // One Content-Length and one Content-Type, however the headers were added.
    const std::string& headersLine = exchange[expected.size() + 1];
    ASSERT_EQ(0u, headersLine.rfind("headers ", 0));
    const std::string headers = "," + headersLine.substr(8) + ",";
    for (const char* name : {",Content-Length,", ",Content-Type,"}) {
        SCOPED_TRACE(name);
        const size_t first = headers.find(name);
        EXPECT_NE(std::string::npos, first);
        EXPECT_EQ(std::string::npos, headers.find(name, first + 1));
    }
}

TEST_F(HttpWorkerTest, WithoutAFormThePostHasNoBodyAndNoAddedHeaders)
{
    const std::wstring url = Url(L"/data/10");
    for (bool emptyForm : {false, true}) {
        SCOPED_TRACE(emptyForm ? "empty form" : "no form");
        const std::vector<BYTE> form;
        std::vector<BYTE> response;
        CString text;
        HxHttpRequestJob job{url.c_str(), emptyForm ? &form : nullptr, &response, &text, nullptr, 0};
        EXPECT_EQ(200u, RunWorker(job).result);
        const std::vector<std::string> exchange = LastExchange(*http);
        ASSERT_LE(6u, exchange.size());
        EXPECT_EQ("content-type (none)", exchange[1]);
        EXPECT_EQ("body ", exchange[2]);
        EXPECT_EQ("request POST /data/10 HTTP/1.0", exchange[3]);
        EXPECT_EQ("agent test_http", exchange[4]);
        EXPECT_EQ(std::string::npos, exchange[5].find("Content-Type"));
    }
}

const size_t kKept = std::string::npos;

struct WorkerCase {
    LPCWSTR path;
    bool withResponse;
    DWORD status;
    size_t response;            // pattern bytes in the array; kKept: its old contents
    LPCWSTR text;               // null: untouched
};

TEST_F(HttpWorkerTest, ResultsOfCompletedExchanges)
{
    const WorkerCase cases[] = {
        {L"/data/10", true, 200, 10, L"application/octet-stream"},
        {L"/untyped/10", true, 200, 10, nullptr},
        {L"/empty", true, 200, 0, L"application/octet-stream"},
        {L"/data/10", false, 200, kKept, nullptr},        // no array: the body is not read
        {L"/missing", true, 404, kKept, nullptr},
        {L"/auth/10", true, 401, kKept, nullptr},
    };
    for (const WorkerCase& c : cases) {
        for (bool withWindow : {true, false}) {
            SCOPED_TRACE(hxtest::Narrow(c.path) + (c.withResponse ? " with" : " without") + " an array," +
                         (withWindow ? " with" : " without") + " a window");
            const std::wstring url = Url(c.path);
            std::vector<BYTE> response = Bytes("old");
            CString text = kUntouched;
            HxHttpRequestJob job{url.c_str(), nullptr, c.withResponse ? &response : nullptr, &text, nullptr, 0};
            const WorkerRun run = RunWorker(job, withWindow);
            ASSERT_TRUE(run.ended);
            EXPECT_EQ(c.status, run.result);
            EXPECT_EQ(withWindow ? 1 : 0, run.posts);
            if (withWindow) {
                EXPECT_EQ(c.status, run.wParam);
                EXPECT_EQ(LPARAM(run.threadId), run.lParam);
            }
            EXPECT_TRUE(response == Bytes(c.response == kKept ? "old" : PatternBytes(c.response)));
            EXPECT_STREQ(c.text ? c.text : static_cast<LPCWSTR>(kUntouched), text);
        }
    }
}

TEST_F(HttpWorkerTest, FailedExchangesReportTheUrlAndTheSystemsMessage)
{
    struct Failure {
        std::wstring url;
        DWORD error;
        size_t received;        // pattern bytes in the array; kKept: its old contents
    };
    const Failure failures[] = {
        {ClosedPortUrl(L"/data/10"), ERROR_INTERNET_CANNOT_CONNECT, kKept},
        {Url(L"/cut/20000/10000"), ERROR_INTERNET_CONNECTION_ABORTED, 10000},   // what arrived stays
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(hxtest::Narrow(f.url));
        std::vector<BYTE> response = Bytes("old");
        CString text = kUntouched;
        HxHttpRequestJob job{f.url.c_str(), nullptr, &response, &text, nullptr, 0};
        const WorkerRun run = RunWorker(job);
        EXPECT_EQ(0u, run.result);
        EXPECT_EQ(1, run.posts);
        EXPECT_EQ(0u, run.wParam);
        EXPECT_EQ(LPARAM(run.threadId), run.lParam);
        const CString expected = CString(f.url.c_str()) + L"\r\n" + InternetText(f.error);
        EXPECT_STREQ(expected, run.textAtPost);
        EXPECT_STREQ(expected, text);
        EXPECT_TRUE(response == Bytes(f.received == kKept ? "old" : PatternBytes(f.received)));
    }
}

TEST_F(HttpWorkerTest, APasswordInTheUrlIsMaskedInTheText)
{
    const std::wstring port = std::to_wstring(hxtest::UnusedPort());
    const std::wstring urls[][2] = {
        {L"http://user:secret@127.0.0.1:" + port + L"/x", L"http://user:***@127.0.0.1:" + port + L"/x"},
        {L"http://us:er:se@cr:et@127.0.0.1:" + port + L"/x?a=b:c@d", L"http://us:***@127.0.0.1:" + port + L"/x?a=b:c@d"},
        {L"http://user@127.0.0.1:" + port + L"/x:y@z", L"http://user@127.0.0.1:" + port + L"/x:y@z"},
    };
    for (const auto& url : urls) {
        SCOPED_TRACE(hxtest::Narrow(url[0]));
        CString text;
        HxHttpRequestJob job{url[0].c_str(), nullptr, nullptr, &text, nullptr, 0};
        EXPECT_EQ(0u, RunWorker(job).result);
        EXPECT_STREQ((url[1] + L"\r\n").c_str(), text.Left(static_cast<int>(url[1].size()) + 2));
        EXPECT_EQ(-1, text.Find(L"secret"));
        EXPECT_EQ(-1, text.Find(L"se@cr"));
    }
}

TEST_F(HttpWorkerTest, MissingOrUnparsableUrlsPostNothing)
{
    struct Refused {
        LPCWSTR url;
        LPCWSTR text;
    };
    const Refused cases[] = {
        {nullptr, kUntouched},
        {L"", kUntouched},
        {L"abc", L"URL\u4E0D\u6B63\r\n"},
        {L"http:///data/10", L"URL\u4E0D\u6B63\r\n"},
        {L"gopher://127.0.0.1/", L"URL\u4E0D\u6B63\r\n"},
    };
    const int connects = http->Count("connect");
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.url ? hxtest::Narrow(c.url) : "null");
        CString text = kUntouched;
        HxHttpRequestJob job{c.url, nullptr, nullptr, &text, nullptr, 0};
        const WorkerRun run = RunWorker(job);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(0u, run.result);
        EXPECT_EQ(0, run.posts);
        EXPECT_STREQ(c.text, text);
    }
    EXPECT_EQ(connects, http->Count("connect"));
}

TEST_F(HttpWorkerTest, AnyUrlThatParsesIsPostedAsHttp)
{
    const std::wstring url = http->Url(L"/data/10", L"ftp");
    std::vector<BYTE> response;
    CString text;
    HxHttpRequestJob job{url.c_str(), nullptr, &response, &text, nullptr, 0};
    EXPECT_EQ(200u, RunWorker(job).result);
    EXPECT_TRUE(response == Bytes(PatternBytes(10)));
}

TEST_F(HttpWorkerTest, ProxyFromTheSettingsGetsTheRequestForTheUrlsOwnPort)
{
    LoopbackServer proxy(L"http_server.py");
    ASSERT_TRUE(proxy.Ready());
    const std::wstring url = Url(L"/data/10");
    const std::string absolute = "request POST " + hxtest::Narrow(url) + " HTTP/1.0";
    const std::wstring proxyPort = std::to_wstring(proxy.Port());
    const std::wstring closedPort = std::to_wstring(hxtest::UnusedPort());
    struct ProxyCase {
        const char* name;
        int on;
        std::wstring proxyName;
        std::wstring port;
        bool throughProxy;
    };
    const ProxyCase cases[] = {
        {"name and port joined", 1, L"127.0.0.1", proxyPort, true},
        {"a name with its own port", 1, L"127.0.0.1:" + proxyPort, closedPort, true},
        {"an empty name", 1, L"", proxyPort, false},
        {"off", 0, L"127.0.0.1", proxyPort, false},
    };
    for (const ProxyCase& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultSettings settings;
        settings.Set(L"Proxy", L"Proxy", c.on);
        settings.Set(L"Proxy", L"Name", c.proxyName.c_str());
        settings.Set(L"Proxy", L"Port", c.port.c_str());
        const int viaProxy = proxy.Count(absolute);
        const int direct = http->Count("request POST /data/10 HTTP/1.0");
        std::vector<BYTE> response;
        CString text;
        HxHttpRequestJob job{url.c_str(), nullptr, &response, &text, nullptr, 0};
        EXPECT_EQ(200u, RunWorker(job).result);
        EXPECT_TRUE(response == Bytes(PatternBytes(10)));
        EXPECT_EQ(viaProxy + (c.throughProxy ? 1 : 0), proxy.Count(absolute));
        EXPECT_EQ(direct + (c.throughProxy ? 0 : 1), http->Count("request POST /data/10 HTTP/1.0"));
    }
}

TEST_F(HttpWorkerTest, ABodyTooLargeForMemoryEndsLikeABrokenConnection)
{
    const std::wstring url = Url(L"/data/20000000");
    std::vector<BYTE> response;
    CString text;
    HxHttpRequestJob job{url.c_str(), nullptr, &response, &text, nullptr, 0};
    WorkerRun run;
    {
        MallocWatch watch;
        ASSERT_TRUE(watch.installed());
        watch.RefuseFrom(4 * 1024 * 1024);
        run = RunWorker(job);
    }
    EXPECT_EQ(0u, run.result);
    EXPECT_EQ(1, run.posts);
    EXPECT_EQ(0u, run.wParam);
    EXPECT_STREQ(CString(url.c_str()) + L"\r\n" + HxGetSystemErrorText(ERROR_NOT_ENOUGH_MEMORY), text);
    EXPECT_LT(0u, response.size());
    EXPECT_TRUE(response == Bytes(PatternBytes(response.size())));
}

#if defined(_WIN64)
// Only a 64-bit process holds a form longer than the header's int can state.
TEST_F(HttpWorkerTest, AFormLongerThanAnIntCanStateIsRefused)
{
    const std::wstring url = Url(L"/data/10");
    const int connects = http->Count("connect");
    const std::vector<BYTE> form(size_t(INT_MAX) + 1, 'a');
    CString text;
    HxHttpRequestJob job{url.c_str(), &form, nullptr, &text, nullptr, 0};
    const WorkerRun run = RunWorker(job);
    EXPECT_EQ(0u, run.result);
    EXPECT_EQ(0u, run.wParam);
    EXPECT_STREQ(CString(url.c_str()) + L"\r\n" + InternetText(ERROR_INVALID_PARAMETER), text);
    EXPECT_EQ(connects, http->Count("connect"));
}
#endif

// Reliability: servers that stall, reset the connection or answer with garbage. Each run of the
// worker ends and posts its message, and the handles it took are all given back.
TEST_F(HttpWorkerTest, MisbehavingServersLeaveNoHandleBehind)
{
    const LPCWSTR routes[] = {L"/stall/300/1000", L"/reset/100000/50000", L"/reset", L"/garbage/1",
                              L"/garbage/2",      L"/garbage/3",          L"/hangup"};
    const int kRequests = 100;
    auto run = [&](LPCWSTR route, std::map<std::string, int>* outcomes) {
        const std::wstring url = Url(route);
        std::vector<BYTE> response;
        CString text;
        HxHttpRequestJob job{url.c_str(), nullptr, &response, &text, nullptr, 0};
        const WorkerRun worker = RunWorker(job);
        EXPECT_TRUE(worker.ended);
        EXPECT_EQ(1, worker.posts);
        EXPECT_EQ(worker.result, worker.wParam);
        if (outcomes)
            ++(*outcomes)[hxtest::Narrow(route) + " -> " + std::to_string(worker.result)];
    };
    for (LPCWSTR route : routes)
        run(route, nullptr);    // what the system sets up once is not counted
    const int handles = hxtest::OpenHandleCount();
    ASSERT_LT(0, handles);
    std::map<std::string, int> outcomes;
    for (int i = 0; i < kRequests; ++i)
        run(routes[i % std::size(routes)], &outcomes);
    const int after = hxtest::OpenHandleCount();
    EXPECT_EQ(handles, after);
    std::printf("reliability: %d requests to misbehaving servers, handles %d before and %d after:", kRequests,
                handles, after);
    for (const auto& [outcome, count] : outcomes)
        std::printf(" %s (%d);", outcome.c_str(), count);
    std::printf("\n");
}

}  // namespace
