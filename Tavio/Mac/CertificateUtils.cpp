#include "Tavio/Mac/CertificateUtils.h"

#include <pwd.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/Mac/DictionaryExtensions.h"
#include "Tavio/Mac/KeychainIdentities.h"
#include "Tavio/Mac/ShellCommand.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/KNError.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Posix/Posix.h"
#include "platform/VPNConfiguration/VPNConfiguration.h"

namespace Tavio {

namespace {

// The value under key as an object reference (null when missing).
inline CFTypeRef DictGet(CFDictionaryRef dict, const void* key)
{
    return static_cast<CFTypeRef>(CFDictionaryGetValue(dict, key));
}

std::atomic<CFAbsoluteTime (*)()> g_clock{nullptr};

CFAbsoluteTime Now()
{
    if (CFAbsoluteTime(*clock)() = g_clock.load())
        return clock();
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9 - kCFAbsoluteTimeIntervalSince1970;
}

template <typename T> CFRef<T> Own(T ref)
{
    return CFRef<T>::Adopt(ref);
}

bool IsKind(CFTypeRef v, CFTypeID kind)
{
    return v && CFGetTypeID(v) == kind;
}

std::string Describe(CFTypeRef value)
{
    if (IsKind(value, CFStringGetTypeID()))
        return Utf8Of(static_cast<CFStringRef>(value));
    return std::string();
}

// The number's decimal text: whole numbers without a fraction.
std::string DecimalText(CFNumberRef number)
{
    char buffer[64];
    if (CFNumberIsFloatType(number)) {
        double d = 0;
        CFNumberGetValue(number, kCFNumberFloat64Type, &d);
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e18)
            std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(d));
        else
            std::snprintf(buffer, sizeof buffer, "%.17g", d);
    } else {
        long long n = 0;
        CFNumberGetValue(number, kCFNumberSInt64Type, &n);
        std::snprintf(buffer, sizeof buffer, "%lld", n);
    }
    return buffer;
}

CFDictionaryRef RecordOf(CFDictionaryRef values, CFStringRef oid)
{
    CFTypeRef r = values ? DictGet(values, oid) : nullptr;
    return IsKind(r, CFDictionaryGetTypeID()) ? static_cast<CFDictionaryRef>(r) : nullptr;
}

// The record's value as a 64-bit floating-point number.
bool TimeOf(CFDictionaryRef values, CFStringRef oid, double& out)
{
    const CFDictionaryRef record = RecordOf(values, oid);
    CFTypeRef v = record ? DictGet(record, kSecPropertyKeyValue) : nullptr;
    return IsKind(v, CFNumberGetTypeID()) &&
           CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberFloat64Type, &out);
}

// A short text of all values, for the log (labels and texts only).
std::string ValuesDescription(CFDictionaryRef values)
{
    std::string out;
    const CFIndex n = values ? CFDictionaryGetCount(values) : 0;
    std::vector<const void*> keys(static_cast<size_t>(n));
    std::vector<const void*> items(static_cast<size_t>(n));
    if (n > 0)
        CFDictionaryGetKeysAndValues(values, keys.data(), items.data());
    for (CFIndex i = 0; i < n; ++i) {
        const auto value = CertificateUtils::readCertificateValueFromDictionary(
            IsKind(static_cast<CFTypeRef>(items[size_t(i)]), CFDictionaryGetTypeID())
                ? static_cast<CFDictionaryRef>(items[size_t(i)])
                : nullptr);
        out += (out.empty() ? "" : "; ") + Describe(static_cast<CFTypeRef>(keys[size_t(i)])) + " = " +
               (IsKind(value.get(), CFStringGetTypeID()) ? Describe(value.get()) : std::string("..."));
    }
    return out;
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_dir;
    return "/";
}

// Drops "." parts, doubled and trailing slashes.
std::string Standardised(const std::string& path)
{
    std::string out;
    size_t i = 0;
    while (i < path.size()) {
        const size_t next = path.find('/', i);
        const std::string part = path.substr(i, next == std::string::npos ? std::string::npos : next - i);
        if (!part.empty() && part != ".")
            out += (out.empty() && path[0] != '/' ? "" : "/") + part;
        if (next == std::string::npos)
            break;
        i = next + 1;
    }
    return out.empty() ? (path.empty() ? path : std::string(path[0] == '/' ? "/" : ".")) : out;
}

} // namespace

void CertificateUtils::setClockForTesting(CFAbsoluteTime (*clock)())
{
    g_clock.store(clock);
}

CFRef<CFArrayRef> CertificateUtils::getAllCertificates()
{
    CFMutableArrayRef all = CopyAllCertificatesInfoFromKeychain();
    if (all && CFArrayGetCount(all) == 0) {
        CFRelease(all);
        all = nullptr;
    }
    return Own<CFArrayRef>(all);
}

