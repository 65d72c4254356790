// Recording fakes of the VPN service's neighbours: the logon-banner decision
// (answer set by the test), the certificate operations and the messages to
// the agent plug-in.
#pragma once

#include <string>
#include <vector>

#include "Tavio/common/services/VPNServiceFaces.h"
#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "testsupport/tavio/TavioFakes.h"

namespace qs_tavio {

class FakeLogonBanner : public Tavio::LogonBannerFace {
public:
    bool display = false;
    int asked = 0;
    bool canDisplayLogonBanner() override
    {
        ++asked;
        return display;
    }
};

class RecordingCertificateFace : public Tavio::VPNCertificateFace {
public:
    CallLog log;
    void certStartVPNConnecton(Tavio::VPNService&) override { log.Add("certStartVPNConnecton"); }
    void handleCertificateError(Tavio::VPNService&, VPNConfigurationRef) override
    {
        log.Add("handleCertificateError");
    }
    void certHandleUserSelectedCert(Tavio::VPNService&, Tavio::Message&) override
    {
        log.Add("certHandleUserSelectedCert");
    }
    void handleUpdateVPNConfigurationCertificate(Tavio::VPNService&, Tavio::Message&) override
    {
        log.Add("handleUpdateVPNConfigurationCertificate");
    }
};

// Each message as "<Username> <MessageType>".
class RecordingSentrelMessages : public Tavio::SentrelMessageFace {
public:
    CallLog log;
    void sendMessageToSentrel(CFDictionaryRef message) override
    {
        long long type = -1;
        const void* number = message ? CFDictionaryGetValue(message, CFSTR("MessageType")) : nullptr;
        if (number)
            CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt64Type, &type);
        log.Add(Tavio::TextValue(message, "Username").value_or("") + " " + std::to_string(type));
    }
};

} // namespace qs_tavio
