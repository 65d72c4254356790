// The VPN service whose configuration and status operations run in
// vpnkeeperd, which may change the system's VPN configurations. Each of them
// goes to the daemon while the connection to it is alive and runs in this
// process otherwise; a connection start always runs here. Everything else is
// the VPN service's own.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Tavio/common/services/RemoteVPNServiceHelper.h"
#include "Tavio/common/services/VPNService.h"

namespace Tavio {

class RemoteVPNService : public VPNService {
public:
    using VPNService::VPNService;

    // Makes the service and registers it on the bus as "VPNService".
    static std::shared_ptr<RemoteVPNService> initWithDelegate(TavioObject* delegate,
                                                              TavioProfileManager* store = nullptr);

    // Connects; a failure is reported once as error 1005 and the service
    // goes on with the inherited start.
    bool initService(const void* argument) override;

    bool isRemoteVPNServiceRunning();
    bool checkAndConnectToService();
    std::shared_ptr<RemoteVPNConnection> remoteVPNServiceConnection() const;
    std::shared_ptr<RemoteVPNServiceChannel> remoteVPNService() const;

    bool enableVPNConfigurations() override;
    int getVPNStatusForAdaptor(CFStringRef name) override;
    CFRef<CFDataRef> getLocalCertificateForAdaptor(CFStringRef name) override;
    CFRef<CFDataRef> getECCertificateForAdaptor(CFStringRef name) override;
    CFRef<CFDictionaryRef> getVendorDataForAdaptor(CFStringRef name) override;
    CFRef<CFDictionaryRef> getConfigurationDataForAdaptor(CFStringRef name) override;
    bool createConfigurationWithAdaptorName(CFStringRef name, CFStringRef accountName, CFStringRef password,
                                            CFStringRef server, CFStringRef authMethod, CFStringRef dnsSuffix,
                                            CFDictionaryRef vendorData) override;
    bool createConfigurations(CFArrayRef configurations) override;
    bool removeConfigurationForAdaptor(CFStringRef name) override;
    bool removeAllConfigurations() override;
    bool setVendorDataForAdaptor(CFDictionaryRef vendorData, CFStringRef name) override;
    bool setConfigurationDataForAdaptor(CFDictionaryRef configuration, CFStringRef name) override;
    bool setXauthUsernameAndPasswordForAdaptor(CFStringRef userName, CFStringRef password,
                                               CFStringRef name) override;
    bool setXauthCertificateForAdaptor(CFDataRef certificate, CFStringRef name) override;
    bool stopConnectionForAdaptor(CFStringRef name) override;

private:
    // remote(proxy) while the daemon is there, else local(); any exception
    // gives failure, logged.
    template <typename R, typename Local, typename Remote> R forward(R failure, Local local, Remote remote);

    mutable std::mutex m_remoteLock;
    std::shared_ptr<RemoteVPNConnection> m_remoteVPNServiceConnection;
    std::shared_ptr<RemoteVPNServiceChannel> m_remoteVPNService;
};

// Where vpnkeeperd is installed, under the root folder.
std::string VPNServiceDaemonPath();
// The setting "RemoteVPNService": "true", "false", or "auto" (true when
// vpnkeeperd is installed).
bool ShouldUseRemoteVPNService();
// Registers the loader's class "VPNService": the remote variant when
// ShouldUseRemoteVPNService() says so at creation, the in-process one
// otherwise. Either is found under "VPNService".
void RegisterVPNServiceClass(TavioProfileManager* store = nullptr);

} // namespace Tavio
