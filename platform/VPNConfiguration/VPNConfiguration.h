// Stand-in for the system's VPN configuration service. Configurations (type,
// name, enabled flag, configuration dictionary, vendor data, status) live in
// one state file under the root folder, their secrets in a file beside it
// that only its owner reads (format in VPNStateFile.h), changed
// under a file lock and written atomically, so every process sees the same
// configurations. Each call that fails leaves the thread's last error
// (VPNCopyLastError).
//
// Starting, stopping and messages go to the tunnel plug-in installed in the
// process (qs_platform::vpn::SetTunnelPlugin), or, without one and with the
// setting "VPNTunnelPluginHost" at "agent", to the VPN agent program that
// hosts it (VPNAgentLink.h). What the plug-in reports
// reaches every configuration object of the process that is scheduled on the
// main run loop, through its callbacks, as tasks of the main dispatch queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFError.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/CoreFoundation/CFString.h"

struct QSVPNConfiguration : QSCFObject {
protected:
    QSVPNConfiguration() : QSCFObject(kQSCFTypeVPNConfiguration) {}
};
typedef const QSVPNConfiguration* VPNConfigurationRef;

// Authorization references (Security). The stand-in grants every request.
typedef int32_t OSStatus;
struct QSAuthorization;
typedef QSAuthorization* AuthorizationRef;
typedef UInt32 AuthorizationFlags;
enum : OSStatus { errAuthorizationSuccess = 0, errAuthorizationInternal = -60008 };
enum : AuthorizationFlags { kAuthorizationFlagDefaults = 0, kAuthorizationFlagInteractionAllowed = 1 };
OSStatus AuthorizationCreate(const void* rights, const void* environment, AuthorizationFlags flags,
                             AuthorizationRef* authorization);
OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags);

#define kSCPropNetVPNRemoteAddress CFSTR("RemoteAddress")
#define kVPNConfigurationKeyCertificateRef CFSTR("CertificateRef")
#define kCFRunLoopDefaultMode CFSTR("kCFRunLoopDefaultMode")

enum : int {
    kVPNStatusInvalid = -1,
    kVPNStatusDisconnected = 0,
    kVPNStatusConnecting = 1,
    kVPNStatusConnected = 2,
    kVPNStatusDisconnecting = 3,
};

// Codes of the last error (domain "VPNConfiguration"); a plug-in's refusal
// carries the plug-in's own code.
enum : CFIndex {
    kVPNErrorInvalidArgument = 1001,
    kVPNErrorNoSuchConfiguration = 1002,
    kVPNErrorStateFile = 1003,
    kVPNErrorNotStorable = 1004,
    kVPNErrorNoPlugin = 1005,
    kVPNErrorRefused = 1006,
};

struct VPNConfigurationContext {
    CFIndex version;
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    CFStringRef (*copyDescription)(const void* info);
};
// status callback: (configuration, the new status, no data, context info)
typedef void (*VPNConfigurationCallBack)(VPNConfigurationRef configuration, int notificationType,
                                         CFDataRef information, void* info);
// message callback: (configuration, message type, the whole message, context info)
typedef void (*VPNConfigurationMessageCallBack)(VPNConfigurationRef configuration, int messageType,
                                                CFDataRef message, void* info);

CFTypeID VPNConfigurationGetTypeID();

Boolean VPNConfigurationSetAuthorization(AuthorizationRef authorization);
Boolean VPNConfigurationIsVPNTypeEnabled(CFStringRef vpnType);
Boolean VPNConfigurationEnableVPNType(CFStringRef vpnType);
// The calling thread's last error, owned by the caller; null when there is none.
CFErrorRef VPNCopyLastError();

