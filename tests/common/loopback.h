// Loopback servers for network tests: scripts in tests/servers run by the host's Python
// (/usr/bin/python3, which Wine starts from its Windows path) on 127.0.0.1 with ports of their
// own choosing.
//
// The test listens for the server's control connection and keeps it open while the server is in
// use: the server reports its port (and, for HTTPS, its certificate) there, sends one log line
// for each thing a client does, and exits as soon as the connection closes: when the fixture
// is destroyed, or the test process dies. Each server also ends itself after its time limit.
//
//     hxtest::LoopbackServer http(L"http_server.py");
//     ASSERT_TRUE(http.Ready());
//     std::wstring url = http.Url(L"/data/100");
//     ... http.Log() ...   // {"connect", "request GET /data/100 HTTP/1.0", "agent ...", ...}
#pragma once

#include "framework/framework.h"

#include <winsock2.h>

#include <map>
#include <string>
#include <vector>

namespace hxtest {

class LoopbackServer {
public:
    // Starts tests/servers/SCRIPT with ARGS (words, quoted as needed) and waits until it is ready.
    explicit LoopbackServer(const std::wstring& script, const std::vector<std::wstring>& args = {},
                            int timeLimitSeconds = 120);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool Ready() const { return m_ready; }
    int Port() const;
    // A value the server reported when it started ("port", "cert"); empty when it did not.
    std::string Value(const std::string& key) const;
    // SCHEME://HOST:PORT followed by PATH.
    std::wstring Url(const std::wstring& path, const std::wstring& scheme = L"http",
                     const std::wstring& host = L"127.0.0.1") const;
    // Every line the server has logged so far, in order; waits for lines still on the way.
    const std::vector<std::string>& Log();
    // How many logged lines begin with PREFIX.
    int Count(const std::string& prefix);

private:
    bool ReadLine(std::string& line, DWORD timeoutMs);

    SOCKET m_control = INVALID_SOCKET;
    std::string m_pending;
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_log;
    bool m_ready = false;
};

// The bytes the servers send for a sized body or file: a period of 65521 bytes holding every byte
// value, so that a block lost, doubled or moved shows.
std::string PatternBytes(size_t size);

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
int UnusedPort();

// Trusts a certificate (the hexadecimal text of its DER bytes) as a root authority of the local
// machine for the life of the object. A process reads the trusted roots once, when it first checks
// a certificate: check with a process started after this (a child), not with this one.
class TrustedRoot {
public:
    explicit TrustedRoot(const std::string& hexDer);
    ~TrustedRoot();
    TrustedRoot(const TrustedRoot&) = delete;
    TrustedRoot& operator=(const TrustedRoot&) = delete;

    bool Added() const { return m_added; }

private:
    std::string m_der;
    bool m_added = false;
};

}  // namespace hxtest
