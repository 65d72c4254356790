#include "common/SoHFactory/soh/AgentSoHProcessor.h"

#include <cstring>

#include "common/Logging/Log.h"
#include "common/SystemUtils/ByteReader.h"

namespace VELMAR_COMMON {

namespace {

const Logger& Log()
{
    static Logger s_log("MacREZ.AgentSoHProcessor");
    return s_log;
}

// Most attributes one list can hold: positions are 16-bit.
constexpr size_t kMaxAttributes = 0xFFFF;

BYTE* CopyBytes(const BYTE* bytes, size_t count)
{
    if (count == 0 || bytes == nullptr)
        return nullptr;
    BYTE* copy = new BYTE[count];
    std::memcpy(copy, bytes, count);
    return copy;
}

bool KnownType(int32_t type)
{
    return type >= SOH_ATTR_TYPE_FIRST && type <= SOH_ATTR_TYPE_LAST;
}

} // namespace

CAgentSoHProcessor::~CAgentSoHProcessor()
{
    for (auto& attribute : m_attributes)
        freeSoHAttributeValue(attribute.first, attribute.second);
    m_attributes.clear();
}

HRESULT CAgentSoHProcessor::initialize(const BYTE* buffer, UINT32 length, BOOL /*isRequest*/,
                                       SystemHealthEntityId systemHealthId)
{
    return processSoHBuffer(buffer, length, systemHealthId);
}

HRESULT CAgentSoHProcessor::processSoHBuffer(const BYTE* buffer, UINT32 length,
                                             SystemHealthEntityId systemHealthId)
{
    m_systemHealthId = systemHealthId;
    if (systemHealthId != 0) {
        auto* id = new tagSoHAttributeValue();
        id->systemHealthId = systemHealthId;
        addAttribute(SOH_ATTR_SYSTEM_HEALTH_ID, id);
        QS_LOG_DEBUG(Log(), L"processSoHBuffer: Added systemHealthId provided: " << systemHealthId);
    }
    QS_LOG_DEBUG(Log(), L"processSoHBuffer: SoH buf len=" << length);

    ByteReader reader(buffer, buffer ? length : 0);
    while (!reader.AtEnd()) {
        uint16_t type = 0;
        uint16_t size = 0;
        if (reader.Remaining() < 4) {
            QS_LOG_ERROR(Log(), L"processSoHBuffer: Invalid SoHBuffer - AttrType & AttrSize");
            return QS_E_SOH_MALFORMED;
        }
        reader.ReadBE16(type);
        reader.ReadBE16(size);
        if (reader.Remaining() < size) {
            QS_LOG_ERROR(Log(), L"processSoHBuffer: Invalid SoHBuffer - AttrValue");
            return QS_E_SOH_MALFORMED;
        }
        if (m_attributes.size() >= kMaxAttributes) {
            QS_LOG_ERROR(Log(), L"processSoHBuffer: Too many attributes in SoHBuffer. Offset "
                                    << reader.Offset() - 4);
            return QS_E_SOH_MALFORMED;
        }
        if (!addAttribute(static_cast<tagSoHAttributeType>(type), size, reader.Current()))
            QS_LOG_ERROR(Log(), L"processSoHBuffer: Failed to add attr type " << type << L" Size " << size);
        reader.Skip(size);
    }

    if (m_systemHealthId != 0)
        return QS_S_OK;
    if (!m_attributes.empty() && m_attributes.front().first == SOH_ATTR_SYSTEM_HEALTH_ID) {
        m_systemHealthId = m_attributes.front().second->systemHealthId;
        QS_LOG_DEBUG(Log(), L"processSoHBuffer: Found systemHealthId in SoH. Id=" << m_systemHealthId);
    }
    if (m_systemHealthId == 0) {
        QS_LOG_ERROR(Log(), L"processSoHBuffer: No system health Id found");
        return QS_E_SOH_MALFORMED;
    }
    return QS_S_OK;
}

bool CAgentSoHProcessor::addAttribute(tagSoHAttributeType type, UINT16 length, const BYTE* bytes)
{
    switch (type) {
    case SOH_ATTR_SYSTEM_HEALTH_ID:
        return addIdValAttribute(length, bytes);
    case SOH_ATTR_IPV4_FIXUP_SERVERS:
        return addIpv4ServersAttribute(length, bytes);
    case SOH_ATTR_COMPLIANCE_RESULT_CODES:
    case SOH_ATTR_ERROR_CODES:
        return addResultCodesAttribute(type, length, bytes);
    case SOH_ATTR_TIME_OF_LAST_UPDATE:
    case SOH_ATTR_SOH_GENERATION_TIME:
        return addTimeAttribute(type, length, bytes);
    case SOH_ATTR_CLIENT_ID:
    case SOH_ATTR_SOFTWARE_VERSION:
    case SOH_ATTR_PRODUCT_NAME:
    case SOH_ATTR_HEALTH_CLASS_STATUS:
        return addOctetStringAttribute(type, length, bytes);
    case SOH_ATTR_VENDOR_SPECIFIC:
        return addVendorSpecificAttribute(length, bytes);
    case SOH_ATTR_HEALTH_CLASS:
    case SOH_ATTR_FAILURE_CATEGORY:
    case SOH_ATTR_ONE_BYTE_16:
        return addUInt8Attribute(type, length, bytes);
    case SOH_ATTR_IPV6_FIXUP_SERVERS:
        return addIpv6ServersAttribute(length, bytes);
    }
    QS_LOG_ERROR(Log(), L"Unknown attribute type=" << static_cast<int32_t>(type) << L" size=" << length);
    return false;
}

bool CAgentSoHProcessor::addAttribute(tagSoHAttributeType type, tagSoHAttributeValue* value)
{
    if (!KnownType(type) || value == nullptr)
        return false;
    m_attributes.emplace_back(type, value);
    return true;
}

bool CAgentSoHProcessor::addIdValAttribute(UINT16 length, const BYTE* bytes)
{
    if (length != 4)
        return false;
    auto* value = new tagSoHAttributeValue();
    ByteReader(bytes, length).ReadBE32(value->systemHealthId);
    return addAttribute(SOH_ATTR_SYSTEM_HEALTH_ID, value);
}

bool CAgentSoHProcessor::addIpv4ServersAttribute(UINT16 length, const BYTE* bytes)
{
    if (length % 4 != 0) {
        QS_LOG_ERROR(Log(), L"addIpv4ServersList: Invalid size=" << length);
        return false;
    }
    auto* value = new tagSoHAttributeValue();
    value->addressCount = static_cast<UINT16>(length / 4);
    value->addresses = CopyBytes(bytes, length);
    return addAttribute(SOH_ATTR_IPV4_FIXUP_SERVERS, value);
}

bool CAgentSoHProcessor::addResultCodesAttribute(tagSoHAttributeType type, UINT16 length, const BYTE* bytes)
{
    if (length % 4 != 0) {
        QS_LOG_ERROR(Log(), L"addComplianceResultCodes: Invalid size=" << length);
        return false;
    }
    auto* value = new tagSoHAttributeValue();
    value->codeCount = static_cast<UINT16>(length / 4);
    if (value->codeCount > 0) {
        // The codes keep their wire byte order.
        auto* codes = new HRESULT[value->codeCount];
        std::memcpy(codes, bytes, length);
        value->codes = codes;
    }
    return addAttribute(type, value);
}

bool CAgentSoHProcessor::addTimeAttribute(tagSoHAttributeType type, UINT16 length, const BYTE* bytes)
{
    if (length != sizeof(tagSoHAttributeValue::timeBytes)) {
        QS_LOG_ERROR(Log(), L"addTimeAttribute: Invalid size=" << length);
        return false;
    }
    auto* value = new tagSoHAttributeValue();
    std::memcpy(value->timeBytes, bytes, length);
    std::memcpy(&value->dateTime, bytes, sizeof(value->dateTime));
    return addAttribute(type, value);
}

bool CAgentSoHProcessor::addOctetStringAttribute(tagSoHAttributeType type, UINT16 length, const BYTE* bytes)
{
    auto* value = new tagSoHAttributeValue();
    value->octetLength = length;
    value->octets = CopyBytes(bytes, length);
    return addAttribute(type, value);
}

bool CAgentSoHProcessor::addVendorSpecificAttribute(UINT16 length, const BYTE* bytes)
{
    if (length < 4) {
        QS_LOG_ERROR(Log(), L"addVendorSpecificAttribute: Invalid size=" << length << L" for type="
                                                                         << SOH_ATTR_VENDOR_SPECIFIC);
        return false;
    }
    auto* value = new tagSoHAttributeValue();
    ByteReader(bytes, length).ReadBE32(value->vendorId);
    value->vendorDataLength = static_cast<UINT16>(length - 4);
    value->vendorData = CopyBytes(bytes + 4, value->vendorDataLength);
    return addAttribute(SOH_ATTR_VENDOR_SPECIFIC, value);
}

bool CAgentSoHProcessor::addUInt8Attribute(tagSoHAttributeType type, UINT16 length, const BYTE* bytes)
{
    if (length != 1) {
        QS_LOG_ERROR(Log(), L"addUInt8Attribute: Invalid size=" << length << L" for type="
                                                                << static_cast<int32_t>(type));
        return false;
    }
    auto* value = new tagSoHAttributeValue();
    value->uint8Value = bytes[0];
    return addAttribute(type, value);
}

bool CAgentSoHProcessor::addIpv6ServersAttribute(UINT16 length, const BYTE* bytes)
{
    if (length % 16 != 0) {
        QS_LOG_ERROR(Log(), L"addIpv6ServersList: Invalid size=" << length);
        return false;
    }
    auto* value = new tagSoHAttributeValue();
    value->addressCount = static_cast<UINT16>(length / 16);
    value->addresses = CopyBytes(bytes, length);
    return addAttribute(SOH_ATTR_IPV6_FIXUP_SERVERS, value);
}

HRESULT CAgentSoHProcessor::findNextAttribute(UINT16 startIndex, tagSoHAttributeType type, UINT16& index)
{
    if (startIndex >= m_attributes.size()) {
        QS_LOG_DEBUG(Log(), L"findNextAttribute: Attr index out of range. Index=" << startIndex << L" size="
                                                                                  << m_attributes.size());
        return QS_E_ELEMENT_NOT_FOUND;
    }
    for (size_t i = startIndex; i < m_attributes.size(); ++i) {
        if (m_attributes[i].first == type) {
            index = static_cast<UINT16>(i);
            return QS_S_OK;
        }
    }
    QS_LOG_DEBUG(Log(), L"findNextAttribute: No attr of type " << static_cast<int32_t>(type)
                                                               << L" found starting an index=" << startIndex);
    return QS_E_ELEMENT_NOT_FOUND;
}

HRESULT CAgentSoHProcessor::getAttribute(UINT16 index, tagSoHAttributeType& type,
                                         tagSoHAttributeValue*& value)
{
    if (index >= m_attributes.size())
        return QS_E_ELEMENT_NOT_FOUND;
    type = m_attributes[index].first;
    value = cloneAttribute(type, *m_attributes[index].second);
    return QS_S_OK;
}

const tagSoHAttributeValue* CAgentSoHProcessor::peekAttribute(UINT16 index, tagSoHAttributeType& type)
{
    if (index >= m_attributes.size())
        return nullptr;
    type = m_attributes[index].first;
    return m_attributes[index].second;
}

CSoHProcessor* CAgentSoHProcessor::newInstance()
{
    return new CAgentSoHProcessor();
}

tagSoHAttributeValue* CAgentSoHProcessor::cloneAttribute(tagSoHAttributeType type,
                                                         const tagSoHAttributeValue& value)
{
    switch (type) {
    case SOH_ATTR_SYSTEM_HEALTH_ID:
    case SOH_ATTR_TIME_OF_LAST_UPDATE:
    case SOH_ATTR_HEALTH_CLASS:
    case SOH_ATTR_SOH_GENERATION_TIME:
    case SOH_ATTR_FAILURE_CATEGORY:
    case SOH_ATTR_ONE_BYTE_16:
        return cloneMemory(value);
    case SOH_ATTR_IPV4_FIXUP_SERVERS:
        return cloneIpv4ServersAttribute(value);
    case SOH_ATTR_COMPLIANCE_RESULT_CODES:
    case SOH_ATTR_ERROR_CODES:
        return cloneResultCodesAttribute(value);
    case SOH_ATTR_CLIENT_ID:
    case SOH_ATTR_SOFTWARE_VERSION:
    case SOH_ATTR_PRODUCT_NAME:
    case SOH_ATTR_HEALTH_CLASS_STATUS:
        return cloneOctetStringAttribute(value);
    case SOH_ATTR_VENDOR_SPECIFIC:
        return cloneVendorSpecificAttribute(value);
    case SOH_ATTR_IPV6_FIXUP_SERVERS:
        return cloneIpv6ServersAttribute(value);
    }
    return nullptr;
}

tagSoHAttributeValue* CAgentSoHProcessor::cloneMemory(const tagSoHAttributeValue& value)
{
    // Fixed contents only; the array members stay empty.
    auto* copy = new tagSoHAttributeValue();
    copy->systemHealthId = value.systemHealthId;
    copy->dateTime = value.dateTime;
    std::memcpy(copy->timeBytes, value.timeBytes, sizeof(copy->timeBytes));
    copy->uint8Value = value.uint8Value;
    return copy;
}

tagSoHAttributeValue* CAgentSoHProcessor::cloneIpv4ServersAttribute(const tagSoHAttributeValue& value)
{
    auto* copy = new tagSoHAttributeValue();
    copy->addressCount = value.addressCount;
    copy->addresses = CopyBytes(value.addresses, size_t(value.addressCount) * 4);
    return copy;
}

tagSoHAttributeValue* CAgentSoHProcessor::cloneResultCodesAttribute(const tagSoHAttributeValue& value)
{
    auto* copy = new tagSoHAttributeValue();
    copy->codeCount = value.codeCount;
    if (value.codeCount > 0 && value.codes != nullptr) {
        auto* codes = new HRESULT[value.codeCount];
        std::memcpy(codes, value.codes, size_t(value.codeCount) * sizeof(HRESULT));
        copy->codes = codes;
    }
    return copy;
}

tagSoHAttributeValue* CAgentSoHProcessor::cloneOctetStringAttribute(const tagSoHAttributeValue& value)
{
    auto* copy = new tagSoHAttributeValue();
    copy->octetLength = value.octetLength;
    copy->octets = CopyBytes(value.octets, value.octetLength);
    return copy;
}

tagSoHAttributeValue* CAgentSoHProcessor::cloneVendorSpecificAttribute(const tagSoHAttributeValue& value)
{
    auto* copy = new tagSoHAttributeValue();
    copy->vendorId = value.vendorId;
    copy->vendorDataLength = value.vendorDataLength;
    copy->vendorData = CopyBytes(value.vendorData, value.vendorDataLength);
    return copy;
}

tagSoHAttributeValue* CAgentSoHProcessor::cloneIpv6ServersAttribute(const tagSoHAttributeValue& value)
{
    auto* copy = new tagSoHAttributeValue();
    copy->addressCount = value.addressCount;
    copy->addresses = CopyBytes(value.addresses, size_t(value.addressCount) * 16);
    return copy;
}

void CAgentSoHProcessor::freeResultCodesAttribute(tagSoHAttributeValue* value)
{
    delete[] value->codes;
    value->codes = nullptr;
}

void CAgentSoHProcessor::freeOctetStringAttribute(tagSoHAttributeValue* value)
{
    delete[] value->octets;
    value->octets = nullptr;
}

void CAgentSoHProcessor::freeSoHAttributeValue(tagSoHAttributeType type, tagSoHAttributeValue* value)
{
    if (!KnownType(type)) {
        QS_LOG_ERROR(Log(),
                     L"freeSoHAttributeValue: Unknown type to free. Type=" << static_cast<int32_t>(type));
        return;
    }
    if (value == nullptr)
        return;
    switch (type) {
    case SOH_ATTR_IPV4_FIXUP_SERVERS:
    case SOH_ATTR_IPV6_FIXUP_SERVERS:
        delete[] value->addresses;
        break;
    case SOH_ATTR_COMPLIANCE_RESULT_CODES:
    case SOH_ATTR_ERROR_CODES:
        freeResultCodesAttribute(value);
        break;
    case SOH_ATTR_CLIENT_ID:
    case SOH_ATTR_SOFTWARE_VERSION:
    case SOH_ATTR_PRODUCT_NAME:
    case SOH_ATTR_HEALTH_CLASS_STATUS:
        freeOctetStringAttribute(value);
        break;
    case SOH_ATTR_VENDOR_SPECIFIC:
        delete[] value->vendorData;
        break;
    default:
        break;
    }
    delete value;
}

} // namespace VELMAR_COMMON
