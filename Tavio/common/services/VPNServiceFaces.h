// What the VPN service asks of its neighbours in the client: whether a logon
// banner must be agreed to first, the certificate side of a connection, and
// the agent plug-in that hears the VPN user name. Each is an interface the
// service holds (not owned), with a default that stands until the real one
// is installed.
#pragma once

#include "Tavio/common/utils/Message.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/VPNConfiguration/VPNConfiguration.h"

namespace Tavio {

class VPNService;

class LogonBannerFace {
public:
    virtual ~LogonBannerFace() = default;
    // True when the banner must be agreed to before a connection starts.
    virtual bool canDisplayLogonBanner() = 0;
};

// The certificate operations of the service.
class VPNCertificateFace {
public:
    virtual ~VPNCertificateFace() = default;
    // A start with the certificate stored in the running configuration.
    virtual void certStartVPNConnecton(VPNService& service) = 0;
    // The reaction to the tunnel's certificate error (-14994).
    virtual void handleCertificateError(VPNService& service, VPNConfigurationRef configuration) = 0;
    // Bus "CertificateSelected" and "CertificateUpdate".
    virtual void certHandleUserSelectedCert(VPNService& service, Message& message) = 0;
    virtual void handleUpdateVPNConfigurationCertificate(VPNService& service, Message& message) = 0;
};

// Messages to the agent plug-in's user interface.
class SentrelMessageFace {
public:
    virtual ~SentrelMessageFace() = default;
    virtual void sendMessageToSentrel(CFDictionaryRef message) = 0;
};

// The defaults: no banner is due; the certificate operations are the
// service's own (VPNServiceCertificate.h); messages to the agent plug-in are
// logged and dropped.
LogonBannerFace& DefaultLogonBannerFace();
VPNCertificateFace& DefaultVPNCertificateFace();
SentrelMessageFace& DefaultSentrelMessageFace();

} // namespace Tavio
