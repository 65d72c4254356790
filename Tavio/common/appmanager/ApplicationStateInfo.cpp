#include "Tavio/common/appmanager/ApplicationStateInfo.h"

#include <arpa/inet.h>

#include <cstring>

#include "Tavio/Mac/KeychainIdentities.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/ConnectionManager.h"
#include "Tavio/common/services/VPNConfigurationCalls.h"
#include "Tavio/common/services/VPNService.h"
#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "Tavio/common/utils/DictionaryValues.h"

namespace Tavio {

namespace {

constexpr int kVersionMajor = 0;
constexpr int kVersionMinor = 0;
constexpr int kVersionPatch = 0;
constexpr int kVersionBuild = 0;

} // namespace

std::string VPNStatusName(int32_t status)
{
    CFStringRef name = GetVPNConnectionStateInString(status);
    return name ? Utf8Of(name) : std::string("VPNStatusInvalidState");
}

ApplicationStateInfo::ApplicationStateInfo(TavioProfileManager* store,
                                           std::function<int32_t()> initializationState)
    : m_store(store), m_initializationState(std::move(initializationState))
{
}

TavioProfileManager& ApplicationStateInfo::store() const
{
    return m_store ? *m_store : TavioProfileManager::sharedManager();
}

std::shared_ptr<VPNService> ApplicationStateInfo::getVPNService() const
{
    return std::dynamic_pointer_cast<VPNService>(Service::getService(kVPNServiceName));
}

std::shared_ptr<ConnectionManager> ApplicationStateInfo::getNetworkService() const
{
    return std::dynamic_pointer_cast<ConnectionManager>(Service::getService(ConnectionManager::kServiceName));
}

std::shared_ptr<Service> ApplicationStateInfo::getAutoUpdateService() const
{
    return Service::getService("AutoUpdateService");
}

VPNConfigurationRef ApplicationStateInfo::runningConfiguration() const
{
    const auto service = getVPNService();
    return service ? service->runningVPNConfig() : nullptr;
}

int32_t ApplicationStateInfo::vpnStatus()
{
    VPNConfigurationRef configuration = runningConfiguration();
    if (!configuration)
        return VPNStatusInvalidState;
    return get_vpn_connection_status(configuration);
}

std::string ApplicationStateInfo::vpnStatusString()
{
    return VPNStatusName(vpnStatus());
}

ProfilePtr ApplicationStateInfo::currentConnectionProfile()
{
    return currentTavioProfile();
}

TavioProfilePtr ApplicationStateInfo::currentTavioProfile() const
{
    const auto service = getVPNService();
    return service ? service->tavioConnectionProfile() : nullptr;
}

double ApplicationStateInfo::connectionTime() const
{
    const auto service = getVPNService();
    return service ? service->connectionTime() : 0;
}

KNVPNSessionInfo ApplicationStateInfo::vpnSessionInfo()
{
    KNVPNSessionInfo info;
    std::memset(&info, 0, sizeof info);
    if (const auto service = getVPNService())
        info = service->sessionInfo();
    return info;
}

KNVPNSessionStats ApplicationStateInfo::vpnSessionStats() const
{
    KNVPNSessionStats stats;
    std::memset(&stats, 0, sizeof stats);
    if (const auto service = getVPNService())
        stats = service->sessionStats();
    return stats;
}

std::optional<std::string> ApplicationStateInfo::vpnAssignedIPAddress()
{
    if (vpnSessionInfo().m_internal_ip == 0)
        return std::nullopt;
    // The low 32 bits hold the address in host order.
    struct in_addr address;
    address.s_addr = htonl(static_cast<uint32_t>(vpnSessionInfo().m_internal_ip));
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &address, text, sizeof text))
        return std::nullopt;
    return std::string(text);
}

bool ApplicationStateInfo::isSplitTunnelConnection() const
{
    const TavioProfilePtr profile = currentTavioProfile();
    if (!profile || !profile->loginAttributes())
        return false;
    return SwitchValue(static_cast<CFTypeRef>(
        CFDictionaryGetValue(profile->loginAttributes(), CFSTR("tavio_split_tunneling"))));
}

int32_t ApplicationStateInfo::vpnAuthenticationType() const
{
    const auto service = getVPNService();
    return service ? service->vpnAuthenticationType() : 0;
}

std::optional<std::string> ApplicationStateInfo::autheticationTypeString() const
{
    const auto service = getVPNService();
    return service ? service->authenticationTypeString() : std::nullopt;
}

std::optional<std::string> ApplicationStateInfo::ikeVersionString() const
{
    const auto service = getVPNService();
    return service ? service->ikeVersionString() : std::nullopt;
}

bool ApplicationStateInfo::isVPNDisconnectedByUser()
{
    const auto service = getVPNService();
    return service && service->isDisconnectedByUser();
}

CFRef<CFDictionaryRef> ApplicationStateInfo::currentVPNConnectionCertificateInfo() const
{
    const auto service = getVPNService();
    if (!service)
        return CFRef<CFDictionaryRef>();
    CFRef<CFDataRef> certificate;
    CFRef<CFStringRef> password;
    if (!service->getVPNConfigurationCertificate(certificate, password) || !certificate)
        return CFRef<CFDictionaryRef>();
    return CFRef<CFDictionaryRef>::Adopt(CopyPersistentCertificateInfoForCertData(certificate.get()));
}

ReachabilityDetails ApplicationStateInfo::networkReachabilityResult()
{
    const auto detector = getNetworkService();
    return detector ? detector->reachabilityDetails() : ReachabilityDetails();
}

bool ApplicationStateInfo::isNetworksDetectionInProgress()
{
    const auto detector = getNetworkService();
    return detector && detector->isNetworksDetectionInProgress();
}

bool ApplicationStateInfo::isNetworkAvailable()
{
    return networkReachabilityResult().externalNetworkReachable;
}

int32_t ApplicationStateInfo::applicationInitializationState() const
{
    return m_initializationState ? m_initializationState() : 0;
}

bool ApplicationStateInfo::isTavioProfileAvailable() const
{
    const TavioProfilePtr profile = store().defaultProfile();
    return profile && profile->isInititalized();
}

std::string ApplicationStateInfo::agentVersionShort() const
{
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch);
    return text;
}

std::string ApplicationStateInfo::agentVersionLong() const
{
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch,
                  kVersionBuild);
    return text;
}

} // namespace Tavio
