// The cookie store that the request operations of a process share when they
// handle cookies: a libcurl share of cookies, kept in memory only (never read
// from or written to a file) for the life of the process.
#pragma once

#include <curl/curl.h>

namespace VELMAR_COMMON {

class CHttpCookieShare {
public:
    CHttpCookieShare() = delete;

    // The process's share; null when libcurl could not make one (requests
    // then keep their cookies to themselves).
    static CURLSH* Shared();
    // Forgets every cookie of the share.
    static void Clear();
};

} // namespace VELMAR_COMMON