CFRef<CFArrayRef> CertificateUtils::getCertificatesFromApplicationStore()
{
    return Own<CFArrayRef>(CopyCertificateInfoWithVPNAgentACLFromKeychain());
}

CFRef<CFArrayRef> CertificateUtils::getCertificatesFromSystemStore()
{
    return getAllCertificates();
}

CFRef<CFDictionaryRef> CertificateUtils::getCertificationInfo(SecCertificateRef certificate)
{
    if (!certificate)
        return CFRef<CFDictionaryRef>();
    CFMutableDictionaryRef info = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    auto infoOwner = Own<CFDictionaryRef>(info);
    CFTypeRef oids[] = {kSecOIDX509V1ValidityNotAfter, kSecOIDX509V1IssuerName, kSecOIDCommonName};
    auto keys = Own(CFArrayCreate(nullptr, oids, 3, &kCFTypeArrayCallBacks));
    CFErrorRef error = nullptr;
    auto values = Own(SecCertificateCopyValues(certificate, keys.get(), &error));
    if (error || !values) {
        auto errorOwner = Own(error);
        auto text = Own(error ? CFErrorCopyDescription(error) : nullptr);
        TAVIO_LOG(kTavioLogError, "Failed to read certificate attributes. Error - %s",
                  Utf8Of(text.get()).c_str());
        auto summary = Own(SecCertificateCopySubjectSummary(certificate));
        CFDictionarySetValue(info, kCertificateInfoSubjectCommonName, summary ? summary.get() : CFSTR(""));
        return infoOwner;
    }
    CFDictionarySetValue(info, kCertificateInfoIsValid,
                         isCertificateTrusted(certificate, nullptr) ? kCFBooleanTrue : kCFBooleanFalse);

    CFRef<CFTypeRef> common = readCertificateValueFromDictionary(RecordOf(values.get(), kSecOIDCommonName));
    if (isArrayRef(common.get()))
        common = CFRef<CFTypeRef>::Retain(
            readCertificateValueFromArray(static_cast<CFArrayRef>(common.get()), nullptr).get());
    CFDictionarySetValue(info, kCertificateInfoSubjectCommonName,
                         IsKind(common.get(), CFStringGetTypeID()) ? common.get() : CFSTR(""));

    CFRef<CFTypeRef> issuer =
        readCertificateValueFromDictionary(RecordOf(values.get(), kSecOIDX509V1IssuerName));
    if (isArrayRef(issuer.get()))
        issuer = readCertificateValueFromSection(static_cast<CFArrayRef>(issuer.get()), kSecOIDCommonName);
    CFDictionarySetValue(info, kCertificateInfoIssuedBy,
                         IsKind(issuer.get(), CFStringGetTypeID()) ? issuer.get() : CFSTR(""));

    CFRef<CFTypeRef> end =
        readCertificateValueFromDictionary(RecordOf(values.get(), kSecOIDX509V1ValidityNotAfter));
    if (IsKind(end.get(), CFStringGetTypeID())) {
        const long long seconds =
            std::strtoll(Utf8Of(static_cast<CFStringRef>(end.get())).c_str(), nullptr, 10);
        auto date = Own(CFDateCreate(nullptr, CFAbsoluteTime(seconds)));
        CFDictionarySetValue(info, kCertificateInfoValidToDate, date.get());
    }
    CFDictionarySetValue(info, kVPNConfigurationKeyCertificateRef, certificate);
    return infoOwner;
}

bool CertificateUtils::isCertificateTrusted(SecCertificateRef certificate, TavioErrorPtr* error)
{
    auto policy = Own(SecPolicyCreateBasicX509());
    SecTrustRef trust = nullptr;
    OSStatus status =
        certificate ? SecTrustCreateWithCertificates(certificate, policy.get(), &trust) : errSecParam;
    auto trustOwner = Own(trust);
    SecTrustResultType result = kSecTrustResultInvalid;
    if (status == errSecSuccess)
        status = SecTrustEvaluate(trust, &result);
    if (status == errSecSuccess && (result == kSecTrustResultProceed || result == kSecTrustResultUnspecified))
        return true;
    if (error)
        *error = KNError::errorWithCode(kTavioUntrustedCertificateCode);
    return false;
}

