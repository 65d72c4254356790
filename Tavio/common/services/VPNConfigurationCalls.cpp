/*
 * Creates, finds, changes, starts, stops and removes the system VPN configurations that belong to
 * the tunnel plug-in's type. Lookups copy the full list and walk it; readers take a value from one
 * of a configuration's two dictionaries, the main one or the vendor data. Storing of
 * caller-supplied dictionaries passes through one filter that leaves out listed secrets while the
 * key set does not protect them, and the call then reports false although the rest was stored. The
 * authorization made by enableVPNPlugin is the only state kept between calls. References returned
 * by the copying and looking-up functions belong to the caller.
 */
#include "Tavio/common/services/VPNConfigurationCalls.h"

#include <iterator>
#include <string>
#include <vector>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/TunnelPlugin.h"
#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/KNCrypto.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/CoreFoundation/CFPropertyList.h"
#include "platform/Posix/Posix.h"

using Tavio::CFRef;
using Tavio::Utf8Of;

namespace {

// A macro and not a constant, because CFSTR accepts only a string literal.
#define kPluginType CFSTR(kTavioVPNPluginType)

// The authorization last handed to the platform. It is kept so that it stays valid while in use
// and can be freed once a newer one has replaced it. There is no lock around it.
AuthorizationRef g_authorization = nullptr;

// Logs text with the last error's code when there is one, then the text alone.
void LogWithLastError(const char* text)
{
    CFRef<CFErrorRef> error = CFRef<CFErrorRef>::Adopt(VPNCopyLastError());
    if (error)
        TAVIO_LOG(kTavioLogError, "%s error code %d", text, static_cast<int>(CFErrorGetCode(error.get())));
    TAVIO_LOG(kTavioLogError, "%s", text);
}

// The caller's CFRef owns the array, and the array keeps its configurations alive. A configuration
// taken from it is borrowed and must be retained if it is to outlive the array.
CFRef<CFArrayRef> CopyAll()
{
    return CFRef<CFArrayRef>::Adopt(VPNConfigurationCopyAll(kPluginType));
}

VPNConfigurationRef At(CFArrayRef all, CFIndex i)
{
    return static_cast<VPNConfigurationRef>(CFArrayGetValueAtIndex(all, i));
}

// The first configuration of exactly that name in the list, or null.
VPNConfigurationRef FirstNamed(CFArrayRef all, CFStringRef name)
{
    for (CFIndex i = 0; i < CFArrayGetCount(all); ++i) {
        // A configuration without a name is passed over, as comparing null would crash. Compare
        // options of 0 make case count, so "Office" does not match "office".
        CFStringRef n = VPNConfigurationGetName(At(all, i));
        if (n && CFStringCompare(n, name, 0) == kCFCompareEqualTo)
            return At(all, i);
    }
    return nullptr;
}

std::string NameOf(VPNConfigurationRef config)
{
    CFStringRef name = VPNConfigurationGetName(config);
    return name ? Utf8Of(name) : std::string();
}

// The value under key when it has the type, retained; else null.
template <typename Ref> Ref CopyTyped(CFDictionaryRef dict, CFStringRef key, CFTypeID type)
{
    // The null test on the dictionary lets callers pass a failed copy straight in and get null
    // back.
    const void* value = dict ? CFDictionaryGetValue(dict, key) : nullptr;
    if (!value || CFGetTypeID(static_cast<CFTypeRef>(value)) != type)
        return nullptr;
    // The extra retain lets the value outlive the dictionary it came from, so the caller must
    // release or adopt it.
    return static_cast<Ref>(CFRetain(static_cast<CFTypeRef>(value)));
}

// An integer from a number or a decimal text; text that is not a number reads as 0.
bool IntegerOf(CFTypeRef value, long long& out)
{
    if (!value)
        return false;
    if (CFGetTypeID(value) == CFNumberGetTypeID()) {
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &out);
        return true;
    }
    if (CFGetTypeID(value) == CFStringGetTypeID()) {
        if (!qs_posix::ParseNumber(Utf8Of(static_cast<CFStringRef>(value)), out))
            out = 0;
        return true;
    }
    out = 0;
    return true;
}

