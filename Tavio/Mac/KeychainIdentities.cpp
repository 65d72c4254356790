#include "Tavio/Mac/KeychainIdentities.h"

#include <strings.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/NetworkUtils.h"
#include "Tavio/common/utils/CFRef.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFDate.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/CoreFoundation/CFPropertyList.h"
#include "platform/VPNConfiguration/VPNConfiguration.h"

namespace Tavio {

namespace {

// The value under key as an object reference (null when missing).
inline CFTypeRef DictGet(CFDictionaryRef dict, const void* key)
{
    return static_cast<CFTypeRef>(CFDictionaryGetValue(dict, key));
}

template <typename T> CFRef<T> Own(T ref)
{
    return CFRef<T>::Adopt(ref);
}

bool IsKind(CFTypeRef v, CFTypeID kind)
{
    return v && CFGetTypeID(v) == kind;
}

// The "value" of the record under oid in the certificate's values.
CFTypeRef RecordValue(CFDictionaryRef values, CFStringRef oid)
{
    CFTypeRef record = values ? DictGet(values, oid) : nullptr;
    if (!IsKind(record, CFDictionaryGetTypeID()))
        return nullptr;
    return DictGet(static_cast<CFDictionaryRef>(record), kSecPropertyKeyValue);
}

CFRef<CFDictionaryRef> ValuesOf(SecCertificateRef certificate, CFStringRef oid)
{
    if (!certificate)
        return CFRef<CFDictionaryRef>();
    CFTypeRef key = oid;
    auto keys = Own(CFArrayCreate(nullptr, &key, 1, &kCFTypeArrayCallBacks));
    return Own(SecCertificateCopyValues(certificate, keys.get(), nullptr));
}

// The value of the first item of a section list labelled label.
CFTypeRef LabelledValue(CFTypeRef list, CFStringRef label)
{
    if (!isArrayRef(list))
        return nullptr;
    const CFArrayRef items = static_cast<CFArrayRef>(list);
    for (CFIndex i = 0; i < CFArrayGetCount(items); ++i) {
        CFTypeRef item = CFArrayGetValueAtIndex(items, i);
        if (!IsKind(item, CFDictionaryGetTypeID()))
            continue;
        const CFDictionaryRef d = static_cast<CFDictionaryRef>(item);
        if (CFEqual(DictGet(d, kSecPropertyKeyLabel), label))
            return DictGet(d, kSecPropertyKeyValue);
    }
    return nullptr;
}

CFStringRef RetainedString(CFTypeRef v)
{
    if (!IsKind(v, CFStringGetTypeID()))
        return nullptr;
    CFRetain(v);
    return static_cast<CFStringRef>(v);
}

// The path of a trusted application: its data without the final zero byte.
std::string ApplicationPath(SecTrustedApplicationRef app)
{
    CFDataRef data = nullptr;
    if (SecTrustedApplicationCopyData(app, &data) != errSecSuccess || !data)
        return std::string();
    auto owned = Own(data);
    std::string path(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
    if (!path.empty() && path.back() == '\0')
        path.pop_back();
    return path;
}

struct CurveRow {
    const char* name;
    const UInt8* bytes;
    size_t length;
    int keySize;
};
const UInt8 secp192r1_OID[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x01};
const UInt8 secp256r1_OID[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
const UInt8 secp224r1_OID[] = {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x21};
const UInt8 secp384r1_OID[] = {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x22};
const UInt8 secp521r1_OID[] = {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x23};
const CurveRow kCurves[] = {
    {"secp192r1", secp192r1_OID, sizeof secp192r1_OID, 192},
    {"secp256r1", secp256r1_OID, sizeof secp256r1_OID, 256},
    {"secp224r1", secp224r1_OID, sizeof secp224r1_OID, 224},
    {"secp384r1", secp384r1_OID, sizeof secp384r1_OID, 384},
    {"secp521r1", secp521r1_OID, sizeof secp521r1_OID, 521},
};

// The items of the public-key algorithm section that have a label and a value.
template <typename F> void WalkAlgorithmItems(CFDictionaryRef values, F visit)
{
    CFTypeRef list = RecordValue(values, kSecOIDX509V1SubjectPublicKeyAlgorithm);
    if (!isArrayRef(list))
        return;
    const CFArrayRef items = static_cast<CFArrayRef>(list);
    for (CFIndex i = 0; i < CFArrayGetCount(items); ++i) {
        CFTypeRef item = CFArrayGetValueAtIndex(items, i);
        if (!IsKind(item, CFDictionaryGetTypeID()))
            continue;
        const CFDictionaryRef d = static_cast<CFDictionaryRef>(item);
        CFTypeRef label = DictGet(d, kSecPropertyKeyLabel);
        CFTypeRef value = DictGet(d, kSecPropertyKeyValue);
        if (label && value && !visit(value))
            return;
    }
}

} // namespace

bool isArrayRef(CFTypeRef object)
{
    return IsKind(object, CFArrayGetTypeID());
}

CFMutableArrayRef CopyAllCertificatesInfoFromKeychain()
{
    CFMutableDictionaryRef query = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                             &kCFTypeDictionaryValueCallBacks);
    auto queryOwner = Own(query);
    CFDictionarySetValue(query, kSecClass, kSecClassIdentity);
    CFDictionarySetValue(query, kSecMatchLimit, kSecMatchLimitAll);
    CFDictionarySetValue(query, kSecReturnRef, kCFBooleanTrue);
    CFTypeRef result = nullptr;
    if (SecItemCopyMatching(query, &result) != errSecSuccess || !result)
        return nullptr;
    auto resultOwner = Own(result);
    if (!isArrayRef(result))
        return nullptr;
    const CFArrayRef identities = static_cast<CFArrayRef>(result);
    CFMutableArrayRef entries = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (CFIndex i = 0; i < CFArrayGetCount(identities); ++i) {
        const SecIdentityRef identity = static_cast<SecIdentityRef>(CFArrayGetValueAtIndex(identities, i));
        SecCertificateRef certificate = nullptr;
        if (SecIdentityCopyCertificate(identity, &certificate) != errSecSuccess || !certificate)
            continue;
        auto certificateOwner = Own(certificate);
        auto entry = Own(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                   &kCFTypeDictionaryValueCallBacks));
        CFDictionarySetValue(entry.get(), kVPNConfigurationKeyCertificateRef, certificate);
        CFDictionarySetValue(entry.get(), kTavioIdentityRefKey, identity);
        CFArrayAppendValue(entries, entry.get());
    }
    return entries;
}

CFStringRef CopyNtPrincipalName(SecCertificateRef certificate)
{
    auto values = ValuesOf(certificate, kSecOIDSubjectAltName);
    return RetainedString(
        LabelledValue(RecordValue(values.get(), kSecOIDSubjectAltName), kSecOIDMSNTPrincipalName));
}

CFStringRef CopyCommonName(SecCertificateRef certificate)
{
    auto values = ValuesOf(certificate, kSecOIDCommonName);
    CFTypeRef names = RecordValue(values.get(), kSecOIDCommonName);
    if (!isArrayRef(names) || CFArrayGetCount(static_cast<CFArrayRef>(names)) == 0)
        return nullptr;
    return RetainedString(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(names), 0));
}

