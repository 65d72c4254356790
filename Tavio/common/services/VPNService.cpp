// The service's creation, its bus messages, its queries and its adaptor
// operations. The connection lifecycle is in VPNServiceConnection.cpp.
#include "Tavio/common/services/VPNService.h"

#include <strings.h>

#include <cstdlib>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/VPNConfigurationCalls.h"
#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/ServiceDelegate.h"
#include "common/SystemUtils/Clock.h"

namespace Tavio {

const char* const kVPNVendorDataSecretKeys[4] = {"xauthpassword", "psk_encrypted", "ecpass", "eccert"};

namespace {

// The configuration of the name, retained; null for a null name.
CFRef<VPNConfigurationRef> Lookup(CFStringRef name, bool enable)
{
    if (!name)
        return CFRef<VPNConfigurationRef>();
    return CFRef<VPNConfigurationRef>::Adopt(get_tavio_config_byname(name, enable));
}

} // namespace

VPNService::VPNService(TavioObject* delegate, TavioProfileManager* store) : Service(delegate), m_store(store)
{
}

VPNService::~VPNService()
{
    CleanVPNState();
    if (m_runningVPNConfigRef)
        reset_vpn_callbacks(m_runningVPNConfigRef.get());
}

std::shared_ptr<VPNService> VPNService::initWithDelegate(TavioObject* delegate, TavioProfileManager* store)
{
    auto service = std::make_shared<VPNService>(delegate, store);
    ServiceDelegate::getServiceDelegate().registerMessageHandler(kVPNServiceName, service);
    return service;
}

bool VPNService::initService(const void* /*argument*/)
{
    const bool enabled = enableVPNConfigurations();
    if (!enabled) {
        CFRef<CFMutableDictionaryRef> info = NewDictionary();
        SetText(info.get(), "NSLocalizedDescription", "Failed to activate VPN plugin");
        SetText(info.get(), "NSLocalizedRecoverySuggestion", "Quit application and launch it again");
        if (VPNServiceDelegate* d = vpnDelegate())
            d->vpnOperationFailedWitError(kVPNServiceName,
                                          MakeTavioError("TavioErrorDomainVPN", 1005, info.get()));
    }
    return enabled;
}

CFRef<CFTypeRef> VPNService::sendMsg(Message& message)
{
    if (message.isSameMessage("VPNConnect") || message.isSameMessage("VPNDisconnect")) {
        m_retryAttempt = 0;
        HandleConnect(message);
    } else if (message.isSameMessage("VPNPrepareForConnect")) {
        const std::optional<std::string> name = TextValue(message.items(), "TavioProfileNameParameter");
        TavioProfilePtr profile = name ? profileStore().getProfileWithName(*name) : nullptr;
        if (!profile) {
            TAVIO_LOG(kTavioLogError, "Failed to prepare vpn connection. No profile named %s",
                      name ? name->c_str() : "");
            return CFRef<CFTypeRef>();
        }
        setTavioConnectionProfile(profile);
        configureVPNConnection();
    } else if (message.isSameMessage("WorkspaceSleep")) {
        handleWorkspaceSleep(message);
    } else if (message.isSameMessage("WorkspaceWake")) {
        handleWorkspaceWake(message);
    } else if (message.isSameMessage("CertificateSelected")) {
        certificates().certHandleUserSelectedCert(*this, message);
    } else if (message.isSameMessage("CertificateUpdate")) {
        certificates().handleUpdateVPNConfigurationCertificate(*this, message);
    } else if (message.isSameMessage("UITerminate")) {
        StopConnection();
    } else if (message.isSameMessage("NTNetwrokStatus")) {
        handleNetworkStatusBroadcastMessage(message);
    } else if (message.isSameMessage("ConfigDidClear")) {
        const std::optional<std::string> name = TextValue(message.items(), "TavioProfileNameParameter");
        if (m_profile && name && m_profile->name() == *name)
            handleConfigProfileClearMessage(message);
    } else if (message.isSameMessage("XAuthProcessing")) {
        handleXAuthUserNameAndPassword(message);
    }
    return CFRef<CFTypeRef>();
}

CFRef<CFTypeRef> VPNService::MessageHandler(const void* /*sender*/, Message& message, bool /*broadcast*/)
{
    if (message.isSameMessage("VPNConnect"))
        HandleConnect(message);
    return CFRef<CFTypeRef>();
}

VPNServiceDelegate* VPNService::vpnDelegate() const
{
    return dynamic_cast<VPNServiceDelegate*>(delegate());
}

TavioProfileManager& VPNService::profileStore() const
{
    return m_store ? *m_store : TavioProfileManager::sharedManager();
}

ControllerPtr VPNService::defaultController() const
{
    return m_profile ? m_profile->defaultController() : nullptr;
}

std::string VPNService::runningConfigName() const
{
    ControllerPtr controller = defaultController();
    return controller ? controller->controller_description() : std::string();
}

int VPNService::statusOfRunningConfig()
{
    CFStringRef name = m_runningVPNConfigRef ? VPNConfigurationGetName(m_runningVPNConfigRef.get()) : nullptr;
    return name ? getVPNStatusForAdaptor(name) : VPNStatusInvalidState;
}

bool VPNService::isConnecting()
{
    return statusOfRunningConfig() == VPNStatusConnecting;
}

bool VPNService::isConnected()
{
    return statusOfRunningConfig() == VPNStatusConnected;
}

bool VPNService::isDisconnecting()
{
    return statusOfRunningConfig() == VPNStatusDisconnecting;
}

bool VPNService::isDisconnected()
{
    return statusOfRunningConfig() == VPNStatusDisconnected;
}

bool VPNService::isInvalid()
{
    return statusOfRunningConfig() == VPNStatusInvalidState;
}

// Queries.

double VPNService::connectionTime() const
{
    if (!m_connctionStartTime)
        return 0;
    return std::chrono::duration<double>(VELMAR_COMMON::GetClock().SteadyNow() - *m_connctionStartTime)
        .count();
}

std::optional<std::string> VPNService::authenticationMethodString()
{
    CFRef<CFDictionaryRef> vendor = runningVendorData();
    return TextValue(vendor.get(), "AuthenticationMethod");
}

int32_t VPNService::vpnAuthenticationType()
{
    const std::optional<std::string> method = authenticationMethodString();
    if (!method)
        return 1;
    if (strcasecmp(method->c_str(), "Certificate") == 0)
        return 2;
    if (strcasecmp(method->c_str(), "Password") == 0)
        return 1;
    return 0;
}

std::optional<std::string> VPNService::authenticationTypeString() const
{
    const std::optional<std::string> text = TextValue(m_vpnData.get(), "authentication");
    if (!text || text->empty())
        return std::nullopt;
    return TavioProfile::getAuthenticationTypeStringForType(std::strtoll(text->c_str(), nullptr, 10));
}

std::optional<std::string> VPNService::ikeVersionString() const
{
    const std::optional<std::string> text = TextValue(m_vpnData.get(), "ikeversion");
    if (text && (*text == "1" || *text == "2"))
        return text;
    return std::nullopt;
}

std::optional<std::string> VPNService::vpnAdaptorDisplayName() const
{
    CFStringRef name = m_runningVPNConfigRef ? VPNConfigurationGetName(m_runningVPNConfigRef.get()) : nullptr;
    return name ? std::optional<std::string>(Utf8Of(name)) : std::nullopt;
}

std::optional<std::string> VPNService::remoteVPNAddress() const
{
    CFRef<CFDictionaryRef> configuration = CFRef<CFDictionaryRef>::Adopt(
        m_runningVPNConfigRef ? get_vpn_configuration_dictionary(m_runningVPNConfigRef.get()) : nullptr);
    return TextValue(configuration.get(), "RemoteAddress");
}

// Adaptor operations, in-process.

bool VPNService::enableVPNConfigurations()
{
    return enableVPNPlugin();
}

int VPNService::getVPNStatusForAdaptor(CFStringRef name)
{
    CFRef<VPNConfigurationRef> config = Lookup(name, false);
    return config ? get_vpn_connection_status(config.get()) : VPNStatusInvalidState;
}

CFRef<CFDataRef> VPNService::getLocalCertificateForAdaptor(CFStringRef name)
{
    CFRef<VPNConfigurationRef> config = Lookup(name, false);
    return CFRef<CFDataRef>::Adopt(config ? GetVPNConfigurationLocalCertificate(config.get()) : nullptr);
}

CFRef<CFDataRef> VPNService::getECCertificateForAdaptor(CFStringRef name)
{
    CFRef<VPNConfigurationRef> config = Lookup(name, false);
    return CFRef<CFDataRef>::Adopt(config ? GetVPNConfigurationECCertificate(config.get()) : nullptr);
}

CFRef<CFDictionaryRef> VPNService::getVendorDataForAdaptor(CFStringRef name)
{
    CFRef<VPNConfigurationRef> config = Lookup(name, false);
    return CFRef<CFDictionaryRef>::Adopt(config ? get_vpn_vendor_directory(config.get()) : nullptr);
}

CFRef<CFDictionaryRef> VPNService::getConfigurationDataForAdaptor(CFStringRef name)
{
    CFRef<VPNConfigurationRef> config = Lookup(name, false);
    return CFRef<CFDictionaryRef>::Adopt(config ? get_vpn_configuration_dictionary(config.get()) : nullptr);
}

bool VPNService::createConfigurationWithAdaptorName(CFStringRef name, CFStringRef accountName,
                                                    CFStringRef password, CFStringRef server,
                                                    CFStringRef authMethod, CFStringRef dnsSuffix,
                                                    CFDictionaryRef vendorData)
{
    return create_tavio_configuration(name, server, authMethod, accountName, password, vendorData, dnsSuffix);
}

bool VPNService::createConfigurations(CFArrayRef /*configurations*/)
{
    return false;
}

bool VPNService::removeConfigurationForAdaptor(CFStringRef name)
{
    return delete_tavio_configuration(name) == 1;
}

bool VPNService::removeAllConfigurations()
{
    return delete_tavio_all_config() == 1;
}

bool VPNService::setVendorDataForAdaptor(CFDictionaryRef vendorData, CFStringRef name)
{
    CFRef<VPNConfigurationRef> config = Lookup(name, false);
    return config && set_vpn_vendor_data(config.get(), vendorData);
}

bool VPNService::setConfigurationDataForAdaptor(CFDictionaryRef configuration, CFStringRef name)
{
    CFRef<VPNConfigurationRef> config = Lookup(name, false);
    return config && set_vpn_configuration_data(config.get(), configuration);
}

bool VPNService::setXauthUsernameAndPasswordForAdaptor(CFStringRef, CFStringRef, CFStringRef)
{
    return false;
}

bool VPNService::setXauthCertificateForAdaptor(CFDataRef, CFStringRef)
{
    return false;
}

int VPNService::startConnectionForAdaptor(CFStringRef name)
{
    CFRef<VPNConfigurationRef> config = Lookup(name, true);
    return start_vpn_connect(config.get());
}

bool VPNService::stopConnectionForAdaptor(CFStringRef name)
{
    CFRef<VPNConfigurationRef> config = Lookup(name, true);
    return config && stop_vpn_connect(config.get()) == 1;
}

} // namespace Tavio
