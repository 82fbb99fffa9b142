// HTTP transfers: one GET whose body streams into a file object of the caller's (the sink), and
// the request worker, which sends one POST on a thread of the application's and posts its
// completion to a window. The downloads into memory are support/download.h.
//
// Everything goes through WinINet. Each call opens and closes its own session, connection and
// request, shares nothing with other calls, and blocks its thread until the exchange has ended;
// there is no time-out beyond the system's. The one lock the library takes here is g_ProfileLock:
// the two downloads to a sink and the request worker read their settings (below) through the
// settings calls, which hold it for each read unless the application has turned it off
// (support/settings.h). HxHttpGetProc reads no setting and takes no lock.
// HTTPS servers are held to the system's full certificate check (name, dates, chain to a trusted
// root). Only the integer setting "EnableInvalidCert" (default 0), read from the section the
// caller names, lets HxHttpDownload and HxHttpDownloadLarge accept a certificate whose issuing
// authority is not trusted; a wrong name or an expired certificate still fails, and the other
// transfers never relax anything.
//
// A body shorter than its declared Content-Length is a broken connection, reported as the Internet
// error ERROR_INTERNET_CONNECTION_ABORTED (12030); a body sent without a Content-Length that the
// connection cuts short cannot be told from a whole one. A user name and password are given to the
// system only as the answer to the server's challenge; over plain HTTP, Basic authentication
// carries them readable on the wire.
//
// Settings read (support/settings.h, the default settings file): "EnableInvalidCert" in the
// caller's section by the two downloads to a sink; section "Proxy" by the request worker.
#pragma once

#include "framework/files.h"

#include <vector>

// ---- Transfers to a sink ---------------------------------------------------------------------
//
// The sink is a CFile opened for writing; the transfers only call its Write, once for each block
// received, in the order of the body. Bytes written before a failure stay in it. Three things pass
// to the caller, after everything the call opened has been closed and its buffer freed: what the
// sink throws (a CFileException*, for one; a CInternetException* from the sink counts as the
// transfer's own Internet error), a CInternetException* when the Internet session itself cannot be
// opened (InternetOpenW fails), and running out of memory (a CMemoryException* from the
// framework's strings, as while the URL is taken apart, or std::bad_alloc from other allocations,
// such as the framework's Internet objects).

// One GET (HTTP/1.0) of an http: or https: URL. 1 when the server answered 200 and the whole body
// reached the sink, else 0. errorText (required) is replaced by the system's message only when the
// transfer fails for an Internet error (connecting, sending, reading, a certificate refused, a body
// cut short); a URL that does not parse or is of another scheme, a status other than 200 (a 401
// for refused credentials, for one) and a receive buffer that cannot be had leave it as it was, so
// a caller that must tell the cases apart empties it first. userName and password are set on the
// request when neither null nor empty. The system's cache stays in use.
//
// HxHttpDownload reads in blocks of up to 1 MB under a browser's user agent, HxHttpDownloadLarge in
// blocks of up to 16 MB under an empty one; the buffer is taken from the heap once the status is
// 200, and reading stops as soon as the declared length has arrived.
int HxHttpDownload(const wchar_t* url, CFile* sink, const wchar_t* userName, const wchar_t* password,
                   CString* errorText, const wchar_t* settingsSection);
int HxHttpDownloadLarge(const wchar_t* url, CFile* sink, const wchar_t* userName, const wchar_t* password,
                        CString* errorText, const wchar_t* settingsSection);

// HxHttpGetJob::state, which only rises during a run: the final value tells how far the transfer came.
enum : int {
    HX_HTTP_GET_NOTHING_SENT = 0,   // the URL was refused, or connecting or sending failed
    HX_HTTP_GET_SENT = 1,           // the status could not be asked for
    HX_HTTP_GET_ANSWERED = 2,       // not 200, an empty 200 body, or the first read failed
    HX_HTTP_GET_WRITING = 3,        // at least one block reached the sink
};

// One transfer for HxHttpGetProc. The caller owns the record and the sink and sets state to 0.
struct HxHttpGetJob {
    CString url;
    CFile* sink;
    int state;
};

// Runs one GET of job->url (an HxHttpGetJob*) into job->sink, in 4 KB blocks, always from the
// server and leaving nothing in the cache, and raises job->state as it goes. 1 when the server
// answered 200 and the whole body reached the sink, else 0; Internet errors are not reported
// otherwise, and a URL that does not parse or is of another scheme leaves the state untouched.
// It has the form of a thread start routine but is no barrier: the three things above leave it
// (what the sink throws, the CInternetException* of a session that cannot be opened, running out
// of memory). Run on a thread of its own, the state is written while another thread may watch it:
// such a watcher reads it with an interlocked 32-bit read. A thread runs it from a function of its
// own that catches those three, since no exception may leave a thread (AfxCallAtBarrier,
// framework/exceptions.h, catches framework exceptions and std::bad_alloc).
DWORD WINAPI HxHttpGetProc(LPVOID job);
// HxHttpGetProc on the calling thread for url (null counts as empty); the final state goes to
// *state. Always 1: a complete body and one broken after its first block both end at state 3.
// What HxHttpGetProc lets out passes to the caller, and *state is then left as it was.
int HxHttpGet(const wchar_t* url, CFile* sink, int* state);

// ---- The request worker ----------------------------------------------------------------------
//
// Proxy, from section "Proxy" of the default settings file: with the integer "Proxy" non-zero and
// the text "Name" not empty, requests go through the proxy "Name"; when "Name" holds no ':' the
// integer "Port" (default 80) is joined to it as the proxy's port ("Name:Port"). The connection
// always keeps the URL's own port. Otherwise the system's configured Internet access is used.

// One run of the worker. The caller keeps the record and everything it points to alive, and
// leaves them alone, until the worker has posted its message or returned.
struct HxHttpRequestJob {
    const wchar_t* url;                     // required for a request to be made
    const std::vector<BYTE>* postData;      // the form, already URL-encoded; null or empty: none
    std::vector<BYTE>* response;            // receives the body of a 200; null: the body is not read
    CString* text;                          // required: see HxHttpRequestProc
    HWND window;                            // null: nothing is posted
    UINT message;
};

// Sends a POST (HTTP/1.0) of job->url (an HxHttpRequestJob*), always from the server and leaving
// nothing in the cache: with the form as an application/x-www-form-urlencoded body, or without a
// body. Any URL that parses is sent as HTTP to its server. The result is the status of the
// completed exchange (0 when the response had none), and 0 for a null or empty URL, one that does
// not parse, or a failed exchange. It has the form of a thread start routine, and no exception
// leaves it.
//
// On a 200 with a response array, the array is replaced by exactly the body received and *text by
// the Content-Type, when there is one. A URL that does not parse leaves "URL不正\r\n" in *text. A
// failed exchange (an Internet error, a body cut short, memory exhausted by the body) leaves the
// URL, "\r\n" and the system's message in *text, with a password in the URL masked as "***"; bytes
// of the body already received stay in the array. Other outcomes leave *text as it was.
//
// Once the results are in place, the message is posted (never sent) to job->window: wParam the
// result, lParam the id of the thread that ran the worker. A null or empty URL and one that does
// not parse post nothing.
DWORD WINAPI HxHttpRequestProc(LPVOID job);