// The dictionary, without its enciphered secrets while they may not be
// stored (refused then tells that one was left out, with an error line).
CFRef<CFDictionaryRef> Storable(CFDictionaryRef dict, const char* const* secrets, size_t count, bool& refused)
{
    // Cleared on each call, so a caller that filters two dictionaries needs a flag for each.
    refused = false;
    // Null or an object that is not a dictionary goes through unchanged, leaving it to the storing
    // call to accept or refuse it.
    if (!dict || CFGetTypeID(dict) != CFDictionaryGetTypeID())
        return CFRef<CFDictionaryRef>::Retain(dict);
    // The secrets present are gathered first, so a dictionary that holds none is passed on without
    // asking about the key set at all.
    std::vector<CFRef<CFStringRef>> present;
    for (size_t i = 0; i < count; ++i) {
        CFRef<CFStringRef> key = Tavio::StringOf(secrets[i]);
        if (key && CFDictionaryContainsKey(dict, key.get()))
            present.push_back(key);
    }
    if (present.empty() || Tavio::VPNKeySetProtectsSecrets())
        return CFRef<CFDictionaryRef>::Retain(dict);
    // The caller's dictionary may be in use elsewhere or immutable, so the entries are taken out
    // of a copy.
    CFRef<CFMutableDictionaryRef> copy =
        CFRef<CFMutableDictionaryRef>::Adopt(CFDictionaryCreateMutableCopy(nullptr, 0, dict));
    for (const CFRef<CFStringRef>& key : present)
        CFDictionaryRemoveValue(copy.get(), key.get());
    refused = true;
    Tavio::LogVPNSecretNotStored();
    // The second reference keeps the copy alive after the local CFRef lets go of its own.
    return CFRef<CFDictionaryRef>::Retain(copy.get());
}

// Keys the filter treats as secrets in the vendor data. It compares names only, so a new
// enciphered entry is stored unfiltered until its key is listed here.
const char* const kVendorDataSecrets[] = {"xauthpassword", "psk_encrypted", "ecpass", "eccert"};
// The same list for the main configuration dictionary. The two dictionaries are filtered
// separately, so a key named in one list is not looked for in the other.
const char* const kConfigurationSecrets[] = {"AuthPassword"};

CFRef<CFDictionaryRef> VendorData(VPNConfigurationRef config)
{
    return CFRef<CFDictionaryRef>::Adopt(get_vpn_vendor_directory(config));
}

// Stores dict into every configuration of the type with store; false for a
// missing or empty list or any failed store.
bool StoreInAll(CFDictionaryRef dict, bool (*store)(VPNConfigurationRef, CFDictionaryRef))
{
    CFRef<CFArrayRef> all = CopyAll();
    if (!all) {
        TAVIO_LOG(kTavioLogError, "Failed to get vpn config array. NULL array");
        return false;
    }
    if (CFArrayGetCount(all.get()) == 0) {
        TAVIO_LOG(kTavioLogError, "Empty vpn config array. Number of vpn config - 0");
        return false;
    }
    bool result = true;
    // The store call stands before the running result, so it is made even after an earlier
    // failure. If the first of three configurations fails, the other two are still written and the
    // outcome is false.
    for (CFIndex i = 0; i < CFArrayGetCount(all.get()); ++i)
        result = store(At(all.get(), i), dict) && result;
    return result;
}

} // namespace

