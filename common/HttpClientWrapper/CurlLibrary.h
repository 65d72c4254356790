// The system's libcurl, loaded when the first transfer needs it rather than
// linked, so a process that makes no HTTP request maps none of it (nor its TLS,
// Kerberos and LDAP libraries). The table holds the functions our code calls.
#pragma once

#include <curl/curl.h>

#include <string>

namespace VELMAR_COMMON {

#define QS_CURL_FUNCTIONS(X)                                                                                 \
    X(global_init)                                                                                           \
    X(easy_init)                                                                                             \
    X(easy_setopt)                                                                                           \
    X(easy_perform)                                                                                          \
    X(easy_getinfo)                                                                                          \
    X(easy_cleanup)                                                                                          \
    X(easy_strerror)                                                                                         \
    X(easy_escape)                                                                                           \
    X(free)                                                                                                  \
    X(slist_append)                                                                                          \
    X(slist_free_all)                                                                                        \
    X(share_init)                                                                                            \
    X(share_setopt)                                                                                          \
    X(share_cleanup)                                                                                         \
    X(url)                                                                                                   \
    X(url_set)                                                                                               \
    X(url_get)                                                                                               \
    X(url_cleanup)

// Each member is the libcurl function of that name without its "curl_" prefix.
struct CurlApi {
#define QS_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
    QS_CURL_FUNCTIONS(QS_CURL_MEMBER)
#undef QS_CURL_MEMBER
};

// The library CurlLibrary loads.
extern const char* const kCurlLibraryName;

// Loads library and looks up every function of the table; false with the
// reason in error (the loader's text or the missing function). The library is
// never unloaded once its table is complete.
bool LoadCurlApi(const std::string& library, CurlApi& api, std::string& error);

// kCurlLibraryName's table, loaded and set up (curl_global_init with
// CURL_GLOBAL_ALL) by the first caller of any thread; nullptr when it cannot be
// loaded, which is logged once as an error.
const CurlApi* CurlLibrary();

// The table CurlLibrary loaded, for code that holds a handle made through it.
const CurlApi& Curl();

} // namespace VELMAR_COMMON
