#include "Tavio/common/services/VPNServiceFaces.h"

#include "Tavio/common/logger/KNLogger.h"

namespace Tavio {

namespace {

class NoLogonBanner : public LogonBannerFace {
public:
    bool canDisplayLogonBanner() override { return false; }
};

class NoCertificates : public VPNCertificateFace {
public:
    void certStartVPNConnecton(VPNService&) override
    {
        TAVIO_LOG(kTavioLogError, "Certificate based VPN connection is not available");
    }
    void handleCertificateError(VPNService&, VPNConfigurationRef) override
    {
        TAVIO_LOG(kTavioLogError, "Certificate error handling is not available");
    }
    void certHandleUserSelectedCert(VPNService&, Message&) override
    {
        TAVIO_LOG(kTavioLogError, "Certificate selection is not available");
    }
    void handleUpdateVPNConfigurationCertificate(VPNService&, Message&) override
    {
        TAVIO_LOG(kTavioLogError, "Certificate update is not available");
    }
};

class NoSentrel : public SentrelMessageFace {
public:
    void sendMessageToSentrel(CFDictionaryRef) override
    {
        TAVIO_LOG(kTavioLogEvent, "No agent plug-in link. Message to Sentrel dropped");
    }
};

} // namespace

LogonBannerFace& DefaultLogonBannerFace()
{
    static NoLogonBanner face;
    return face;
}

VPNCertificateFace& DefaultVPNCertificateFace()
{
    static NoCertificates face;
    return face;
}

SentrelMessageFace& DefaultSentrelMessageFace()
{
    static NoSentrel face;
    return face;
}

} // namespace Tavio
