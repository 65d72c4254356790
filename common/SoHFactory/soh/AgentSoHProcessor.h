// The statement-of-health attribute reader of the posture service.
//
// Accepted value lengths (other lengths, and types outside 2 to 16, are
// logged and skipped):
//   2 System-Health-Id         exactly 4        3 IPv4-Fixup-Servers  multiple of 4
//   4, 13 result codes         multiple of 4    5, 12 time            exactly 16
//   6, 9, 10, 11 octet strings any              7 Vendor-Specific     at least 4
//   8, 14, 16 one byte         exactly 1        15 IPv6-Fixup-Servers multiple of 16
// Result codes and time values are stored as their wire bytes.
#pragma once

#include <utility>
#include <vector>

#include "common/SoHFactory/soh/SoHProcessor.h"

namespace VELMAR_COMMON {

class CAgentSoHProcessor : public CSoHProcessor {
public:
    CAgentSoHProcessor() = default;
    ~CAgentSoHProcessor() override;
    CAgentSoHProcessor(const CAgentSoHProcessor&) = delete;
    CAgentSoHProcessor& operator=(const CAgentSoHProcessor&) = delete;

    // 0x80270001 for a framing error (the attributes read before it stay),
    // for a list without a system health id, and for a list of more than
    // 65535 attributes.
    HRESULT initialize(const BYTE* buffer, UINT32 length, BOOL isRequest,
                       SystemHealthEntityId systemHealthId) override;
    SystemHealthEntityId getSystemHealthId() override { return m_systemHealthId; }
    UINT16 getNumberOfAttributes() override { return static_cast<UINT16>(m_attributes.size()); }
    HRESULT findNextAttribute(UINT16 startIndex, tagSoHAttributeType type, UINT16& index) override;
    HRESULT getAttribute(UINT16 index, tagSoHAttributeType& type, tagSoHAttributeValue*& value) override;
    void freeSoHAttributeValue(tagSoHAttributeType type, tagSoHAttributeValue* value) override;
    const tagSoHAttributeValue* peekAttribute(UINT16 index, tagSoHAttributeType& type) override;
    CSoHProcessor* newInstance() override;

    HRESULT processSoHBuffer(const BYTE* buffer, UINT32 length, SystemHealthEntityId systemHealthId);
    // Checks and stores one attribute; false when refused (nothing stored).
    bool addAttribute(tagSoHAttributeType type, UINT16 length, const BYTE* bytes);
    // Appends a caller-built record, taking ownership; false (ownership stays
    // with the caller) for a type outside 2 to 16, which could not be released.
    bool addAttribute(tagSoHAttributeType type, tagSoHAttributeValue* value);

    bool addIdValAttribute(UINT16 length, const BYTE* bytes);
    bool addIpv4ServersAttribute(UINT16 length, const BYTE* bytes);
    bool addResultCodesAttribute(tagSoHAttributeType type, UINT16 length, const BYTE* bytes);
    bool addTimeAttribute(tagSoHAttributeType type, UINT16 length, const BYTE* bytes);
    bool addOctetStringAttribute(tagSoHAttributeType type, UINT16 length, const BYTE* bytes);
    bool addVendorSpecificAttribute(UINT16 length, const BYTE* bytes);
    bool addUInt8Attribute(tagSoHAttributeType type, UINT16 length, const BYTE* bytes);
    bool addIpv6ServersAttribute(UINT16 length, const BYTE* bytes);

    // Deep copy by type; null for a type outside 2 to 16.
    static tagSoHAttributeValue* cloneAttribute(tagSoHAttributeType type, const tagSoHAttributeValue& value);
    static tagSoHAttributeValue* cloneMemory(const tagSoHAttributeValue& value);
    static tagSoHAttributeValue* cloneIpv4ServersAttribute(const tagSoHAttributeValue& value);
    static tagSoHAttributeValue* cloneResultCodesAttribute(const tagSoHAttributeValue& value);
    static tagSoHAttributeValue* cloneOctetStringAttribute(const tagSoHAttributeValue& value);
    static tagSoHAttributeValue* cloneVendorSpecificAttribute(const tagSoHAttributeValue& value);
    static tagSoHAttributeValue* cloneIpv6ServersAttribute(const tagSoHAttributeValue& value);

    static void freeResultCodesAttribute(tagSoHAttributeValue* value);
    static void freeOctetStringAttribute(tagSoHAttributeValue* value);

private:
    SystemHealthEntityId m_systemHealthId = 0;
    std::vector<std::pair<tagSoHAttributeType, tagSoHAttributeValue*>> m_attributes;
};

} // namespace VELMAR_COMMON
