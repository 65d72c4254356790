// Entry function of the enforcement-attribute fuzz target: the input as the
// attribute list of a reply, one attribute a line ("name=value"; a line
// without "=" is a name with an empty value), through the session's reader,
// walking the record it builds. The libFuzzer target and the corpus replay
// share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "SentrelPluginManager/auth/AuthSession.h"

namespace qs_fuzz {

inline CAuthStatusSPtr EnfAttrsStatus(const std::string& text)
{
    AuthAttributeList list;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t eq = line.find('=');
        list.emplace_back(line.substr(0, eq), eq == std::string::npos ? std::string() : line.substr(eq + 1));
        start = end + 1;
    }
    auto status = std::make_shared<CAuthStatus>();
    status->SetEnfAttributes(list);
    return status;
}

// 0 always.
inline int FuzzEnfProfileAttrs(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const CEnfProfileAttrsSPtr attrs =
        CAuthSession::GetEnfProfileAttrs(EnfAttrsStatus(text), CStatusSPtr(), {});
    volatile size_t sink = attrs->ToString().size() + attrs->GetMessage().size() +
                           size_t(attrs->GetBounceDelayInSec()) + size_t(attrs->GetTimeoutInSec()) +
                           size_t(attrs->GetHealthCheckQuietPeriod()) + size_t(attrs->GetHideLogoutButton());
    for (const std::string& script : attrs->GetAgentScripts())
        sink = sink + script.size();
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
