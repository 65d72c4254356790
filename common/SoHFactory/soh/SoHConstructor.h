// Statement-of-health attribute lists: attribute types, the value handed to a
// writer, one written attribute and the writer interface.
//
// Framing of one attribute (a list is the plain concatenation):
//   type (2 bytes, big-endian) | length n (2 bytes, big-endian) | value (n bytes)
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "common/SoHFactory/SoHTypes.h"

namespace VELMAR_COMMON {

enum tagSoHAttributeType : int32_t {
    SOH_ATTR_SYSTEM_HEALTH_ID = 2,        // 4 bytes, big-endian
    SOH_ATTR_IPV4_FIXUP_SERVERS = 3,      // 4 bytes per address, as given
    SOH_ATTR_COMPLIANCE_RESULT_CODES = 4, // 4 bytes per code, big-endian
    SOH_ATTR_TIME_OF_LAST_UPDATE = 5,     // seconds since 1970, 4 bytes
    SOH_ATTR_CLIENT_ID = 6,               // octets
    SOH_ATTR_VENDOR_SPECIFIC = 7,         // vendor id (4 bytes) and vendor data
    SOH_ATTR_HEALTH_CLASS = 8,            // 1 byte
    SOH_ATTR_SOFTWARE_VERSION = 9,        // octets
    SOH_ATTR_PRODUCT_NAME = 10,           // octets
    SOH_ATTR_HEALTH_CLASS_STATUS = 11,    // octets
    SOH_ATTR_SOH_GENERATION_TIME = 12,    // seconds since 1970, 4 bytes
    SOH_ATTR_ERROR_CODES = 13,            // 4 bytes per code, big-endian
    SOH_ATTR_FAILURE_CATEGORY = 14,       // 1 byte
    SOH_ATTR_IPV6_FIXUP_SERVERS = 15,     // 16 bytes per address, as given
    SOH_ATTR_ONE_BYTE_16 = 16,            // 1 byte
};

inline constexpr int32_t SOH_ATTR_TYPE_FIRST = SOH_ATTR_SYSTEM_HEALTH_ID;
inline constexpr int32_t SOH_ATTR_TYPE_LAST = SOH_ATTR_ONE_BYTE_16;

// Largest value one attribute can frame.
inline constexpr size_t SOH_MAX_ATTRIBUTE_VALUE = 0xFFFF;

// The value of one attribute; which members count follows from the type. The
// caller owns everything it points to; writers copy what they need.
struct tagSoHAttributeValue {
    UINT32 systemHealthId = 0; // type 2
    UINT16 addressCount = 0;   // types 3 (4 bytes each) and 15 (16 bytes each)
    const BYTE* addresses = nullptr;
    UINT16 codeCount = 0; // types 4 and 13
    const HRESULT* codes = nullptr;
    UINT64 dateTime = 0;     // types 5 and 12: 100 ns since 1601-01-01 UTC
    BYTE timeBytes[16] = {}; // types 5 and 12 as read: the 16 wire bytes
    UINT16 octetLength = 0;  // types 6, 9, 10 and 11
    const BYTE* octets = nullptr;
    UINT32 vendorId = 0; // type 7
    UINT16 vendorDataLength = 0;
    const BYTE* vendorData = nullptr;
    UINT8 uint8Value = 0; // types 8, 14 and 16
};

// One written attribute: its type and its encoded value bytes.
class SoHAttr {
public:
    // Size every holder of attribute values uses for its copy buffer. Starts at
    // 4096 and is raised (never lowered) to value length + 1 by constructing an
    // attribute with a longer value.
    static std::atomic<size_t> MAX_VALUE_SIZE;

    SoHAttr(int type, std::string value);

    // Copies the value into buffer and returns its length when it fits in
    // size bytes; -1 and nothing copied otherwise.
    int GetValue(BYTE* buffer, size_t size) const;

    int m_iType;
    std::string m_strValue;
};

class SoHConstructor {
public:
    virtual ~SoHConstructor() = default;
    // Starts the list with the system health id attribute.
    virtual HRESULT initialize(UINT32 systemHealthId, BOOL isRequest) = 0;
    virtual HRESULT appendAttribute(tagSoHAttributeType type, const tagSoHAttributeValue* value) = 0;
    // A new, uninitialised constructor of the same kind; the caller deletes it.
    virtual SoHConstructor* newInstance() = 0;
    // The framed list; without its first attribute (the system health id)
    // when includeSystemHealthId is false.
    virtual std::string toByteString(bool includeSystemHealthId) = 0;
};

} // namespace VELMAR_COMMON
