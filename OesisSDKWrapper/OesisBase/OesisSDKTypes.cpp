#include "OesisSDKWrapper/OesisBase/OesisSDKTypes.h"

#include <sstream>

#include "common/SystemUtils/StringUtils.h"

void OesisProductInfo::Clear()
{
    m_signature = -1;
    m_signatureName.clear();
    m_productId = -1;
    m_productName.clear();
    m_version.clear();
    m_vendorId = -1;
    m_vendorName.clear();
    m_categories.clear();
}

std::string OesisProductInfo::ToString() const
{
    std::ostringstream out;
    out << "Name=" << m_productName << " Version=" << m_version << " Vendor=" << m_vendorName
        << " ProductId=" << m_productId << " Signature=" << m_signature
        << " SignatureName=" << m_signatureName << " VendorId=" << m_vendorId << " Categories=[";
    const char* sep = "";
    for (int32_t category : m_categories) {
        out << sep << category;
        sep = ",";
    }
    out << "]";
    return out.str();
}

std::string OesisAppStatus::ToString() const
{
    std::ostringstream out;
    out << "Signature=" << m_signature;
    switch (m_statusKind) {
    case KIND_ENABLED:
        out << " EnabledStatus=" << (m_enabled ? "true" : "false");
        break;
    case KIND_RUNNING:
        out << " RunningStatus=" << (m_running ? "true" : "false");
        break;
    case KIND_SCAN_STATE:
        out << " ScanState=" << (m_scanState ? "true" : "false");
        break;
    default:
        out << " AppStatus=Unkown";
        break;
    }
    return out.str();
}

void OesisOSInfo::clear()
{
    m_osName.clear();
    m_osVersion.clear();
    m_architecture.clear();
    m_servicePack.clear();
    m_osType = -1;
    m_osId = -1;
    m_detected = false;
    m_computerType.clear();
    m_osLanguage.clear();
}

std::string OesisOSInfo::ToString() const
{
    std::ostringstream out;
    out << "OSName=" << m_osName << " OSVersion=" << m_osVersion << " OSArchitecture=" << m_architecture
        << " OSServicePack=" << m_servicePack << " OSType=" << m_osType << " OSId=" << m_osId
        << "  Detected=" << (m_detected ? 1 : 0) << " ComputerType=" << m_computerType
        << " OSLanguage=" << m_osLanguage;
    return out.str();
}

std::string OesisAppInstallationDirectories::ToString() const
{
    std::ostringstream out;
    out << "Signature=" << m_signature << " Main='" << m_mainDirectory << "' DirectoriesList=[";
    const char* sep = "";
    for (const std::string& directory : m_directories) {
        out << sep << "'" << directory << "'";
        sep = ",\n";
    }
    out << "]";
    return out.str();
}

namespace {

struct NamedValue {
    int32_t value;
    const char* text; // as the reply writes it, lower case
    const char* name; // as the log shows it
};

const NamedValue kLocationTypes[] = {
    {OesisDiskEncryptionLocation::TYPE_PHYSICAL, "physical", "Physical"},
    {OesisDiskEncryptionLocation::TYPE_VIRTUAL, "virtual", "Virtual"},
    {OesisDiskEncryptionLocation::TYPE_REMOVABLE, "removable", "Removable"},
    {OesisDiskEncryptionLocation::TYPE_DIRECTORY, "directory", "Directory"},
    {OesisDiskEncryptionLocation::TYPE_ARCHIVE, "archive", "Archive"},
    {OesisDiskEncryptionLocation::TYPE_FILE, "file", "File"},
};

const NamedValue kLocationStates[] = {
    {OesisDiskEncryptionLocation::STATE_UNENCRYPTED, "unencrypted", "UnEncrypted"},
    {OesisDiskEncryptionLocation::STATE_PARTIAL, "partial", "Partial"},
    {OesisDiskEncryptionLocation::STATE_ENCRYPTED, "encrypted", "Encrypted"},
    {OesisDiskEncryptionLocation::STATE_SUSPENDED, "suspended", "Suspended"},
};

template <size_t N> int32_t FromText(const NamedValue (&table)[N], const std::string& text, int32_t unknown)
{
    for (const NamedValue& row : table)
        if (StringUtils::caseIgnoreCmp(text, row.text))
            return row.value;
    return unknown;
}

template <size_t N> const char* Name(const NamedValue (&table)[N], int32_t value)
{
    for (const NamedValue& row : table)
        if (row.value == value)
            return row.name;
    return "Unknown";
}

} // namespace

int32_t OesisDiskEncryptionLocation::TypeFromText(const std::string& text)
{
    return FromText(kLocationTypes, text, TYPE_UNKNOWN);
}

int32_t OesisDiskEncryptionLocation::StateFromText(const std::string& text)
{
    return FromText(kLocationStates, text, STATE_UNKNOWN);
}

const char* OesisDiskEncryptionLocation::TypeName(int32_t type)
{
    return Name(kLocationTypes, type);
}

const char* OesisDiskEncryptionLocation::StateName(int32_t state)
{
    return Name(kLocationStates, state);
}

std::string OesisDiskEncryptionLocation::ToString() const
{
    std::ostringstream out;
    out << "Path=" << m_path << " Type=" << TypeName(m_type) << " (" << m_type << ")"
        << " State=" << StateName(m_state) << " (" << m_state << ")";
    if (!m_algorithm.empty())
        out << " Algorithm=" << m_algorithm;
    if (m_strength != -1)
        out << " Strength=" << m_strength;
    return out.str();
}

std::string OesisDiskEncryptionState::ToString() const
{
    std::ostringstream out;
    out << "Signature=" << m_signature << " FullyEncrypted=" << (m_fullyEncrypted ? "true" : "false")
        << " EncryptionActive=" << (m_encryptionActive ? "true" : "false") << " LocationsList=[";
    const char* sep = "";
    for (const OesisDiskEncryptionLocation& location : m_locations) {
        out << sep << "(" << location.ToString() << ")";
        sep = ",";
    }
    out << "]";
    return out.str();
}
