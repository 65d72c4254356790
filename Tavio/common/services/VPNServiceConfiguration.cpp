// The VPN service's configuration side: the vendor data built from the
// profile, one system configuration per controller, the running one, XAuth
// credentials, the refresh from the gateway's internal address, network
// trust and the clearing of the profile.
#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/Mac/UserDefaults.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/VPNConfigurationCalls.h"
#include "Tavio/common/services/VPNService.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNCrypto.h"
#include "Tavio/common/utils/KNError.h"
#include "Tavio/common/utils/MaskedDescription.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Dispatch/Dispatch.h"

namespace Tavio {

namespace {

#define kPluginType CFSTR(kTavioVPNPluginType)

const char* const kSecretMask = "***";

QSRecursiveLock& RefreshLock()
{
    static QSRecursiveLock lock;
    return lock;
}

struct RefreshGuard {
    ~RefreshGuard() { RefreshLock().unlock(); }
};

void Wipe(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
    text.clear();
}

// Wipes a plain secret when it goes.
struct Wiped {
    std::string& text;
    ~Wiped() { Wipe(text); }
};

std::string TextOf(CFTypeRef value)
{
    return value && CFGetTypeID(value) == CFStringGetTypeID() ? Utf8Of(static_cast<CFStringRef>(value))
                                                              : std::string();
}

CFTypeRef Get(CFDictionaryRef dict, const char* key)
{
    if (!dict)
        return nullptr;
    CFRef<CFStringRef> name = StringOf(key);
    return static_cast<CFTypeRef>(CFDictionaryGetValue(dict, name.get()));
}

// The leading decimal integer of a text, or a number's value; 0 otherwise.
long long IntegerOf(CFTypeRef value)
{
    if (!value)
        return 0;
    if (CFGetTypeID(value) == CFNumberGetTypeID()) {
        long long n = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &n);
        return n;
    }
    if (CFGetTypeID(value) == CFBooleanGetTypeID())
        return value == kCFBooleanTrue ? 1 : 0;
    return std::strtoll(TextOf(value).c_str(), nullptr, 10);
}

void SetDecimal(CFMutableDictionaryRef dict, const char* key, long long value)
{
    SetText(dict, key, std::to_string(value));
}

// Copies a value as stored, when there is one.
void CopyValue(CFMutableDictionaryRef to, const char* key, CFDictionaryRef from, const char* fromKey)
{
    if (CFTypeRef value = Get(from, fromKey))
        SetValue(to, key, value);
}

// A non-empty text under key.
bool HasText(CFDictionaryRef dict, const char* key)
{
    return !TextOf(Get(dict, key)).empty();
}

[[noreturn]] void RaiseServiceException(const char* reason, const char* description)
{
    CFRef<CFMutableDictionaryRef> info = NewDictionary();
    SetText(info.get(), "NSLocalizedDescription", description);
    throw TavioException(kVPNServiceExceptionName, reason, info.get());
}

std::string ExceptionText(const std::exception& e)
{
    if (const auto* t = dynamic_cast<const TavioException*>(&e)) {
        const std::optional<std::string> description = TextValue(t->userInfo(), "NSLocalizedDescription");
        return t->name() + ": " + t->reason() + (description ? " - " + *description : std::string());
    }
    return e.what();
}

std::string Described(CFTypeRef value)
{
    return MaskedDescription(value, kVPNVendorDataSecretKeys, kSecretMask);
}

bool Equal(CFTypeRef a, CFTypeRef b)
{
    if (!a || !b)
        return a == b;
    return CFEqual(a, b);
}

// Two stored cipher texts hold the same plain text. A text that does not
// decipher is compared as it is stored.
bool SamePlainText(CFTypeRef oldValue, CFTypeRef newValue)
{
    const std::string oldText = TextOf(oldValue);
    const std::string newText = TextOf(newValue);
    if (oldText == newText)
        return true;
    std::optional<std::string> oldPlain = plainString(oldText);
    std::optional<std::string> newPlain = plainString(newText);
    const bool same = oldPlain && newPlain && *oldPlain == *newPlain;
    if (oldPlain)
        Wipe(*oldPlain);
    if (newPlain)
        Wipe(*newPlain);
    return same;
}

const char* NetworkTypeName(int type)
{
    switch (type) {
    case NetworkTypeUnknown:
        return "Unknown";
    case NetworkTypeTrusted:
        return "Trusted";
    case NetworkTypeUntrusted:
        return "Untrusted";
    case NetworkTypeCaptivePortal:
        return "Captive portal";
    case NetworkTypeDetectionInProgress:
        return "Detection in progress";
    default:
        return "Invalid";
    }
}

} // namespace

