// The steps that every HTTP transfer of the library shares: the scheme test, the URL taken apart,
// one request on a connection of its own, the body read in blocks, and the check that a declared
// length arrived. Not part of the public interface.
//
// The steps throw the framework's CInternetException*, like the wrappers beneath them; a transfer
// runs them under Guarded, which turns that exception into a failed result.
#pragma once

#include "framework/internet.h"
#include "support/scoped.h"

#include <functional>
#include <memory>

namespace hx::internal {

// url begins with prefix, in any case, and has at least one character more.
bool HasScheme(const wchar_t* url, const wchar_t* prefix);

// A URL taken apart by the framework's parser.
struct HttpTarget {
    DWORD service = 0;
    CString server;
    CString object;
    INTERNET_PORT port = 0;

    // INTERNET_FLAG_SECURE for an https: URL, else 0: for the connection and the request alike.
    DWORD SecureFlag() const;
};
// False for a URL that the framework's parser refuses (an http:, https: or ftp: URL parses).
bool ParseUrl(const wchar_t* url, HttpTarget& target);
// False for a URL that does not parse or is not http: or https:.
bool ParseHttpUrl(const wchar_t* url, HttpTarget& target);

// Request flags of the transfers that always go to the server and leave nothing in the cache.
constexpr DWORD kFromServerOnly = INTERNET_FLAG_RELOAD | INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_NO_CACHE_WRITE;

// One request (HTTP/1.0) on a connection of its own, which any URL that parses is sent over. The
// request is closed before the connection when the object goes, whatever way its scope is left.
class HttpRequest {
public:
    // Connects and opens the request with requestFlags (the secure flag is added for https:).
    HttpRequest(CInternetSession& session, const HttpTarget& target, LPCWSTR verb, DWORD requestFlags);
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    CHttpFile& Request() { return *m_request; }
    // Sends the request without headers or body.
    void Send() { m_request->SendRequest(); }
    // The response's status code; 0 when it cannot be read.
    DWORD Status() const;
    // Send, then true when the server answered 200.
    bool SendForOk();

private:
    std::unique_ptr<CHttpConnection> m_connection;
    std::unique_ptr<CHttpFile> m_request;
};

// The Content-Length header as a number; 0 when there is none or it is not a decimal number.
ULONGLONG DeclaredLength(const CHttpFile& request);

// Reads the body into buffer and hands each block to deliver, until a read gives 0 bytes or, when
// limit is not 0, limit bytes have arrived (the first read then asks for no more than limit). The
// number of bytes read.
using DeliverBlock = std::function<void(const BYTE* bytes, UINT count)>;
ULONGLONG ReadBody(CInternetFile& from, BYTE* buffer, UINT capacity, ULONGLONG limit, const DeliverBlock& deliver);
// ReadBody with each block written to sink in one Write.
ULONGLONG CopyBody(CInternetFile& from, CFile& sink, BYTE* buffer, UINT capacity, ULONGLONG limit = 0);

// WinINet ends a body that the connection cut short like a whole one: fewer bytes than the
// response declared is a broken connection (ERROR_INTERNET_CONNECTION_ABORTED), thrown as such.
void ThrowIfShort(const CHttpFile& request, ULONGLONG received);

// The exception's text, as the framework gives it.
CString ErrorMessage(const CException& exception);

// Runs the transfer; false when it throws a CInternetException*, whose message goes to errorText
// when one is given (the exception is deleted). Other exceptions pass.
template <class Transfer>
bool Guarded(Transfer transfer, CString* errorText = nullptr)
{
    try {
        return transfer();
    } catch (CInternetException* e) {
        if (errorText)
            *errorText = ErrorMessage(*e);
        e->Delete();
        return false;
    }
}

}  // namespace hx::internal
