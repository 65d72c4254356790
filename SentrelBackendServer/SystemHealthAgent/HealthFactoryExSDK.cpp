#include <utility>

#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/AVV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/DiskEncV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/FWV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/P2PV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/PMV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/VMV4HealthClassInfoFactory.h"
#include "common/Logging/Log.h"
#include "common/SoHFactory/HealthTypes.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"

using VELMAR_COMMON::GetVelmarHealthClassName;
using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.HealthFactoryEx");

std::mutex s_factoriesMutex;
std::vector<CHealthFactoryEx::SdkClassFactory> s_factories = CHealthFactoryEx::DefaultSdkClassFactories();

JSON_WRAPPER::ValueObj Bool(bool value)
{
    JSON_WRAPPER::ValueObj json;
    static_cast<Json::Value&>(json) = value;
    return json;
}

} // namespace

std::vector<CHealthFactoryEx::SdkClassFactory> CHealthFactoryEx::DefaultSdkClassFactories()
{
    // In this order: AntiVirus (3), Firewall (2), PatchManagement (11),
    // P2P App (5), Virtual Machine (14), Disk Encryption (16). Each
    // SDK-backed class joins the list where it belongs when it is built.
    // One entry per class, each on lines of its own.
    // clang-format off
    return {{L"AntiVirus", [](CHealthClassInfoConfig* config) -> CHealthClassInfoFactory* {
                 return new CAntiVirusV4HealthClassInfoFactory(config);
             }},
            {L"Firewall", [](CHealthClassInfoConfig* config) -> CHealthClassInfoFactory* {
                 return new CFirewallV4HealthClassInfoFactory(config);
             }},
            {L"PatchManagement", [](CHealthClassInfoConfig* config) -> CHealthClassInfoFactory* {
                 return new CPatchMgmtV4HealthClassInfoFactory(config);
             }},
            {L"P2P App", [](CHealthClassInfoConfig* config) -> CHealthClassInfoFactory* {
                 return new CP2PV4HealthClassInfoFactory(config);
             }},
            {L"Virtual Machine", [](CHealthClassInfoConfig* config) -> CHealthClassInfoFactory* {
                 return new CVirtualMachineV4HealthClassInfoFactory(config);
             }},
            {L"Disk Encryption", [](CHealthClassInfoConfig* config) -> CHealthClassInfoFactory* {
                 return new CDiskEncryptionV4HealthClassInfoFactory(config);
             }}};
    // clang-format on
}

std::vector<CHealthFactoryEx::SdkClassFactory>
CHealthFactoryEx::SetSdkClassFactories(std::vector<SdkClassFactory> factories)
{
    std::lock_guard<std::mutex> lock(s_factoriesMutex);
    std::vector<SdkClassFactory> previous = std::move(s_factories);
    s_factories = std::move(factories);
    return previous;
}

OesisSettingsMap CHealthFactoryEx::SdkSettings()
{
    // The adapter checks the signatures of all five SDK files itself; the
    // SDK's own check stays on as well.
    return {{L"enable_pretty_print", Bool(false)},
            {L"online_mode", Bool(false)},
            {L"service_mode", Bool(true)},
            {L"skip_signature_check", Bool(false)},
            {L"silent_mode", Bool(true)}};
}

int32_t CHealthFactoryEx::InitializeV4SDK()
{
    std::lock_guard<std::recursive_mutex> lock(m_sdkMutex);
    if (m_bSDKInitialized && m_pOesisSDKWrapper != nullptr) {
        QS_LOG_INFO(s_log, L"InitializeV4SDK: V4 SDK already initialized.");
        return 0;
    }
    if (m_pOesisSDKWrapper == nullptr) {
        m_pOesisSDKWrapper = COesisSDKWrapper::GetInstance();
        if (m_pOesisSDKWrapper == nullptr) {
            QS_LOG_ERROR(s_log, L"InitializeV4SDK: Failed to create OesisSDKWrapper Object.");
            return -1;
        }
    } else {
        // An earlier set-up failed: it is tried again, and its real status
        // decides the load.
        QS_LOG_WARN(s_log,
                    L"InitializeV4SDK: OesisSDKWrapper Object is already created. Initializing again.");
    }
    const int32_t result = m_pOesisSDKWrapper->Initialize(SdkSettings());
    if (result < 0) {
        QS_LOG_ERROR(s_log, L"InitializeV4SDK: Failed to initialize OesisSDK.");
    } else {
        m_bSDKInitialized = true;
        if (!m_pOesisSDKWrapper->GetSDKVersion(m_sdkVersion))
            QS_LOG_ERROR(s_log, L"InitializeV4SDK: Failed to get Oesis V4 SDK Version.");
    }

    std::vector<SdkClassFactory> factories;
    {
        std::lock_guard<std::mutex> factoriesLock(s_factoriesMutex);
        factories = s_factories;
    }
    for (const SdkClassFactory& factory : factories) {
        RegisterSdkHealthClass(factory.create(m_config));
        QS_LOG_INFO(s_log,
                    L"InitializeV4SDK: Created " << factory.name << L" Health Class Info Factory for V4");
    }
    return result;
}

