#include "OesisSDKWrapper/OesisBase/OesisSDKTypes.h"

#include <sstream>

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