CFRef<CFDictionaryRef> VPNService::runningVendorData()
{
    return CFRef<CFDictionaryRef>::Adopt(
        m_runningVPNConfigRef ? get_vpn_vendor_directory(m_runningVPNConfigRef.get()) : nullptr);
}

CFRef<CFStringRef> VPNService::vpnDataText(const char* key) const
{
    CFTypeRef value = Get(m_vpnData.get(), key);
    if (!value || CFGetTypeID(value) != CFStringGetTypeID())
        return CFRef<CFStringRef>();
    return CFRef<CFStringRef>::Retain(static_cast<CFStringRef>(value));
}

void VPNService::reportConfigurationFailed(int code)
{
    if (VPNServiceDelegate* d = vpnDelegate())
        d->vpnConfigurationFailed(kVPNServiceName, KNError::errorWithCode(code));
}

bool VPNService::configureVPNConnection()
{
    if (!m_profile) {
        TAVIO_LOG(kTavioLogError, "@@ Failed to configure vpn connection. Invalid Tavio Profile - %s", "");
        reportConfigurationFailed(-12);
        return false;
    }
    TAVIO_LOG(kTavioLogEvent, "Re-initializing vendor data");
    // A vendor data that could not be built whole is not written anywhere:
    // the earlier one stays in use.
    CFRef<CFMutableDictionaryRef> previous = m_vpnData;
    if (!initializeVPNData()) {
        TAVIO_LOG(kTavioLogError,
                  "Failed to configure vpn connection. Invalid vendor data; keeping the previous");
        m_vpnData = previous;
        reportConfigurationFailed(-3);
        return false;
    }

    AuthProfilePtr auth = m_profile->defaultAuthProfile();
    const std::string authName = auth ? auth->name() : std::string();
    if (authName.empty()) {
        TAVIO_LOG(kTavioLogError, "@@ Failed to configure vpn connection. Invalid Tavio Profile - %s",
                  m_profile->name().value_or("").c_str());
        reportConfigurationFailed(-12);
        return false;
    }
    TAVIO_LOG(kTavioLogEvent, "VPN authentication profile %s", authName.c_str());
    SetText(m_vpnData.get(), "authprofile", authName);

    bool changed = false;
    if (shouldCreateVPNConfiguration(*m_profile)) {
        TAVIO_LOG(kTavioLogEvent, "Creating OS VPN configuration");
        configureOSVPNSubsystem(*m_profile);
        changed = true;
    } else if (m_runningVPNConfigRef && shouldUpdateVNPConfigWithVendorData(m_vpnData.get())) {
        TAVIO_LOG(kTavioLogEvent, "Re-applying vendor data");
        if (setVendorDataForAdaptor(m_vpnData.get(), VPNConfigurationGetName(m_runningVPNConfigRef.get())))
            changed = true;
        else
            TAVIO_LOG(kTavioLogError, "Failed to configure vpn config. Failed to update vendor data");
    }
    if (changed) {
        if (VPNServiceDelegate* d = vpnDelegate())
            d->vpnConfigurationDidChange(kVPNServiceName, m_profile);
    }
    return updateRunningVPNConfigRef();
}

