#include "SentrelBackendServer/SystemHealthAgent/OesisV4/DiskEncV4HealthClassInfoFactory.h"

#include <chrono>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/ListAttribute.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"

using JSON_WRAPPER::MessageConstants;
using VELMAR_COMMON::CApplicationInfo;
using VELMAR_COMMON::CAttribute;
using VELMAR_COMMON::CHealthClassInfo;
using VELMAR_COMMON::CTextStore;
using VELMAR_COMMON::TextId;
using VELMAR_COMMON::Logging::Widen;

namespace {

constexpr TextId DISK_ENC_CHECK_TEXT = static_cast<TextId>(412);
constexpr TextId DISK_ENC_ERROR_PARSE_TEXT = static_cast<TextId>(413);
constexpr TextId DISK_ENC_ENCRYPT_LOCATIONS_TEXT = static_cast<TextId>(415);
constexpr TextId DISK_ENC_UPGRADE_APP_TEXT = static_cast<TextId>(416);
constexpr TextId DISK_ENC_UPGRADE_APP_TO_TEXT = static_cast<TextId>(417);
constexpr TextId PM_DISABLED_TEXT = static_cast<TextId>(480);
constexpr TextId PM_ENABLED_TEXT = static_cast<TextId>(483);
constexpr TextId PM_MODIFY_STATUS_TO_TEXT = static_cast<TextId>(489);
constexpr int32_t kNotAvailable = -6;
constexpr int32_t kNotSupported = -11;
constexpr int32_t kNotImplemented = -12;
constexpr int kAttempts = 3;
// The one product whose running state is reported.
constexpr int64_t kStatusProductId = 100011;
constexpr int64_t kStatusSignature = 100145;

const CAttribute* Find(const CApplicationInfo& application, UINT16 id)
{
    auto found = application.m_attributeMap.find(id);
    return found == application.m_attributeMap.end() ? nullptr : &found->second;
}

std::string TrimBackslashes(const std::string& path)
{
    const size_t first = path.find_first_not_of('\\');
    if (first == std::string::npos)
        return "";
    return path.substr(first, path.find_last_not_of('\\') - first + 1);
}

} // namespace

const char* GetEncryptionStateAsString(int32_t state)
{
    switch (state) {
    case OesisDiskEncryptionLocation::STATE_UNENCRYPTED:
        return "NOT Encrypted";
    case OesisDiskEncryptionLocation::STATE_PARTIAL:
        return "Partially Encrypted";
    case OesisDiskEncryptionLocation::STATE_ENCRYPTED:
        return "Encrypted";
    case OesisDiskEncryptionLocation::STATE_SUSPENDED:
        return "Suspended";
    default:
        return "Unknown";
    }
}

std::string GetEncryptionStateMapAsString(const std::map<std::string, OesisDiskEncryptionLocation>& locations)
{
    std::string text = "[";
    for (const auto& entry : locations) {
        if (entry.second.m_path.empty())
            continue;
        text += "(Path=" + entry.second.m_path +
                " State=" + GetEncryptionStateAsString(entry.second.m_state) + "), ";
    }
    return text + "]";
}

std::string EncodeLocationsList(const std::list<std::string>& items, std::size_t* leftOut)
{
    std::string value;
    std::size_t placed = 0;
    for (const std::string& item : items) {
        if (!HealthListAttribute::AppendEntry(value, item))
            break;
        ++placed;
    }
    if (leftOut)
        *leftOut = items.size() - placed;
    return value;
}

const SdkHealthClassTraits CDiskEncryptionV4HealthClassInfoFactory::kTraits{
    VELMAR_COMMON::HEALTH_CLASS_DISK_ENCRYPTION,
    "disk_encryption",
    3,
    L"CDiskEncryptionV4HealthClassInfoFactory",
    L"DiskEncryption",
    L"DiskEncryption Application list",
    L"DiskEncryption Apps",
    L"DiskEncryption application",
    L"DiskEncryption application",
    false,
    false,
    nullptr,
    299,
    300,
    VELMAR_COMMON::DiskEncProductVersion,
    VELMAR_COMMON::DiskEncProductVendor,
    VELMAR_COMMON::DiskEncInstallProduct,
    0,
    0,
    DISK_ENC_CHECK_TEXT,
    SdkHealthClassTraits::DropRule::EmptyOnly,
    false};

const VELMAR_COMMON::Logger& CDiskEncryptionV4HealthClassInfoFactory::logger()
{
    static const VELMAR_COMMON::Logger s_log("ZuvURI.DiskEncV4HealthClassInfoFactory");
    return s_log;
}