// Obtains an authorization, hands it to the platform, then enables the plug-in's VPN type unless
// it is enabled already. Each call makes a new authorization and replaces the stored one, so
// repeated calls do not pile them up.
bool enableVPNPlugin()
{
    AuthorizationRef authorization = nullptr;
    // The interaction flag allows the system to ask the user for credentials, so work that needs
    // the authorization may wait for a person.
    const OSStatus status =
        AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagInteractionAllowed, &authorization);
    if (status != errAuthorizationSuccess) {
        TAVIO_LOG(kTavioLogError, "Failed to create autherization token error %d", static_cast<int>(status));
        TAVIO_LOG(kTavioLogError, "Failed to extend authorization rights - %d", static_cast<int>(status));
        return false;
    }
    // The platform keeps the reference handed to it; the one before goes.
    AuthorizationRef previous = g_authorization;
    g_authorization = authorization;
    // A failure here is logged but does not end the call: the type may be enabled already, which
    // the next check finds out.
    if (!VPNConfigurationSetAuthorization(g_authorization))
        TAVIO_LOG(kTavioLogError, "Failed to set authorization in vpn configuration");
    // Freed only after the new reference has been handed over, so the platform is not left holding
    // a freed one in between.
    if (previous)
        AuthorizationFree(previous, kAuthorizationFlagDefaults);
    if (VPNConfigurationIsVPNTypeEnabled(kPluginType)) {
        TAVIO_LOG(kTavioLogEvent, "vpn plugin enabled returns true.");
        return true;
    }
    if (VPNConfigurationEnableVPNType(kPluginType)) {
        TAVIO_LOG(kTavioLogEvent, "vpn plugin enabled successfully");
        return true;
    }
    CFRef<CFErrorRef> error = CFRef<CFErrorRef>::Adopt(VPNCopyLastError());
    CFRef<CFStringRef> description =
        CFRef<CFStringRef>::Adopt(error ? CFErrorCopyDescription(error.get()) : nullptr);
    TAVIO_LOG(kTavioLogError, "Failed to enabled vpn plugin. Error - %s", Utf8Of(description.get()).c_str());
    return false;
}

// Builds the main dictionary, stores it, and only then adds vendor data and name and enables the
// configuration. If the main dictionary cannot be set, the new configuration is removed again.
// False can also mean that the configuration exists without its refused secrets, so a caller must
// not take false as proof that nothing was created.
bool create_tavio_configuration(CFStringRef name, CFStringRef remoteAddress, CFStringRef authMethod,
                                CFStringRef account, CFStringRef password, CFDictionaryRef vendorData,
                                CFStringRef dnsSuffix)
{
    // Stays 0, meaning off, when there is no vendor data or no such entry in it.
    long long onDemand = 0;
    if (vendorData)
        IntegerOf(static_cast<CFTypeRef>(CFDictionaryGetValue(vendorData, CFSTR("OnDemandEnabled"))),
                  onDemand);

    CFRef<VPNConfigurationRef> config =
        CFRef<VPNConfigurationRef>::Adopt(VPNConfigurationCreate(kPluginType));
    if (!config) {
        LogWithLastError("vpn plugin configuration could not be created");
        return false;
    }

    // The type callbacks make the dictionary retain what is put in, so the local references
    // created below may go when their blocks end.
    CFRef<CFMutableDictionaryRef> dict = CFRef<CFMutableDictionaryRef>::Adopt(CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    if (remoteAddress)
        CFDictionarySetValue(dict.get(), kSCPropNetVPNRemoteAddress, remoteAddress);
    if (authMethod)
        CFDictionarySetValue(dict.get(), CFSTR("AuthenticationMethod"), authMethod);
    // Account and password are written only for the method "Password". The on-demand entries are
    // written only for another method, or none, and only when a DNS suffix is given; a suffix
    // passed along with "Password" has no effect.
    if (authMethod && CFStringCompare(authMethod, CFSTR("Password"), 0) == kCFCompareEqualTo) {
        if (account)
            CFDictionarySetValue(dict.get(), CFSTR("AuthName"), account);
        if (password)
            CFDictionarySetValue(dict.get(), CFSTR("AuthPassword"), password);
    } else if (dnsSuffix) {
        const int flag = static_cast<int>(onDemand);
        CFRef<CFNumberRef> number =
            CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberIntType, &flag));
        // The leading dot turns the suffix into a domain match: "example.com" is stored as
        // ".example.com".
        CFRef<CFStringRef> domain = Tavio::StringOf("." + Utf8Of(dnsSuffix));
        if (number && domain) {
            CFTypeRef domains[] = {domain.get()};
            CFRef<CFArrayRef> array =
                CFRef<CFArrayRef>::Adopt(CFArrayCreate(nullptr, domains, 1, &kCFTypeArrayCallBacks));
            CFDictionarySetValue(dict.get(), CFSTR("OnDemandEnabled"), number.get());
            CFDictionarySetValue(dict.get(), CFSTR("OnDemandMatchDomainsAlways"), array.get());
        }
    }

    bool refused = false;
    CFRef<CFDictionaryRef> storable =
        Storable(dict.get(), kConfigurationSecrets, std::size(kConfigurationSecrets), refused);
    bool result = VPNConfigurationSet(config.get(), storable.get());
    if (!result) {
        LogWithLastError("vpn plugin configuration is not set");
    } else {
        if (vendorData) {
            // A separate flag, because the filter clears the one it is given; reusing the first
            // would lose a refusal of AuthPassword.
            bool vendorRefused = false;
            CFRef<CFDictionaryRef> vendor =
                Storable(vendorData, kVendorDataSecrets, std::size(kVendorDataSecrets), vendorRefused);
            VPNConfigurationSetVendorData(config.get(), vendor.get());
            refused = refused || vendorRefused;
        }
        if (name)
            VPNConfigurationSetName(config.get(), name);
        // Failing to enable is logged and does not change the result, so true does not promise an
        // enabled configuration.
        if (!VPNConfigurationSetEnabled(config.get(), true))
            LogWithLastError("vpn plugin configuration enabled failed");
    }
    if (!result)
        VPNConfigurationRemove(config.get());
    // A configuration whose secrets were refused stays, without them.
    return result && !refused;
}

