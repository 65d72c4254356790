#include "Tavio/common/services/RemoteVPNService.h"

#include <sys/stat.h>

#include <exception>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/ServiceDelegate.h"
#include "Tavio/common/utils/TavioError.h"
#include "platform/Settings/Settings.h"

namespace Tavio {

std::shared_ptr<RemoteVPNService> RemoteVPNService::initWithDelegate(TavioObject* delegate,
                                                                     TavioProfileManager* store)
{
    auto service = std::make_shared<RemoteVPNService>(delegate, store);
    ServiceDelegate::getServiceDelegate().registerMessageHandler(kVPNServiceName, service);
    return service;
}

bool RemoteVPNService::initService(const void* argument)
{
    if (!checkAndConnectToService()) {
        CFRef<CFMutableDictionaryRef> info = NewDictionary();
        SetText(info.get(), "NSLocalizedDescription", "Failed to connect with VPN service");
        SetText(info.get(), "NSLocalizedRecoverySuggestion", "Contact your network administrator");
        if (VPNServiceDelegate* d = vpnDelegate())
            d->vpnOperationFailedWitError(kVPNServiceName,
                                          MakeTavioError("TavioErrorDomainVPN", 1005, info.get()));
    }
    return VPNService::initService(argument);
}

std::shared_ptr<RemoteVPNConnection> RemoteVPNService::remoteVPNServiceConnection() const
{
    std::lock_guard<std::mutex> lock(m_remoteLock);
    return m_remoteVPNServiceConnection;
}

std::shared_ptr<RemoteVPNServiceChannel> RemoteVPNService::remoteVPNService() const
{
    std::lock_guard<std::mutex> lock(m_remoteLock);
    return m_remoteVPNService;
}

bool RemoteVPNService::isRemoteVPNServiceRunning()
{
    const std::shared_ptr<RemoteVPNConnection> connection = remoteVPNServiceConnection();
    if (connection && connection->isValid())
        return true;
    TAVIO_LOG(kTavioLogWarning, "== Remote vpn service is not running ==");
    return false;
}

bool RemoteVPNService::checkAndConnectToService()
{
    // No connection yet is what this call is for: no warning before it tries.
    if (const std::shared_ptr<RemoteVPNConnection> current = remoteVPNServiceConnection();
        current && current->isValid())
        return true;
    std::shared_ptr<RemoteVPNConnection> connection =
        RemoteVPNServiceHelper::remoteServiceForName(kRemoteVPNServiceName);
    {
        std::lock_guard<std::mutex> lock(m_remoteLock);
        m_remoteVPNServiceConnection = connection;
        m_remoteVPNService.reset();
    }
    if (connection && connection->isValid()) {
        auto proxy = std::make_shared<RemoteVPNServiceProxy>(connection);
        {
            std::lock_guard<std::mutex> lock(m_remoteLock);
            m_remoteVPNService = std::move(proxy);
        }
        TAVIO_LOG(kTavioLogEvent, "Successfully connected to vpn service daemon");
    }
    return isRemoteVPNServiceRunning();
}

template <typename R, typename Local, typename Remote>
R RemoteVPNService::forward(R failure, Local local, Remote remote)
{
    try {
        checkAndConnectToService();
        if (isRemoteVPNServiceRunning()) {
            if (const std::shared_ptr<RemoteVPNServiceChannel> proxy = remoteVPNService())
                return remote(*proxy);
        }
        return local();
    } catch (const std::exception& e) {
        TAVIO_LOG(kTavioLogWarning, "Exception caught - %s", e.what());
    } catch (...) {
        TAVIO_LOG(kTavioLogWarning, "Exception caught - %s", "unknown exception");
    }
    return failure;
}

bool RemoteVPNService::enableVPNConfigurations()
{
    return forward(
        false, [&] { return VPNService::enableVPNConfigurations(); },
        [&](RemoteVPNServiceChannel& p) { return p.enableVPNConfigurations(); });
}

int RemoteVPNService::getVPNStatusForAdaptor(CFStringRef name)
{
    return forward(
        -1, [&] { return VPNService::getVPNStatusForAdaptor(name); },
        [&](RemoteVPNServiceChannel& p) { return p.getVPNStatusForAdaptor(name); });
}

CFRef<CFDataRef> RemoteVPNService::getLocalCertificateForAdaptor(CFStringRef name)
{
    return forward(
        CFRef<CFDataRef>(), [&] { return VPNService::getLocalCertificateForAdaptor(name); },
        [&](RemoteVPNServiceChannel& p) { return p.getLocalCertificateForAdaptor(name); });
}

CFRef<CFDataRef> RemoteVPNService::getECCertificateForAdaptor(CFStringRef name)
{
    return forward(
        CFRef<CFDataRef>(), [&] { return VPNService::getECCertificateForAdaptor(name); },
        [&](RemoteVPNServiceChannel& p) { return p.getECCertificateForAdaptor(name); });
}

CFRef<CFDictionaryRef> RemoteVPNService::getVendorDataForAdaptor(CFStringRef name)
{
    return forward(
        CFRef<CFDictionaryRef>(), [&] { return VPNService::getVendorDataForAdaptor(name); },
        [&](RemoteVPNServiceChannel& p) { return p.getVendorDataForAdaptor(name); });
}

CFRef<CFDictionaryRef> RemoteVPNService::getConfigurationDataForAdaptor(CFStringRef name)
{
    return forward(
        CFRef<CFDictionaryRef>(), [&] { return VPNService::getConfigurationDataForAdaptor(name); },
        [&](RemoteVPNServiceChannel& p) { return p.getConfigurationDataForAdaptor(name); });
}

bool RemoteVPNService::createConfigurationWithAdaptorName(CFStringRef name, CFStringRef accountName,
                                                          CFStringRef password, CFStringRef server,
                                                          CFStringRef authMethod, CFStringRef dnsSuffix,
                                                          CFDictionaryRef vendorData)
{
    return forward(
        false,
        [&] {
            return VPNService::createConfigurationWithAdaptorName(name, accountName, password, server,
                                                                  authMethod, dnsSuffix, vendorData);
        },
        [&](RemoteVPNServiceChannel& p) {
            return p.createConfigurationWithAdaptorName(name, accountName, password, server, authMethod,
                                                        dnsSuffix, vendorData);
        });
}

bool RemoteVPNService::createConfigurations(CFArrayRef configurations)
{
    return forward(
        false, [&] { return VPNService::createConfigurations(configurations); },
        [&](RemoteVPNServiceChannel& p) { return p.createConfigurations(configurations); });
}

bool RemoteVPNService::removeConfigurationForAdaptor(CFStringRef name)
{
    return forward(
        false, [&] { return VPNService::removeConfigurationForAdaptor(name); },
        [&](RemoteVPNServiceChannel& p) { return p.removeConfigurationForAdaptor(name); });
}

bool RemoteVPNService::removeAllConfigurations()
{
    return forward(
        false, [&] { return VPNService::removeAllConfigurations(); },
        [&](RemoteVPNServiceChannel& p) { return p.removeAllConfigurations(); });
}

bool RemoteVPNService::setVendorDataForAdaptor(CFDictionaryRef vendorData, CFStringRef name)
{
    return forward(
        false, [&] { return VPNService::setVendorDataForAdaptor(vendorData, name); },
        [&](RemoteVPNServiceChannel& p) { return p.setVendorDataForAdaptor(vendorData, name); });
}

bool RemoteVPNService::setConfigurationDataForAdaptor(CFDictionaryRef configuration, CFStringRef name)
{
    return forward(
        false, [&] { return VPNService::setConfigurationDataForAdaptor(configuration, name); },
        [&](RemoteVPNServiceChannel& p) { return p.setConfigurationDataForAdaptor(configuration, name); });
}

bool RemoteVPNService::setXauthUsernameAndPasswordForAdaptor(CFStringRef userName, CFStringRef password,
                                                             CFStringRef name)
{
    return forward(
        false, [&] { return VPNService::setXauthUsernameAndPasswordForAdaptor(userName, password, name); },
        [&](RemoteVPNServiceChannel& p) {
            return p.setXauthUsernameAndPasswordForAdaptor(userName, password, name);
        });
}

bool RemoteVPNService::setXauthCertificateForAdaptor(CFDataRef certificate, CFStringRef name)
{
    return forward(
        false, [&] { return VPNService::setXauthCertificateForAdaptor(certificate, name); },
        [&](RemoteVPNServiceChannel& p) { return p.setXauthCertificateForAdaptor(certificate, name); });
}

bool RemoteVPNService::stopConnectionForAdaptor(CFStringRef name)
{
    return forward(
        false, [&] { return VPNService::stopConnectionForAdaptor(name); },
        [&](RemoteVPNServiceChannel& p) { return p.stopConnectionForAdaptor(name); });
}

std::string VPNServiceDaemonPath()
{
    return qs_settings::RootedPath("/Library/PrivilegedHelperTools/VPNkeeperd.app/Contents/MacOS/vpnkeeperd");
}

bool ShouldUseRemoteVPNService()
{
    const std::string mode = qs_settings::Get("RemoteVPNService");
    if (mode == "true")
        return true;
    if (mode == "false")
        return false;
    struct stat st;
    return stat(VPNServiceDaemonPath().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void RegisterVPNServiceClass(TavioProfileManager* store)
{
    Service::registerServiceClass(kVPNServiceName,
                                  [store](TavioObject* delegate) -> std::shared_ptr<Service> {
                                      if (ShouldUseRemoteVPNService())
                                          return RemoteVPNService::initWithDelegate(delegate, store);
                                      return VPNService::initWithDelegate(delegate, store);
                                  });
}

} // namespace Tavio
