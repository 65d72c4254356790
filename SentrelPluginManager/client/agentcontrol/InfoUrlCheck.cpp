#include "SentrelPluginManager/client/agentcontrol/InfoUrlCheck.h"

#include <cctype>

namespace InfoUrlCheck {

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string WithoutBrackets(const std::string& host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

// ":" followed by at most five digits, or nothing.
bool IsPortPart(const std::string& rest)
{
    if (rest.empty())
        return true;
    if (rest[0] != ':' || rest.size() > 6)
        return false;
    for (std::size_t i = 1; i < rest.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(rest[i])))
            return false;
    return true;
}

} // namespace

bool IsOnServer(const std::string& url, const std::string& serverHost)
{
    static const std::string kScheme = "https://";
    const std::string server = WithoutBrackets(serverHost);
    if (server.empty() || url.size() <= kScheme.size() ||
        !SameIgnoringCase(url.substr(0, kScheme.size()), kScheme))
        return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f)
            return false;
    const std::size_t end = url.find_first_of("/?#\\", kScheme.size());
    const std::string authority =
        url.substr(kScheme.size(), end == std::string::npos ? std::string::npos : end - kScheme.size());
    if (authority.find('@') != std::string::npos)
        return false;
    std::string host;
    std::string rest;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        host = authority.substr(1, close - 1);
        rest = authority.substr(close + 1);
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : authority.substr(colon);
    }
    return !host.empty() && IsPortPart(rest) && SameIgnoringCase(host, server);
}

} // namespace InfoUrlCheck
