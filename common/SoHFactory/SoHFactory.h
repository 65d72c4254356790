// Encoder of health records into statement-of-health attribute lists. What the
// attribute protocol has no attribute for (applications, their statuses and
// attributes, the quarantine message) travels in the maker's vendor-specific
// attributes as elements framed like attributes:
//   FFFF number of applications (1 byte)   FFFE number of attributes (1 byte)
//   FFFD application name                  FFFC application status (4 bytes)
//   FFFB quarantine message                FFF8/FFF7/FFF6 the component variants
//
// Request:  system health id, Product-Name, Client-Id (product version, 4 bytes),
//           Software-Version (1 byte), then per class with applications
//           Health-Class and Vendor-Specific (class payload).
// Response: the same four, Vendor-Specific (quarantine message), then per class
//           Health-Class, Compliance-Result-Codes (class status), Vendor-Specific.
// Compressed forms: system health id, [Compliance-Result-Codes,] Vendor-Specific
//           holding the zlib stream of the plain list without its first attribute.
#pragma once

#include <map>
#include <string>

#include "common/SoHFactory/HealthRecords.h"
#include "common/SoHFactory/soh/SoHConstructor.h"

namespace VELMAR_COMMON {

namespace VelmarSoH {
inline constexpr UINT32 VELMAR_VENDOR_ID = 25427; // 0x00006353
inline constexpr UINT32 VELMAR_LINUX_SYSTEM_HEALTH_ID = 0x635300;
inline constexpr UINT32 VELMAR_WINDOWS_SYSTEM_HEALTH_ID = 0x635301;
inline constexpr UINT32 VELMAR_MAC_SYSTEM_HEALTH_ID = 0x635302;

// Inner element types of the vendor data.
inline constexpr UINT16 ELEMENT_NUM_APPLICATIONS = 0xFFFF;
inline constexpr UINT16 ELEMENT_NUM_ATTRIBUTES = 0xFFFE;
inline constexpr UINT16 ELEMENT_APPLICATION_NAME = 0xFFFD;
inline constexpr UINT16 ELEMENT_APPLICATION_STATUS = 0xFFFC;
inline constexpr UINT16 ELEMENT_QUARANTINE_MESSAGE = 0xFFFB;
inline constexpr UINT16 ELEMENT_NUM_COMPONENTS = 0xFFF8;
inline constexpr UINT16 ELEMENT_NUM_COMPONENT_ATTRIBUTES = 0xFFF7;
inline constexpr UINT16 ELEMENT_COMPONENT_NAME = 0xFFF6;

// Longest vendor data after the vendor id that one attribute can carry.
inline constexpr size_t MAX_VENDOR_DATA = 0xFFFF - 4;
// Longest application or component name.
inline constexpr size_t MAX_APPLICATION_NAME = 65531;
} // namespace VelmarSoH

class CSoHFactory {
public:
    // The shared instance; the factory holds no state.
    static CSoHFactory* m_hInstance;

    constexpr CSoHFactory() = default;

    // Fill an uninitialised constructor. On failure the constructor holds what
    // was appended before it and is to be discarded.
    HRESULT createSoHRequest(const CHealthReq& request, SoHConstructor& soh);
    HRESULT createSoHResponse(const CHealthRes& response, SoHConstructor& soh);
    HRESULT createCompressedSoHRequest(const CHealthReq& request, SoHConstructor& soh);
    HRESULT createCompressedSoHResponse(const CHealthRes& response, SoHConstructor& soh);

    // Health-Class, [Compliance-Result-Codes,] Vendor-Specific per class with
    // applications, in ascending class id.
    HRESULT AppendHealthClassInfoSet(SoHConstructor& soh, const HealthClassInfoMap& classes, BOOL isRequest);

    // Single attributes.
    HRESULT AppendProductName(SoHConstructor& soh, const std::string& name);
    HRESULT AppendProductVersion(SoHConstructor& soh, UINT32 version);
    HRESULT AppendSoHVersion(SoHConstructor& soh, UINT8 version);
    HRESULT AppendQuarantineMessage(SoHConstructor& soh, const std::string& message);
    HRESULT AppendHealthClass(SoHConstructor& soh, UINT32 healthClass);
    HRESULT AppendComplianceResultCode(SoHConstructor& soh, HRESULT code);
    HRESULT AppendVendorSpecificData(SoHConstructor& soh, UINT32 vendorId, UINT16 size, const BYTE* data);
    HRESULT AppendHealthClassStatus(SoHConstructor& soh, const std::string& status);
    // generationTime is seconds since 1970-01-01 00:00 UTC; the attribute
    // carries exactly that number.
    HRESULT AppendSoHGenerationTime(SoHConstructor& soh, UINT32 generationTime);

    // Payload elements, appended to out. component selects FFF8/FFF7/FFF6.
    HRESULT AppendNumberOfApplications(std::string& out, UINT8 count, bool component);
    HRESULT AppendNumberOfAttributes(std::string& out, UINT8 count, bool component);
    // 0x80000003 for a name of 65532 bytes or more (nothing appended).
    HRESULT AppendApplicationName(std::string& out, const std::string& name, bool component);
    HRESULT AppendApplicationStatus(std::string& out, HRESULT status);
    // 0x80000003 when the value's byte count differs from its declared length
    // (which covers values too long for the 16-bit length); nothing appended.
    HRESULT AppendAttribute(std::string& out, const CAttribute& attribute);

    // Clears out and writes the component payload of the components into it.
    HRESULT AppendComponentInfo(const std::string& groupName,
                                const std::map<std::string, CApplicationInfo>& components, std::string& out);
};

} // namespace VELMAR_COMMON