int32_t CHealthFactoryEx::DeinitializeV4SDK()
{
    std::lock_guard<std::recursive_mutex> lock(m_sdkMutex);
    if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(s_log, L"DeinitializeV4SDK: OesisSDKWrapper Object not created.");
        return -5;
    }
    for (auto& entry : m_sdkClasses) {
        QS_LOG_INFO(s_log, L"DeinitializeV4SDK: Deleting Health Class Info Factory for V4 - "
                               << GetVelmarHealthClassName(entry.first) << L"(" << entry.first << L")");
        delete entry.second;
    }
    m_sdkClasses.clear();
    const int32_t result = m_pOesisSDKWrapper->Deinitialize();
    QS_LOG_INFO(s_log, L"DeinitializeV4SDK: Oesis SDK Wrapper Deinitialize returned - " << result);
    COesisSDKWrapper::FreeInstance();
    m_pOesisSDKWrapper = nullptr;
    m_bSDKInitialized = false;
    return result;
}

bool CHealthFactoryEx::LoadOesisSDK()
{
    std::lock_guard<std::recursive_mutex> lock(m_sdkMutex);
    if (m_bSDKInitialized) {
        QS_LOG_INFO(s_log, L"LoadOesisSDK: Oesis V4 SDK already initialied.");
        return true;
    }
    QS_LOG_INFO(s_log, L"LoadOesisSDK: Initializing Oesis V4 SDK.");
    if (InitializeV4SDK() < 0) {
        QS_LOG_ERROR(s_log, L"LoadOesisSDK: Failed to initialized Oesis V4 SDK.");
        return false;
    }
    QS_LOG_INFO(s_log, L"LoadOesisSDK: Successfully initialized Oesis V4 SDK.");
    return true;
}

bool CHealthFactoryEx::UnloadOesisSDK()
{
    std::lock_guard<std::recursive_mutex> lock(m_sdkMutex);
    if (!m_bSDKInitialized) {
        QS_LOG_INFO(s_log, L"UnloadOesisSDK: Oesis V4 SDK not initialied.");
        return true;
    }
    QS_LOG_INFO(s_log, L"UnloadOesisSDK: Deinitializing Oesis V4 SDK.");
    const int32_t result = DeinitializeV4SDK();
    if (result < 0 && result != -5) {
        QS_LOG_ERROR(s_log, L"UnloadOesisSDK: Failed to deinitialized Oesis V4 SDK.");
        return false;
    }
    QS_LOG_INFO(s_log, L"UnloadOesisSDK: Successfully deinitialized Oesis V4 SDK.");
    return true;
}

bool CHealthFactoryEx::IsSDKInitialized()
{
    std::lock_guard<std::recursive_mutex> lock(m_sdkMutex);
    return m_bSDKInitialized;
}

void CHealthFactoryEx::GetOesisSDKTypeAndVersion(std::string& type, std::string& version)
{
    std::lock_guard<std::recursive_mutex> lock(m_sdkMutex);
    type = VELMAR_COMMON::SystemUtils::V4_SDK_TYPE;
    version = m_sdkVersion;
    QS_LOG_INFO(s_log, L"GetOesisSDKTypeAndVersion: SDK Type - " << Widen(type) << L" SDK Version - "
                                                                 << Widen(version));
}

void CHealthFactoryEx::GetHostMachineType(std::string& type)
{
    std::lock_guard<std::recursive_mutex> lock(m_sdkMutex);
    if (m_pOesisSDKWrapper == nullptr) {
        if (m_hostMachineType.empty())
            m_hostMachineType = VELMAR_COMMON::HostMachineTypeUnknown;
        QS_LOG_ERROR(s_log,
                     L"GetHostMachineType:Failed to detect machine type.m_pOesisSDKWrapper instance null");
    } else if (m_hostMachineType.empty()) {
        OesisVirtualMachineHostInfo host;
        if (m_pOesisSDKWrapper->IsMachineVirtual(host) >= 0 && host.m_isVirtual) {
            m_hostMachineType = VELMAR_COMMON::HostMachineTypeVirtualMachine;
            QS_LOG_INFO(s_log, L"GetHostMachineType:Read virtul machine info successfully. Info "
                                   << Widen(host.ToString()));
        } else {
            OesisOSInfo os;
            const int32_t status = m_pOesisSDKWrapper->GetOSInfo(os);
            if (status < 0) {
                m_hostMachineType = VELMAR_COMMON::HostMachineTypeUnknown;
                QS_LOG_ERROR(s_log, L"GetHostMachineType:Failed to read os info.Error code - " << status);
            } else {
                m_hostMachineType = VELMAR_COMMON::HostMachineTypeOther;
                for (const char* known :
                     {VELMAR_COMMON::HostMachineTypeDesktop, VELMAR_COMMON::HostMachineTypeLaptop,
                      VELMAR_COMMON::HostMachineTypeServer}) {
                    if (StringUtils::caseIgnoreCmp(os.m_computerType, known)) {
                        m_hostMachineType = known;
                        break;
                    }
                }
                QS_LOG_INFO(s_log, L"GetHostMachineType: Read OS Info successfully.OS info -"
                                       << Widen(os.ToString()));
            }
        }
    }
    type = m_hostMachineType;
    QS_LOG_INFO(s_log, L"GetHostMachineType: Host Machine Type - " << Widen(type));
}

void CHealthFactoryEx::ReleaseSdk()
{
    std::lock_guard<std::recursive_mutex> lock(m_sdkMutex);
    if (m_bSDKInitialized)
        DeinitializeV4SDK();
    if (m_pOesisSDKWrapper != nullptr) {
        COesisSDKWrapper::FreeInstance();
        m_pOesisSDKWrapper = nullptr;
    }
}