bool VPNService::initializeVPNData()
{
    TAVIO_LOG(kTavioLogEvent, "Initializing vpn data");
    if (!m_profile)
        return false;
    m_vpnData = CFRef<CFMutableDictionaryRef>();
    CFRef<CFDictionaryRef> existing = runningVendorData();
    if (existing) {
        TAVIO_LOG(kTavioLogTrace, "Copying existing vpn config vendor data");
        m_vpnData = MutableCopy(existing.get());
    } else {
        m_vpnData = NewDictionary();
    }
    if (!m_vpnData) {
        TAVIO_LOG(kTavioLogError, "Failed to allocate vpn data");
        return false;
    }

    ControllerPtr controller = defaultController();
    SetText(m_vpnData.get(), "internaladdr", controller ? controller->internal_ip() : std::string());
    const std::string version = AppConfigurationInfo::GetVPNPluginVersion().value_or("");
    if (!version.empty()) {
        TAVIO_LOG(kTavioLogEvent, "Setting plugin version %s to vpn data", version.c_str());
        SetText(m_vpnData.get(), "VPNPluginVersion", version);
    } else {
        TAVIO_LOG(kTavioLogError, "Can't set plugin version in vpn config. Empty plugin version");
    }

    try {
        initializeGeneralParameters();
        initializeIKEParameters();
        initializeSplitTunnelParameters();
        initializeUserCredentials();
    } catch (const std::exception& e) {
        TAVIO_LOG(kTavioLogError, "Exception caught. Failed to initialize vpn configuration data. Error - %s",
                  ExceptionText(e).c_str());
        return false;
    }
    return true;
}

void VPNService::initializeGeneralParameters()
{
    CFMutableDictionaryRef data = m_vpnData.get();
    CopyValue(data, "maxsessiontime", m_profile->loginAttributes(), "tavio_max_timeout");

    const UserDefaults defaults;
    struct Default {
        const char* key;
        long long fallback;
    };
    for (const Default& d :
         {Default{"LogLevel", 5}, Default{"DPDCheckTimerInterval", 10}, Default{"DPDPingRetryCount", 7}}) {
        const std::string text = defaults.StringForKey(d.key).value_or("");
        SetDecimal(data, d.key, text.empty() ? d.fallback : std::strtoll(text.c_str(), nullptr, 10));
    }

    const std::string suffix = TextOf(m_profile->getAttributeForKey("dns_suffix_list").get());
    if (!suffix.empty())
        SetText(data, "dnssuffix", suffix);
    SetValue(data, "OnDemandEnabled", m_profile->connectOnDemand() ? kCFBooleanTrue : kCFBooleanFalse);
    const std::string logConfig = AppConfigurationInfo::GetLog4cxxConfigurationXMLPath();
    if (!logConfig.empty())
        SetText(data, "TavioPluginLogConfigXMLPath", logConfig);
    else
        TAVIO_LOG(kTavioLogError, "Failed to locate log4cxx config xml");
}

void VPNService::initializeIKEParameters()
{
    const bool ikev2 = SwitchValue(m_profile->getAttributeForKey("tavio_enable_ikev2").get());
    const long wanted = ikev2 ? 2 : 1;
    CFArrayRef ikeSets = m_profile->ikeAttributes();
    const CFIndex count = ikeSets ? CFArrayGetCount(ikeSets) : 0;
    if (count == 0)
        RaiseServiceException("Invalid IKE Attributes in VPN profile",
                              "Failed to find valid ike attribute set in VPN profile");
    CFIndex index = 0;
    while (index < count - 1 &&
           IntegerOf(Get(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(ikeSets, index)),
                         "ike_version")) != wanted)
        ++index;
    auto ike = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(ikeSets, index));
    const long version = static_cast<long>(IntegerOf(Get(ike, "ike_version")));

    CFArrayRef ipsecSets = m_profile->ipsecAttributes();
    if (!ipsecSets || index >= CFArrayGetCount(ipsecSets))
        RaiseServiceException(
            "Invalid IPSEC Attributes in VPN profile",
            "Failed to find valid ipsec attribute set for corresponding ike in VPN profile");
    initializeIKEAndIPSec(ike, static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(ipsecSets, index)),
                          version);
}