CFStringRef CopyValidity(SecCertificateRef certificate)
{
    auto values = ValuesOf(certificate, kSecOIDX509V1ValidityNotAfter);
    CFTypeRef value = RecordValue(values.get(), kSecOIDX509V1ValidityNotAfter);
    double at = 0;
    if (!IsKind(value, CFNumberGetTypeID()) ||
        !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberFloat64Type, &at))
        return nullptr;
    // en_GB medium date: day without leading zero, abbreviated month, year.
    const time_t t = time_t(at + kCFAbsoluteTimeIntervalSince1970);
    struct tm tm {};
    if (!localtime_r(&t, &tm))
        return nullptr;
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::string text =
        std::to_string(tm.tm_mday) + " " + months[tm.tm_mon] + " " + std::to_string(tm.tm_year + 1900);
    return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

CFStringRef CopyIssuerName(SecCertificateRef certificate)
{
    auto values = ValuesOf(certificate, kSecOIDX509V1IssuerName);
    return RetainedString(
        LabelledValue(RecordValue(values.get(), kSecOIDX509V1IssuerName), kSecOIDCommonName));
}

bool HasProcessAccessToCertificateIdentity(SecIdentityRef identity, const char* processPath)
{
    if (!identity || !processPath)
        return false;
    SecKeyRef key = nullptr;
    OSStatus status = SecIdentityCopyPrivateKey(identity, &key);
    if (status != errSecSuccess || !key) {
        TAVIO_LOG(kTavioLogError, "Failed to copy private key. Error code - %d", int(status));
        return false;
    }
    auto keyOwner = Own(key);
    SecAccessRef access = nullptr;
    status = SecKeychainItemCopyAccess(key, &access);
    if (status != errSecSuccess || !access) {
        TAVIO_LOG(kTavioLogError, "Failed to copy access information from private key. Error code - %d",
                  int(status));
        return false;
    }
    auto accessOwner = Own(access);
    CFArrayRef acls = nullptr;
    status = SecAccessCopyACLList(access, &acls);
    if (status != errSecSuccess || !acls) {
        TAVIO_LOG(kTavioLogError, "Failed to copy ACL list. Error code - %d", int(status));
        return false;
    }
    auto aclsOwner = Own(acls);
    for (CFIndex i = 0; i < CFArrayGetCount(acls); ++i) {
        CFArrayRef apps = nullptr;
        CFStringRef description = nullptr;
        SecKeychainPromptSelector prompt = 0;
        if (SecACLCopyContents(static_cast<SecACLRef>(CFArrayGetValueAtIndex(acls, i)), &apps, &description,
                               &prompt) != errSecSuccess)
            continue;
        auto appsOwner = Own(apps);
        auto descriptionOwner = Own(description);
        if (!apps)
            continue;
        for (CFIndex j = 0; j < CFArrayGetCount(apps); ++j) {
            const std::string path =
                ApplicationPath(static_cast<SecTrustedApplicationRef>(CFArrayGetValueAtIndex(apps, j)));
            if (strcasecmp(path.c_str(), processPath) == 0)
                return true;
        }
    }
    return false;
}

