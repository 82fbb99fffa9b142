// Downloads into memory from loopback HTTP, HTTPS and FTP servers.
#include "common/loopback.h"
#include "common/testkit.h"
#include "support/download.h"

#include <memory>

namespace {

using hxtest::LoopbackServer;
using hxtest::PatternBytes;

// A download's bytes, checked to start at position 0 with the length it holds.
std::string Body(const std::unique_ptr<CMemFile>& file)
{
    // A null download yields the text "(null)" instead of being dereferenced, so the failed
    // comparison shows a readable value.
    if (!file)
        return "(null)";
    // The position and length are taken before ReadAll, and the length is then matched against the
    // bytes ReadAll returned, so a file whose GetLength disagrees with its content fails here.
    EXPECT_EQ(0u, file->GetPosition());
    ULONGLONG length = file->GetLength();
    std::string bytes = hxtest::ReadAll(*file);
    EXPECT_EQ(length, bytes.size());
    return bytes;
}

// Both servers are shared by every test in this suite. They are started once in SetUpTestSuite and
// deleted in TearDownTestSuite, so their recorded counts build up from test to test. SetUp asserts
// that both are ready, which stops a test before it downloads anything.
class DownloadTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        http = new LoopbackServer(L"http_server.py");
        // The FTP server is given two files as name:size pairs, binary.bin with 20486 bytes and an
        // empty empty.bin, and the FTP tests below expect exactly those lengths.
        ftp = new LoopbackServer(L"ftp_server.py", {L"--file", L"binary.bin:20486", L"--file", L"empty.bin:0"});
    }
    static void TearDownTestSuite()
    {
        delete http;
        delete ftp;
    }
    void SetUp() override
    {
        ASSERT_TRUE(http->Ready());
        ASSERT_TRUE(ftp->Ready());
    }

    static LoopbackServer* http;
    static LoopbackServer* ftp;
};

LoopbackServer* DownloadTest::http = nullptr;
LoopbackServer* DownloadTest::ftp = nullptr;

// Each string lacks a usable URL of the kind its function takes. They include null, empty text, a
// scheme with no host, a misspelled scheme, a path, a leading space and the other function's URLs.
// The final counts require that neither server saw a connection, so the check happens before any
// network use. "HTTP:" fails for its missing host, not its case; a later test accepts upper-case
// schemes.
TEST_F(DownloadTest, NamesOfAnotherKindAreDeclinedWithoutTraffic)
{
    std::wstring ftpUrl = ftp->Url(L"/binary.bin", L"ftp");
    std::wstring httpUrl = http->Url(L"/data/10");
    std::wstring httpsUrl = http->Url(L"/data/10", L"https");
    const LPCWSTR notHttp[] = {nullptr, L"", L"http:", L"https:", L"HTTP:", L"htt://127.0.0.1/", L"file:///C:/x.txt",
                               L"C:\\dir\\file.txt", L"ftp:", ftpUrl.c_str(), L" http://127.0.0.1/"};
    for (LPCWSTR url : notHttp) {
        SCOPED_TRACE(url ? hxtest::Narrow(url) : "null");
        EXPECT_EQ(nullptr, HxDownloadHttp(url));
    }
    const LPCWSTR notFtp[] = {nullptr, L"", L"ftp:", L"FTP:", L"ft://127.0.0.1/", L"file:///C:/x.txt",
                              L"C:\\dir\\file.txt", httpUrl.c_str(), httpsUrl.c_str(), L"http:", L"https:"};
    for (LPCWSTR url : notFtp) {
        SCOPED_TRACE(url ? hxtest::Narrow(url) : "null");
        EXPECT_EQ(nullptr, HxDownloadFtp(url));
    }
    EXPECT_EQ(0, ftp->Count("connect"));
    EXPECT_EQ(0, http->Count("connect"));
}

struct HttpCase {
    LPCWSTR path;
    size_t length;      // the pattern bytes expected; npos: a null result
};