void VPNService::initializeIKEAndIPSec(CFDictionaryRef ike, CFDictionaryRef ipsec, long ikeVersion)
{
    CFMutableDictionaryRef data = m_vpnData.get();
    CopyValue(data, "ikeversion", ike, "ike_version");
    SetDecimal(data, "TavioEncryptionAlgorithm",
               TavioProfile::getIKEEncryptionAlgorithmValue(TextOf(Get(ike, "encryption"))));
    if (HasText(ike, "authentication"))
        SetDecimal(data, "IKEAuthentication",
                   TavioProfile::getIKEAuthenticationValue(TextOf(Get(ike, "authentication"))));
    SetDecimal(
        data, "TavioHashAlgorithm",
        TavioProfile::getIKEHashAlgorithmValue(TextOf(Get(ike, "hash")), static_cast<int32_t>(ikeVersion)));
    SetDecimal(data, "TavioDHGroupType", TavioProfile::getIKEDHGrouphmValue(TextOf(Get(ike, "group"))));
    CopyValue(data, "IkeLifeTime", ike, "lifetime");
    if (HasText(ike, "ishex_psk"))
        CopyValue(data, "ishex_psk", ike, "ishex_psk");

    long long authentication = 2;
    const char* method = "Certificate";
    if (ikeVersion == 2) {
        SetDecimal(data, "enablesuiteb",
                   IntegerOf(m_profile->getAttributeForKey("tavio_enable_suiteb").get()));
        const long long ikev2Auth = IntegerOf(m_profile->getAttributeForKey("tavio_ikev2_auth").get());
        if (ikev2Auth == 26) {
            authentication = 26;
            method = "Password";
        } else if (ikev2Auth == 13) {
            authentication = 13;
        }
    } else if (HasText(ike, "psk_encrypted")) {
        CopyValue(data, "psk_encrypted", ike, "psk_encrypted");
        authentication = 1;
        method = "Password";
    }
    SetDecimal(data, "authentication", authentication);
    SetText(data, "AuthenticationMethod", method);

    initializeIPSecParametersFromAttributeSet(ipsec);
}

void VPNService::initializeIPSecParametersFromAttributeSet(CFDictionaryRef ipsec)
{
    if (!ipsec)
        return;
    CFMutableDictionaryRef data = m_vpnData.get();
    CopyValue(data, "mapname", ipsec, "mapname");
    CopyValue(data, "map_number", ipsec, "map_number");
    CopyValue(data, "enablepfs", ipsec, "group_type");
    CopyValue(data, "IPSecLifeTime", ipsec, "lifetime");
    CopyValue(data, "numTransforms", ipsec, "num_transforms");
    const long long count = IntegerOf(Get(ipsec, "num_transforms"));
    CFTypeRef list = Get(ipsec, "transform_sets");
    const CFIndex present =
        list && CFGetTypeID(list) == CFArrayGetTypeID() ? CFArrayGetCount(static_cast<CFArrayRef>(list)) : 0;
    for (long long n = 1; n <= count; ++n) {
        if (n > present)
            throw std::out_of_range("Transform " + std::to_string(n) + " of " + std::to_string(count) +
                                    " beyond the " + std::to_string(present) + " transform sets");
        auto set = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(list), n - 1));
        const std::string suffix = std::to_string(n);
        CopyValue(data, ("transformName" + suffix).c_str(), set, "name");
        SetDecimal(data, ("transformEncryption" + suffix).c_str(),
                   TavioProfile::getIPSECEncryptionAlgorithmValue(TextOf(Get(set, "encryption"))));
        SetDecimal(data, ("transformHash" + suffix).c_str(),
                   TavioProfile::getIPSECHashAlgorithmValue(TextOf(Get(set, "hash"))));
    }
}

void VPNService::initializeSplitTunnelParameters()
{
    CFMutableDictionaryRef data = m_vpnData.get();
    CFArrayRef tunnels = m_profile->splitTunnels();
    if (!SwitchValue(Get(m_profile->loginAttributes(), "tavio_split_tunneling")) || !tunnels) {
        RemoveValue(data, "protectedtunnels");
        return;
    }
    const CFIndex count = CFArrayGetCount(tunnels);
    for (CFIndex i = 0; i < count; ++i) {
        auto tunnel = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(tunnels, i));
        const std::string suffix = std::to_string(i + 1);
        CopyValue(data, ("tunneladdr" + suffix).c_str(), tunnel, "address");
        CopyValue(data, ("tunnelmask" + suffix).c_str(), tunnel, "netmask");
    }
    SetDecimal(data, "protectedtunnels", count);
}

void VPNService::initializeUserCredentials()
{
    CFMutableDictionaryRef data = m_vpnData.get();
    const std::string user = m_profile->userName();
    if (!user.empty())
        SetText(data, "xauthusername", user);
    if (m_profile->isSavePasswordEnabled()) {
        if (std::optional<std::string> stored = m_profile->encryptedPassword())
            SetText(data, "xauthpassword", *stored);
    } else {
        RemoveValue(data, "xauthpassword");
    }
}

