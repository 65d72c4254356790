#include "Tavio/common/services/VPNServiceCertificate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cstdlib>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/Mac/CertificateUtils.h"
#include "Tavio/Mac/KeychainIdentities.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/VPNConfigurationCalls.h"
#include "Tavio/common/services/VPNService.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNCrypto.h"
#include "Tavio/common/utils/KNError.h"
#include "Tavio/common/utils/MaskedDescription.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/CoreFoundation/CFPropertyList.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Posix/Posix.h"

namespace Tavio {

namespace {

constexpr int32_t kCertificateAuthentication = 2;

void Wipe(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
    text.clear();
}

std::string StatusText(int status)
{
    CFStringRef name = GetVPNConnectionStateInString(status);
    return name ? Utf8Of(name) : std::to_string(status);
}

CFStringRef NameOf(VPNConfigurationRef configuration)
{
    return configuration ? VPNConfigurationGetName(configuration) : nullptr;
}

void ReportFailedToStart(VPNServiceDelegate* d, int32_t type, TavioErrorPtr error)
{
    if (d)
        d->vpnFailedToStartConnection(kVPNServiceName, type, std::move(error));
}

// Every configuration of the plug-in type, in platform order.
CFRef<CFArrayRef> AllConfigurations()
{
    return CFRef<CFArrayRef>::Adopt(VPNConfigurationCopyAll(CFSTR(kTavioVPNPluginType)));
}

VPNConfigurationRef ConfigurationAt(CFArrayRef all, CFIndex i)
{
    return static_cast<VPNConfigurationRef>(CFArrayGetValueAtIndex(all, i));
}

// A private folder (0700) for one temporary file; the folder and the file go
// with the object.
class PrivateTempFile {
public:
    ~PrivateTempFile()
    {
        if (!m_path.empty())
            unlink(m_path.c_str());
        if (!m_folder.empty())
            rmdir(m_folder.c_str());
    }
    // Writes data to name in a new folder below parent, created O_EXCL, 0600.
    bool Write(const std::string& parent, const char* name, const UInt8* data, size_t size)
    {
        if (!qs_posix::CreateFolders(parent, 0700))
            return false;
        std::string pattern = parent + "/ec.XXXXXX";
        if (!mkdtemp(&pattern[0]))
            return false;
        m_folder = pattern;
        struct stat folder {};
        if (lstat(m_folder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != geteuid() ||
            (folder.st_mode & 0777) != 0700)
            return false;
        const std::string path = m_folder + "/" + name;
        qs_posix::UniqueFd fd(
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
        if (!fd)
            return false;
        m_path = path;
        return fchmod(fd.Get(), 0600) == 0 && qs_posix::WriteAll(fd.Get(), data, size) &&
               fsync(fd.Get()) == 0;
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_folder;
    std::string m_path;
};

} // namespace

VPNServiceCertificate& SharedVPNServiceCertificate()
{
    static VPNServiceCertificate face;
    return face;
}

// The start with the stored certificate.
void VPNServiceCertificate::certStartVPNConnecton(VPNService& service)
{
    TAVIO_LOG(kTavioLogEvent, "checking local certificate");
    VPNConfigurationRef running = service.m_runningVPNConfigRef.get();
    CFStringRef name = NameOf(running);
    CFRef<CFDataRef> record = name ? service.getLocalCertificateForAdaptor(name) : CFRef<CFDataRef>();
    if (!record) {
        TAVIO_LOG(kTavioLogEvent, "There is no cached certificate, asking to user");
        dispatch_async(dispatch_get_main_queue(), [this, &service] { certSendCertificateListToUI(service); });
        return;
    }
    const std::optional<std::string> ike = TextValue(service.m_vpnData.get(), "ikeversion");
    const std::optional<std::string> xauth = TextValue(service.m_vpnData.get(), "xauthpassword");
    const bool savesPassword = service.m_profile && service.m_profile->isSavePasswordEnabled();
    if (ike && *ike == "1" && !savesPassword && (!xauth || xauth->empty())) {
        TAVIO_LOG(kTavioLogEvent, "Detected IKEV1 Certificate connection and save password is disabled. "
                                  "Asking Xauth Password");
        service.handleXAuthError(running);
        return;
    }
    TAVIO_LOG(kTavioLogEvent, "Cached certificate present in VPN config, Checking keychain for identity ref");
    CFRef<CFMutableDictionaryRef> entry =
        CFRef<CFMutableDictionaryRef>::Adopt(CopyPersistentCertificateInfoForCertData(record.get()));
    auto certificate = static_cast<CFTypeRef>(
        entry ? CFDictionaryGetValue(entry.get(), kVPNConfigurationKeyCertificateRef) : nullptr);
    const bool isCertificate = certificate && CFGetTypeID(certificate) == SecCertificateGetTypeID();
    CFRef<CFStringRef> summary = CFRef<CFStringRef>::Adopt(
        isCertificate ? SecCertificateCopySubjectSummary(static_cast<SecCertificateRef>(certificate))
                      : nullptr);
    TAVIO_LOG(kTavioLogEvent, "User selected cert data info - %s",
              isCertificate ? Utf8Of(summary.get()).c_str() : "(null)");
    VPNServiceDelegate* d = service.vpnDelegate();
    if (!isCertificate) {
        TAVIO_LOG(kTavioLogError, "User selected certificate not found in keychain");
        ReportFailedToStart(d, kCertificateAuthentication, KNError::errorWithCode(-25));
        dispatch_async(dispatch_get_main_queue(), [this, &service] { certSendCertificateListToUI(service); });
        return;
    }
    TavioErrorPtr error;
    if (!isValidCertificate(static_cast<SecCertificateRef>(certificate), &error)) {
        TAVIO_LOG(kTavioLogError, "Invalid certificate. Error - %s",
                  error ? error->Text(kTavioLocalizedDescriptionKey).c_str() : "");
        ReportFailedToStart(d, kCertificateAuthentication, error);
        dispatch_async(dispatch_get_main_queue(), [this, &service] { certSendCertificateListToUI(service); });
        return;
    }
    TAVIO_LOG(kTavioLogEvent, "Starting certificate based VPN connection");
    TAVIO_LOG(kTavioLogTrace, "VPN vendor data - %s",
              MaskedDescription(service.m_vpnData.get(), kVPNVendorDataSecretKeys, "***").c_str());
    if (service.shouldUpdateVNPConfigWithVendorData(service.m_vpnData.get()) &&
        !service.setVendorDataForAdaptor(service.m_vpnData.get(), name))
        TAVIO_LOG(kTavioLogError, "Failed to update vendor data in vpn configuration");
    const int result = start_vpn_connect(running);
    if (result != 0) {
        TAVIO_LOG(kTavioLogError, "%s error code %d", "Failed to start cert based vpn connection", result);
        ReportFailedToStart(d, kCertificateAuthentication, KNError::errorWithCode(-1));
    }
}

void VPNServiceCertificate::certSendCertificateListToUI(VPNService& service)
{
    CFRef<CFMutableDictionaryRef> input = NewDictionary();
    const int type = kCertificateAuthentication;
    CFRef<CFNumberRef> number = CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberIntType, &type));
    SetValue(input.get(), "keyInputAttributeXauthType", number.get());
    if (VPNServiceDelegate* d = service.vpnDelegate())
        d->vpnNeedXauthInput(kVPNServiceName, kCertificateAuthentication, input.get());
}

void VPNServiceCertificate::certHandleUserSelectedCert(VPNService& service, Message& message)
{
    CFStringRef name = NameOf(service.m_runningVPNConfigRef.get());
    bool configuredBefore = false;
    if (name) {
        configuredBefore = static_cast<bool>(service.getLocalCertificateForAdaptor(name)) ||
                           static_cast<bool>(service.getECCertificateForAdaptor(name));
    }
    CFTypeRef chosen = message.item(CFSTR("CertificateSelected"));
    const bool stored =
        updateVPNConfigurationCertificate(service, chosen && CFGetTypeID(chosen) == CFDictionaryGetTypeID()
                                                       ? static_cast<CFDictionaryRef>(chosen)
                                                       : nullptr);
    if (!stored) {
        ReportFailedToStart(service.vpnDelegate(), service.vpnAuthenticationType(),
                            KNError::errorWithCode(-9));
        return;
    }
    if (configuredBefore) {
        service.handleVPNReconnect(service.m_runningVPNConfigRef.get());
    } else {
        Message connect = Message::messageWithType("VPNConnect");
        service.HandleConnect(connect);
    }
}

void VPNServiceCertificate::handleUpdateVPNConfigurationCertificate(VPNService& service, Message& message)
{
    CFTypeRef chosen = message.item(CFSTR("CertificateUpdate"));
    if (updateVPNConfigurationCertificate(service, chosen && CFGetTypeID(chosen) == CFDictionaryGetTypeID()
                                                       ? static_cast<CFDictionaryRef>(chosen)
                                                       : nullptr))
        return;
    if (VPNServiceDelegate* d = service.vpnDelegate())
        d->vpnOperationFailedWitError(kVPNServiceName,
                                      MakeTavioErrorWithDescription("TavioErrorDomainVPN", 10003,
                                                                    "Failed to update VPN configuration with "
                                                                    "provided certificate"));
}

CFRef<CFDataRef> VPNServiceCertificate::CertificateRecord(SecCertificateRef certificate)
{
    CFRef<CFDataRef> bytes =
        CFRef<CFDataRef>::Adopt(certificate ? SecCertificateCopyData(certificate) : nullptr);
    if (!bytes)
        return CFRef<CFDataRef>();
    CFRef<CFStringRef> summary = CFRef<CFStringRef>::Adopt(SecCertificateCopySubjectSummary(certificate));
    CFRef<CFMutableDictionaryRef> record = NewDictionary();
    SetValue(record.get(), "certSummary", summary ? static_cast<CFTypeRef>(summary.get()) : CFSTR(""));
    SetValue(record.get(), "certData", bytes.get());
    return CFRef<CFDataRef>::Adopt(
        CFPropertyListCreateData(nullptr, record.get(), kCFPropertyListXMLFormat_v1_0, 0, nullptr));
}

bool VPNServiceCertificate::updateVPNConfigurationCertificate(VPNService& service, CFDictionaryRef chosen)
{
    const int status = service.statusOfRunningConfig();
    if (status != VPNStatusDisconnected) {
        TAVIO_LOG(
            kTavioLogError,
            "Can't update vpn configuration certificate. VPN connection is going on. Current Status - %s",
            StatusText(status).c_str());
        return false;
    }
    if (!chosen)
        return certSetCertificateReferece(service, nullptr);
    auto certificate =
        static_cast<CFTypeRef>(CFDictionaryGetValue(chosen, kVPNConfigurationKeyCertificateRef));
    if (!certificate || CFGetTypeID(certificate) != SecCertificateGetTypeID()) {
        TAVIO_LOG(kTavioLogError,
                  "Failed to update vpn configuration certificate. Null certificate provided");
        return false;
    }
    CFRef<CFDataRef> record = CertificateRecord(static_cast<SecCertificateRef>(certificate));
    if (!record) {
        TAVIO_LOG(kTavioLogError,
                  "Failed to update vpn configuration certificate. Failed to copy certificate data");
        return false;
    }
    return certSetCertificateReferece(service, record.get());
}

bool VPNServiceCertificate::certSetCertificateReferece(VPNService& service, CFDataRef record)
{
    bool outcome = false;
    CFRef<CFArrayRef> all = AllConfigurations();
    for (CFIndex i = 0; all && i < CFArrayGetCount(all.get()); ++i)
        outcome = setSelectedCertToConfigRef(service, ConfigurationAt(all.get(), i), record);
    service.updateRunningVPNConfigRef();
    return outcome;
}

bool VPNServiceCertificate::setSelectedCertToConfigRef(VPNService& service, VPNConfigurationRef configuration,
                                                       CFDataRef record)
{
    if (!configuration) {
        TAVIO_LOG(kTavioLogError, "Can't set certificate reference. NULL config provided");
        return false;
    }
    CFStringRef name = VPNConfigurationGetName(configuration);
    CFRef<CFDictionaryRef> current =
        name ? service.getConfigurationDataForAdaptor(name) : CFRef<CFDictionaryRef>();
    if (!current)
        return false;
    VPNServiceDelegate* d = service.vpnDelegate();
    CFRef<CFMutableDictionaryRef> changed = MutableCopy(current.get());
    if (!changed) {
        TAVIO_LOG(kTavioLogError, "Failed to create new vpn config dic");
        ReportFailedToStart(d, kCertificateAuthentication, KNError::errorWithCode(-22));
        return false;
    }
    if (record)
        SetValue(changed.get(), "LocalCertificate", record);
    else
        RemoveValue(changed.get(), "LocalCertificate");
    if (service.setConfigurationDataForAdaptor(changed.get(), name)) {
        service.updateRunningVPNConfigRef();
        TAVIO_LOG(kTavioLogEvent, "Certificate reference set successfully");
        return true;
    }
    TAVIO_LOG(kTavioLogError, "Certificate list %s", "Failed to set certificate ref");
    ReportFailedToStart(d, kCertificateAuthentication, KNError::errorWithCode(-1));
    return false;
}

bool VPNServiceCertificate::isValidCertificate(SecCertificateRef certificate, TavioErrorPtr* errorOut)
{
    if (!certificate) {
        TAVIO_LOG(kTavioLogError, "NULL certificate to evaluate");
        return false;
    }
    if (CertificateUtils::isCertificateExpired(certificate)) {
        if (errorOut)
            *errorOut = KNError::errorWithCode(-9);
        return false;
    }
    if (errorOut)
        *errorOut = nullptr;
    return true;
}

void VPNServiceCertificate::handleCertificateError(VPNService& service, VPNConfigurationRef configuration)
{
    TAVIO_LOG(kTavioLogEvent, "Handling certificate error");
    if (service.shouldReconnect()) {
        certSetCertificateReferece(service, nullptr);
        service.handleVPNReconnect(configuration);
        return;
    }
    service.m_lastVPNConnectionStatus = VPNStatusDisconnected;
    if (VPNServiceDelegate* d = service.vpnDelegate())
        d->vpnDisconnectedMaxReconnectAttempted(kVPNServiceName, service.m_retryAttempt,
                                                service.defaultController());
}

// The EC certificate of the vendor data.

bool VPNServiceCertificate::setECCertData(VPNService& service, CFDataRef data,
                                          std::optional<std::string> password)
{
    struct WipeOnExit {
        std::optional<std::string>& text;
        ~WipeOnExit()
        {
            if (text)
                Wipe(*text);
        }
    } wipe{password};
    service.updateRunningVPNConfigRef();
    if (!service.m_vpnData) {
        TAVIO_LOG(kTavioLogError, "Failed to set EC certificate. NULL vendor data");
        return false;
    }
    CFMutableDictionaryRef vendor = service.m_vpnData.get();
    if (data && password && !password->empty()) {
        // The password is kept only in its cipher form.
        const std::optional<std::string> stored = encryptedString(*password);
        if (!stored) {
            TAVIO_LOG(kTavioLogError, "Failed to set EC certificate. Failed to encipher its password");
            return false;
        }
        SetText(vendor, "ecpass", *stored);
        SetValue(vendor, "eccert", data);
    } else {
        RemoveValue(vendor, "ecpass");
        RemoveValue(vendor, "eccert");
    }
    bool outcome = false;
    CFRef<CFArrayRef> all = AllConfigurations();
    for (CFIndex i = 0; all && i < CFArrayGetCount(all.get()); ++i) {
        VPNConfigurationRef configuration = ConfigurationAt(all.get(), i);
        // Each configuration keeps its own controller's internal address.
        CFRef<CFMutableDictionaryRef> copy = MutableCopy(vendor);
        CFRef<CFDictionaryRef> own = CFRef<CFDictionaryRef>::Adopt(get_vpn_vendor_directory(configuration));
        if (CFStringRef internal = StringValue(own.get(), "internaladdr"))
            SetValue(copy.get(), "internaladdr", internal);
        outcome = service.setVendorDataForAdaptor(copy.get(), VPNConfigurationGetName(configuration));
        if (!outcome)
            TAVIO_LOG(kTavioLogError, "Unable to set EC Certificate in vendor data - %p",
                      static_cast<const void*>(configuration));
    }
    service.updateRunningVPNConfigRef();
    return outcome;
}

void VPNServiceCertificate::checkVendorDataAndInitializeECCertificate(VPNService& service)
{
    VPNConfigurationRef running = service.m_runningVPNConfigRef.get();
    if (!service.m_vpnData || !running) {
        TAVIO_LOG(kTavioLogError, "Cannot check EC Vendor data , NULL vpn data or running config returned");
        return;
    }
    if (!service.m_profile ||
        !SwitchValue(service.m_profile->getAttributeForKey("tavio_enable_suiteb").get())) {
        TAVIO_LOG(kTavioLogEvent,
                  "Current profile is not EC Certificate based, so no need to check EC Vendor data");
        return;
    }
    CFRef<CFDataRef> certificate = service.getECCertificateForAdaptor(VPNConfigurationGetName(running));
    if (!certificate) {
        TAVIO_LOG(kTavioLogEvent, "There is no EC certificate configured in current VPN configuration");
        return;
    }
    const std::optional<std::string> stored = TextValue(service.m_vpnData.get(), "ecpass");
    std::optional<std::string> password = stored ? plainString(*stored) : std::nullopt;
    if (!password || password->empty()) {
        TAVIO_LOG(
            kTavioLogError,
            "Invalid password for EC certificate in VPN Vendor data. Setting EC data and password as NULL");
        if (password)
            Wipe(*password);
        setECCertData(service, nullptr, std::nullopt);
        return;
    }
    PrivateTempFile file;
    const std::string folder = AppConfigurationInfo::GetTempDir();
    if (!file.Write(folder, kTavioECTempCertName, CFDataGetBytePtr(certificate.get()),
                    size_t(CFDataGetLength(certificate.get())))) {
        TAVIO_LOG(kTavioLogError, "Failed to write data to temporary cert file path - %s",
                  (folder + "/" + kTavioECTempCertName).c_str());
        Wipe(*password);
        return;
    }
    TavioErrorPtr error;
    const int32_t status =
        CertificateUtils::installCertificateFromPath(file.Path(), std::move(*password), &error);
    Wipe(*password);
    if (status != 0)
        TAVIO_LOG(kTavioLogError, "Unable to install certificate from path - %s status code - %d",
                  file.Path().c_str(), int(status));
    else
        TAVIO_LOG(kTavioLogEvent, "EC Certificate data imported successfully to application keychain");
}

// The class's own operations: the record kept across the re-creation of the
// configurations.

bool VPNService::getVPNConfigurationCertificate(CFRef<CFDataRef>& certificate, CFRef<CFStringRef>& password)
{
    CFStringRef name = m_runningVPNConfigRef ? VPNConfigurationGetName(m_runningVPNConfigRef.get()) : nullptr;
    certificate = name ? getLocalCertificateForAdaptor(name) : CFRef<CFDataRef>();
    password = CFRef<CFStringRef>();
    return true;
}

bool VPNService::setVPNConfigurationCertificate(CFDataRef certificate, CFStringRef /*password*/)
{
    return SharedVPNServiceCertificate().certSetCertificateReferece(*this, certificate);
}

} // namespace Tavio