int delete_tavio_configuration(CFStringRef name)
{
    CFRef<CFArrayRef> all = CopyAll();
    if (!all) {
        TAVIO_LOG(kTavioLogError, "%s", "vpn configuration failed.");
        return 0;
    }
    // Only the first match is taken, so with two configurations of the same name the later one
    // stays. A null name matches nothing and gives 0.
    VPNConfigurationRef found = name ? FirstNamed(all.get(), name) : nullptr;
    if (!found)
        return 0;
    VPNConfigurationRemove(found);
    return 1;
}

// Strips the local certificate from each configuration before removing it, so that one which
// cannot be removed is at least written back without its certificate. An empty list counts as
// success and gives 1.
int delete_tavio_all_config()
{
    CFRef<CFArrayRef> all = CopyAll();
    if (!all) {
        TAVIO_LOG(kTavioLogError, "%s", "vpn configuration failed.");
        return 0;
    }
    int result = 1;
    for (CFIndex i = 0; i < CFArrayGetCount(all.get()); ++i) {
        VPNConfigurationRef config = At(all.get(), i);
        CFRef<CFDictionaryRef> dict = CFRef<CFDictionaryRef>::Adopt(VPNConfigurationCopy(config));
        if (dict) {
            CFRef<CFMutableDictionaryRef> copy =
                CFRef<CFMutableDictionaryRef>::Adopt(CFDictionaryCreateMutableCopy(nullptr, 0, dict.get()));
            CFDictionaryRemoveValue(copy.get(), CFSTR("LocalCertificate"));
            // Failure to write the stripped dictionary is only logged and removal is still tried;
            // a failed removal is what turns the result to 0, and the walk goes on after it.
            if (!VPNConfigurationSet(config, copy.get()))
                TAVIO_LOG(kTavioLogError, "Failed to set vpn configuration");
        }
        if (!VPNConfigurationRemove(config)) {
            TAVIO_LOG(kTavioLogError, "Failed to remove vpn configuration");
            result = 0;
        }
    }
    return result;
}

// Returns a retained configuration that the caller must release, or null for a null name, a
// missing list or no match. With enable set, a disabled configuration is switched on first; if
// that fails it is logged and the configuration is returned all the same.
VPNConfigurationRef get_tavio_config_byname(CFStringRef name, bool enable)
{
    if (!name)
        return nullptr;
    CFRef<CFArrayRef> all = CopyAll();
    if (!all) {
        TAVIO_LOG(kTavioLogError, "Failed to get vpn configuration.");
        return nullptr;
    }
    VPNConfigurationRef found = FirstNamed(all.get(), name);
    if (!found)
        return nullptr;
    if (enable && !VPNConfigurationGetEnabled(found) && !VPNConfigurationSetEnabled(found, true))
        TAVIO_LOG(kTavioLogError, "Failed to enable vpn configuration: %s", Utf8Of(name).c_str());
    // The array owns the configuration and goes away on return, so without this retain the caller
    // would get a dangling reference.
    CFRetain(found);
    return found;
}

