// Fuzz entry of the logon banner's navigation rule: the input's first line
// is the banner's address, the rest the requested address. The outcome must
// agree with the rule: only web addresses open, and only the banner itself or
// an anchor is performed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Tavio/taviovpn-bundle/BannerNavigationRule.h"

namespace qs_fuzz {

inline int FuzzBannerNavigation(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string banner =
        newline == std::string::npos ? std::string("about:blank") : input.substr(0, newline);
    const std::string url = newline == std::string::npos ? input : input.substr(newline + 1);
    const Tavio::BannerNavigation outcome = Tavio::BannerNavigationFor(url, banner);
    const auto lower = [&](size_t n) {
        std::string head = url.substr(0, n);
        for (char& c : head)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return head;
    };
    if (outcome == Tavio::BannerNavigation::OpenInBrowser && lower(7) != "http://" && lower(8) != "https://")
        std::abort();
    if (outcome == Tavio::BannerNavigation::Perform && url != banner && url[0] != '#' &&
        url.compare(0, banner.size() + 1, banner + "#") != 0)
        std::abort();
    return 0;
}

} // namespace qs_fuzz