TEST_F(DownloadTest, HttpGivesTheWholeBodyOfA200AndNullOtherwise)
{
    // npos marks the cases that expect a null result, since it differs from every length in the
    // table.
    const size_t none = std::string::npos;
    const HttpCase cases[] = {
        {L"/data/20000", 20000},
        {L"/data/1", 1},
        {L"/data/3145733", 3145733},        // 3 MB and a few bytes, read in many blocks
        {L"/empty", 0},                     // an empty file, not null
        {L"/unsized/5000", 5000},           // no Content-Length: read to the end of the connection
        {L"/redirect/3000", 3000},          // followed by the system
        {L"/missing", none},                // 404
        {L"/cut/20000/10000", none},        // the connection ends before the declared length
        {L"/cut/8192/0", none},
        {L"/hangup", none},                 // closed without an answer
    };
    for (const HttpCase& c : cases) {
        SCOPED_TRACE(hxtest::Narrow(c.path));
        std::unique_ptr<CMemFile> file(HxDownloadHttp(http->Url(c.path).c_str()));
        if (c.length == none)
            EXPECT_EQ(nullptr, file.get());
        else
            EXPECT_TRUE(Body(file) == PatternBytes(c.length));
    }
}

TEST_F(DownloadTest, HttpSendsOneGetWithTheApplicationsNameEveryTime)
{
    for (LPCWSTR scheme : {L"http", L"HTTP", L"hTtP"}) {
        SCOPED_TRACE(hxtest::Narrow(scheme));
        std::unique_ptr<CMemFile> file(HxDownloadHttp(http->Url(L"/data/777?x=1", scheme).c_str()));
        EXPECT_EQ(PatternBytes(777), Body(file));
    }
    // Three downloads with three spellings of the scheme must give exactly three GETs, so no
    // download retries or repeats its request. The agent check covers every request the shared
    // server has recorded so far, from any test in this suite.
    EXPECT_EQ(3, http->Count("request GET /data/777?x=1 HTTP/1.0"));
    EXPECT_EQ(http->Count("request"), http->Count("agent test_download"));
}

TEST_F(DownloadTest, UnreachableServerOrUnparsableUrlGivesNull)
{
    // Nothing listens on UnusedPort, so the connection fails. The other three URLs have an empty
    // host, a port above 65535 and port 0.
    std::wstring closed = L"http://127.0.0.1:" + std::to_wstring(hxtest::UnusedPort()) + L"/data/10";
    EXPECT_EQ(nullptr, HxDownloadHttp(closed.c_str()));
    EXPECT_EQ(nullptr, HxDownloadHttp(L"http:///data/10"));
    EXPECT_EQ(nullptr, HxDownloadHttp(L"http://127.0.0.1:65536/data/10"));
    EXPECT_EQ(nullptr, HxDownloadHttp(L"http://127.0.0.1:0/data/10"));
}

TEST_F(DownloadTest, FtpGivesTheFileByPassiveBinaryTransfer)
{
    for (LPCWSTR scheme : {L"ftp", L"FTP"}) {
        SCOPED_TRACE(hxtest::Narrow(scheme));
        std::unique_ptr<CMemFile> file(HxDownloadFtp(ftp->Url(L"/binary.bin", scheme).c_str()));
        EXPECT_TRUE(Body(file) == PatternBytes(20486));
    }
    std::unique_ptr<CMemFile> empty(HxDownloadFtp(ftp->Url(L"/empty.bin", L"ftp").c_str()));
    EXPECT_EQ("", Body(empty));
    EXPECT_EQ(nullptr, HxDownloadFtp(ftp->Url(L"/missing.bin", L"ftp").c_str()));
    // At least three downloads here each set binary type and passive mode. The counts are lower
    // bounds because the server is shared, and zero PORT or TYPE A commands means active mode and
    // ASCII transfer were never used.
    EXPECT_LE(3, ftp->Count("command TYPE I"));
    EXPECT_LE(3, ftp->Count("command PASV"));
    EXPECT_EQ(0, ftp->Count("command PORT"));
    EXPECT_EQ(0, ftp->Count("command TYPE A"));
}