bool VPNService::shouldCreateVPNConfiguration(const TavioProfile& profile)
{
    CFRef<CFDictionaryRef> vendor = runningVendorData();
    CFRef<CFDictionaryRef> configuration = CFRef<CFDictionaryRef>::Adopt(
        m_runningVPNConfigRef ? get_vpn_configuration_dictionary(m_runningVPNConfigRef.get()) : nullptr);
    const std::optional<std::string> current = AppConfigurationInfo::GetVPNPluginVersion();
    for (const ControllerPtr& controller : profile.controllers()) {
        CFRef<CFStringRef> name = StringOf(controller->controller_description());
        CFRef<VPNConfigurationRef> found =
            CFRef<VPNConfigurationRef>::Adopt(name ? get_tavio_config_byname(name.get(), false) : nullptr);
        if (!found)
            return true;
        const std::optional<std::string> existing = TextValue(vendor.get(), "VPNPluginVersion");
        TAVIO_LOG(kTavioLogEvent, "== VPN Plugin Versions current - %s existing - %s ",
                  current.value_or("").c_str(), existing.value_or("").c_str());
        if (!current || !existing || *current != *existing) {
            TAVIO_LOG(kTavioLogEvent,
                      "VPN Plugin configuration versions are different. Re-creating vpn configurations");
            return true;
        }
        if (SwitchValue(Get(configuration.get(), "OnDemandEnabled")) != profile.connectOnDemand())
            return true;
    }
    return false;
}

bool VPNService::configureOSVPNSubsystem(const TavioProfile& profile)
{
    CFRef<CFStringRef> psk = vpnDataText("psk_encrypted");
    CFRef<CFStringRef> method = vpnDataText("AuthenticationMethod");
    CFRef<CFStringRef> suffix = vpnDataText("dnssuffix");
    CFRef<CFStringRef> account = vpnDataText("xauthusername");
    CFRef<CFDataRef> certificate;
    CFRef<CFStringRef> certificatePassword;
    getVPNConfigurationCertificate(certificate, certificatePassword);

    removeAllConfigurations();
    for (const ControllerPtr& controller : profile.controllers()) {
        SetText(m_vpnData.get(), "internaladdr", controller->internal_ip());
        CFRef<CFStringRef> name = StringOf(controller->controller_description());
        CFRef<CFStringRef> server = StringOf(controller->external_ip());
        if (!createConfigurationWithAdaptorName(name.get(), account.get(), psk.get(), server.get(),
                                                method.get(), suffix.get(), m_vpnData.get())) {
            TAVIO_LOG(kTavioLogError, "Failed to create vpn configuration controller address %s",
                      controller->external_ip().c_str());
            return false;
        }
        TAVIO_LOG(kTavioLogEvent, "VPN entry is creaded for controller address %s",
                  controller->external_ip().c_str());
        setVPNConfigurationCertificate(certificate.get(), certificatePassword.get());
    }
    return true;
}

bool VPNService::updateRunningVPNConfigRef()
{
    const std::string name = runningConfigName();
    TAVIO_LOG(kTavioLogTrace, "Updating running vpn configurarion reference");
    TAVIO_LOG(kTavioLogEvent, "VPN Connection with Controller - %s", name.c_str());
    CFRef<CFStringRef> text = StringOf(name);
    if (name.empty()) {
        TAVIO_LOG(kTavioLogError, "Failed to update vpn reference. Empty controller description");
        if (m_profile)
            configureOSVPNSubsystem(*m_profile);
    }
    CFRef<VPNConfigurationRef> found =
        CFRef<VPNConfigurationRef>::Adopt(text ? get_tavio_config_byname(text.get(), true) : nullptr);
    if (!found) {
        TAVIO_LOG(kTavioLogError, "Failed to get VPN ref with name - %s", name.c_str());
        return false;
    }
    m_runningVPNConfigRef = found;
    return true;
}

