#include "common/HttpClientWrapper/CurlLibrary.h"

#include <dlfcn.h>

#include "common/Logging/Log.h"

namespace VELMAR_COMMON {

namespace {

Logger s_log("SentrelPlugin.HttpClientWrapper");

CurlApi s_api;

#ifdef QS_CURL_LINKED
// Sanitizer builds link libcurl (see qs_curl in the build files): this
// reference keeps it among the program's libraries, so it is loaded at start
// and dlopen below finds it there.
[[gnu::used]] const auto s_linkedCurl = &::curl_global_init;
#endif

bool LoadOnce()
{
    std::string error;
    if (!LoadCurlApi(kCurlLibraryName, s_api, error)) {
        QS_LOG_ERROR(s_log, L"Cannot load libcurl: " << Logging::Widen(error));
        return false;
    }
    s_api.global_init(CURL_GLOBAL_ALL);
    return true;
}

} // namespace

const char* const kCurlLibraryName = "libcurl.so.4";

bool LoadCurlApi(const std::string& library, CurlApi& api, std::string& error)
{
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = ::dlerror();
        error = text ? text : library + ": cannot be loaded";
        return false;
    }
    CurlApi loaded;
#define QS_CURL_LOOKUP(name)                                                                                 \
    loaded.name = reinterpret_cast<decltype(loaded.name)>(::dlsym(handle, "curl_" #name));                   \
    if (!loaded.name) {                                                                                      \
        error = library + ": no function curl_" #name;                                                       \
        ::dlclose(handle);                                                                                   \
        return false;                                                                                        \
    }
    QS_CURL_FUNCTIONS(QS_CURL_LOOKUP)
#undef QS_CURL_LOOKUP
    api = loaded;
    return true;
}

const CurlApi* CurlLibrary()
{
    static const bool loaded = LoadOnce();
    return loaded ? &s_api : nullptr;
}

const CurlApi& Curl()
{
    return s_api;
}

} // namespace VELMAR_COMMON