bool CertificateUtils::isCertificateExpired(SecCertificateRef certificate)
{
    if (!certificate)
        return true;
    CFErrorRef error = nullptr;
    auto values = Own(SecCertificateCopyValues(certificate, nullptr, &error));
    auto errorOwner = Own(error);
    if (!values) {
        auto text = Own(error ? CFErrorCopyDescription(error) : nullptr);
        TAVIO_LOG(kTavioLogError,
                  "Failed to copy values from certificate. SecCertificateCopyValues() failed. Error - %s",
                  Utf8Of(text.get()).c_str());
        return true;
    }
    double notAfter = 0;
    if (!TimeOf(values.get(), kSecOIDX509V1ValidityNotAfter, notAfter)) {
        TAVIO_LOG(kTavioLogError, "Failed to read kSecOIDX509V1ValidityNotAfter property value.");
        TAVIO_LOG(kTavioLogTrace, "Certificate properties - %s", ValuesDescription(values.get()).c_str());
        return true;
    }
    const double now = Now();
    TAVIO_LOG(kTavioLogTrace, "Certificate trust time - %f", notAfter);
    TAVIO_LOG(kTavioLogTrace, "Current time - %f", now);
    if (now > notAfter)
        return true;
    double notBefore = 0;
    if (!TimeOf(values.get(), kSecOIDX509V1ValidityNotBefore, notBefore)) {
        TAVIO_LOG(kTavioLogError, "Failed to read kSecOIDX509V1ValidityNotBefore property value.");
        TAVIO_LOG(kTavioLogError, "Certificate properties - %s", ValuesDescription(values.get()).c_str());
        return true;
    }
    TAVIO_LOG(kTavioLogTrace, "Certificate trust time - %f", notBefore);
    TAVIO_LOG(kTavioLogTrace, "Current time - %f", now);
    return now < notBefore;
}

std::string CertificateUtils::loginKeychainPath()
{
    return HomeFolder() + "/Library/Keychains/login.keychain";
}

std::optional<std::string> CertificateUtils::installCertificateFromPath(const std::string& path,
                                                                        TavioErrorPtr* error)
{
    if (path.empty())
        return std::nullopt;
    if (error)
        *error = nullptr;
    const std::vector<std::string> arguments = {VELMAR_COMMON::ToolPaths::Get(VELMAR_COMMON::Tool::SECURITY),
                                                "import",
                                                Standardised(path),
                                                "-k",
                                                Standardised(loginKeychainPath()),
                                                "-T",
                                                AppConfigurationInfo::GetVPNAgentBinaryPath()};
    // The tool and its arguments are positional parameters: no word of them
    // is read by the shell.
    return ExecuteShellCommand("exec \"$0\" \"$@\"", arguments, error);
}

int32_t CertificateUtils::installCertificateFromPath(const std::string& path, std::string password,
                                                     TavioErrorPtr* error)
{
    std::string bytes;
    int32_t status = errSecIO;
    if (!path.empty() && qs_posix::ReadFileBounded(path, 1 << 20, bytes) == qs_posix::ReadStatus::Ok) {
        const std::vector<std::string> apps = {AppConfigurationInfo::GetVPNAgentBinaryPath()};
        status = bytes.compare(0, 5, "-----") == 0 ? qs_platform::KeychainImportPem(bytes, apps)
                                                   : qs_platform::KeychainImportPkcs12(bytes, password, apps);
    }
    OPENSSL_cleanse(password.data(), password.size());
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (status != errSecSuccess) {
        TAVIO_LOG(kTavioLogError, "Failed to import certificate. Error - %d %s", int(status),
                  GetErrorStringForStatusCode(status).c_str());
        if (error)
            *error = KNError::errorWithOSStatus(status);
    }
    return status;
}

CFRef<CFArrayRef> CertificateUtils::getCertificateChain(SecCertificateRef certificate, TavioErrorPtr* error)
{
    if (!certificate) {
        TAVIO_LOG(kTavioLogError, "Failed to get certificate chain. Provided certificate is null");
        return CFRef<CFArrayRef>();
    }
    auto policy = Own(SecPolicyCreateBasicX509());
    SecTrustRef trust = nullptr;
    const OSStatus status = SecTrustCreateWithCertificates(certificate, policy.get(), &trust);
    auto trustOwner = Own(trust);
    if (status != errSecSuccess || !trust) {
        TavioErrorPtr made = MakeTavioError(kTavioOSStatusErrorDomain, status);
        TAVIO_LOG(kTavioLogError, "Failed to create SecTrustRef from certificate. Error - %d", int(status));
        if (error)
            *error = made;
        return CFRef<CFArrayRef>();
    }
    SecTrustResultType result = kSecTrustResultInvalid;
    SecTrustEvaluate(trust, &result);
    CFMutableArrayRef chain = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (CFIndex i = 1; i < SecTrustGetCertificateCount(trust); ++i) {
        const SecCertificateRef above = SecTrustGetCertificateAtIndex(trust, i);
        try {
            auto info = getCertificationInfo(above);
            const CFTypeRef name = info ? DictGet(info.get(), kCertificateInfoSubjectCommonName) : nullptr;
            TAVIO_LOG(kTavioLogEvent, "CA level %d. Info - %s", int(i), Describe(name).c_str());
        } catch (const std::exception& e) {
            TAVIO_LOG(kTavioLogError, "Exception caught - %s", e.what());
        }
        CFArrayAppendValue(chain, above);
    }
    if (error)
        *error = nullptr;
    return Own<CFArrayRef>(chain);
}

