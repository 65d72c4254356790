#include "Tavio/taviovpn-bundle/BannerNavigationRule.h"

#include <cctype>

namespace Tavio {

namespace {

bool Lower(const std::string& text, size_t end, const char* word)
{
    size_t i = 0;
    for (; word[i] != '\0'; ++i) {
        if (i >= end || std::tolower(static_cast<unsigned char>(text[i])) != word[i]) {
            return false;
        }
    }
    return i == end;
}

// "http://host..." or "https://host...": a non-empty host after any user part.
bool IsWebAddress(const std::string& url)
{
    const size_t colon = url.find(':');
    if (colon == std::string::npos || (!Lower(url, colon, "http") && !Lower(url, colon, "https")) ||
        url.compare(colon + 1, 2, "//") != 0) {
        return false;
    }
    const size_t start = colon + 3;
    const size_t end = url.find_first_of("/?#", start);
    const std::string authority =
        url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = authority.rfind('@');
    std::string host = at == std::string::npos ? authority : authority.substr(at + 1);
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        host = close == std::string::npos ? std::string() : host.substr(1, close - 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    return !host.empty();
}

} // namespace

BannerNavigation BannerNavigationFor(const std::string& url, const std::string& bannerAddress)
{
    for (const char c : url) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f' || c == '\\') {
            return BannerNavigation::Refuse;
        }
    }
    if (url.empty()) {
        return BannerNavigation::Refuse;
    }
    const size_t hash = url.find('#');
    if (url == bannerAddress || hash == 0 ||
        (hash != std::string::npos && url.compare(0, hash, bannerAddress) == 0 &&
         hash == bannerAddress.size())) {
        return BannerNavigation::Perform;
    }
    return IsWebAddress(url) ? BannerNavigation::OpenInBrowser : BannerNavigation::Refuse;
}

} // namespace Tavio
