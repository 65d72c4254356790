#include "common/HttpClientWrapper/HttpCookieShare.h"

#include <mutex>

#include "common/HttpClientWrapper/CurlLibrary.h"

namespace VELMAR_COMMON {

namespace {

// One lock per kind of shared data libcurl names.
std::mutex s_locks[CURL_LOCK_DATA_LAST];

void Lock(CURL*, curl_lock_data data, curl_lock_access, void*)
{
    if (data >= 0 && data < CURL_LOCK_DATA_LAST)
        s_locks[data].lock();
}

void Unlock(CURL*, curl_lock_data data, void*)
{
    if (data >= 0 && data < CURL_LOCK_DATA_LAST)
        s_locks[data].unlock();
}

CURLSH* MakeShare()
{
    const CurlApi* curl = CurlLibrary();
    CURLSH* share = curl ? curl->share_init() : nullptr;
    if (!share)
        return nullptr;
    if (curl->share_setopt(share, CURLSHOPT_LOCKFUNC, Lock) != CURLSHE_OK ||
        curl->share_setopt(share, CURLSHOPT_UNLOCKFUNC, Unlock) != CURLSHE_OK ||
        curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
        curl->share_cleanup(share);
        return nullptr;
    }
    return share;
}

} // namespace

CURLSH* CHttpCookieShare::Shared()
{
    static CURLSH* share = MakeShare(); // lives as long as the process
    return share;
}

void CHttpCookieShare::Clear()
{
    CURLSH* share = Shared();
    CURL* handle = share ? Curl().easy_init() : nullptr;
    if (!handle)
        return;
    Curl().easy_setopt(handle, CURLOPT_SHARE, share);
    Curl().easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
    Curl().easy_cleanup(handle);
}

} // namespace VELMAR_COMMON
