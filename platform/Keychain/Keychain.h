// Stand-in for the keychain (Security): certificates, identities, trust and
// the access lists of private keys, kept in a per-user folder (0700) under
// the root folder's "Library/Keychains", one 0600 file per item:
//   <n>-identity.pem      certificate and private key (PEM)
//   <n>-identity.acl.json the access lists of that identity's private key
//   <n>-cert.pem          a certificate
//   trust-<sha256 hex>    the user's trust mark for a certificate
// Items are in keychain order by their number. Private keys are protected by
// the file permissions only. Certificate values are property records (type,
// label, value) read with OpenSSL; trust is OpenSSL verification against the
// trust store plus the user's marks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFError.h"
#include "platform/CoreFoundation/CFString.h"

typedef int32_t OSStatus;

enum : OSStatus {
    errSecSuccess = 0,
    errSecParam = -50,
    errSecAllocate = -108,
    errSecIO = -36,
    errSecItemNotFound = -25300,
    errSecDecode = -26275,
    errSecAuthFailed = -25293,
    errSecInvalidACL = -67708,
    errSecNoAccessForItem = -25243,
};

struct QSSecCertificate : QSCFObject {
protected:
    QSSecCertificate();
};
struct QSSecIdentity : QSCFObject {
protected:
    QSSecIdentity();
};
struct QSSecKey : QSCFObject {
protected:
    QSSecKey();
};
struct QSSecAccess : QSCFObject {
protected:
    QSSecAccess();
};
struct QSSecACL : QSCFObject {
protected:
    QSSecACL();
};
struct QSSecTrustedApplication : QSCFObject {
protected:
    QSSecTrustedApplication();
};
struct QSSecTrust : QSCFObject {
protected:
    QSSecTrust();
};
typedef const QSSecCertificate* SecCertificateRef;
typedef const QSSecIdentity* SecIdentityRef;
typedef const QSSecKey* SecKeyRef;
typedef const QSSecKey* SecKeychainItemRef;
typedef const QSSecAccess* SecAccessRef;
typedef const QSSecACL* SecACLRef;
typedef const QSSecTrustedApplication* SecTrustedApplicationRef;
typedef const QSSecTrust* SecTrustRef;
typedef CFStringRef SecPolicyRef;
typedef uint16_t SecKeychainPromptSelector;

CFTypeID SecCertificateGetTypeID();
CFTypeID SecIdentityGetTypeID();

// ---- certificates ----
// DER bytes; null when they are not one certificate.
SecCertificateRef SecCertificateCreateWithData(CFAllocatorRef allocator, CFDataRef der);
CFDataRef SecCertificateCopyData(SecCertificateRef certificate);
// The subject's common name, else its one-line name.
CFStringRef SecCertificateCopySubjectSummary(SecCertificateRef certificate);
// Property records by object identifier for the identifiers in keys (all
// known ones when keys is null): dictionaries of "type", "value" and, inside
// sections, "label". Null with *error set when the certificate is unusable.
CFDictionaryRef SecCertificateCopyValues(SecCertificateRef certificate, CFArrayRef keys, CFErrorRef* error);

// Object identifiers of the records.
#define kSecOIDX509V1ValidityNotAfter CFSTR("2.16.840.1.113741.2.1.1.1.7")
#define kSecOIDX509V1ValidityNotBefore CFSTR("2.16.840.1.113741.2.1.1.1.6")
#define kSecOIDX509V1IssuerName CFSTR("2.16.840.1.113741.2.1.1.1.5")
#define kSecOIDX509V1SubjectName CFSTR("2.16.840.1.113741.2.1.1.1.8")
#define kSecOIDX509V1SubjectPublicKeyAlgorithm CFSTR("2.16.840.1.113741.2.1.1.1.3")
#define kSecOIDX509V1SubjectPublicKeySize CFSTR("2.16.840.1.113741.2.1.1.1.4")
#define kSecOIDCommonName CFSTR("2.5.4.3")
#define kSecOIDSubjectAltName CFSTR("2.5.29.17")
#define kSecOIDMSNTPrincipalName CFSTR("1.3.6.1.4.1.311.20.2.3")
// Keys and types of a record.
#define kSecPropertyKeyType CFSTR("type")
#define kSecPropertyKeyLabel CFSTR("label")
#define kSecPropertyKeyValue CFSTR("value")
#define kSecPropertyTypeData CFSTR("data")
#define kSecPropertyTypeDate CFSTR("date")
#define kSecPropertyTypeError CFSTR("error")
#define kSecPropertyTypeSection CFSTR("section")
#define kSecPropertyTypeString CFSTR("string")
#define kSecPropertyTypeSuccess CFSTR("success")
#define kSecPropertyTypeTitle CFSTR("title")
#define kSecPropertyTypeURL CFSTR("url")
#define kSecPropertyTypeWarning CFSTR("warning")
#define kSecPropertyTypeArray CFSTR("array")
#define kSecPropertyTypeNumber CFSTR("number")

