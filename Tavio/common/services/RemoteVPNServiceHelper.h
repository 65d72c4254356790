// The client end of the named connection to vpnkeeperd, and its root proxy
// bound to the channel's operations.
//
// A connection is made only to a socket owned by root in a folder only root
// can write, whose listening process has uid 0 and runs an executable signed
// with the application identity; otherwise the daemon counts as absent.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Tavio/common/services/RemoteVPNServiceChannel.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFString.h"

namespace Tavio {

// One connection; calls from several threads take turns.
class RemoteVPNConnection {
public:
    explicit RemoteVPNConnection(std::unique_ptr<qs_platform::named::Client> client)
        : m_client(std::move(client))
    {
    }
    // False once either end closed it or a call on it failed.
    bool isValid() const;
    void invalidate();
    // Throws ConnectionError; a failed call leaves the connection invalid.
    qs_platform::named::Value call(const std::string& operation, const qs_platform::named::Value& arguments);

private:
    mutable std::mutex m_lock;
    std::unique_ptr<qs_platform::named::Client> m_client;
    bool m_failed = false;
};

// The daemon's root object as the client sees it. Every call throws
// ConnectionError when the connection fails or the reply is not of the
// operation's result kind.
class RemoteVPNServiceProxy : public RemoteVPNServiceChannel {
public:
    explicit RemoteVPNServiceProxy(std::shared_ptr<RemoteVPNConnection> connection)
        : m_connection(std::move(connection))
    {
    }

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
    int startConnectionForAdaptor(CFStringRef name) override;
    bool stopConnectionForAdaptor(CFStringRef name) override;

private:
    qs_platform::named::Value call(RemoteVPNOperation operation, const std::vector<CFTypeRef>& arguments);
    bool callBool(RemoteVPNOperation operation, const std::vector<CFTypeRef>& arguments);
    int callInt(RemoteVPNOperation operation, const std::vector<CFTypeRef>& arguments);
    CFRef<CFTypeRef> callValue(RemoteVPNOperation operation, const std::vector<CFTypeRef>& arguments);

    std::shared_ptr<RemoteVPNConnection> m_connection;
};

class RemoteVPNServiceHelper {
public:
    RemoteVPNServiceHelper() = delete;

    static std::shared_ptr<RemoteVPNConnection> remoteServiceForName(const std::string& name);
    // The connection registered under name on this host; null when no
    // trusted process has registered it.
    static std::shared_ptr<RemoteVPNConnection> connectWithRemoteService(const std::string& name);

    // Which listening process is trusted (default: uid 0 and
    // RunsSignedApplication); empty restores the default. For tests.
    static void setServerCheck(qs_platform::named::ServerCheck check);
};

} // namespace Tavio