bool VPNService::shouldUpdateVNPConfigWithVendorData(CFDictionaryRef vendorData)
{
    if (!vendorData || CFDictionaryGetCount(vendorData) == 0) {
        TAVIO_LOG(kTavioLogError, "New vendor data is empty or NULL");
        return false;
    }
    CFRef<CFDictionaryRef> old = runningVendorData();
    if (!old || CFDictionaryGetCount(old.get()) != CFDictionaryGetCount(vendorData))
        return true;

    const CFIndex count = CFDictionaryGetCount(vendorData);
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(vendorData, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
        const std::string key = TextOf(static_cast<CFTypeRef>(keys[i]));
        CFTypeRef newValue = static_cast<CFTypeRef>(values[i]);
        CFTypeRef oldValue = static_cast<CFTypeRef>(CFDictionaryGetValue(old.get(), keys[i]));
        if (key == "xauthpassword" || key == "psk_encrypted") {
            // Cipher texts carry a random vector: compare what they hold.
            if ((oldValue || newValue) && !Equal(oldValue, newValue) && !SamePlainText(oldValue, newValue)) {
                TAVIO_LOG(kTavioLogEvent, "Key - %s values are not same", key.c_str());
                return true;
            }
            continue;
        }
        if (!Equal(oldValue, newValue)) {
            const bool secret = key == "ecpass" || key == "eccert";
            TAVIO_LOG(kTavioLogEvent, "Key - %s values are not same - old value - %s\t new value - %s",
                      key.c_str(), secret ? kSecretMask : Described(oldValue).c_str(),
                      secret ? kSecretMask : Described(newValue).c_str());
            return true;
        }
    }
    return false;
}

void VPNService::reportRefreshResult(TavioErrorPtr error, TavioProfilePtr profile, TavioProfilePtr fresh)
{
    // The profile is read on the main thread alone (the session timer,
    // failover, the views), so the downloaded one is merged there.
    dispatch_async(dispatch_get_main_queue(), [this, error, profile, fresh] {
        if (fresh) {
            profile->syncWithInternalProfile(*fresh);
            m_isConfigDownloadSuccessful = true;
        }
        VPNServiceDelegate* d = vpnDelegate();
        if (!d)
            return;
        if (error)
            d->vpnConfigRefreshDidFail(kVPNServiceName, error);
        else
            d->vpnConfigRefreshDidSuccess(kVPNServiceName, profile);
    });
}

void VPNService::configRefresh(VPNConfigurationRef /*configuration*/)
{
    if (!RefreshLock().tryLock()) {
        TAVIO_LOG(kTavioLogEvent, "Config refresh is already in progress. Ignoring");
        return;
    }
    RefreshGuard release;
    m_isConfigDownloadSuccessful = false;
    TavioProfilePtr profile = tavioConnectionProfile();
    if (!profile) {
        TAVIO_LOG(kTavioLogError, "Failed to download internal tavio profile. Error - %s", "no profile");
        return;
    }

    TavioErrorPtr error;
    TavioProfilePtr downloaded;
    std::optional<std::string> data;
    std::unique_ptr<ConfigDownloadFace> downloader =
        m_downloadFactory ? m_downloadFactory(profile->defaultController(), profile->defaultAuthProfile())
                          : nullptr;
    if (downloader)
        data = downloader->downloadConfigFromInternalIP(error);
    if (error && error->code == -999) {
        // Nothing was received: there is nothing to apply and nothing to report.
        TAVIO_LOG(kTavioLogEvent, "Config download operation cancelled. Error - %s",
                  error->Text(kTavioLocalizedDescriptionKey).c_str());
        return;
    }
    if (error || !data) {
        TAVIO_LOG(kTavioLogError, "Config download failed. Error - %s",
                  error ? error->Text(kTavioLocalizedDescriptionKey).c_str() : "no data");
        error = KNError::errorWithCode(-5);
    } else {
        TavioProfilePtr fresh;
        try {
            fresh = TavioProfile::initWithConfigData(*data);
        } catch (const TavioProfileException& e) {
            TAVIO_LOG(kTavioLogError, "Failed to create Tavio profile from config data. Error - %s",
                      e.localizedDescription().c_str());
        } catch (const std::exception& e) {
            TAVIO_LOG(kTavioLogError, "Failed to create Tavio profile from config data. Error - %s",
                      e.what());
        }
        if (fresh && fresh->isInititalized()) {
            downloaded = fresh;
        } else {
            TAVIO_LOG(kTavioLogError, "Failed to create Tavio profile from config data");
            error = fresh && fresh->error() ? fresh->error() : KNError::errorWithCode(-20);
        }
    }
    if (error)
        TAVIO_LOG(kTavioLogError, "Failed to download internal tavio profile. Error - %s",
                  error->Text(kTavioLocalizedDescriptionKey).c_str());
    reportRefreshResult(error, profile, downloaded);
}

