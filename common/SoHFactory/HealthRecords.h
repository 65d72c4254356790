// Health records: the in-memory model of one machine's health. A request or a
// response holds one record per health class, a class its applications, an
// application its attributes. The equality operators decide whether health
// has changed; the compare flags select what takes part (see HealthRecords.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "common/SoHFactory/HealthTypes.h"
#include "common/SoHFactory/SoHTypes.h"

namespace VELMAR_COMMON {

class Logger;

// Status of a health class record before any health class has reported.
inline constexpr HRESULT HEALTH_CLASS_STATUS_NOT_REPORTED = static_cast<HRESULT>(0xC0FF0001u);

class CAttribute {
public:
    // The most a value can hold: its length field has 16 bits.
    static constexpr std::size_t kMaxValueBytes = 0xFFFF;

    CAttribute() = default;
    // Length set to the byte count of the value. A longer value than
    // kMaxValueBytes is refused with an error in the log: the value stays
    // empty and the length 0.
    CAttribute(UINT16 id, const std::string& value);

    UINT16 m_usId = 0;
    std::string m_strValue;
    // Declared length of the value; the encoder writes this field.
    UINT16 m_usLength = 0;
    // False on the left operand: equal whatever the content.
    bool m_bCompare = true;

    bool operator==(const CAttribute& other) const;
    bool operator!=(const CAttribute& other) const { return !(*this == other); }
    // [Id=7, Length=2, Value=ab(0x6162)]
    std::string toString() const;
    // Empties the value only.
    void clear() { m_strValue.clear(); }

    static const Logger& logger();
};

class CApplicationInfo {
public:
    std::string m_strName;
    HRESULT m_hrStatus = 0;
    std::map<UINT16, CAttribute> m_attributeMap;

    // Stores the attribute under its id (replacing one of the same id).
    void AddAttribute(const CAttribute& attribute) { m_attributeMap[attribute.m_usId] = attribute; }

    bool operator==(const CApplicationInfo& other) const;
    bool operator!=(const CApplicationInfo& other) const { return !(*this == other); }
    // [Name=x, Status=0(0x0), Attributes=[...]]
    std::string toString() const;
    // Empties every attribute's value, then the attribute map; name and status stay.
    void clear();

    static const Logger& logger();
};

class CHealthClassInfo {
public:
    // Read on the right operand of a comparison: false makes the class equal.
    bool m_bCompare = false;
    tagHealthClassType m_classId = HEALTH_CLASS_SYSTEM_INFO;
    HRESULT m_hrStatus = HEALTH_CLASS_STATUS_NOT_REPORTED;
    std::multimap<int32_t, int32_t> m_complianceCodes;
    std::map<std::string, CApplicationInfo> m_applicationMap;

    // Stores the application under its name (replacing one of the same name).
    void AddApplication(const CApplicationInfo& app) { m_applicationMap[app.m_strName] = app; }

    bool operator==(const CHealthClassInfo& other) const;
    bool operator!=(const CHealthClassInfo& other) const { return !(*this == other); }
    // [HealthClassId=6, HealthClassStatus=0(0x0), ComplianceCodes=[], Applications=[...]]
    std::string toString() const;
    // Clears every application, then empties the application map; flag, id,
    // status and compliance codes stay.
    void clear();

    static const Logger& logger();
};

using HealthClassInfoMap = std::map<tagHealthClassType, CHealthClassInfo>;

class CHealth {
public:
    UINT32 m_uiSystemHealthId = 0;
    std::string m_strProductName;
    UINT32 m_uiProductVersion = 0;
    UINT8 m_ucSoHVersion = 0;
    HealthClassInfoMap m_healthClassMap;

    // Stores the class under its id (replacing one of the same id).
    void AddHealthClass(const CHealthClassInfo& info) { m_healthClassMap[info.m_classId] = info; }

    // Clears every class, then empties the class map; the header fields stay.
    void clear();
};

class CHealthReq : public CHealth {
public:
    bool operator==(const CHealthReq& other) const;
    bool operator!=(const CHealthReq& other) const { return !(*this == other); }

    static const Logger& logger();
};

class CHealthRes : public CHealth {
public:
    std::string m_strQuarantineMessage;
};

} // namespace VELMAR_COMMON