// ---- keychain items ----
#define kSecClass CFSTR("class")
#define kSecClassIdentity CFSTR("idnt")
#define kSecMatchLimit CFSTR("m_Limit")
#define kSecMatchLimitAll CFSTR("m_LimitAll")
#define kSecReturnRef CFSTR("r_Ref")
// Identities of the user's keychain in keychain order (the only search the
// stand-in knows): *result a new array, errSecItemNotFound when there is none.
// Damaged item files are skipped with a diagnostic line.
OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef* result);
OSStatus SecIdentityCopyCertificate(SecIdentityRef identity, SecCertificateRef* certificate);
OSStatus SecIdentityCopyPrivateKey(SecIdentityRef identity, SecKeyRef* key);

// ---- access lists ----
#define kSecACLAuthorizationAny CFSTR("ACLAuthorizationAny")
#define kSecACLAuthorizationDecrypt CFSTR("ACLAuthorizationDecrypt")
#define kSecACLAuthorizationSign CFSTR("ACLAuthorizationSign")
#define kSecACLAuthorizationChangeACL CFSTR("ACLAuthorizationChangeACL")
OSStatus SecKeychainItemCopyAccess(SecKeychainItemRef item, SecAccessRef* access);
OSStatus SecKeychainItemSetAccess(SecKeychainItemRef item, SecAccessRef access);
OSStatus SecAccessCopyACLList(SecAccessRef access, CFArrayRef* aclList);
// Lists that carry the authorization (every list for "Any").
CFArrayRef SecAccessCopyMatchingACLList(SecAccessRef access, CFTypeRef authorizationTag);
// *applicationList null for a list without applications (any application).
OSStatus SecACLCopyContents(SecACLRef acl, CFArrayRef* applicationList, CFStringRef* description,
                            SecKeychainPromptSelector* promptSelector);
CFArrayRef SecACLCopyAuthorizations(SecACLRef acl);
OSStatus SecACLUpdateAuthorizations(SecACLRef acl, CFArrayRef authorizations);
OSStatus SecACLRemove(SecACLRef acl);
OSStatus SecACLCreateWithSimpleContents(SecAccessRef access, CFArrayRef applicationList,
                                        CFStringRef description, SecKeychainPromptSelector promptSelector,
                                        SecACLRef* newAcl);
// The application's data is its path followed by one zero byte.
OSStatus SecTrustedApplicationCreateFromPath(const char* path, SecTrustedApplicationRef* app);
OSStatus SecTrustedApplicationCopyData(SecTrustedApplicationRef app, CFDataRef* data);

// ---- trust ----
typedef uint32_t SecTrustResultType;
enum : SecTrustResultType {
    kSecTrustResultInvalid = 0,
    kSecTrustResultProceed = 1,
    kSecTrustResultUnspecified = 4,
    kSecTrustResultRecoverableTrustFailure = 5,
    kSecTrustResultFatalTrustFailure = 6,
};
SecPolicyRef SecPolicyCreateBasicX509();
// certificates: one certificate or an array whose first is judged. The
// keychain's certificates are candidates for the chain.
OSStatus SecTrustCreateWithCertificates(CFTypeRef certificates, CFTypeRef policies, SecTrustRef* trust);
// Proceed for a certificate the user marked trusted (or a chain to one),
// unspecified for a chain to an anchor of the trust store, recoverable
// failure otherwise.
OSStatus SecTrustEvaluate(SecTrustRef trust, SecTrustResultType* result);
// The chain as far as it could be built (after SecTrustEvaluate).
CFIndex SecTrustGetCertificateCount(SecTrustRef trust);
SecCertificateRef SecTrustGetCertificateAtIndex(SecTrustRef trust, CFIndex index);

CFStringRef SecCopyErrorMessageString(OSStatus status, void* reserved);

namespace qs_platform {

// The running user's keychain folder (made 0700 when missing; empty when it
// cannot be made or is not a private folder of this user).
std::string KeychainFolder();
// Adds an item from PEM text (or DER certificate bytes): an identity when it holds a private key that
// matches the certificate, else a certificate. trustedApps name the
// applications of the key's decrypt and sign list. errSecSuccess or a status.
OSStatus KeychainImportPem(const std::string& pem, const std::vector<std::string>& trustedApps);
// Adds an identity from PKCS#12 bytes and their password.
OSStatus KeychainImportPkcs12(const std::string& der, const std::string& password,
                              const std::vector<std::string>& trustedApps);
// Marks the certificate trusted for this user (or clears the mark).
OSStatus KeychainSetUserTrust(SecCertificateRef certificate, bool trusted);
// The item file behind an identity or key.
std::string KeychainItemPath(CFTypeRef identityOrKey);
// An access object from the text of an access-list file (an object with
// "acls": lists of "authorizations", optional "applications", "description"
// and "prompt"); errSecInvalidACL for text of another shape.
OSStatus KeychainAccessCreateFromJSON(const std::string& text, SecAccessRef* access);
// Test hook: the named function (for example "SecACLRemove") fails with
// status once, after skip calls that succeed. An empty name clears all.
void KeychainFailCall(const std::string& function, OSStatus status, int skip = 0);

} // namespace qs_platform