void VPNService::applyInternalIPDownloadConfig(VPNConfigurationRef /*configuration*/)
{
    const bool applied = configureVPNConnection();
    if (VPNServiceDelegate* d = vpnDelegate()) {
        if (applied)
            d->vpnConfigRefreshDidSuccess(kVPNServiceName, m_profile);
        else
            d->vpnConfigRefreshDidFail(kVPNServiceName, KNError::errorWithCode(-7));
    }
    m_isConfigDownloadSuccessful = false;
}

void VPNService::handleXAuthError(VPNConfigurationRef /*configuration*/)
{
    VPNServiceDelegate* d = vpnDelegate();
    // Without a configured maximum there are no attempts to run out of.
    if (maxReconnectAttempts() == 0 || shouldReconnect()) {
        CFRef<CFMutableDictionaryRef> input = NewDictionary();
        SetText(input.get(), "keyInputAttributeUsername", m_profile ? m_profile->userName() : std::string());
        const int type = 1;
        CFRef<CFNumberRef> number =
            CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberIntType, &type));
        SetValue(input.get(), "keyInputAttributeXauthType", number.get());
        if (d)
            d->vpnNeedXauthInput(kVPNServiceName, 1, input.get());
        return;
    }
    m_lastVPNConnectionStatus = 0;
    if (d)
        d->vpnDisconnectedMaxReconnectAttempted(kVPNServiceName, m_retryAttempt, defaultController());
}

void VPNService::handleXAuthUserNameAndPassword(Message& message)
{
    const bool hadPassword = m_vpnData && HasText(m_vpnData.get(), "xauthpassword");
    updateXAuthUserName(TextValue(message.items(), "UsernameParameter"),
                        TextValue(message.items(), "PasswordParameter"));
    if (hadPassword) {
        handleVPNReconnect(m_runningVPNConfigRef.get());
    } else {
        Message connect = Message::messageWithType("VPNConnect");
        HandleConnect(connect);
    }
}

void VPNService::updateXAuthUserName(const std::optional<std::string>& userName,
                                     std::optional<std::string> password)
{
    if (!password)
        return;
    Wiped wipe{*password};
    if (!userName)
        return;
    const std::string& plain = *password;
    if (!m_vpnData) {
        TAVIO_LOG(kTavioLogError, "Failed to save xauth details. vpndata is NULL.");
        TAVIO_LOG(kTavioLogEvent, "Creating vpndata from VPN config");
        CFRef<CFDictionaryRef> existing = runningVendorData();
        if (existing)
            m_vpnData = MutableCopy(existing.get());
        if (!m_vpnData) {
            TAVIO_LOG(kTavioLogError, "Failed to allocate vendor data");
            return;
        }
    }
    SetText(m_vpnData.get(), "xauthusername", *userName);
    const std::string stored = encryptedString(plain).value_or(std::string());
    if (stored.empty())
        return;
    SetText(m_vpnData.get(), "xauthpassword", stored);
    if (m_profile && m_profile->isSavePasswordEnabled()) {
        TAVIO_LOG(kTavioLogEvent, "Save password is enabled. Updating tavio profile");
        m_profile->setUserName(*userName);
        if (!plain.empty())
            m_profile->setPassword(plain);
        else
            TAVIO_LOG(kTavioLogError, "Can't save xauth password. Empty password.");
    }

    CFRef<CFArrayRef> all = CFRef<CFArrayRef>::Adopt(VPNConfigurationCopyAll(kPluginType));
    for (CFIndex i = 0; all && i < CFArrayGetCount(all.get()); ++i)
        updateVPNConfig(static_cast<VPNConfigurationRef>(CFArrayGetValueAtIndex(all.get(), i)), *userName,
                        stored);
}

