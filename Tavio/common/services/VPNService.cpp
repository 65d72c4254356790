// The service's creation, its bus messages and its adaptor operations. The
// connection operations here are the least that the configuration side
// needs: a connect or disconnect request starts or stops the running
// configuration, without callbacks.
#include "Tavio/common/services/VPNService.h"

#include <cstdlib>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/VPNConfigurationCalls.h"
#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/ServiceDelegate.h"

namespace Tavio {

const char* const kVPNVendorDataSecretKeys[4] = {"xauthpassword", "psk_encrypted", "ecpass", "eccert"};

namespace {

// The downloader in place until the gateway client is there.
class NoConfigDownload : public ConfigDownloadFace {
public:
    std::optional<std::string> downloadConfigFromInternalIP(TavioErrorPtr& errorOut) override
    {
        errorOut = MakeTavioErrorWithDescription("TavioErrorDomainVPN", -5, "No gateway client");
        return std::nullopt;
    }
};

// The configuration of the name, retained; null for a null name.
CFRef<VPNConfigurationRef> Lookup(CFStringRef name, bool enable)
{
    if (!name)
        return CFRef<VPNConfigurationRef>();
    return CFRef<VPNConfigurationRef>::Adopt(get_tavio_config_byname(name, enable));
}

} // namespace

VPNService::VPNService(TavioObject* delegate, TavioProfileManager* store)
    : Service(delegate), m_store(store),
      m_downloadFactory([](ControllerPtr, AuthProfilePtr) { return std::make_unique<NoConfigDownload>(); })
{
}

VPNService::~VPNService() = default;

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
        m_computerWillSleep = true;
        StopConnection();
    } else if (message.isSameMessage("WorkspaceWake")) {
        m_computerWillSleep = false;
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

bool VPNService::isConnected()
{
    if (!m_runningVPNConfigRef)
        return false;
    CFStringRef name = VPNConfigurationGetName(m_runningVPNConfigRef.get());
    return name && getVPNStatusForAdaptor(name) == VPNStatusConnected;
}

// Connection operations.

void VPNService::HandleConnect(Message& message)
{
    m_userDisconnectedVPN = message.isSameMessage("VPNDisconnect");
    if (!m_profile || !m_profile->isInititalized()) {
        TAVIO_LOG(kTavioLogError, "Failed to start vpn connection. Invalid Tavio Profile");
        return;
    }
    if (!m_vpnData)
        configureVPNConnection();
    CFRef<CFStringRef> name = StringOf(runningConfigName());
    const int status = getVPNStatusForAdaptor(name.get());
    if (status == VPNStatusDisconnected || status == VPNStatusInvalidState)
        startConnectionForAdaptor(name.get());
    else
        StopConnection();
}

bool VPNService::StopConnection()
{
    if (!m_runningVPNConfigRef) {
        TAVIO_LOG(kTavioLogError, "Can't stop VPN connection. Running VPN config is NULL");
        return false;
    }
    const int status = get_vpn_connection_status(m_runningVPNConfigRef.get());
    if (status != VPNStatusConnecting && status != VPNStatusConnected)
        return false;
    return stop_vpn_connect(m_runningVPNConfigRef.get()) == 1;
}

void VPNService::handleVPNReconnect(VPNConfigurationRef /*configuration*/)
{
    TAVIO_LOG(kTavioLogEvent, "Handling reconnect reqest");
    if (!shouldReconnect())
        return;
    ++m_retryAttempt;
    Message connect = Message::messageWithType("VPNConnect");
    HandleConnect(connect);
}

void VPNService::handleVPNConnectedExternally()
{
    TAVIO_LOG(kTavioLogEvent, "Tavio is already connected externally. Preparing UI to update");
    updateRunningVPNConfigRef();
}

void VPNService::CleanVPNState()
{
    TAVIO_LOG(kTavioLogEvent, "Cleaning vpn state");
    m_sessionStats = KNVPNSessionStats{};
    m_sessionInfo = KNVPNSessionInfo{};
}

bool VPNService::shouldReconnect()
{
    long long maximum = 0;
    if (m_profile) {
        if (std::optional<std::string> text =
                TextValue(m_profile->loginAttributes(), "tavio_max_reconnect_attempts"))
            maximum = std::strtoll(text->c_str(), nullptr, 10);
    }
    const bool answer = m_retryAttempt < static_cast<uint64_t>(maximum);
    TAVIO_LOG(kTavioLogTrace, "Retry Attempted-%d Max Attempts-%d", static_cast<int>(m_retryAttempt),
              static_cast<int>(maximum));
    TAVIO_LOG(kTavioLogTrace, "Should Reconnect - %d", answer ? 1 : 0);
    return answer;
}

bool VPNService::getVPNConfigurationCertificate(CFRef<CFDataRef>& /*certificate*/,
                                                CFRef<CFStringRef>& /*password*/)
{
    return false;
}

bool VPNService::setVPNConfigurationCertificate(CFDataRef /*certificate*/, CFStringRef /*password*/)
{
    return true;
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
    return config && VPNConfigurationSetVendorData(config.get(), vendorData);
}

bool VPNService::setConfigurationDataForAdaptor(CFDictionaryRef configuration, CFStringRef name)
{
    CFRef<VPNConfigurationRef> config = Lookup(name, false);
    return config && VPNConfigurationSet(config.get(), configuration);
}

bool VPNService::setXauthUsernameAndPasswordForAdaptor(CFStringRef, CFStringRef, CFStringRef)
{
    return false;
}

bool VPNService::setXauthCertificateForAdaptor(CFDataRef, CFStringRef)
{
    return false;
}

uint8_t VPNService::startConnectionForAdaptor(CFStringRef name)
{
    CFRef<VPNConfigurationRef> config = Lookup(name, true);
    return config ? static_cast<uint8_t>(start_vpn_connect(config.get())) : 0;
}

bool VPNService::stopConnectionForAdaptor(CFStringRef name)
{
    CFRef<VPNConfigurationRef> config = Lookup(name, true);
    return config && stop_vpn_connect(config.get()) == 1;
}

} // namespace Tavio