// Both handlers are registered before the configuration is scheduled, so they are in place when
// events start to arrive. The steps stop at the first failure and do not undo the earlier ones;
// reset_vpn_callbacks clears whatever was set.
bool set_vpn_callbacks(VPNConfigurationRef config, VPNConfigurationCallBack statusCallback,
                       VPNConfigurationMessageCallBack messageCallback, VPNConfigurationContext* context)
{
    if (!VPNConfigurationSetCallback(config, statusCallback, context)) {
        TAVIO_LOG(kTavioLogError, "Failed to set vpn configuration callback.");
        return false;
    }
    if (!VPNConfigurationSetMessageCallback(config, messageCallback, context)) {
        TAVIO_LOG(kTavioLogError, "Failed to set vpn message callback.");
        return false;
    }
    // Scheduling on the main run loop makes the callbacks run on the main thread, and only while
    // that loop runs in its default mode.
    if (!VPNConfigurationScheduleWithRunLoop(config, CFRunLoopGetMain(), kCFRunLoopDefaultMode)) {
        TAVIO_LOG(kTavioLogError, "Failed to set runloop in vpn config ref.");
        return false;
    }
    return true;
}

// Runs each step even if one before it failed, so as much as possible is undone. The result is 0
// only for a null configuration; failures of the steps show up in the log alone.
int reset_vpn_callbacks(VPNConfigurationRef config)
{
    if (!config) {
        TAVIO_LOG(kTavioLogError, "Unschedule vpn run loop, config ref is null.");
        return 0;
    }
    if (!VPNConfigurationSetCallback(config, nullptr, nullptr))
        TAVIO_LOG(kTavioLogError, "Failed to reset vpn configuration callback.");
    if (!VPNConfigurationSetMessageCallback(config, nullptr, nullptr))
        TAVIO_LOG(kTavioLogError, "Failed to reset vpn message callback.");
    // The run loop and mode must be the ones set_vpn_callbacks scheduled with, otherwise the
    // configuration stays scheduled.
    if (!VPNConfigurationUnscheduleFromRunLoop(config, CFRunLoopGetMain(), kCFRunLoopDefaultMode))
        TAVIO_LOG(kTavioLogError, "Failed to unschedule vpn run loop.");
    return 1;
}

// Returns 0 on success, -1 for a null configuration, and otherwise the platform's error code. This
// is the reverse of stop_vpn_connect, where 1 is success and 0 is failure, so the two results
// cannot be tested alike.
int start_vpn_connect(VPNConfigurationRef config)
{
    TAVIO_LOG(kTavioLogEvent,
              "== Start VPN command received for config - %p ==", static_cast<const void*>(config));
    if (!config)
        return -1;
    if (VPNConfigurationConnectionStart(config, nullptr))
        return 0;
    CFRef<CFErrorRef> error = CFRef<CFErrorRef>::Adopt(VPNCopyLastError());
    int code = error ? static_cast<int>(CFErrorGetCode(error.get())) : 0;
    CFRef<CFStringRef> description =
        CFRef<CFStringRef>::Adopt(error ? CFErrorCopyDescription(error.get()) : nullptr);
    // A refusal without an error of its own still reports a failure.
    if (code == 0)
        code = -1;
    CFStringRef name = VPNConfigurationGetName(config);
    if (name)
        TAVIO_LOG(kTavioLogError, "Failed to start vpn configuration %s Error Code %d Error Description %s",
                  Utf8Of(name).c_str(), code, Utf8Of(description.get()).c_str());
    else
        TAVIO_LOG(kTavioLogError, "%s", "Failed to get connection name");
    return code;
}

int stop_vpn_connect(VPNConfigurationRef config)
{
    TAVIO_LOG(kTavioLogEvent,
              "== Stop VPN command received for config - %p ==", static_cast<const void*>(config));
    if (!config)
        return 0;
    if (VPNConfigurationConnectionStop(config))
        return 1;
    TAVIO_LOG(kTavioLogError, "Failed to stop vpn configuration %s", NameOf(config).c_str());
    return 0;
}