TEST_F(DownloadTest, UnreachableFtpServerGivesNull)
{
    std::wstring closed = L"ftp://127.0.0.1:" + std::to_wstring(hxtest::UnusedPort()) + L"/binary.bin";
    EXPECT_EQ(nullptr, HxDownloadFtp(closed.c_str()));
}

TEST_F(DownloadTest, WaitCursorEndsWhateverTheOutcome)
{
    // A wait-cursor depth of 0 after a success, an HTTP failure and an FTP failure shows that
    // every path leaves the cursor state as it found it.
    CWinApp app;
    std::unique_ptr<CMemFile> file(HxDownloadHttp(http->Url(L"/data/10").c_str()));
    EXPECT_NE(nullptr, file.get());
    EXPECT_EQ(nullptr, HxDownloadHttp(http->Url(L"/missing").c_str()));
    EXPECT_EQ(nullptr, HxDownloadFtp(ftp->Url(L"/missing.bin", L"ftp").c_str()));
    EXPECT_EQ(0, app.WaitCursorDepth());
}

// HTTPS servers each make a fresh self-signed certificate for "localhost".
TEST(HttpsDownloadTest, UntrustedCertificateIsRefused)
{
    // The self-signed certificate is never trusted here, so a connection is made but refused
    // before any request is sent, as the two counts check.
    LoopbackServer https(L"http_server.py", {L"--tls"});
    ASSERT_TRUE(https.Ready());
    EXPECT_EQ(nullptr, HxDownloadHttp(https.Url(L"/data/100", L"https", L"localhost").c_str()));
    EXPECT_LE(1, https.Count("connect"));
    EXPECT_EQ(0, https.Count("request"));
}

// Downloads argv[0] and compares it with argv[1] pattern bytes: 0 null, 1 those bytes, 2 others.
HX_CHILD(download_http)
{
    // argv[0] is the URL and argv[1] the expected length; the return code is what RunChild reports
    // to the test below.
    std::unique_ptr<CMemFile> file(HxDownloadHttp(argv[0]));
    if (!file)
        return 0;
    return file->GetPosition() == 0 && hxtest::ReadAll(*file) == PatternBytes(_wtoi(argv[1])) ? 1 : 2;
}

TEST(HttpsDownloadTest, TrustedCertificateGivesTheBodyButOnlyUnderItsName)
{
    LoopbackServer https(L"http_server.py", {L"--tls"});
    ASSERT_TRUE(https.Ready());
    hxtest::TrustedRoot root(https.Value("cert"));
    ASSERT_TRUE(root.Added());
    // Each download in a process started after the root was added (a process reads them once).
    auto download = [&](LPCWSTR scheme, LPCWSTR host, LPCWSTR path, int length) {
        // The URL and the length are joined with a space to form the child's arguments.
        return hxtest::RunChild(L"download_http", https.Url(path, scheme, host) + L" " + std::to_wstring(length), 30000);
    };
    EXPECT_EQ(1, download(L"https", L"localhost", L"/data/20000", 20000));
    EXPECT_EQ(1, download(L"HTTPS", L"localhost", L"/empty", 0));
    EXPECT_EQ(0, download(L"https", L"localhost", L"/missing", 0));
    // The server cuts the body short of its declared length, which gives null over TLS just as
    // over plain HTTP.
    EXPECT_EQ(0, download(L"https", L"localhost", L"/cut/20000/100", 100));
    // The certificate names "localhost" only.
    EXPECT_EQ(0, download(L"https", L"127.0.0.1", L"/data/10", 10));
    EXPECT_EQ(1, https.Count("request GET /data/20000 HTTP/1.0"));
    EXPECT_EQ(0, https.Count("request GET /data/10 "));
}

}  // namespace