bool CertificateUtils::setIdentityACL(SecIdentityRef identity, const std::string& processPath,
                                      TavioErrorPtr* error)
{
    const OSStatus status = AddProccessInACLForIdentity(identity, processPath.c_str());
    if (status == 0)
        return true;
    const std::string text = GetErrorStringForStatusCode(status);
    TavioErrorPtr made = text.empty()
                             ? KNError::errorWithOSStatus(status)
                             : MakeTavioErrorWithDescription("TavioErrorDomainGeneral", status, text);
    TAVIO_LOG(kTavioLogError, "Failed to add process %s in ACL. Error - %s", processPath.c_str(),
              text.empty() ? std::to_string(status).c_str() : text.c_str());
    if (error)
        *error = made;
    return false;
}

CFRef<CFTypeRef> CertificateUtils::readCertificateValueFromDictionary(CFDictionaryRef record)
{
    try {
        if (!record || CFDictionaryGetCount(record) == 0)
            return CFRef<CFTypeRef>();
        CFTypeRef type = DictGet(record, kSecPropertyKeyType);
        CFTypeRef value = DictGet(record, kSecPropertyKeyValue);
        const CFStringRef unchanged[] = {
            kSecPropertyTypeData,    kSecPropertyTypeDate,    kSecPropertyTypeError, kSecPropertyTypeSection,
            kSecPropertyTypeString,  kSecPropertyTypeSuccess, kSecPropertyTypeTitle, kSecPropertyTypeURL,
            kSecPropertyTypeWarning, kSecPropertyTypeArray};
        for (CFStringRef t : unchanged) {
            if (type && CFEqual(type, t))
                return CFRef<CFTypeRef>::Retain(static_cast<CFTypeRef>(value));
        }
        if (type && CFEqual(type, kSecPropertyTypeNumber) && IsKind(value, CFNumberGetTypeID())) {
            auto text = StringOf(DecimalText(static_cast<CFNumberRef>(value)));
            return CFRef<CFTypeRef>::Retain(text.get());
        }
    } catch (const std::exception& e) {
        TAVIO_LOG(kTavioLogError, "Exception caught - %s", e.what());
    }
    return CFRef<CFTypeRef>();
}

CFRef<CFTypeRef> CertificateUtils::readCertificateValueFromSection(CFArrayRef records, CFStringRef key)
{
    if (!records || CFArrayGetCount(records) == 0 || !key || CFStringGetLength(key) == 0)
        return CFRef<CFTypeRef>();
    for (CFIndex i = 0; i < CFArrayGetCount(records); ++i) {
        CFTypeRef record = CFArrayGetValueAtIndex(records, i);
        if (!IsKind(record, CFDictionaryGetTypeID()))
            continue;
        if (CFTypeRef value = ValueForLabel(static_cast<CFDictionaryRef>(record), key))
            return CFRef<CFTypeRef>::Retain(value);
    }
    return CFRef<CFTypeRef>();
}

CFRef<CFStringRef> CertificateUtils::readCertificateValueFromArray(CFArrayRef texts, CFStringRef)
{
    std::string joined;
    const CFIndex n = texts ? CFArrayGetCount(texts) : 0;
    for (CFIndex i = 0; i < n; ++i) {
        CFTypeRef v = CFArrayGetValueAtIndex(texts, i);
        if (!IsKind(v, CFStringGetTypeID()))
            continue;
        joined += (i ? " " : "") + Utf8Of(static_cast<CFStringRef>(v));
    }
    return StringOf(joined);
}

CFIndex CertificateUtils::getIndexOfCertificate(SecCertificateRef certificate, CFArrayRef entries)
{
    if (!certificate || !entries)
        return kCertificateNotFound;
    for (CFIndex i = 0; i < CFArrayGetCount(entries); ++i) {
        CFTypeRef entry = CFArrayGetValueAtIndex(entries, i);
        if (!IsKind(entry, CFDictionaryGetTypeID()))
            continue;
        CFTypeRef c = DictGet(static_cast<CFDictionaryRef>(entry), kVPNConfigurationKeyCertificateRef);
        if (c && CFEqual(c, certificate))
            return i;
    }
    return kCertificateNotFound;
}

} // namespace Tavio