bool stop_active_vpn_connect()
{
    TAVIO_LOG(kTavioLogEvent, "== Stop active VPN command received ==");
    CFRef<CFArrayRef> all = CopyAll();
    if (!all)
        return true;
    bool result = false;
    for (CFIndex i = 0; i < CFArrayGetCount(all.get()); ++i) {
        VPNConfigurationRef config = At(all.get(), i);
        const int status = VPNConfigurationGetStatus(config);
        // Anything not fully disconnected is sent a stop, including one still connecting or
        // already disconnecting. One refusal does not end the walk.
        if (status == kVPNStatusDisconnected)
            continue;
        result = stop_vpn_connect(config) == 1;
        if (!result) {
            CFStringRef statusName = GetVPNConnectionStateInString(status);
            TAVIO_LOG(kTavioLogError,
                      "Failed to stop vpn connection for configuration - %s. Current status - %s",
                      NameOf(config).c_str(), statusName ? Utf8Of(statusName).c_str() : "(null)");
        }
    }
    return result;
}

int get_vpn_connection_status(VPNConfigurationRef config)
{
    return VPNConfigurationGetStatus(config);
}

// The numbers match the VPNStatus values. A status outside -1 to 3 gives null, which callers must
// test for. The strings are constants, so the caller does not release them.
CFStringRef GetVPNConnectionStateInString(int status)
{
    switch (status) {
    case -1:
        return CFSTR("VPNStatusInvalidState");
    case 0:
        return CFSTR("VPNStatusDisconnected");
    case 1:
        return CFSTR("VPNStatusConnecting");
    case 2:
        return CFSTR("VPNStatusConnected");
    case 3:
        return CFSTR("VPNStatusDisconnecting");
    default:
        return nullptr;
    }
}

// Gives a copy of the main dictionary, which the caller must release. The vendor data is a
// separate dictionary and is not part of it.
CFDictionaryRef get_vpn_configuration_dictionary(VPNConfigurationRef config)
{
    if (!config) {
        TAVIO_LOG(kTavioLogError, "Failed to get vpn configuration. NULL vpn config provided");
        return nullptr;
    }
    return VPNConfigurationCopy(config);
}

CFDictionaryRef get_vpn_vendor_directory(VPNConfigurationRef config)
{
    if (!config) {
        TAVIO_LOG(kTavioLogError, "Failed to get vpn configuration. NULL vpn config provided");
        return nullptr;
    }
    return VPNConfigurationCopyVendorData(config);
}

// Reads from the main dictionary, unlike the EC certificate, which lives in the vendor data. An
// entry that is not data is logged and treated as missing.
CFDataRef GetVPNConfigurationLocalCertificate(VPNConfigurationRef config)
{
    CFRef<CFDictionaryRef> dict = CFRef<CFDictionaryRef>::Adopt(get_vpn_configuration_dictionary(config));
    if (!dict) {
        TAVIO_LOG(kTavioLogError, "NULL vpn config retrived");
        return nullptr;
    }
    CFDataRef data = CopyTyped<CFDataRef>(dict.get(), CFSTR("LocalCertificate"), CFDataGetTypeID());
    if (!data)
        TAVIO_LOG(kTavioLogError, "LocalCertificate not found in config data");
    return data;
}

// The stored certificate entry is itself a serialized property list, so it is parsed and the name
// is taken from the dictionary inside. The result is null when the entry is missing, does not
// parse, is not a dictionary or has no string under the key.
CFStringRef getCertCommonName(VPNConfigurationRef config)
{
    CFRef<CFDataRef> data = CFRef<CFDataRef>::Adopt(GetVPNConfigurationLocalCertificate(config));
    if (!data)
        return nullptr;
    CFRef<CFPropertyListRef> plist = CFRef<CFPropertyListRef>::Adopt(
        CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListImmutable, nullptr, nullptr));
    if (!plist || CFGetTypeID(plist.get()) != CFDictionaryGetTypeID())
        return nullptr;
    // The copied string has its own reference and so survives the parsed list, which is released
    // on return.
    return CopyTyped<CFStringRef>(static_cast<CFDictionaryRef>(plist.get()), CFSTR("certCommonName"),
                                  CFStringGetTypeID());
}

