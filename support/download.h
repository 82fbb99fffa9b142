// Downloads into memory: the whole resource that an http:, https: or ftp: URL names, handed back
// as a framework memory file positioned at its first byte.
//
// The calls go through WinINet with the system's Internet settings, proxy included, and leave
// nothing in its cache. HTTPS servers are held to the system's full certificate check (name,
// dates, chain to a trusted root). Each call opens and closes its own session and shows the
// application's wait cursor while it runs (none without an application object), so it is meant
// for the user interface's thread. It blocks until the transfer ends.
//
// A null result means the name is not of the function's scheme (declined before any traffic:
// null, empty, another scheme, or the bare prefix) or the transfer failed; nothing else is
// reported. An HTTP body that ends before its declared Content-Length counts as failed; a body
// sent without a Content-Length that the connection cuts short cannot be told from a whole one.
// Memory exceptions from the growing file, and a failure to open the session, pass to the caller.
#pragma once

#include "framework/files.h"

// One GET (HTTP/1.0) of an "http:" or "https:" URL; any status but 200 gives null. The caller
// deletes the result.
CMemFile* HxDownloadHttp(const wchar_t* url);
// A passive, binary FTP retrieval of an "ftp:" URL. The caller deletes the result.
CMemFile* HxDownloadFtp(const wchar_t* url);