CDiskEncryptionV4HealthClassInfoFactory::CDiskEncryptionV4HealthClassInfoFactory(
    CHealthClassInfoConfig* config)
    : CSdkHealthClassInfoFactory(kTraits, logger(), config)
{
    ReadDiskEncInfoToMonitor();
}

HRESULT CDiskEncryptionV4HealthClassInfoFactory::Detect()
{
    const HRESULT result = UpdateDiskEncApps();
    if (result < 0) {
        QS_LOG_ERROR(logger(), L"GetHealth: UpdateDiskEncApps failed. Error - " << result);
        return HEALTH_CLASS_E_FAIL;
    }
    return result;
}

HRESULT CDiskEncryptionV4HealthClassInfoFactory::UpdateDiskEncApps()
{
    return UpdateProductList(L"UpdateDiskEncApps");
}

void CDiskEncryptionV4HealthClassInfoFactory::ReadDiskEncInfoToMonitor()
{
    if (m_config == nullptr) {
        QS_LOG_WARN(logger(),
                    L"ReadDiskEncInfoToMonitor: No configuration store; starting with an empty store.");
        return;
    }
    m_bEnableCollectHealth = m_config->getEnableCollectHealth(m_classId);
    ApplyNotificationLevel(logger(), m_config->getEnableUserNotification(m_classId));
    const CHealthClassInfoConfig::DiskEncAppMap apps = m_config->getDiskEncAppsToMonitorList();
    if (apps.empty()) {
        QS_LOG_WARN(logger(), L"ReadDiskEncInfoToMonitor: List of Disk Enc App in config file is empty.");
        return;
    }
    for (const auto& entry : apps) {
        for (const auto& location : entry.second.m_locationStates) {
            const std::string path = StringUtils::convertWideStringToString(location.first);
            if (!path.empty())
                UpdateEncryptionLocationState(entry.second.m_appName, path, location.second);
        }
    }
}

int CDiskEncryptionV4HealthClassInfoFactory::WriteDiskEncInfoToMonitor()
{
    CHealthClassInfoConfig::DiskEncAppMap apps;
    {
        std::lock_guard<std::mutex> lock(m_storeMutex);
        for (const auto& product : m_encryptionStates) {
            CDiskEncAppMonitorDetails details;
            details.m_appName = product.first;
            // UTF-8 byte order is code point order, so the wide paths arrive
            // in the order of the map being built.
            for (const auto& location : product.second.m_locations)
                details.m_locationStates.emplace_hint(details.m_locationStates.end(),
                                                      StringUtils::convertStringToWideString(location.first),
                                                      location.second.m_state);
            apps.emplace(product.first, std::move(details));
        }
    }
    if (m_config != nullptr)
        m_config->setDiskEncAppsToMonitorList(apps);
    return 0;
}

OesisDiskEncryptionLocation* EncryptionLocationInfoV4::Find(const std::string& path)
{
    auto found = m_byPath.find(path);
    return found == m_byPath.end() ? nullptr : found->second;
}

void EncryptionLocationInfoV4::Add(const OesisDiskEncryptionLocation& location)
{
    auto inserted = m_locations.emplace(location.m_path, location);
    m_byPath[location.m_path] = &inserted.first->second;
}

bool CDiskEncryptionV4HealthClassInfoFactory::UpdateEncryptionStateInfo(const std::string& product,
                                                                        const OesisDiskEncryptionState& state)
{
    {
        std::lock_guard<std::mutex> lock(m_storeMutex);
        auto found = m_encryptionStates.find(product);
        if (found == m_encryptionStates.end()) {
            EncryptionLocationInfoV4& info = m_encryptionStates[product];
            for (const OesisDiskEncryptionLocation& location : state.m_locations) {
                if (!location.m_path.empty() && info.Find(location.m_path) == nullptr)
                    info.Add(location);
            }
        } else {
            for (const OesisDiskEncryptionLocation& location : state.m_locations) {
                OesisDiskEncryptionLocation* known = found->second.Find(location.m_path);
                if (known == nullptr) {
                    found->second.Add(location);
                } else if (known->m_state != location.m_state) {
                    QS_LOG_INFO(
                        logger(),
                        L"UpdateEncryptionStateInfo: Change in encryption state detected. Previous State - "
                            << GetEncryptionStateAsString(known->m_state) << L" New State - "
                            << GetEncryptionStateAsString(location.m_state));
                    known->m_state = location.m_state;
                }
            }
        }
    }
    WriteDiskEncInfoToMonitor();
    return true;
}