CFStringRef get_remote_address(VPNConfigurationRef config)
{
    CFRef<CFDictionaryRef> dict = CFRef<CFDictionaryRef>::Adopt(get_vpn_configuration_dictionary(config));
    // A failed copy needs no test of its own here: CopyTyped answers null for a null dictionary.
    return CopyTyped<CFStringRef>(dict.get(), kSCPropNetVPNRemoteAddress, CFStringGetTypeID());
}

CFDataRef GetVPNConfigurationECCertificate(VPNConfigurationRef config)
{
    CFRef<CFDictionaryRef> vendor = VendorData(config);
    if (!vendor) {
        TAVIO_LOG(kTavioLogError, "NULL vpn config retrived");
        return nullptr;
    }
    CFDataRef data = CopyTyped<CFDataRef>(vendor.get(), CFSTR("eccert"), CFDataGetTypeID());
    if (!data)
        TAVIO_LOG(kTavioLogError, "EC certificate not found in vendor data");
    return data;
}

CFStringRef GetVPNConfigurationECPassword(VPNConfigurationRef config)
{
    CFRef<CFDictionaryRef> vendor = VendorData(config);
    if (!vendor) {
        TAVIO_LOG(kTavioLogError, "NULL vpn config retrived");
        return nullptr;
    }
    CFStringRef password = CopyTyped<CFStringRef>(vendor.get(), CFSTR("ecpass"), CFStringGetTypeID());
    if (!password)
        TAVIO_LOG(kTavioLogError, "EC certificate Password not found in vendor data");
    return password;
}

// Takes the method from the vendor data, not from the entry of the same name that
// create_tavio_configuration writes into the main dictionary.
CFStringRef get_auth_method(VPNConfigurationRef config)
{
    CFRef<CFDictionaryRef> vendor = VendorData(config);
    if (!vendor) {
        TAVIO_LOG(kTavioLogError, "NULL vpn vendor data retrived");
        return nullptr;
    }
    return CopyTyped<CFStringRef>(vendor.get(), CFSTR("AuthenticationMethod"), CFStringGetTypeID());
}

// True says only that vendor data exists. If it has no version entry, the output is left as it
// was, so the caller should preset it; a null output pointer is accepted.
bool get_ike_version(VPNConfigurationRef config, int* ikeVersion)
{
    CFRef<CFDictionaryRef> vendor = VendorData(config);
    if (!vendor)
        return false;
    long long n = 0;
    if (ikeVersion &&
        IntegerOf(static_cast<CFTypeRef>(CFDictionaryGetValue(vendor.get(), CFSTR("ikeversion"))), n))
        *ikeVersion = static_cast<int>(n);
    return true;
}

// The result 1 means that vendor data was found, not that either value was. An output whose entry
// is missing or not a string stays untouched, so set both to null beforehand, and release those
// that were filled.
int get_user_usernam_password(VPNConfigurationRef config, CFStringRef* userName, CFStringRef* password)
{
    CFRef<CFDictionaryRef> vendor = VendorData(config);
    if (!vendor)
        return 0;
    if (CFStringRef name =
            CopyTyped<CFStringRef>(vendor.get(), CFSTR("xauthusername"), CFStringGetTypeID())) {
        // The copy already holds a reference, so when the caller does not want the value it has to
        // be released here or it would leak.
        if (userName)
            *userName = name;
        else
            CFRelease(name);
    }
    if (CFStringRef secret =
            CopyTyped<CFStringRef>(vendor.get(), CFSTR("xauthpassword"), CFStringGetTypeID())) {
        if (password)
            *password = secret;
        else
            CFRelease(secret);
    }
    return 1;
}

// The limit in minutes. Without vendor data or without the entry it is 1440, that is 24 hours. An
// entry of "90" gives 90, while text that is no number gives 0 and not the fallback.
int get_max_session_timeout(VPNConfigurationRef config)
{
    CFRef<CFDictionaryRef> vendor = VendorData(config);
    long long minutes = 0;
    if (!vendor ||
        !IntegerOf(static_cast<CFTypeRef>(CFDictionaryGetValue(vendor.get(), CFSTR("maxsessiontime"))),
                   minutes))
        return 1440;
    return static_cast<int>(minutes);
}

