#include "common/SoHFactory/soh/AgentSoHConstructor.h"

#include "common/Logging/Log.h"
#include "common/SystemUtils/ByteWriter.h"

#include <utility>

namespace VELMAR_COMMON {

namespace {

const Logger& Log()
{
    static Logger s_log("MacREZ.AgentSoHConstructor");
    return s_log;
}

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDifference = 116444736000000000LL;

UINT32 SecondsSince1970(UINT64 dateTime)
{
    const int64_t since1970 = static_cast<int64_t>(dateTime) - kEpochDifference;
    return static_cast<UINT32>(since1970 / 10000000);
}

} // namespace

// ---- SoHAttr ----

std::atomic<size_t> SoHAttr::MAX_VALUE_SIZE{4096};

SoHAttr::SoHAttr(int type, std::string value) : m_iType(type), m_strValue(std::move(value))
{
    const size_t size = m_strValue.size();
    size_t current = MAX_VALUE_SIZE.load();
    while (size > current && !MAX_VALUE_SIZE.compare_exchange_weak(current, size + 1)) {
    }
}

int SoHAttr::GetValue(BYTE* buffer, size_t size) const
{
    if (m_strValue.size() > size || (!m_strValue.empty() && buffer == nullptr))
        return -1;
    m_strValue.copy(reinterpret_cast<char*>(buffer), m_strValue.size());
    return static_cast<int>(m_strValue.size());
}

// ---- AgentSoHConstructor ----

AgentSoHConstructor::AgentSoHConstructor() : m_bInitialized(false) {}

AgentSoHConstructor::~AgentSoHConstructor()
{
    QS_LOG_DEBUG(Log(), L"~AgentSoHConstructor: Deleting object.");
}

HRESULT AgentSoHConstructor::initialize(UINT32 systemHealthId, BOOL /*isRequest*/)
{
    if (m_bInitialized) {
        QS_LOG_ERROR(Log(), L"initailize: SoHConstructor is already initialized");
        return QS_E_FAIL;
    }
    m_attributeList.emplace_back(SOH_ATTR_SYSTEM_HEALTH_ID, ByteWriter::BE32(systemHealthId));
    m_bInitialized = true;
    return QS_S_OK;
}

HRESULT AgentSoHConstructor::appendAttribute(tagSoHAttributeType type, const tagSoHAttributeValue* value)
{
    if (!m_bInitialized) {
        QS_LOG_ERROR(Log(), L"appendAttribute: Called without initialization");
        return QS_E_FAIL;
    }
    const int32_t typeNumber = type;
    if (typeNumber < SOH_ATTR_TYPE_FIRST || typeNumber > SOH_ATTR_TYPE_LAST) {
        QS_LOG_ERROR(Log(), L"appendAttribute: Invalid attribute type=" << typeNumber);
        return QS_E_FAIL;
    }
    if (value == nullptr) {
        QS_LOG_ERROR(Log(), L"appendAttribute: No value for attribute type=" << typeNumber);
        return QS_E_FAIL;
    }

    // Sizes are checked before anything is copied: a value that the 16-bit
    // length cannot describe is refused, never framed with a cut length.
    size_t size = 0;
    const BYTE* bytes = nullptr;
    switch (type) {
    case SOH_ATTR_IPV4_FIXUP_SERVERS:
    case SOH_ATTR_IPV6_FIXUP_SERVERS:
        size = size_t(value->addressCount) * (type == SOH_ATTR_IPV4_FIXUP_SERVERS ? 4 : 16);
        bytes = value->addresses;
        break;
    case SOH_ATTR_COMPLIANCE_RESULT_CODES:
    case SOH_ATTR_ERROR_CODES:
        size = size_t(value->codeCount) * 4;
        bytes = reinterpret_cast<const BYTE*>(value->codes);
        break;
    case SOH_ATTR_CLIENT_ID:
    case SOH_ATTR_SOFTWARE_VERSION:
    case SOH_ATTR_PRODUCT_NAME:
    case SOH_ATTR_HEALTH_CLASS_STATUS:
        size = value->octetLength;
        bytes = value->octets;
        break;
    case SOH_ATTR_VENDOR_SPECIFIC:
        size = 4 + size_t(value->vendorDataLength);
        bytes = value->vendorData;
        break;
    default:
        break;
    }
    if (size > SOH_MAX_ATTRIBUTE_VALUE) {
        QS_LOG_ERROR(Log(), L"appendAttribute: Value of attribute type=" << typeNumber << L" is " << size
                                                                         << L" bytes, more than 65535");
        return QS_E_FAIL;
    }
    const bool needsBytes = type == SOH_ATTR_VENDOR_SPECIFIC ? value->vendorDataLength > 0 : size > 0;
    const bool usesBytes = type != SOH_ATTR_SYSTEM_HEALTH_ID && type != SOH_ATTR_TIME_OF_LAST_UPDATE &&
                           type != SOH_ATTR_SOH_GENERATION_TIME && type != SOH_ATTR_HEALTH_CLASS &&
                           type != SOH_ATTR_FAILURE_CATEGORY && type != SOH_ATTR_ONE_BYTE_16;
    if (usesBytes && needsBytes && bytes == nullptr) {
        QS_LOG_ERROR(Log(), L"appendAttribute: No value bytes for attribute type=" << typeNumber);
        return QS_E_FAIL;
    }

    std::string encoded;
    ByteWriter writer(encoded);
    switch (type) {
    case SOH_ATTR_SYSTEM_HEALTH_ID:
        writer.WriteBE32(value->systemHealthId);
        break;
    case SOH_ATTR_IPV4_FIXUP_SERVERS:
    case SOH_ATTR_IPV6_FIXUP_SERVERS:
    case SOH_ATTR_CLIENT_ID:
    case SOH_ATTR_SOFTWARE_VERSION:
    case SOH_ATTR_PRODUCT_NAME:
    case SOH_ATTR_HEALTH_CLASS_STATUS:
        if (size > 0)
            encoded.assign(reinterpret_cast<const char*>(bytes), size);
        break;
    case SOH_ATTR_COMPLIANCE_RESULT_CODES:
    case SOH_ATTR_ERROR_CODES:
        encoded.reserve(size);
        for (UINT16 i = 0; i < value->codeCount; ++i)
            writer.WriteBE32(static_cast<uint32_t>(value->codes[i]));
        break;
    case SOH_ATTR_TIME_OF_LAST_UPDATE:
    case SOH_ATTR_SOH_GENERATION_TIME:
        writer.WriteBE32(SecondsSince1970(value->dateTime));
        break;
    case SOH_ATTR_VENDOR_SPECIFIC:
        encoded.reserve(size);
        writer.WriteBE32(value->vendorId);
        if (value->vendorDataLength > 0)
            writer.WriteBytes(value->vendorData, value->vendorDataLength);
        break;
    case SOH_ATTR_HEALTH_CLASS:
    case SOH_ATTR_FAILURE_CATEGORY:
    case SOH_ATTR_ONE_BYTE_16:
        writer.WriteU8(value->uint8Value);
        break;
    }
    m_attributeList.emplace_back(typeNumber, std::move(encoded));
    QS_LOG_INFO(Log(), L"Attribute with type=" << typeNumber << L" added. Num attributes="
                                               << m_attributeList.size());
    return QS_S_OK;
}

SoHConstructor* AgentSoHConstructor::newInstance()
{
    return new AgentSoHConstructor();
}

std::string AgentSoHConstructor::toByteString(bool includeSystemHealthId)
{
    return toByteString(m_attributeList, includeSystemHealthId);
}

std::string AgentSoHConstructor::toByteString(const std::list<SoHAttr>& attributes, bool includeFirst)
{
    size_t total = 0;
    for (const SoHAttr& attribute : attributes)
        total += 4 + attribute.m_strValue.size();
    std::string out;
    out.reserve(total);
    ByteWriter writer(out);
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        if (it == attributes.begin() && !includeFirst)
            continue;
        writer.WriteBE16(static_cast<uint16_t>(it->m_iType & 0xFFFF));
        const ByteWriter::Slot length = writer.Reserve16();
        writer.WriteBytes(it->m_strValue);
        if (!writer.Patch(length)) {
            QS_LOG_ERROR(Log(), L"toByteString: Value of attribute type=" << it->m_iType << L" is "
                                                                          << it->m_strValue.size()
                                                                          << L" bytes, more than 65535");
            return std::string();
        }
    }
    return out;
}

UINT32 AgentSoHConstructor::getSecondsSinceEpoch(const FILETIME& time)
{
    const UINT64 dateTime = (UINT64(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return SecondsSince1970(dateTime);
}

} // namespace VELMAR_COMMON
