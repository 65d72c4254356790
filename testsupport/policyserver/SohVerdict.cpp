/*
 * Handles both directions of the health exchange: DecodePostedSoh unpacks the bytes an agent
 * posted into a PostedHealth, and BuildSohr turns that and a Verdict into the bytes of the
 * response. The response mirrors the request, repeating its product, health classes, machine name
 * and correlation id. Failures are reported through fault, with false or an empty string as the
 * result; fault is left untouched on success.
 */
#include "testsupport/policyserver/SohVerdict.h"

#include <vector>

#include "SystemHealthCollector/soh/NetworkSoH.h"
#include "common/SoHFactory/HealthFactory.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SoHFactory/soh/AgentSoHConstructor.h"
#include "common/SoHFactory/soh/AgentSoHProcessor.h"

namespace qs_policy {

using SYSTEM_HEALTH_AGENT::NetworkSoH;
using SYSTEM_HEALTH_AGENT::SoH;
using SYSTEM_HEALTH_AGENT::SoHAttribute;
using SYSTEM_HEALTH_AGENT::SSoH;
using SYSTEM_HEALTH_AGENT::VelmarSoH;

namespace {

// In bytes; BuildSohr replaces an id of any other length.
constexpr std::size_t kCorrelationIdLength = 24;

} // namespace

bool DecodePostedSoh(const std::string& bytes, PostedHealth& out, std::string& fault)
{
    // Clears what an earlier call left in out. The correlation id and machine name are filled in
    // only once everything has decoded.
    out = PostedHealth();
    NetworkSoH packet;
    int offset = 0;
    if (bytes.empty() || !packet.BuildFromNetworkBytes(bytes, offset)) {
        fault = "not a network statement of health";
        return false;
    }
    SoH maker;
    if (!packet.FetchSoHForSystemHealthId(static_cast<int>(VelmarSoH::VELMAR_MAC_SYSTEM_HEALTH_ID), &maker)) {
        fault = "no statement of health of the Mac agent";
        return false;
    }
    // Kept in a named variable because reader is given a pointer into its bytes, which must stay
    // valid through both calls below. A negative result means failure, and the second call runs
    // only if the first succeeded.
    const std::string list = maker.AsBytes();
    VELMAR_COMMON::CAgentSoHProcessor reader;
    if (reader.initialize(reinterpret_cast<const BYTE*>(list.data()), static_cast<UINT32>(list.size()), TRUE,
                          0) < 0 ||
        VELMAR_COMMON::CHealthFactory::m_hInstance->createHealthRequest(reader, out.request) < 0) {
        fault = "the Mac agent's statement of health does not decode";
        return false;
    }
    out.correlationId = packet.GetCorrelationId();
    out.machineName = packet.GetSSoH().m_strMachineName;
    return true;
}

std::string BuildSohr(const PostedHealth& posted, const Verdict& verdict, std::string& fault)
{
    VELMAR_COMMON::CHealthRes response;
    response.m_uiSystemHealthId = VelmarSoH::VELMAR_MAC_SYSTEM_HEALTH_ID;
    response.m_strProductName = posted.request.m_strProductName;
    response.m_uiProductVersion = posted.request.m_uiProductVersion;
    response.m_ucSoHVersion = posted.request.m_ucSoHVersion;
    response.m_strQuarantineMessage = verdict.quarantineMessage;
    for (const auto& entry : posted.request.m_healthClassMap) {
        // A copy, so the posted request stays unchanged.
        VELMAR_COMMON::CHealthClassInfo info = entry.second;
        HRESULT status = 0;
        // A healthy verdict gives 0 to every class, whatever codes holds. Otherwise, with a code
        // for class 2 only, class 2 gets that code and class 5 the default one.
        if (!verdict.healthy) {
            const auto code = verdict.codes.find(static_cast<int>(entry.first));
            status = code != verdict.codes.end() ? code->second : verdict.defaultCode;
        }
        info.m_hrStatus = status;
        // Drops the codes that came with the request, so they are not sent back.
        info.m_complianceCodes.clear();
        const auto extra = verdict.attributes.find(static_cast<int>(entry.first));
        // Each application takes the status of its class. The extra attributes are added whether
        // or not the verdict is healthy; a class without applications carries none.
        for (auto& app : info.m_applicationMap) {
            app.second.m_hrStatus = status;
            if (extra != verdict.attributes.end())
                for (const auto& attribute : extra->second)
                    app.second.AddAttribute(VELMAR_COMMON::CAttribute(attribute.first, attribute.second));
        }
        response.AddHealthClass(info);
    }
    VELMAR_COMMON::AgentSoHConstructor constructor;
    if (VELMAR_COMMON::CSoHFactory::m_hInstance->createSoHResponse(response, constructor) < 0) {
        fault = "the response does not encode";
        return std::string();
    }
    std::vector<SoHAttribute> attributes;
    for (const VELMAR_COMMON::SoHAttr& attr : constructor.m_attributeList)
        attributes.emplace_back(static_cast<uint16_t>(attr.m_iType), attr.m_strValue);
    VelmarSoH maker;
    maker.SetAttributes(attributes);

    // The same id goes into both the system statement and the packet; one of the wrong length
    // becomes 24 zero bytes.
    const std::string correlationId = posted.correlationId.size() == kCorrelationIdLength
                                          ? posted.correlationId
                                          : std::string(kCorrelationIdLength, '\0');
    SSoH system(posted.machineName);
    system.m_bRequest = false;
    system.m_strCorrelationId = correlationId;
    system.m_iRemediationFlag = verdict.remediation ? 1 : 0;
    // A negative state means derive it: 1 when healthy, 3 when not. Zero or more is sent as given,
    // even if it disagrees with healthy.
    system.m_iQuarantineState =
        verdict.quarantineState >= 0 ? verdict.quarantineState : (verdict.healthy ? 1 : 3);
    system.m_llProbationTime = 0;
    // The terminating zero is part of the string's length, so an empty URL is sent as one zero
    // byte.
    system.m_strUrl = verdict.remediationUrl + '\0';
    NetworkSoH packet(correlationId, false);
    packet.SetSSoH(system);
    packet.AddSoH(maker);
    std::string bytes = packet.AsBytes();
    if (bytes.empty())
        fault = "the response packet does not fit";
    return bytes;
}

} // namespace qs_policy
