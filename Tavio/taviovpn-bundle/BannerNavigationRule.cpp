/*
 * Sorts a navigation into perform, open in browser or refuse, then carries the outcome out.
 * BannerNavigationFor is the pure rule: it screens the characters, then looks for the banner's own
 * address or an anchor in it, and only then tests for a web address. DecideBannerNavigation
 * applies that rule, logs it and answers the listener once, with use or ignore.
 */
#include "Tavio/taviovpn-bundle/BannerNavigationRule.h"

#include <cctype>

#include "Tavio/common/logger/KNLogger.h"
#include "platform/AppKit/NSApplication.h"

namespace Tavio {

namespace {

// True when the first end characters of text are exactly word, ignoring case; word itself must be
// lower case. "HTTP" matches "http", but "https" doesn't, because the loop stops at 4 while end is
// 5.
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
    // A bracketed IPv6 host contains colons itself: "[::1]:80" gives "::1". Without a closing
    // bracket the host is empty and the address fails.
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        host = close == std::string::npos ? std::string() : host.substr(1, close - 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    return !host.empty();
}

// The address for a log line: control characters as "?", so it stays one line.
std::string Printable(const std::string& url)
{
    std::string text = url;
    for (char& c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // text would turn into question marks.
        if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') {
            c = '?';
        }
    }
    return text;
}

} // namespace

BannerNavigation BannerNavigationFor(const std::string& url, const std::string& bannerAddress)
{
    for (const char c : url) {
        // Browsers may read a backslash as a slash and so find another host than IsWebAddress
        // does.
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f' || c == '\\') {
            return BannerNavigation::Refuse;
        }
    }
    if (url.empty()) {
        return BannerNavigation::Refuse;
    }
    const size_t hash = url.find('#');
    // This precedes the web test, so anchors of a banner loaded from a web address stay in its
    // view. For "about:blank", both "#top" and "about:blank#top" are performed.
    if (url == bannerAddress || hash == 0 ||
        (hash != std::string::npos && url.compare(0, hash, bannerAddress) == 0 &&
         hash == bannerAddress.size())) {
        return BannerNavigation::Perform;
    }
    return IsWebAddress(url) ? BannerNavigation::OpenInBrowser : BannerNavigation::Refuse;
}

BannerNavigation DecideBannerNavigation(const WebNavigationAction& action,
                                        WebPolicyDecisionListener& listener, const std::string& bannerAddress)
{
    const BannerNavigation outcome = BannerNavigationFor(action.url, bannerAddress);
    const std::string shown = Printable(action.url);
    switch (outcome) {
    case BannerNavigation::Perform:
        TAVIO_LOG(kTavioLogTrace, "Using default webview listner to load url %s", shown.c_str());
        listener.use();
        break;
    case BannerNavigation::OpenInBrowser:
        TAVIO_LOG(kTavioLogEvent, "Opening url [%s] in default browser", shown.c_str());
        listener.ignore();
        // Opens the address as received; the printable copy is only for the log.
        NSWorkspace::sharedWorkspace().openURL(action.url);
        break;
    case BannerNavigation::Refuse:
        TAVIO_LOG(kTavioLogWarning, "Refused to load url [%s] in the logon banner", shown.c_str());
        listener.ignore();
        break;
    }
    return outcome;
}

} // namespace Tavio