bool set_vpn_vendor_data(VPNConfigurationRef config, CFDictionaryRef vendorData)
{
    bool refused = false;
    CFRef<CFDictionaryRef> storable =
        Storable(vendorData, kVendorDataSecrets, std::size(kVendorDataSecrets), refused);
    // The store comes first in the expression, so the remaining entries are written even when a
    // secret was left out; false can therefore follow a store that succeeded.
    return VPNConfigurationSetVendorData(config, storable.get()) && !refused;
}

// Works like set_vpn_vendor_data but on the main dictionary, where AuthPassword is the one entry
// that may be left out.
bool set_vpn_configuration_data(VPNConfigurationRef config, CFDictionaryRef configuration)
{
    bool refused = false;
    CFRef<CFDictionaryRef> storable =
        Storable(configuration, kConfigurationSecrets, std::size(kConfigurationSecrets), refused);
    return VPNConfigurationSet(config, storable.get()) && !refused;
}

// Changes one entry by copying the vendor data, setting the key and storing the whole dictionary
// again. Two such updates running at once can therefore lose one of the changes. The filter sees
// the merged dictionary, so while secrets may not be stored, those already in it are left out too
// and the result is false, even if the key itself is no secret.
bool update_vendor_data_for_config(VPNConfigurationRef config, CFStringRef key, CFTypeRef value)
{
    if (!config || !key || !value) {
        TAVIO_LOG(kTavioLogError, "%s",
                  "Invalid arguments provided. Check config, key and value. One of them is NULL");
        return false;
    }
    CFRef<CFDictionaryRef> vendor = VendorData(config);
    // A configuration without vendor data is not given a new dictionary; the copy stays null and
    // the update fails.
    CFRef<CFMutableDictionaryRef> copy = CFRef<CFMutableDictionaryRef>::Adopt(
        vendor ? CFDictionaryCreateMutableCopy(nullptr, 0, vendor.get()) : nullptr);
    if (!copy) {
        TAVIO_LOG(kTavioLogError, "Failed to create mutable copy of vendor data of config");
        return false;
    }
    CFDictionarySetValue(copy.get(), key, value);
    const bool stored = set_vpn_vendor_data(config, copy.get());
    if (!stored)
        TAVIO_LOG(kTavioLogError, "Failed to set new vendor to vpn config");
    return stored;
}

// Reads the version from the first configuration only and lets it stand for all of them. Null
// means no list, an empty list or no version entry; otherwise the caller releases the string.
CFStringRef copy_vpn_config_plugin_version()
{
    CFRef<CFArrayRef> all = CopyAll();
    if (!all) {
        TAVIO_LOG(kTavioLogError, "Failed to get vpn config array. NULL array");
        return nullptr;
    }
    if (CFArrayGetCount(all.get()) == 0) {
        TAVIO_LOG(kTavioLogError, "Empty vpn config array. Number of vpn config - 0");
        return nullptr;
    }
    return copy_plugin_version_of_vpn_config(At(all.get(), 0));
}

CFStringRef copy_plugin_version_of_vpn_config(VPNConfigurationRef config)
{
    if (!config) {
        TAVIO_LOG(kTavioLogError, "Failed to get vpn config version. NULL config ref provided");
        return nullptr;
    }
    CFRef<CFDictionaryRef> vendor = VendorData(config);
    if (!vendor) {
        TAVIO_LOG(kTavioLogError, "Failed to get vpn config version. NULL vendor dictionary");
        return nullptr;
    }
    // A version stored as anything but a string, such as a number, reads as missing.
    return CopyTyped<CFStringRef>(vendor.get(), CFSTR("VPNPluginVersion"), CFStringGetTypeID());
}

// Hands the same dictionary to each configuration without merging it with what is there; use
// update_vendor_data_for_config to change one entry of one configuration. With no configurations
// at all the result is false.
bool set_vendor_data_in_all_config(CFDictionaryRef vendorData)
{
    return StoreInAll(vendorData, set_vpn_vendor_data);
}

// The main-dictionary counterpart. Since every configuration receives the same content, entries
// that differ between them, such as the remote address, must not be passed through here unless
// they are meant to become equal.
bool set_configuration_data_in_all_config(CFDictionaryRef configuration)
{
    return StoreInAll(configuration, set_vpn_configuration_data);
}
