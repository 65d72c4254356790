// Class operations over certificates: the identity lists, the information
// dictionary of a certificate, trust and expiry, import into the login
// keychain, the chain above a certificate, the access grant and single values
// of the certificate property records.
#pragma once

#include <optional>
#include <string>

#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/TavioError.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFDate.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/Keychain/Keychain.h"

namespace Tavio {

#define kCertificateInfoIsValid CFSTR("CertificateInfoIsValid")
#define kCertificateInfoSubjectCommonName CFSTR("CertificateInfoSubjectCommonName")
#define kCertificateInfoIssuedBy CFSTR("CertificateInfoIssuedBy")
#define kCertificateInfoValidToDate CFSTR("CertificateInfoValidToDate")

// Code of an untrusted certificate (domain "TavioErrorDomainVPN").
constexpr int kTavioUntrustedCertificateCode = -9;
// Index of a certificate that is not in the list.
constexpr CFIndex kCertificateNotFound = CFIndex(0x7fffffffffffffffLL);

class CertificateUtils {
public:
    CertificateUtils() = delete;

    static CFRef<CFArrayRef> getAllCertificates();
    static CFRef<CFArrayRef> getCertificatesFromApplicationStore();
    static CFRef<CFArrayRef> getCertificatesFromSystemStore();

    static CFRef<CFDictionaryRef> getCertificationInfo(SecCertificateRef certificate);
    static bool isCertificateTrusted(SecCertificateRef certificate, TavioErrorPtr* error);
    // Outside [not-before, not-after] (both included in the period), or
    // unreadable, or null.
    static bool isCertificateExpired(SecCertificateRef certificate);

    // Runs the security tool's import into the login keychain for the VPN
    // agent; its standard output, or "" at once for an empty path (the
    // error's target untouched then).
    static std::optional<std::string> installCertificateFromPath(const std::string& path,
                                                                 TavioErrorPtr* error);
    // Imports a PKCS#12 file (or PEM certificate and key) with its password in
    // this process; the VPN agent may use the key. 0 or the failing status.
    // The password is wiped after use.
    static int32_t installCertificateFromPath(const std::string& path, std::string password,
                                              TavioErrorPtr* error);

    static CFRef<CFArrayRef> getCertificateChain(SecCertificateRef certificate, TavioErrorPtr* error);
    static bool setIdentityACL(SecIdentityRef identity, const std::string& processPath, TavioErrorPtr* error);

    static CFRef<CFTypeRef> readCertificateValueFromDictionary(CFDictionaryRef record);
    static CFRef<CFTypeRef> readCertificateValueFromSection(CFArrayRef records, CFStringRef key);
    static CFRef<CFStringRef> readCertificateValueFromArray(CFArrayRef texts, CFStringRef key);
    static CFIndex getIndexOfCertificate(SecCertificateRef certificate, CFArrayRef entries);

    // The login keychain: "~/Library/Keychains/login.keychain" of the user.
    static std::string loginKeychainPath();

    // The clock of the expiry test (seconds since 2001-01-01 UTC); null
    // restores the system clock.
    static void setClockForTesting(CFAbsoluteTime (*clock)());
};

} // namespace Tavio
