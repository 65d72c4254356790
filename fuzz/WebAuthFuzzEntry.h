// Entry functions of the web-authentication reply and health-state fuzz
// targets: a reply text through the three Unmarshal, and a deciphered
// "HealthState.info" text through the holder's parser, each walking what came
// out. The libFuzzer targets and the corpus replay share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/agent/WebAuthMessageFactory.h"
#include "fuzz/FuzzHelpers.h"

namespace qs_fuzz {

// 0 always; AgentException is a normal outcome.
inline int FuzzWebAuthReply(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    volatile size_t sink = 0;
    CWebAuthMessageFactory factory;
    try {
        CAuthStatusSPtr status;
        factory.Unmarshal(text, status);
        sink = sink + TouchText(status->GetSohr()) + TouchText(status->GetOpaqueAuthState()) +
               TouchText(status->GetStatusMessage()) + size_t(status->GetStatus()) +
               TouchText(CWebAuthMessageFactory::AuthResponseToString(status));
        for (const CAuthAttribute& a : status->GetEnfAttributes())
            sink = sink + TouchText(a.GetName()) + TouchText(a.GetValue());
    } catch (const std::exception&) {
    }
    try {
        CPostureNotifyResponseSPtr notify;
        factory.Unmarshal(text, notify);
        sink = sink + TouchText(notify->GetStatusQueryUrlPath());
    } catch (const std::exception&) {
    }
    try {
        CPostureReevalResponseSPtr reeval;
        factory.Unmarshal(text, reeval);
        sink = sink + TouchText(reeval->GetSohr());
    } catch (const std::exception&) {
    }
    (void)sink;
    return 0;
}

inline int FuzzHealthStateInfo(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    volatile size_t sink = 0;
    {
        CAgentResourceHolder holder;
        sink = sink + holder.ParseHealthStateInfoData(text);
        for (const auto& entry : holder.GetHealthStateMap()) {
            const CNetworkInterfaceHealthInfo& r = entry.second;
            sink = sink + entry.first.size() + r.m_NetworkInterface.m_wsDisplayName.size() +
                   TouchText(r.m_NetworkInterface.m_sIpAddress) +
                   TouchText(r.m_NetworkInterface.m_sMacAddress) + size_t(r.m_NetworkInterface.m_eIfType) +
                   TouchText(r.m_sOpaqueAuthState) + TouchText(r.m_sHealthyDateTime) +
                   TouchText(r.m_sHealthyTimeStamp) + size_t(r.m_iHealthCheckQuietPeriod);
        }
    }
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
