// Entry function of the helper reply fuzz target: one text through the four
// Unmarshal of the reply codec, walking what each read. The libFuzzer target
// and the corpus replay share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "SentrelBackendServer/AgentHelperWebService/WebServiceFactory.h"

namespace qs_fuzz {

// 0 always; a thrown text is a normal outcome.
inline int FuzzAgentHelperReply(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    volatile size_t sink = 0;
    CWebServiceFactory factory;
    try {
        CAgentHelperResponse r;
        factory.Unmarshal(text, r);
        sink = sink + size_t(r.m_bSuccess) + size_t(r.m_nErrorCode);
    } catch (const char*) {
    }
    try {
        CEnumVMResponse r;
        factory.Unmarshal(text, r);
        for (const VELMAR_COMMON::VirtualMachineInfo& m : r.m_VMList)
            sink = sink + m.m_sUserFriendlyName.size() + m.m_sNameLocation.size() + m.m_sOsVersion.size() +
                   m.m_sOsDistName.size() + m.m_sProductName.size() + m.m_sProductVersion.size() +
                   size_t(m.m_nState) + size_t(m.m_nHypervisorType) + size_t(m.m_nOsType) +
                   size_t(m.m_nProductId);
    } catch (const char*) {
    }
    try {
        CStopVMResponse r;
        factory.Unmarshal(text, r);
        for (const std::string& name : r.m_GuestVMNotStopped)
            sink = sink + name.size();
    } catch (const char*) {
    }
    try {
        CPauseVMResponse r;
        factory.Unmarshal(text, r);
        for (const std::string& name : r.m_GuestVMNotPaused)
            sink = sink + name.size();
    } catch (const char*) {
    }
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
