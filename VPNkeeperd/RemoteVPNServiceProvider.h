// The root object of vpnkeeperd's named connection: the sixteen operations of
// the channel (Tavio/common/services/RemoteVPNServiceChannel.h) on the system
// VPN configurations, with root rights, for the VPN client.
//
// Only a peer whose executable is signed with the application identity is
// served; any other request, and one that is not an operation of the table
// with its arguments, is refused with a log line before any work. Requests
// are handled one at a time, and no exception leaves an operation.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "Tavio/common/services/RemoteVPNServiceChannel.h"
#include "Tavio/common/utils/CFRef.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFString.h"
#include "platform/NamedConnection/NamedConnection.h"

namespace vpnkeeperd {

// A start's result as the channel carries it (the low byte of the code),
// with an error whose low byte is 0 kept non-zero (1).
int NarrowStartResult(int code);

class RemoteVPNServiceProvider : public Tavio::RemoteVPNServiceChannel {
public:
    // True when the peer may be served; why says otherwise.
    using PeerTrust = std::function<bool(const qs_platform::named::Peer&, std::string* why)>;

    // The peer check is Tavio::RunsSignedApplication.
    RemoteVPNServiceProvider();
    explicit RemoteVPNServiceProvider(PeerTrust trust) : m_trust(std::move(trust)) {}

    // One request from the connection. Throws RequestRefused for a refused
    // peer or request.
    qs_platform::named::Value Handle(const qs_platform::named::Peer& peer, const std::string& operation,
                                     const qs_platform::named::Value& arguments);

    bool enableVPNConfigurations() override;
    int getVPNStatusForAdaptor(CFStringRef name) override;
    Tavio::CFRef<CFDataRef> getLocalCertificateForAdaptor(CFStringRef name) override;
    Tavio::CFRef<CFDataRef> getECCertificateForAdaptor(CFStringRef name) override;
    Tavio::CFRef<CFDictionaryRef> getVendorDataForAdaptor(CFStringRef name) override;
    Tavio::CFRef<CFDictionaryRef> getConfigurationDataForAdaptor(CFStringRef name) override;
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
    // 0 when the start was accepted, else NarrowStartResult of the code (a
    // missing configuration included).
    int startConnectionForAdaptor(CFStringRef name) override;
    bool stopConnectionForAdaptor(CFStringRef name) override;

private:
    PeerTrust m_trust;
    std::mutex m_serial;
};

} // namespace vpnkeeperd