CFMutableArrayRef CopyCertificateInfoWithVPNAgentACLFromKeychain()
{
    auto all = Own(CopyAllCertificatesInfoFromKeychain());
    if (!all) {
        TAVIO_LOG(kTavioLogError, "Empty certificate list from keychain");
        return nullptr;
    }
    const std::string agent = AppConfigurationInfo::GetVPNAgentBinaryPath();
    CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (CFIndex i = 0; i < CFArrayGetCount(all.get()); ++i) {
        const CFDictionaryRef entry = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(all.get(), i));
        CFTypeRef identity = DictGet(entry, kTavioIdentityRefKey);
        if (!identity) {
            TAVIO_LOG(kTavioLogError, "Identity not present in persistent certificate info at count - %d",
                      int(i));
            continue;
        }
        if (HasProcessAccessToCertificateIdentity(static_cast<SecIdentityRef>(identity), agent.c_str()))
            CFArrayAppendValue(out, entry);
    }
    return out;
}

CFMutableDictionaryRef CopyPersistentCertificateInfoForCertData(CFDataRef recordData)
{
    if (!recordData)
        return nullptr;
    auto parsed = Own(CFPropertyListCreateWithData(nullptr, recordData, 0, nullptr, nullptr));
    if (!IsKind(parsed.get(), CFDictionaryGetTypeID()))
        return nullptr;
    const CFDictionaryRef record = static_cast<CFDictionaryRef>(parsed.get());
    TAVIO_LOG(kTavioLogTrace, "CertData Length - %lu",
              static_cast<unsigned long>(CFDataGetLength(recordData)));
    TAVIO_LOG(kTavioLogTrace, "CertData Dict Item Count - %lu",
              static_cast<unsigned long>(CFDictionaryGetCount(record)));
    if (!DictGet(record, CFSTR("certSummary")))
        return nullptr;
    CFTypeRef certData = DictGet(record, CFSTR("certData"));
    auto all = Own(CopyAllCertificatesInfoFromKeychain());
    if (!all || CFArrayGetCount(all.get()) == 0) {
        TAVIO_LOG(kTavioLogError, "No VPN cert identities found in keychain store");
        return nullptr;
    }
    TAVIO_LOG(kTavioLogTrace, "VPN Cert Identities Count - %lu",
              static_cast<unsigned long>(CFArrayGetCount(all.get())));
    if (IsKind(certData, CFDataGetTypeID())) {
        const CFDataRef wanted = static_cast<CFDataRef>(certData);
        for (CFIndex i = 0; i < CFArrayGetCount(all.get()); ++i) {
            const CFDictionaryRef entry = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(all.get(), i));
            auto bytes = Own(SecCertificateCopyData(
                static_cast<SecCertificateRef>(DictGet(entry, kVPNConfigurationKeyCertificateRef))));
            if (bytes && CFDataGetLength(bytes.get()) == CFDataGetLength(wanted) &&
                std::memcmp(CFDataGetBytePtr(bytes.get()), CFDataGetBytePtr(wanted),
                            size_t(CFDataGetLength(wanted))) == 0) {
                TAVIO_LOG(kTavioLogTrace, "User Cert found in keychain store");
                CFRetain(entry);
                return const_cast<CFMutableDictionaryRef>(static_cast<const QSCFDictionary*>(entry));
            }
        }
    }
    TAVIO_LOG(kTavioLogError,
              "User cert not found in keychain store. Check certificate is present in keychain or not");
    return nullptr;
}