bool CDiskEncryptionV4HealthClassInfoFactory::UpdateEncryptionLocationState(const std::string& product,
                                                                            const std::string& path,
                                                                            int32_t state)
{
    std::lock_guard<std::mutex> lock(m_storeMutex);
    EncryptionLocationInfoV4& info = m_encryptionStates[product];
    OesisDiskEncryptionLocation* known = info.Find(path);
    if (known == nullptr) {
        OesisDiskEncryptionLocation location;
        location.m_path = path;
        location.m_state = state;
        location.m_type = OesisDiskEncryptionLocation::TYPE_UNKNOWN;
        location.m_strength = -1;
        info.Add(location);
    } else {
        known->m_state = state;
    }
    return true;
}

bool CDiskEncryptionV4HealthClassInfoFactory::GetEncryptionStateFromMap(
    const std::string& product, std::map<std::string, OesisDiskEncryptionLocation>& out)
{
    std::lock_guard<std::mutex> lock(m_storeMutex);
    auto found = m_encryptionStates.find(product);
    if (found == m_encryptionStates.end()) {
        QS_LOG_INFO(logger(), L"GetEncryptionStateFromMap: " << Widen(product) << L" not found in map.");
        return false;
    }
    for (const auto& entry : found->second.m_locations)
        out.insert(entry);
    QS_LOG_DEBUG(logger(), L"GetEncryptionStateFromMap: "
                               << Widen(product) << L" "
                               << Widen(GetEncryptionStateMapAsString(found->second.m_locations)));
    return true;
}

void CDiskEncryptionV4HealthClassInfoFactory::AddLeadingApplications(CHealthClassInfo& record)
{
    UpdateDiskInfoMap();
    std::map<std::string, std::string> mountPaths;
    std::map<std::string, std::string> drives;
    if (!GetMountedDrivesList(mountPaths, drives))
        QS_LOG_ERROR(logger(), L"GetHealth: Failed to get list of mounted drives.");
    CAttribute root;
    GetSystemRootDrive(mountPaths, root);
    CAttribute list;
    GetDrivesList(drives, list);
    CApplicationInfo app;
    app.m_strName = StringUtils::convertWideStringToString(m_diskEncAppName);
    app.m_hrStatus = 0;
    if (!root.m_strValue.empty())
        app.AddAttribute(root);
    if (!list.m_strValue.empty())
        app.AddAttribute(list);
    if (!app.m_attributeMap.empty())
        record.m_applicationMap.emplace(app.m_strName, app);
}

void CDiskEncryptionV4HealthClassInfoFactory::AddClassAttributes(const std::string& productName,
                                                                 CApplicationInfo& application)
{
    CAttribute locations;
    AddOnSuccess(GetEncryptedLocations(productName, locations), locations, application);
    CAttribute status;
    AddOnSuccess(GetProductStatus(productName, status), status, application);
}

int32_t CDiskEncryptionV4HealthClassInfoFactory::GetProductStatus(const std::string productName,
                                                                  CAttribute& attribute)
{
    attribute = CAttribute(VELMAR_COMMON::DiskEncProductStatus, "");
    if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(logger(), L"GetProductStatus: Failed to get DiskEnc status of "
                                   << Widen(productName) << L". Oesis SDK Wrapper is Null.");
        return -1;
    }
    const OesisProductInfo* product = FindProduct(productName);
    if (product == nullptr)
        return kNotAvailable;
    if (product->m_productId != kStatusProductId || product->m_signature != kStatusSignature) {
        QS_LOG_INFO(logger(),
                    L"GetProductStatus: Not reading Disk Enc Status of " << Widen(productName) << L".");
        return kNotAvailable;
    }
    OesisAppStatus status;
    const int32_t result = m_pOesisSDKWrapper->GetRunningState(*product, status);
    if (result < 0) {
        QS_LOG_ERROR(logger(), L"GetProductStatus: Failed to get Disk Enc Status of "
                                   << Widen(productName) << L". Error - " << result);
        return result;
    }
    attribute =
        CAttribute(VELMAR_COMMON::DiskEncProductStatus, std::string(1, status.m_running ? '\x01' : '\x00'));
    return 0;
}