void VPNService::updateVPNConfig(VPNConfigurationRef configuration, const std::string& userName,
                                 const std::string& password)
{
    TAVIO_LOG(kTavioLogEvent, "Saving user provided xauth details to vpndata and tavio profile");
    CFStringRef name = configuration ? VPNConfigurationGetName(configuration) : nullptr;
    // Each configuration keeps its own controller's internal address.
    CFRef<CFMutableDictionaryRef> data = MutableCopy(m_vpnData.get());
    CFRef<CFDictionaryRef> own =
        CFRef<CFDictionaryRef>::Adopt(configuration ? get_vpn_vendor_directory(configuration) : nullptr);
    CopyValue(data.get(), "internaladdr", own.get(), "internaladdr");
    if (!name || !setVendorDataForAdaptor(data.get(), name))
        TAVIO_LOG(kTavioLogError,
                  "Failed to update vendor data with xauth information. Username - %s Pass - %s",
                  userName.c_str(), password.empty() ? "NULL" : kSecretMask);
}

void VPNService::handleNetworkStatusBroadcastMessage(Message& /*message*/)
{
    ApplicationStateQueries* state = appState();
    const int type = state ? state->networkReachabilityResult().networkType : NetworkTypeUnknown;
    TAVIO_LOG(kTavioLogEvent, "Handling network status - %s", NetworkTypeName(type));
    // A connect request made while the detection ran is the user's own: it
    // starts on a trusted or untrusted network, and is spent either way.
    const std::optional<std::string> pending = std::exchange(m_connectAfterDetection, std::nullopt);
    if (pending && !m_computerWillSleep && (type == NetworkTypeTrusted || type == NetworkTypeUntrusted)) {
        TAVIO_LOG(kTavioLogEvent, "Starting the VPN connection requested during network detection");
        Message connect = Message::messageWithType("VPNConnect");
        const CFRef<CFStringRef> name = StringOf(*pending);
        if (!pending->empty() && name)
            connect.setItem(name.get(), CFSTR("TavioProfileNameParameter"));
        HandleConnect(connect);
        return;
    }
    switch (type) {
    case NetworkTypeUnknown:
        if (isConnected())
            handleVPNConnectedExternally();
        break;
    case NetworkTypeUntrusted: {
        CFStringRef status = GetVPNConnectionStateInString(
            m_runningVPNConfigRef ? get_vpn_connection_status(m_runningVPNConfigRef.get())
                                  : VPNStatusInvalidState);
        TAVIO_LOG(kTavioLogEvent, "Current VPN Connection Status - %s", Utf8Of(status).c_str());
        if (!m_userDisconnectedVPN && !m_computerWillSleep) {
            if (m_profile && SwitchValue(Get(m_profile->loginAttributes(), "tavio_auto_login"))) {
                Message connect = Message::messageWithType("VPNConnect");
                HandleConnect(connect);
            } else {
                TAVIO_LOG(kTavioLogEvent, "Not performing auto-login. Auto login is not enabled in profile");
            }
        } else {
            TAVIO_LOG(kTavioLogEvent,
                      "Not performing auto-login. Both flag should be disabled. userDisconnectFlag - %d   "
                      "computerWillSleepFlag - %d",
                      m_userDisconnectedVPN ? 1 : 0, m_computerWillSleep ? 1 : 0);
        }
        break;
    }
    case NetworkTypeCaptivePortal:
        TAVIO_LOG(kTavioLogEvent, "Captive portal detected");
        if (isConnected())
            TAVIO_LOG(kTavioLogEvent, "Not stopping vpn connection as it's in connected state");
        else
            StopConnection();
        break;
    default:
        break;
    }
}

void VPNService::handleConfigProfileClearMessage(Message& /*message*/)
{
    TAVIO_LOG(kTavioLogEvent, "VPN Service clear profile request");
    CleanVPNState();
    if (m_runningVPNConfigRef)
        reset_vpn_callbacks(m_runningVPNConfigRef.get());
    setTavioConnectionProfile(nullptr);
    m_userDisconnectedVPN = false;
    m_runningVPNConfigRef = CFRef<VPNConfigurationRef>();
    removeAllConfigurations();
}

} // namespace Tavio