// A new stored configuration of the type (not enabled, no name), or null.
VPNConfigurationRef VPNConfigurationCreate(CFStringRef vpnType);
// Every configuration of the type in creation order, owned by the caller;
// null when the state cannot be read.
CFArrayRef VPNConfigurationCopyAll(CFStringRef vpnType);
// The name (kept by the configuration object), or null.
CFStringRef VPNConfigurationGetName(VPNConfigurationRef configuration);
Boolean VPNConfigurationSetName(VPNConfigurationRef configuration, CFStringRef name);
Boolean VPNConfigurationGetEnabled(VPNConfigurationRef configuration);
Boolean VPNConfigurationSetEnabled(VPNConfigurationRef configuration, Boolean enabled);
CFDictionaryRef VPNConfigurationCopy(VPNConfigurationRef configuration);
Boolean VPNConfigurationSet(VPNConfigurationRef configuration, CFDictionaryRef dictionary);
CFDictionaryRef VPNConfigurationCopyVendorData(VPNConfigurationRef configuration);
Boolean VPNConfigurationSetVendorData(VPNConfigurationRef configuration, CFDictionaryRef vendorData);
Boolean VPNConfigurationRemove(VPNConfigurationRef configuration);

// A null callback clears it. The context's info is retained with its retain
// function while registered.
Boolean VPNConfigurationSetCallback(VPNConfigurationRef configuration, VPNConfigurationCallBack callback,
                                    VPNConfigurationContext* context);
Boolean VPNConfigurationSetMessageCallback(VPNConfigurationRef configuration,
                                           VPNConfigurationMessageCallBack callback,
                                           VPNConfigurationContext* context);
// Only the main loop and the default mode are known.
Boolean VPNConfigurationScheduleWithRunLoop(VPNConfigurationRef configuration, CFRunLoopRef runLoop,
                                            CFStringRef mode);
Boolean VPNConfigurationUnscheduleFromRunLoop(VPNConfigurationRef configuration, CFRunLoopRef runLoop,
                                              CFStringRef mode);

// True when the plug-in accepted the request; its outcome arrives as status.
Boolean VPNConfigurationConnectionStart(VPNConfigurationRef configuration, CFDictionaryRef options);
Boolean VPNConfigurationConnectionStop(VPNConfigurationRef configuration);
int VPNConfigurationGetStatus(VPNConfigurationRef configuration);
Boolean VPNConfigurationSendMessage(VPNConfigurationRef configuration, uint32_t messageType, CFDataRef data);
// The last error code the plug-in reported for the configuration, or null.
CFErrorRef VPNConfigurationCopyLastConnectionError(VPNConfigurationRef configuration);

namespace qs_platform {
namespace vpn {

// The state file (0644): <root>/Library/Preferences/SystemConfiguration/vpnconfigurations.json.
std::string StateFilePath();
// The secrets file beside it (0600): vpnconfigurations.secrets.json. A
// process that may not read it sees the configurations without their secrets
// and changes none of them.
std::string SecretsFilePath();
// The runtime file of a named pasteboard: <root>/var/run/pasteboard/<name>.
std::string PasteboardPath(const std::string& name);

// The tunnel plug-in as the stand-in drives it. Configurations are named by
// their stored id.
class TunnelPlugin {
public:
    virtual ~TunnelPlugin() = default;
    // False refuses the start; errorCode, when not 0, becomes the last error.
    virtual bool Start(const std::string& id, CFDictionaryRef configuration, CFDictionaryRef vendorData,
                       int64_t& errorCode) = 0;
    virtual bool Stop(const std::string& id) = 0;
    virtual bool SendMessage(const std::string& id, uint32_t messageType) = 0;
    // True makes the named call of this API fail (tests script failures).
    virtual bool FailsCall(const std::string& call)
    {
        (void)call;
        return false;
    }
    // The last connection error of a plug-in in another process; false when
    // it has none.
    virtual bool LastConnectionError(const std::string& id, int64_t& code)
    {
        (void)id;
        (void)code;
        return false;
    }
};

// The plug-in of every VPN type in this process; null removes it.
void SetTunnelPlugin(std::shared_ptr<TunnelPlugin> plugin);

// For the plug-in: stores the status and hands it, or a message, to every
// scheduled configuration of the id in this process (as main-queue tasks).
void PostStatus(const std::string& id, int status);
void PostMessage(const std::string& id, uint32_t messageType, const std::string& bytes);
void SetLastConnectionError(const std::string& id, int64_t code);

// The stored id of a configuration object.
std::string ConfigurationId(VPNConfigurationRef configuration);

// The last connection error set in this process for the id.
bool LocalConnectionError(const std::string& id, int64_t& code);

} // namespace vpn
} // namespace qs_platform
