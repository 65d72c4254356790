#include "common/SoHFactory/HealthRecords.h"

#include <sstream>

#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

namespace VELMAR_COMMON {

using Logging::Widen;

namespace {

std::string StatusHex(HRESULT status)
{
    std::ostringstream out;
    out << std::hex << static_cast<uint32_t>(status);
    return out.str();
}

// The two lines that show both operands after a mismatch.
template <typename T> void LogOperands(const Logger& log, const T& left, const T& right)
{
    QS_LOG_INFO(log, L"operator==: this  - " << Widen(left.toString()));
    QS_LOG_INFO(log, L"operator==: Other - " << Widen(right.toString()));
}

std::string ComplianceSequence(const std::multimap<int32_t, int32_t>& codes)
{
    std::string text;
    for (const auto& entry : codes) {
        text += StatusHex(entry.second);
        text += ", ";
    }
    return text;
}

} // namespace

// ---- CAttribute ----

const Logger& CAttribute::logger()
{
    static Logger s_log("Common.Attribute");
    return s_log;
}

CAttribute::CAttribute(UINT16 id, const std::string& value) : m_usId(id)
{
    if (value.size() > kMaxValueBytes) {
        QS_LOG_ERROR(logger(), L"CAttribute: Value of Attribute Id " << id << L" has " << value.size()
                                                                     << L" bytes, more than "
                                                                     << kMaxValueBytes << L"; left empty");
        return;
    }
    m_strValue = value;
    m_usLength = static_cast<UINT16>(value.size());
}

bool CAttribute::operator==(const CAttribute& other) const
{
    if (!m_bCompare)
        return true;
    const Logger& log = logger();
    if (m_usId != other.m_usId) {
        QS_LOG_INFO(log, L"operator==: Attribute Id mismatch - " << m_usId << L", " << other.m_usId);
        LogOperands(log, *this, other);
        return false;
    }
    if (m_strValue != other.m_strValue) {
        QS_LOG_INFO(log, L"operator==: Attribute Value (Id " << m_usId << L") mismatch");
        LogOperands(log, *this, other);
        return false;
    }
    if (m_usLength != other.m_usLength) {
        QS_LOG_INFO(log, L"operator==: Attribute Length (Id " << m_usId << L") mismatch");
        LogOperands(log, *this, other);
        return false;
    }
    return true;
}

std::string CAttribute::toString() const
{
    std::ostringstream out;
    out << "[Id=" << m_usId << ", Length=" << m_usLength << ", Value=" << m_strValue.c_str() << "("
        << StringUtils::toHexString(m_strValue, true) << ")]";
    return out.str();
}

// ---- CApplicationInfo ----

const Logger& CApplicationInfo::logger()
{
    static Logger s_log("Common.ApplicationInfo");
    return s_log;
}

bool CApplicationInfo::operator==(const CApplicationInfo& other) const
{
    const Logger& log = logger();
    if (m_strName != other.m_strName) {
        QS_LOG_INFO(log, L"operator==: App Name mismatch - " << Widen(m_strName) << L", "
                                                             << Widen(other.m_strName));
        return false;
    }
    const std::wstring name = Widen(m_strName);
    if (m_hrStatus != other.m_hrStatus) {
        QS_LOG_INFO(log, L"operator==: App Name " << name << L" Status mismatch - " << m_hrStatus << L", "
                                                  << other.m_hrStatus);
        return false;
    }
    if (m_attributeMap.size() != other.m_attributeMap.size()) {
        QS_LOG_INFO(log, L"operator==: App Name " << name << L" AttrMap Size mismatch - "
                                                  << m_attributeMap.size() << L", "
                                                  << other.m_attributeMap.size());
        LogOperands(log, *this, other);
        return false;
    }
    for (const auto& entry : m_attributeMap) {
        const CAttribute& left = entry.second;
        auto found = other.m_attributeMap.find(entry.first);
        if (found == other.m_attributeMap.end()) {
            QS_LOG_INFO(log, L"operator==: App Name " << name << L" - Attribute (Id " << entry.first
                                                      << L") not present in other.");
            LogOperands(log, *this, other);
            return false;
        }
        const CAttribute& right = found->second;
        if (!left.m_bCompare && !right.m_bCompare) {
            QS_LOG_INFO(log, L"operator==: Not comparing App Name "
                                 << name << L" - Attribute (Id " << left.m_usId << L") and (Id "
                                 << right.m_usId << L"). Compare flag is false.");
            continue;
        }
        if (left != right) {
            QS_LOG_INFO(log, L"operator==: App Name " << name << L" - Attribute (Id " << entry.first
                                                      << L") mismatch.");
            LogOperands(log, *this, other);
            return false;
        }
    }
    return true;
}

std::string CApplicationInfo::toString() const
{
    std::ostringstream out;
    out << "[Name=" << m_strName << ", Status=" << m_hrStatus << "(0x" << StatusHex(m_hrStatus)
        << "), Attributes=[";
    for (const auto& entry : m_attributeMap)
        out << entry.second.toString() << ", ";
    out << "]]";
    return out.str();
}

void CApplicationInfo::clear()
{
    for (auto& entry : m_attributeMap)
        entry.second.clear();
    m_attributeMap.clear();
}

// ---- CHealthClassInfo ----

const Logger& CHealthClassInfo::logger()
{
    static Logger s_log("Common.HealthClassInfo");
    return s_log;
}

bool CHealthClassInfo::operator==(const CHealthClassInfo& other) const
{
    const Logger& log = logger();
    if (!other.m_bCompare) {
        QS_LOG_INFO(log,
                    L"operator==: Health Class not compared - " << m_classId << L", " << other.m_classId);
        return true;
    }
    if (m_classId != other.m_classId) {
        QS_LOG_INFO(log, L"operator==: Health Class Id mismatch - " << m_classId << L", " << other.m_classId);
        return false;
    }
    const uint32_t id = m_classId;
    if (m_hrStatus != other.m_hrStatus) {
        QS_LOG_INFO(log, L"operator==: Health Class Id " << id << L" Status mismatch - " << m_hrStatus
                                                         << L", " << other.m_hrStatus);
        return false;
    }
    if (m_complianceCodes.size() != other.m_complianceCodes.size()) {
        QS_LOG_INFO(log, L"operator==: Health Class Id " << id << L" Compliance Code Map Size mismatch - "
                                                         << m_complianceCodes.size() << L", "
                                                         << other.m_complianceCodes.size());
        LogOperands(log, *this, other);
        return false;
    }
    auto r = other.m_complianceCodes.begin();
    for (auto l = m_complianceCodes.begin(); l != m_complianceCodes.end(); ++l, ++r) {
        if (l->second != r->second) {
            QS_LOG_INFO(log, L"operator==: Health Class Id "
                                 << id << L" - Compliance Code mismatch. Values - '"
                                 << Widen(ComplianceSequence(m_complianceCodes)) << L"' and '"
                                 << Widen(ComplianceSequence(other.m_complianceCodes)) << L"'.");
            return false;
        }
    }
    if (m_applicationMap.size() != other.m_applicationMap.size()) {
        QS_LOG_INFO(log, L"operator==: Health Class Id " << id << L" App Map Size mismatch - "
                                                         << m_applicationMap.size() << L", "
                                                         << other.m_applicationMap.size());
        LogOperands(log, *this, other);
        return false;
    }
    for (const auto& entry : m_applicationMap) {
        auto found = other.m_applicationMap.find(entry.first);
        if (found == other.m_applicationMap.end()) {
            QS_LOG_INFO(log, L"operator==: Health Class Id " << id << L" - App Name " << Widen(entry.first)
                                                             << L" not present in other.");
            LogOperands(log, *this, other);
            return false;
        }
        if (entry.second != found->second) {
            QS_LOG_INFO(log, L"operator==: Health Class Id " << id << L" - App Name " << Widen(entry.first)
                                                             << L" mismatch.");
            LogOperands(log, *this, other);
            return false;
        }
    }
    return true;
}

std::string CHealthClassInfo::toString() const
{
    std::ostringstream out;
    out << "[HealthClassId=" << static_cast<uint32_t>(m_classId) << ", HealthClassStatus=" << m_hrStatus
        << "(0x" << StatusHex(m_hrStatus) << "), ComplianceCodes=[" << ComplianceSequence(m_complianceCodes)
        << "], Applications=[";
    for (const auto& entry : m_applicationMap)
        out << entry.second.toString() << ", ";
    out << "]]";
    return out.str();
}

void CHealthClassInfo::clear()
{
    for (auto& entry : m_applicationMap)
        entry.second.clear();
    m_applicationMap.clear();
}

// ---- CHealth, CHealthReq ----

void CHealth::clear()
{
    for (auto& entry : m_healthClassMap)
        entry.second.clear();
    m_healthClassMap.clear();
}

const Logger& CHealthReq::logger()
{
    static Logger s_log("Common.HealthReq");
    return s_log;
}

bool CHealthReq::operator==(const CHealthReq& other) const
{
    const Logger& log = logger();
    if (m_uiSystemHealthId != other.m_uiSystemHealthId) {
        QS_LOG_INFO(log, L"operator==: System Health Id mismatch - " << m_uiSystemHealthId << L", "
                                                                     << other.m_uiSystemHealthId);
        return false;
    }
    if (m_strProductName != other.m_strProductName) {
        QS_LOG_INFO(log, L"operator==: Product Name mismatch - " << Widen(m_strProductName) << L", "
                                                                 << Widen(other.m_strProductName));
        return false;
    }
    if (m_uiProductVersion != other.m_uiProductVersion) {
        QS_LOG_INFO(log, L"operator==: Product Version mismatch - " << m_uiProductVersion << L", "
                                                                    << other.m_uiProductVersion);
        return false;
    }
    if (m_ucSoHVersion != other.m_ucSoHVersion) {
        QS_LOG_INFO(log, L"operator==: Version mismatch - " << static_cast<unsigned>(m_ucSoHVersion) << L", "
                                                            << static_cast<unsigned>(other.m_ucSoHVersion));
        return false;
    }
    if (m_healthClassMap.size() != other.m_healthClassMap.size()) {
        QS_LOG_INFO(log, L"operator==: HealthClassInfoMap Size mismatch - "
                             << m_healthClassMap.size() << L", " << other.m_healthClassMap.size());
        return false;
    }
    for (const auto& entry : m_healthClassMap) {
        auto found = other.m_healthClassMap.find(entry.second.m_classId);
        if (found == other.m_healthClassMap.end()) {
            QS_LOG_INFO(log, L"operator==: HealthClassInfo (Id "
                                 << static_cast<uint32_t>(entry.second.m_classId)
                                 << L") not present in other.");
            return false;
        }
        if (entry.second != found->second)
            return false;
    }
    return true;
}

} // namespace VELMAR_COMMON