int32_t CDiskEncryptionV4HealthClassInfoFactory::GetEncryptedLocations(const std::string productName,
                                                                       CAttribute& attribute)
{
    attribute = CAttribute(VELMAR_COMMON::DiskEncEncryptedLocations, "");
    if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(logger(), L"GetEncryptedLocations: Failed to get encrypted locations for "
                                   << Widen(productName) << L". Oesis SDK Wrapper is Null.");
        return -1;
    }
    const OesisProductInfo* product = FindProduct(productName);
    if (product == nullptr)
        return kNotAvailable;

    OesisDiskEncryptionState state;
    int32_t result = -1;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        state = OesisDiskEncryptionState();
        result = m_pOesisSDKWrapper->GetDiskEncryptionState(*product, state);
        if (result >= 0)
            break;
        if (result == kNotSupported || result == kNotImplemented) {
            QS_LOG_INFO(logger(),
                        L"GetEncryptedLocations: Ignoring method not supported/not implemented error for "
                            << Widen(productName) << L". Error - " << result);
            break;
        }
        QS_LOG_ERROR(logger(), L"GetEncryptedLocations: Failed to get encryption state of "
                                   << Widen(productName) << L". Attempt " << attempt << L" Error - "
                                   << result);
        if (attempt < kAttempts)
            VELMAR_COMMON::GetClock().Sleep(std::chrono::seconds(kRetryDelaySeconds));
    }

    std::list<std::string> encrypted;
    if (result >= 0) {
        for (const OesisDiskEncryptionLocation& location : state.m_locations) {
            if (location.m_state == OesisDiskEncryptionLocation::STATE_ENCRYPTED)
                encrypted.push_back(TrimBackslashes(location.m_path));
        }
        UpdateEncryptionStateInfo(productName, state);
    } else {
        QS_LOG_INFO(logger(), L"GetEncryptedLocations: Failed to get encrypted locations for "
                                  << Widen(productName) << L". Checking encryption state in map.");
        std::map<std::string, OesisDiskEncryptionLocation> stored;
        if (GetEncryptionStateFromMap(productName, stored)) {
            for (const auto& entry : stored) {
                const std::string path = TrimBackslashes(entry.first);
                if (!path.empty() && entry.second.m_state == OesisDiskEncryptionLocation::STATE_ENCRYPTED)
                    encrypted.push_back(path);
            }
        }
    }
    std::size_t leftOut = 0;
    attribute =
        CAttribute(VELMAR_COMMON::DiskEncEncryptedLocations, EncodeLocationsList(encrypted, &leftOut));
    if (leftOut != 0)
        QS_LOG_WARN(logger(), L"GetEncryptedLocations: Encrypted locations of "
                                  << Widen(productName) << L" cut at 65535 bytes; " << leftOut
                                  << L" locations left out");
    return attribute.m_strValue.empty() ? kNotAvailable : 0;
}

bool CDiskEncryptionV4HealthClassInfoFactory::ProcessClassAttributes(const CApplicationInfo& application,
                                                                     BOOL, CShaMessages& messages, BOOL)
{
    const int upgrade = ProcessUpgradeAttr(application, messages);
    const int status = ProcessStatusAttr(application, messages);
    const HRESULT locations = ProcessLocationsNotEncryptedAttr(application, messages);
    return upgrade == 0 && status == 0 && locations >= 0;
}

int CDiskEncryptionV4HealthClassInfoFactory::ProcessUpgradeAttr(const CApplicationInfo& application,
                                                                CShaMessages& messages)
{
    const CAttribute* upgrade = Find(application, VELMAR_COMMON::DiskEncUpgrade);
    if (upgrade == nullptr) {
        QS_LOG_DEBUG(logger(),
                     L"ProcessUpgradeAttr: Reply from Server does not contain DiskEncUpgrade attribute");
        return 0;
    }
    messages.AddFailedCheck(MessageConstants::MK_PRODUCT_VERSION_CHECK, MessageConstants::MK_STATUS_FAILED);
    const std::wstring name = StringUtils::convertStringToWideString(application.m_strName);
    if (upgrade->m_strValue == " ") {
        messages.AddMessage(
            CTextStore::GetFormattedTextFromResource(DISK_ENC_UPGRADE_APP_TEXT, name.c_str()));
    } else {
        const std::wstring version = StringUtils::convertStringToWideString(upgrade->m_strValue);
        messages.AddMessage(CTextStore::GetFormattedTextFromResource(DISK_ENC_UPGRADE_APP_TO_TEXT,
                                                                     name.c_str(), version.c_str()));
    }
    return -1;
}

