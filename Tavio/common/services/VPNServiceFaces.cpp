#include "Tavio/common/services/VPNServiceFaces.h"

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/VPNServiceCertificate.h"

namespace Tavio {

namespace {

class NoLogonBanner : public LogonBannerFace {
public:
    bool canDisplayLogonBanner() override { return false; }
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
    return SharedVPNServiceCertificate();
}

SentrelMessageFace& DefaultSentrelMessageFace()
{
    static NoSentrel face;
    return face;
}

} // namespace Tavio
