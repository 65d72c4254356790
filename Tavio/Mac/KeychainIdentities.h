// The certificate identities of the user's keychain: the full walk, the
// identities whose private key already lets the VPN agent in, the identity of
// a stored certificate record, the access test and grant of a private key's
// access lists, single facts of a certificate and the system's version.
// Copy functions return a new reference the caller releases.
#pragma once

#include <cstddef>
#include <string>

#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFString.h"
#include "platform/Keychain/Keychain.h"

namespace Tavio {

// Key of the identity in a certificate information entry.
#define kTavioIdentityRefKey CFSTR("IdentityRef")

// Entries (certificate and identity) of every identity, in keychain order;
// null when the search finds nothing or fails.
CFMutableArrayRef CopyAllCertificatesInfoFromKeychain();
bool isArrayRef(CFTypeRef object);
CFStringRef CopyNtPrincipalName(SecCertificateRef certificate);
CFStringRef CopyCommonName(SecCertificateRef certificate);
// The end of validity as a British English medium date ("14 Dec 2026").
CFStringRef CopyValidity(SecCertificateRef certificate);
CFStringRef CopyIssuerName(SecCertificateRef certificate);
// True when an access list of the identity's private key names the process
// as a trusted application (paths compared without regard to case).
bool HasProcessAccessToCertificateIdentity(SecIdentityRef identity, const char* processPath);
CFMutableArrayRef CopyCertificateInfoWithVPNAgentACLFromKeychain();
// The entry whose certificate bytes equal the record's "certData"; null
// without "certSummary" or without a match.
CFMutableDictionaryRef CopyPersistentCertificateInfoForCertData(CFDataRef recordData);
// Puts the process into the decrypt list of the identity's private key: 0,
// -1 for a missing argument or an unusable list, or the failing status.
OSStatus AddProccessInACLForIdentity(SecIdentityRef identity, const char* processPath);
// The system's major and minor version numbers (both 0 first); false when
// the system has no version number. A version without a minor part has minor 0.
bool getOSMajorMinorVersion(int& major, int& minor);
// 1 RSA, 2 elliptic curve, 0 otherwise.
int getCertAlog(SecCertificateRef certificate);
int getECCurveSize(const UInt8* bytes, size_t length);
int getECCertKeySize(SecCertificateRef certificate);
std::string GetErrorStringForStatusCode(OSStatus status);

// Most applications a decrypt list holds after a grant.
constexpr CFIndex kMaxTrustedApplications = 20;

} // namespace Tavio