int CDiskEncryptionV4HealthClassInfoFactory::ProcessStatusAttr(const CApplicationInfo& application,
                                                               CShaMessages& messages)
{
    const CAttribute* status = Find(application, VELMAR_COMMON::DiskEncUpdateStatus);
    if (status == nullptr) {
        QS_LOG_DEBUG(logger(),
                     L"ProcessStatusAttr: Reply from Server does not contain DiskEncUpdateStatus attribute");
        return 0;
    }
    const int first = status->m_strValue.empty() ? 0 : static_cast<unsigned char>(status->m_strValue[0]);
    const std::wstring name = StringUtils::convertStringToWideString(application.m_strName);
    if (first != 0 && first != 1) {
        QS_LOG_ERROR(logger(), L"ProcessStatusAttr: Not modifying Disk Enc App status of "
                                   << name << L" application as status value is invalid - " << first);
        return -1;
    }
    const std::wstring word =
        CTextStore::GetTextFromResource(first == 1 ? PM_ENABLED_TEXT : PM_DISABLED_TEXT);
    messages.AddMessage(
        CTextStore::GetFormattedTextFromResource(PM_MODIFY_STATUS_TO_TEXT, name.c_str(), word.c_str()));
    messages.AddFailedCheck(MessageConstants::MK_STATUS_CHECK, MessageConstants::MK_STATUS_FAILED);
    return -1;
}

HRESULT
CDiskEncryptionV4HealthClassInfoFactory::ProcessLocationsNotEncryptedAttr(const CApplicationInfo& application,
                                                                          CShaMessages& messages)
{
    const CAttribute* attribute = Find(application, VELMAR_COMMON::DiskEncLocationsNotEncrypted);
    if (attribute == nullptr) {
        QS_LOG_DEBUG(logger(), L"ProcessLocationsNotEncryptedAttr: Reply from Server does not contain "
                               L"DiskEncLocationsNotEncrypted attribute");
        return 0;
    }
    std::list<std::wstring> locations;
    if (ParseLocationsList(attribute->m_strValue, locations) != 0) {
        QS_LOG_ERROR(logger(),
                     L"ProcessLocationsNotEncryptedAttr: Cannot parse LocationsNotEncrypted attribute");
        messages.AddMessage(CTextStore::GetTextFromResource(DISK_ENC_ERROR_PARSE_TEXT));
        return HEALTH_CLASS_E_FAIL;
    }
    if (locations.empty()) {
        QS_LOG_ERROR(logger(), L"ProcessLocationsNotEncryptedAttr: Empty list for Locations Not Encrypted");
        return 0;
    }
    messages.AddFailedCheck(MessageConstants::MK_DISKENC_ENCRYPTION_STATE_CHECK,
                            MessageConstants::MK_STATUS_FAILED);
    const std::wstring name = StringUtils::convertStringToWideString(application.m_strName);
    const std::wstring joined = StringUtils::convertListToString(locations, true);
    messages.AddMessage(CTextStore::GetFormattedTextFromResource(DISK_ENC_ENCRYPT_LOCATIONS_TEXT,
                                                                 name.c_str(), joined.c_str()));
    Json::Value array(Json::arrayValue);
    for (const std::wstring& location : locations)
        array.append(StringUtils::convertWideStringToString(location));
    messages.AddFailedCheck(MessageConstants::MK_DISKENC_LOCATIONS_NOT_ENCRYPTED_LIST, array);
    return 0;
}

HRESULT CDiskEncryptionV4HealthClassInfoFactory::ParseLocationsList(const std::string& value,
                                                                    std::list<std::wstring>& list)
{
    const size_t len = static_cast<uint16_t>(value.size());
    size_t position = 0;
    while (position < len) {
        if (len - position < 2) {
            QS_LOG_ERROR(logger(),
                         L"ParseLocationsList: Not enough bytes to contain Location Length. Reply Len "
                             << len << L" CurIdx " << position);
            return HEALTH_CLASS_E_FAIL;
        }
        const size_t n = (static_cast<size_t>(static_cast<unsigned char>(value[position])) << 8) |
                         static_cast<unsigned char>(value[position + 1]);
        if (n > len - position - 2) {
            QS_LOG_ERROR(logger(), L"ParseLocationsList: Not enough bytes to contain Drive Name. Reply Len "
                                       << len << L" CurIdx " << (position + 2) << L" SvcNameLen " << n);
            return HEALTH_CLASS_E_FAIL;
        }
        list.push_back(StringUtils::convertStringToWideString(value.substr(position + 2, n)));
        position += 2 + n;
    }
    return 0;
}