OSStatus AddProccessInACLForIdentity(SecIdentityRef identity, const char* processPath)
{
    TAVIO_LOG(kTavioLogEvent, "Adding process %s in certificate ACL", processPath ? processPath : "");
    if (!identity) {
        TAVIO_LOG(kTavioLogError, "Can't add process in ACL - %s. Error - NULL dec identity ref",
                  processPath ? processPath : "");
        return -1;
    }
    if (!processPath) {
        TAVIO_LOG(kTavioLogError, "Can't add process in ACL. Error - NULL process path");
        return -1;
    }
    if (HasProcessAccessToCertificateIdentity(identity, processPath)) {
        TAVIO_LOG(kTavioLogError, "Identity already has process - %s in ACL", processPath);
        return 0;
    }
    SecKeyRef key = nullptr;
    OSStatus status = SecIdentityCopyPrivateKey(identity, &key);
    auto keyOwner = Own(key);
    if (status != errSecSuccess) {
        TAVIO_LOG(kTavioLogError, "Failed to copy private key. Error code - %d", int(status));
        return status;
    }
    SecAccessRef access = nullptr;
    status = SecKeychainItemCopyAccess(key, &access);
    auto accessOwner = Own(access);
    if (status != errSecSuccess) {
        TAVIO_LOG(kTavioLogError, "Failed to copy access. Error code - %d", int(status));
        return status;
    }
    auto acls = Own(SecAccessCopyMatchingACLList(access, kSecACLAuthorizationDecrypt));
    if (!acls) {
        TAVIO_LOG(kTavioLogError, "Failed to update certificate ACL. NULL ACL list");
        return -1;
    }
    if (CFArrayGetCount(acls.get()) == 0) {
        TAVIO_LOG(kTavioLogError, "Failed to update certificate ACL. Empty ACL list");
        return -1;
    }
    const SecACLRef oldAcl = static_cast<SecACLRef>(CFArrayGetValueAtIndex(acls.get(), 0));
    CFArrayRef apps = nullptr;
    CFStringRef description = nullptr;
    SecKeychainPromptSelector prompt = 0;
    status = SecACLCopyContents(oldAcl, &apps, &description, &prompt);
    auto appsOwner = Own(apps);
    auto descriptionOwner = Own(description);
    if (status != errSecSuccess) {
        TAVIO_LOG(kTavioLogError, "Failed to copy acl content. Error code - %d", int(status));
        return status;
    }
    const CFIndex existing = apps ? CFArrayGetCount(apps) : 0;
    if (existing >= kMaxTrustedApplications) {
        // Dropping an application would take access from it: refuse instead.
        TAVIO_LOG(kTavioLogError, "Failed to update certificate ACL. ACL already holds %ld applications",
                  static_cast<long>(existing));
        return -1;
    }
    SecTrustedApplicationRef app = nullptr;
    status = SecTrustedApplicationCreateFromPath(processPath, &app);
    auto appOwner = Own(app);
    if (status != errSecSuccess) {
        TAVIO_LOG(kTavioLogError, "Failed to create trusted application. Error code - %d", int(status));
        return status;
    }
    auto newApps = Own(apps ? CFArrayCreateMutableCopy(nullptr, 0, apps)
                            : CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(newApps.get(), app);
    auto authorizations = Own(SecACLCopyAuthorizations(oldAcl));
    status = SecACLRemove(oldAcl);
    if (status != errSecSuccess) {
        TAVIO_LOG(kTavioLogError, "Failed to remove old ACL. Error code - %d", int(status));
        return status;
    }
    SecACLRef newAcl = nullptr;
    status = SecACLCreateWithSimpleContents(access, newApps.get(), description, prompt, &newAcl);
    auto newAclOwner = Own(newAcl);
    if (status != errSecSuccess) {
        TAVIO_LOG(kTavioLogError, "Failed to create new ACL. Error code - %d", int(status));
        return status;
    }
    status = SecACLUpdateAuthorizations(newAcl, authorizations.get());
    if (status != errSecSuccess) {
        TAVIO_LOG(kTavioLogError, "Failed to update authorization with new ACL. Error code - %d",
                  int(status));
        return status;
    }
    status = SecKeychainItemSetAccess(key, access);
    if (status != errSecSuccess) {
        TAVIO_LOG(kTavioLogError, "Failed to set new access. Error code - %d", int(status));
        return status;
    }
    return 0;
}

bool getOSMajorMinorVersion(int& major, int& minor)
{
    major = 0;
    minor = 0;
    const std::vector<int> numbers = NetworkUtils::operatingSystemVersionNumbers();
    if (numbers.empty())
        return false;
    major = numbers[0];
    if (numbers.size() > 1)
        minor = numbers[1];
    return true;
}

int getCertAlog(SecCertificateRef certificate)
{
    auto values = ValuesOf(certificate, kSecOIDX509V1SubjectPublicKeyAlgorithm);
    int algorithm = 0;
    WalkAlgorithmItems(values.get(), [&](CFTypeRef value) {
        if (CFEqual(value, CFSTR("1.2.840.113549.1.1.1")))
            algorithm = 1;
        else if (CFEqual(value, CFSTR("1.2.840.10045.2.1")))
            algorithm = 2;
        return algorithm == 0;
    });
    return algorithm;
}

int getECCurveSize(const UInt8* bytes, size_t length)
{
    if (bytes) {
        for (const CurveRow& row : kCurves) {
            if (length >= row.length && std::memcmp(bytes, row.bytes, row.length) == 0)
                return row.keySize;
        }
    }
    return 256;
}

int getECCertKeySize(SecCertificateRef certificate)
{
    auto values = ValuesOf(certificate, kSecOIDX509V1SubjectPublicKeyAlgorithm);
    if (!values)
        return 0;
    int size = 256;
    bool ec = false;
    WalkAlgorithmItems(values.get(), [&](CFTypeRef value) {
        if (ec && IsKind(value, CFDataGetTypeID())) {
            const CFDataRef d = static_cast<CFDataRef>(value);
            size = getECCurveSize(CFDataGetBytePtr(d), size_t(CFDataGetLength(d)));
        } else if (CFEqual(value, CFSTR("1.2.840.10045.2.1"))) {
            ec = true;
        }
        return true;
    });
    return size;
}

std::string GetErrorStringForStatusCode(OSStatus status)
{
    auto text = Own(SecCopyErrorMessageString(status, nullptr));
    return Utf8Of(text.get());
}

} // namespace Tavio
