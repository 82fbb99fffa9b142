/*
 * Starts Python server scripts on the host and talks to them over a loopback control connection.
 * The constructor listens on a system-chosen port, starts the script with that port, accepts its
 * connection and reads "key value" lines into m_values until "ready". Log sends "sync" and gathers
 * "log" lines until "synced", all through ReadLine, which keeps unread bytes in m_pending between
 * calls. PatternBytes, UnusedPort and TrustedRoot are helpers for the same tests.
 */
#include "common/loopback.h"

#include <wincrypt.h>

#include <cstring>

#ifndef HX_TEST_SERVERS_DIR
#error "HX_TEST_SERVERS_DIR names the folder of the server scripts (a host path)"
#endif

namespace hxtest {
namespace {

// Wine runs a host program named by its Windows path; the Debian Python has pyftpdlib.
const wchar_t kPython[] = L"Z:\\usr\\bin\\python3";
// The folder comes from the build as a host path, and the script name is appended to it directly.
const wchar_t kServers[] = L"" HX_TEST_SERVERS_DIR L"/";
const DWORD kStartTimeoutMs = 30000;   // Python start-up, and a key pair for HTTPS
const DWORD kSyncTimeoutMs = 10000;

// Quotes one word for a Windows command line: backslashes are doubled only before a quote or the
// closing quote. For example a\"b becomes "a\\\"b", "my dir\" becomes "my dir\\" in quotes, and an
// empty word becomes "".
std::wstring QuoteArgument(const std::wstring& word)
{
    if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos)
        return word;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // A quote needs each preceding backslash doubled plus one more to escape it; before any
        // other character the backslashes stay as they were.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Trailing backslashes are doubled so the closing quote is not read as escaped.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

bool StartHostProgram(std::wstring commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The command line buffer is passed writable because CreateProcessW may modify it, which is
    // why commandLine is taken by value.
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    // A host program has no Windows process: Wine then gives no process handle, and a thread
    // "handle" that is left-over garbage. Closing it would close a handle of ours that happens to
    // have that value, such as the listening socket of a second server being started.
    if (info.hProcess) {
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    return true;
}

bool WaitReadable(SOCKET socket, DWORD timeoutMs)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    // Milliseconds become seconds and microseconds, for example 2500 ms gives {2, 500000}.
    timeval wait{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
    // Winsock ignores the first select argument; a result of 1 means this one socket is readable,
    // or for a listening socket that a connection waits to be accepted.
    return select(0, &readable, nullptr, nullptr, &wait) == 1;
}

// A loopback TCP listener on a port the system picks; m_port stays 0 when any step fails.
class Listener {
public:
    Listener()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The address is value-initialized, so sin_port is 0 and bind takes any free port;
        // getsockname then reads back which one.
        int length = sizeof address;
        if (m_socket == INVALID_SOCKET || bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_socket, 1) != 0 || getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~Listener()
    {
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
    }
    int port() const { return m_port; }
    SOCKET Accept(DWORD timeoutMs) const
    {
        // With no port nothing was set up, so no wait is made and INVALID_SOCKET comes back.
        return m_port && WaitReadable(m_socket, timeoutMs) ? accept(m_socket, nullptr, nullptr) : INVALID_SOCKET;
    }

private:
    SOCKET m_socket = INVALID_SOCKET;
    int m_port = 0;
};

struct Winsock {
    Winsock()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { WSACleanup(); }
};

// A function-local static starts Winsock on first use and cleans up once at process exit.
void EnsureWinsock() { static Winsock winsock; }

}  // namespace

LoopbackServer::LoopbackServer(const std::wstring& script, const std::vector<std::wstring>& args, int timeLimitSeconds)
{
    EnsureWinsock();
    // The listener only lives for this constructor: after the server has connected back, only the
    // accepted control socket is kept.
    Listener listener;
    if (!listener.port())
        return;
    // Python's -B keeps it from writing bytecode files and -u unbuffers its output; the server
    // learns the control port and its time limit from the flags.
    std::wstring command = std::wstring(kPython) + L" -B -u " +
                           QuoteArgument(kServers + script) +
                           L" --control " + std::to_wstring(listener.port()) +
                           L" --time-limit " + std::to_wstring(timeLimitSeconds);
    for (const std::wstring& arg : args)
        command += L" " + QuoteArgument(arg);
    if (!StartHostProgram(command))
        return;
    m_control = listener.Accept(kStartTimeoutMs);
    if (m_control == INVALID_SOCKET)
        return;
    std::string line;
    // Each line before "ready" is stored by its first word, for example "port 43210" gives
    // m_values["port"] = "43210". A line without a space gets an empty value, and a repeated key
    // keeps its last value. A read that fails or times out leaves m_ready false.
    while (ReadLine(line, kStartTimeoutMs)) {
        size_t space = line.find(' ');
        std::string key = line.substr(0, space);
        if (key == "ready") {
            m_ready = true;
            break;
        }
        m_values[key] = space == std::string::npos ? std::string() : line.substr(space + 1);
    }
}

LoopbackServer::~LoopbackServer()
{
    if (m_control != INVALID_SOCKET)
        closesocket(m_control);
}

// An unreported port reads as an empty string, which atoi turns into 0.
int LoopbackServer::Port() const { return atoi(Value("port").c_str()); }

std::string LoopbackServer::Value(const std::string& key) const
{
    auto found = m_values.find(key);
    return found == m_values.end() ? std::string() : found->second;
}

std::wstring LoopbackServer::Url(const std::wstring& path, const std::wstring& scheme, const std::wstring& host) const
{
    return scheme + L"://" + host + L":" + std::to_wstring(Port()) + path;
}

const std::vector<std::string>& LoopbackServer::Log()
{
    static const char kSync[] = "sync\n";
    // sizeof counts the terminating null, so 5 bytes are sent.
    if (m_control == INVALID_SOCKET || send(m_control, kSync, sizeof kSync - 1, 0) != sizeof kSync - 1)
        return m_log;
    std::string line;
    // Lines other than "log ..." before "synced" are skipped. m_log keeps growing across calls,
    // and a timeout returns what was gathered so far.
    while (ReadLine(line, kSyncTimeoutMs) && line != "synced") {
        if (line.compare(0, 4, "log ") == 0)
            m_log.push_back(line.substr(4));
    }
    return m_log;
}

int LoopbackServer::Count(const std::string& prefix)
{
    int count = 0;
    for (const std::string& line : Log())
        count += line.compare(0, prefix.size(), prefix) == 0;
    return count;
}

// Returns one line without its newline, from buffered bytes first; with "port 1\nready\n" pending,
// the first call returns "port 1" without touching the socket. timeoutMs covers the whole call,
// and a closed connection or an error gives false.
bool LoopbackServer::ReadLine(std::string& line, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    size_t end;
    while ((end = m_pending.find('\n')) == std::string::npos) {
        // Unsigned subtraction keeps the elapsed time right even when the tick count wraps.
        DWORD spent = GetTickCount() - start;
        if (spent >= timeoutMs || !WaitReadable(m_control, timeoutMs - spent))
            return false;
        char block[4096];
        int got = recv(m_control, block, sizeof block, 0);
        if (got <= 0)
            return false;
        m_pending.append(block, got);
    }
    line = m_pending.substr(0, end);
    m_pending.erase(0, end + 1);
    return true;
}

std::string PatternBytes(size_t size)
{
    const size_t period = 65521;
    std::string block(period, '\0');
    for (size_t i = 0; i < period; ++i)
        block[i] = static_cast<char>(((i * 7) + (i >> 8)) & 0xFF);
    std::string bytes;
    bytes.reserve(size);
    // Whole periods are copied first and the rest is cut from the start of one; size 150000 takes
    // two periods (131042 bytes) and then 18958 more.
    while (bytes.size() + period <= size)
        bytes += block;
    bytes.append(block, 0, size - bytes.size());
    return bytes;
}

int UnusedPort()
{
    EnsureWinsock();
    // The temporary listener is closed at the end of this statement, which frees the port it was
    // given.
    return Listener().port();
}

namespace {

HCERTSTORE OpenMachineRoot()
{
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
}

// The store keeps changes in memory until they are committed (a context still held would keep
// it from writing them at close).
void Commit(HCERTSTORE store)
{
    CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    CertCloseStore(store, 0);
}

}  // namespace

TrustedRoot::TrustedRoot(const std::string& hexDer)
{
    // Each pair of hex digits becomes one byte, for example "0aff" gives 0x0A and 0xFF; an odd
    // last digit is ignored.
    for (size_t i = 0; i + 1 < hexDer.size(); i += 2)
        m_der += static_cast<char>(strtoul(hexDer.substr(i, 2).c_str(), nullptr, 16));
    HCERTSTORE root = OpenMachineRoot();
    if (!root)
        return;
    // CERT_STORE_ADD_NEW fails when the certificate is already in the store, so m_added is true
    // only for a certificate this object added, and the destructor leaves one that was there
    // before.
    m_added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(m_der.data()),
                                               static_cast<DWORD>(m_der.size()), CERT_STORE_ADD_NEW, nullptr);
    Commit(root);
}

TrustedRoot::~TrustedRoot()
{
    // The store is reopened to delete the certificate; this happens only when the constructor
    // added it.
    HCERTSTORE root = m_added ? OpenMachineRoot() : nullptr;
    if (!root)
        return;
    // A context is made from the DER bytes so that CERT_FIND_EXISTING can find the store's
    // matching copy.
    PCCERT_CONTEXT ours = CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(m_der.data()), static_cast<DWORD>(m_der.size()));
    PCCERT_CONTEXT found = CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, ours, nullptr);
    if (found)
        CertDeleteCertificateFromStore(found);   // frees the context as well
    CertFreeCertificateContext(ours);
    Commit(root);
}

}  // namespace hxtest
