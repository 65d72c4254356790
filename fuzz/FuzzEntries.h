// Entry functions of the fuzz targets: each runs one reader of outside bytes
// on the input and walks everything it produced. The libFuzzer targets and
// the corpus replay of the test run call the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "SystemHealthCollector/soh/NetworkSoH.h"
#include "common/SoHFactory/HealthFactory.h"
#include "common/SoHFactory/soh/AgentSoHProcessor.h"

namespace qs_fuzz {

// Folds bytes into a sum so that every byte read is used.
inline size_t Touch(const void* data, size_t size)
{
    size_t sum = 0;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; p != nullptr && i < size; ++i)
        sum += p[i];
    return sum;
}

inline size_t WalkValue(VELMAR_COMMON::tagSoHAttributeType type, const VELMAR_COMMON::tagSoHAttributeValue& v)
{
    using namespace VELMAR_COMMON;
    switch (type) {
    case SOH_ATTR_IPV4_FIXUP_SERVERS:
        return Touch(v.addresses, size_t(v.addressCount) * 4);
    case SOH_ATTR_IPV6_FIXUP_SERVERS:
        return Touch(v.addresses, size_t(v.addressCount) * 16);
    case SOH_ATTR_COMPLIANCE_RESULT_CODES:
    case SOH_ATTR_ERROR_CODES:
        return Touch(v.codes, size_t(v.codeCount) * 4);
    case SOH_ATTR_CLIENT_ID:
    case SOH_ATTR_SOFTWARE_VERSION:
    case SOH_ATTR_PRODUCT_NAME:
    case SOH_ATTR_HEALTH_CLASS_STATUS:
        return Touch(v.octets, v.octetLength);
    case SOH_ATTR_VENDOR_SPECIFIC:
        return v.vendorId + Touch(v.vendorData, v.vendorDataLength);
    default:
        return v.systemHealthId + v.uint8Value + Touch(v.timeBytes, sizeof v.timeBytes);
    }
}

// Every attribute of a parsed reader, by position and by type.
inline size_t WalkReader(VELMAR_COMMON::CSoHProcessor& soh)
{
    using namespace VELMAR_COMMON;
    size_t sum = soh.getSystemHealthId();
    const UINT16 count = soh.getNumberOfAttributes();
    for (UINT32 i = 0; i <= count; ++i) {
        tagSoHAttributeType type = SOH_ATTR_SYSTEM_HEALTH_ID;
        tagSoHAttributeValue* value = nullptr;
        if (soh.getAttribute(static_cast<UINT16>(i), type, value) == 0 && value != nullptr) {
            sum += WalkValue(type, *value);
            soh.freeSoHAttributeValue(type, value);
        }
    }
    for (int type = SOH_ATTR_TYPE_FIRST; type <= SOH_ATTR_TYPE_LAST; ++type) {
        UINT16 index = 0;
        if (soh.findNextAttribute(0, static_cast<tagSoHAttributeType>(type), index) == 0)
            sum += index;
    }
    return sum;
}

inline size_t WalkHealth(const VELMAR_COMMON::CHealth& health)
{
    size_t sum = health.m_strProductName.size();
    for (const auto& c : health.m_healthClassMap)
        sum += c.second.toString().size();
    return sum;
}

// The attribute reader.
inline int FuzzSoHReader(const uint8_t* data, size_t size)
{
    VELMAR_COMMON::CAgentSoHProcessor soh;
    soh.initialize(data, static_cast<UINT32>(size), FALSE, 0);
    volatile size_t sink = WalkReader(soh);
    (void)sink;
    return 0;
}

// The decoder: the first byte chooses request or response, plain or
// compressed; the rest is the attribute list.
inline int FuzzSoHDecoder(const uint8_t* data, size_t size)
{
    using namespace VELMAR_COMMON;
    if (size == 0)
        return 0;
    const int mode = data[0] & 3;
    CAgentSoHProcessor soh;
    if (FAILED(soh.initialize(data + 1, static_cast<UINT32>(size - 1), mode % 2 == 0, 0)))
        return 0;
    CHealthFactory& decoder = *CHealthFactory::m_hInstance;
    size_t sum = 0;
    if (mode % 2 == 0) {
        CHealthReq request;
        mode == 0 ? decoder.createHealthRequest(soh, request)
                  : decoder.createHealthRequestFromCompressedSoH(soh, request);
        sum = WalkHealth(request);
    } else {
        CHealthRes response;
        mode == 1 ? decoder.createHealthResponse(soh, response)
                  : decoder.createHealthResponseFromCompressedSoH(soh, response);
        sum = WalkHealth(response) + response.m_strQuarantineMessage.size();
    }
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}

// The network packet, then the maker's statement of health inside it
// through the attribute reader and the decoder, as the posture service does.
inline int FuzzNetworkSoH(const uint8_t* data, size_t size)
{
    using namespace SYSTEM_HEALTH_AGENT;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    NetworkSoH packet;
    int offset = 0;
    packet.BuildFromNetworkBytes(bytes, offset);
    const SSoH& ssoh = packet.GetSSoH();
    size_t sum = ssoh.m_strMachineName.size() + ssoh.m_strUrl.size() + ssoh.m_strCorrelationId.size() +
                 ssoh.m_codeList.size() + size_t(ssoh.m_iQuarantineState) + packet.GetCorrelationId().size();
    for (const SoH& soh : packet.GetSoHList()) {
        for (const SoHAttribute& attribute : soh.GetAttributes())
            sum += attribute.GetType() + Touch(attribute.GetValue().data(), attribute.GetValue().size());
    }
    SoH maker;
    if (packet.FetchSoHForSystemHealthId(VelmarSoH::VELMAR_MAC_SYSTEM_HEALTH_ID, &maker)) {
        const std::string& list = maker.AsBytes();
        VELMAR_COMMON::CAgentSoHProcessor soh;
        if (SUCCEEDED(soh.initialize(reinterpret_cast<const BYTE*>(list.data()),
                                     static_cast<UINT32>(list.size()), FALSE, 0))) {
            VELMAR_COMMON::CHealthRes response;
            VELMAR_COMMON::CHealthFactory::m_hInstance->createHealthResponse(soh, response);
            sum += WalkHealth(response);
        }
    }
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
