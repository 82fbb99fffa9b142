// The framework's WinINet wrappers and URL parser, against loopback servers.
#include "common/loopback.h"
#include "common/testkit.h"

#include <algorithm>
#include <memory>

namespace {

using hxtest::LoopbackServer;

struct ParseCase {
    LPCWSTR url;
    DWORD service;
    LPCWSTR server;
    LPCWSTR object;
    INTERNET_PORT port;
};

TEST(AfxParseURLTest, SplitsHttpHttpsAndFtpUrls)
{
    const ParseCase cases[] = {
        {L"http://example.com/a/b?x=1&y=2", AFX_INET_SERVICE_HTTP, L"example.com", L"/a/b?x=1&y=2", 80},
        {L"http://example.com", AFX_INET_SERVICE_HTTP, L"example.com", L"/", 80},
        {L"HTTPS://Host.example:8443", AFX_INET_SERVICE_HTTPS, L"Host.example", L"/", 8443},
        {L"https://localhost/x.bin", AFX_INET_SERVICE_HTTPS, L"localhost", L"/x.bin", 443},
        {L"ftp://user:secret@ftp.example/dir/file.bin", AFX_INET_SERVICE_FTP, L"ftp.example", L"/dir/file.bin", 21},
        {L"Ftp://127.0.0.1:2121/f", AFX_INET_SERVICE_FTP, L"127.0.0.1", L"/f", 2121},
        {L"http://h:1/", AFX_INET_SERVICE_HTTP, L"h", L"/", 1},
        {L"http://h:65535/p", AFX_INET_SERVICE_HTTP, L"h", L"/p", 65535},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(hxtest::Narrow(c.url));
        DWORD service = 0;
        CString server, object;
        INTERNET_PORT port = 0;
        ASSERT_TRUE(AfxParseURL(c.url, service, server, object, port));
        EXPECT_EQ(c.service, service);
        EXPECT_STREQ(c.server, server);
        EXPECT_STREQ(c.object, object);
        EXPECT_EQ(c.port, port);
    }
}

TEST(AfxParseURLTest, RejectsEmptyHostBadPortAndMissingOrUnknownScheme)
{
    const LPCWSTR cases[] = {
        L"http:///path",            // empty host
        L"http://:8080/path",
        L"http:",
        L"http://h:0/",             // ports outside 1..65535, or not a number
        L"http://h:65536/",
        L"http://h:99999/",
        L"http://h:123456/",
        L"http://h:8o/",
        L"example.com/path",        // no scheme
        L"//example.com/path",
        L"://example.com/path",
        L"",
        L"gopher://example.com/",   // schemes the framework does not serve
        L"file:///C:/x.txt",
        L"C:\\dir\\file.txt",
    };
    for (LPCWSTR url : cases) {
        SCOPED_TRACE(hxtest::Narrow(url));
        DWORD service = 0;
        CString server, object;
        INTERNET_PORT port = 0;
        EXPECT_FALSE(AfxParseURL(url, service, server, object, port));
        EXPECT_EQ(AFX_INET_SERVICE_UNK, service);
    }
    DWORD service = 0;
    CString server, object;
    INTERNET_PORT port = 0;
    EXPECT_FALSE(AfxParseURL(nullptr, service, server, object, port));
}

std::wstring MessageOf(DWORD error, UINT capacity = 4096)
{
    std::wstring text(capacity, L'?');
    CInternetException e(error);
    EXPECT_TRUE(e.GetErrorMessage(&text[0], capacity));
    return text.c_str();
}

TEST(CInternetExceptionTest, MessageIsTheSystemsTextOrOneNamingTheCode)
{
    std::wstring refused = MessageOf(ERROR_INTERNET_CANNOT_CONNECT);
    EXPECT_FALSE(refused.empty());
    EXPECT_EQ(std::wstring::npos, refused.find(L"12029")) << hxtest::Narrow(refused);
    EXPECT_FALSE(MessageOf(ERROR_FILE_NOT_FOUND).empty());
    // Wine has no texts for these; the message still says which failure it was.
    for (DWORD error : {12045ul, 12057ul, 12152ul}) {
        SCOPED_TRACE(testing::Message() << "error " << error);
        std::wstring text = MessageOf(error);
        EXPECT_NE(std::wstring::npos, text.find(std::to_wstring(error))) << hxtest::Narrow(text);
    }
}

TEST(CInternetExceptionTest, MessageIsCutToTheCapacity)
{
    std::wstring whole = MessageOf(12045);
    EXPECT_EQ(whole.substr(0, 4), MessageOf(12045, 5));
    wchar_t unused = L'x';
    CInternetException e(12045);
    EXPECT_FALSE(e.GetErrorMessage(&unused, 0));
    EXPECT_EQ(L'x', unused);
}

TEST(CInternetExceptionTest, ThrownAsPointerWithErrorAndContext)
{
    try {
        AfxThrowInternetException(7, ERROR_INTERNET_TIMEOUT);
    } catch (CInternetException* e) {
        EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_TIMEOUT), e->m_dwError);
        EXPECT_EQ(7u, e->m_dwContext);
        EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CException)));
        e->Delete();
    }
}

class HttpWrapperTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new LoopbackServer(L"http_server.py"); }
    static void TearDownTestSuite() { delete server; }
    void SetUp() override { ASSERT_TRUE(server->Ready()); }

    std::unique_ptr<CHttpFile> Request(CInternetSession& session, std::unique_ptr<CHttpConnection>& connection,
                                       LPCWSTR verb, LPCWSTR object)
    {
        connection.reset(session.GetHttpConnection(L"127.0.0.1", 0, static_cast<INTERNET_PORT>(server->Port())));
        return std::unique_ptr<CHttpFile>(connection->OpenRequest(verb, object, nullptr, 1, nullptr, L"HTTP/1.0",
                                                                  INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE));
    }

    static std::string ReadAll(CFile& file)
    {
        std::string bytes;
        char block[5000];
        for (UINT got; (got = file.Read(block, sizeof block)) > 0;)
            bytes.append(block, got);
        return bytes;
    }

    static LoopbackServer* server;
};

LoopbackServer* HttpWrapperTest::server = nullptr;

TEST_F(HttpWrapperTest, GetReadsStatusHeadersAndBody)
{
    CInternetSession session;
    std::unique_ptr<CHttpConnection> connection;
    std::unique_ptr<CHttpFile> request = Request(session, connection, L"GET", L"/data/12345");
    EXPECT_TRUE(request->SendRequest());
    DWORD status = 0;
    ASSERT_TRUE(request->QueryInfoStatusCode(status));
    EXPECT_EQ(200u, status);
    CString value;
    ASSERT_TRUE(request->QueryInfo(HTTP_QUERY_CONTENT_LENGTH, value));
    EXPECT_STREQ(L"12345", value);
    ASSERT_TRUE(request->QueryInfo(HTTP_QUERY_CONTENT_TYPE, value));
    EXPECT_STREQ(L"application/octet-stream", value);
    EXPECT_FALSE(request->QueryInfo(HTTP_QUERY_CONTENT_ENCODING, value));
    EXPECT_EQ(hxtest::PatternBytes(12345), ReadAll(*request));
    // A header longer than the first guess of the buffer.
    ASSERT_TRUE(request->QueryInfo(HTTP_QUERY_RAW_HEADERS_CRLF, value));
    EXPECT_NE(-1, value.Find(L"Content-Length: 12345"));
}

TEST_F(HttpWrapperTest, SessionAgentDefaultsToTheApplicationName)
{
    {
        CInternetSession session;
        std::unique_ptr<CHttpConnection> connection;
        Request(session, connection, L"GET", L"/empty")->SendRequest();
    }
    {
        CInternetSession session(L"");
        std::unique_ptr<CHttpConnection> connection;
        Request(session, connection, L"GET", L"/empty")->SendRequest();
    }
    const std::vector<std::string>& log = server->Log();
    std::vector<std::string> agents;
    for (const std::string& line : log)
        if (line.compare(0, 6, "agent ") == 0)
            agents.push_back(line);
    ASSERT_LE(2u, agents.size());
    EXPECT_EQ("agent test_internet", agents[agents.size() - 2]);
    EXPECT_EQ("agent ", agents.back());
}

TEST_F(HttpWrapperTest, PostWritesTheDeclaredBodyAfterAddedHeaders)
{
    CInternetSession session;
    std::unique_ptr<CHttpConnection> connection;
    std::unique_ptr<CHttpFile> request = Request(session, connection, L"POST", L"/data/3");
    EXPECT_TRUE(request->AddRequestHeaders(L"Content-Type: application/x-www-form-urlencoded\r\n"));
    const char form[] = "a=1&b=2";
    EXPECT_TRUE(request->SendRequestEx(7));
    request->Write(form, 7);
    EXPECT_TRUE(request->EndRequest());
    DWORD status = 0;
    ASSERT_TRUE(request->QueryInfoStatusCode(status));
    EXPECT_EQ(200u, status);
    EXPECT_EQ(hxtest::PatternBytes(3), ReadAll(*request));
    const std::vector<std::string>& log = server->Log();
    ASSERT_LE(3u, log.size());
    auto body = std::find(log.begin(), log.end(), "body 613d3126623d32");
    ASSERT_NE(log.end(), body);
    EXPECT_EQ("content-type application/x-www-form-urlencoded", *(body - 1));
    EXPECT_EQ("content-length 7", *(body - 2));
}

TEST_F(HttpWrapperTest, FailuresThrowWithTheWinInetError)
{
    CInternetSession session;
    std::unique_ptr<CHttpConnection> connection(
        session.GetHttpConnection(L"127.0.0.1", 0, static_cast<INTERNET_PORT>(hxtest::UnusedPort())));
    std::unique_ptr<CHttpFile> request(connection->OpenRequest(L"GET", L"/", nullptr, 5));
    try {
        request->SendRequest();
        ADD_FAILURE() << "a closed port answered";
    } catch (CInternetException* e) {
        EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT), e->m_dwError);
        EXPECT_EQ(5u, e->m_dwContext);
        e->Delete();
    }
}

TEST_F(HttpWrapperTest, OpenUrlReadsTheResourceAndThrowsForAMissingServer)
{
    CInternetSession session;
    std::unique_ptr<CInternetFile> file(session.OpenURL(server->Url(L"/data/999").c_str(), 1, INTERNET_FLAG_RELOAD));
    EXPECT_EQ(hxtest::PatternBytes(999), ReadAll(*file));
    file->Close();
    EXPECT_EQ(nullptr, static_cast<HINTERNET>(*file));
    std::wstring closed = L"http://127.0.0.1:" + std::to_wstring(hxtest::UnusedPort()) + L"/";
    try {
        delete session.OpenURL(closed.c_str());
        ADD_FAILURE() << "a closed port answered";
    } catch (CInternetException* e) {
        EXPECT_NE(0u, e->m_dwError);
        e->Delete();
    }
}

}  // namespace
