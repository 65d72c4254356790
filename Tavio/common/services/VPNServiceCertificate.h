// The certificate side of the VPN service: the start with the certificate
// record stored in the system configurations, the user's choice when there is
// none or it is unusable, storing a chosen certificate in every configuration
// of the plug-in type, the validity check, the tunnel's certificate error and
// the EC certificate of the vendor data.
//
// The stored record is the configuration dictionary's "LocalCertificate": an
// XML property list of {"certSummary": subject summary, "certData": DER}. A
// certificate changes only while the tunnel is down. Everything runs on the
// main thread; a choice asked from the start path is posted to the main queue.
#pragma once

#include <optional>
#include <string>

#include "Tavio/common/services/VPNServiceFaces.h"
#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/TavioError.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/Keychain/Keychain.h"

namespace Tavio {

// Name of the EC certificate's file in its private temporary folder.
#define kTavioECTempCertName "tempCert"

class VPNServiceCertificate : public VPNCertificateFace {
public:
    void certStartVPNConnecton(VPNService& service) override;
    void handleCertificateError(VPNService& service, VPNConfigurationRef configuration) override;
    void certHandleUserSelectedCert(VPNService& service, Message& message) override;
    void handleUpdateVPNConfigurationCertificate(VPNService& service, Message& message) override;

    // Asks the delegate for a certificate choice (input type 2).
    void certSendCertificateListToUI(VPNService& service);
    // chosen: a dictionary holding the certificate under
    // kVPNConfigurationKeyCertificateRef, or null to remove the record.
    // Refused unless the running configuration is disconnected.
    bool updateVPNConfigurationCertificate(VPNService& service, CFDictionaryRef chosen);
    // Into every configuration of the plug-in type (null removes it); the
    // outcome for the last one, false when there is none.
    bool certSetCertificateReferece(VPNService& service, CFDataRef record);
    bool setSelectedCertToConfigRef(VPNService& service, VPNConfigurationRef configuration, CFDataRef record);
    // Expiry is the only check; a null certificate leaves the error as it is.
    static bool isValidCertificate(SecCertificateRef certificate, TavioErrorPtr* errorOut);

    // Sets "eccert" and "ecpass" (the password in its cipher form) when both
    // are given, else removes both, in every configuration; the plain
    // password is wiped.
    bool setECCertData(VPNService& service, CFDataRef data, std::optional<std::string> password);
    // Imports the EC certificate of the running configuration into the
    // keychain through a private temporary file, removed on every path.
    void checkVendorDataAndInitializeECCertificate(VPNService& service);

    // The record as stored for a certificate; null without DER bytes.
    static CFRef<CFDataRef> CertificateRecord(SecCertificateRef certificate);
};

// The one the service uses unless another face is installed.
VPNServiceCertificate& SharedVPNServiceCertificate();

} // namespace Tavio
