// The request channel between the VPN client and vpnkeeperd: the registered
// name, the table of the sixteen operations with their argument and result
// kinds, and the carrying of platform values on the named connection.
//
// A request is {"operation": name, "arguments": {"args": [value, ...]}} with
// exactly the operation's arguments in order; a value is null (nil) or
// {"plist": "<XML property list>"} holding a text, data, dictionary or array.
// A reply's result is a boolean, an integer, or such a value.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "Tavio/common/utils/CFRef.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFString.h"
#include "platform/NamedConnection/NamedConnection.h"

namespace Tavio {

#define kRemoteVPNServiceName "com.korvelnetworks.VPNkeeperd.90517360429158073619240751"

enum class RemoteVPNOperation {
    EnableVPNConfigurations,
    GetVPNStatus,
    GetLocalCertificate,
    GetECCertificate,
    GetVendorData,
    GetConfigurationData,
    CreateConfiguration,
    CreateConfigurations,
    RemoveConfiguration,
    RemoveAllConfigurations,
    SetVendorData,
    SetConfigurationData,
    SetXauthUsernameAndPassword,
    SetXauthCertificate,
    StartConnection,
    StopConnection,
};

enum class RemoteVPNKind { Bool, Int, Text, Data, Dictionary, Array };

constexpr std::size_t kRemoteVPNMaxArguments = 7;

struct RemoteVPNOperationSpec {
    RemoteVPNOperation operation;
    const char* name;
    std::size_t argumentCount;
    RemoteVPNKind arguments[kRemoteVPNMaxArguments];
    RemoteVPNKind result;
};

// The sixteen operations in declaration order.
const std::vector<RemoteVPNOperationSpec>& RemoteVPNOperations();
const RemoteVPNOperationSpec& RemoteVPNOperationSpecOf(RemoteVPNOperation operation);
// Null for a name that is not in the table.
const RemoteVPNOperationSpec* FindRemoteVPNOperation(const std::string& name);

// Null for nil; otherwise {"plist": ...}. Throws ConnectionError for a value
// that cannot be written as a property list.
qs_platform::named::Value EncodeRemoteVPNValue(CFTypeRef value);
// The value of the kind (nil allowed); false with the reason otherwise.
bool DecodeRemoteVPNValue(const qs_platform::named::Value& value, RemoteVPNKind kind, CFRef<CFTypeRef>* out,
                          std::string* error);

// {"args": [...]}.
qs_platform::named::Value EncodeRemoteVPNArguments(const std::vector<CFTypeRef>& arguments);
// The operation's spec and its arguments; false with the reason (which never
// holds argument content) for an unknown operation or arguments of the wrong
// number or kinds.
bool DecodeRemoteVPNRequest(const std::string& operation, const qs_platform::named::Value& arguments,
                            const RemoteVPNOperationSpec** spec, std::vector<CFRef<CFTypeRef>>* values,
                            std::string* error);

// The protocol of the daemon's root object, which the client's proxy adopts
// too. A start reports an accepted start as 0, a stop a stopped connection
// as true.
class RemoteVPNServiceChannel {
public:
    virtual ~RemoteVPNServiceChannel() = default;

    virtual bool enableVPNConfigurations() = 0;
    virtual int getVPNStatusForAdaptor(CFStringRef name) = 0;
    virtual CFRef<CFDataRef> getLocalCertificateForAdaptor(CFStringRef name) = 0;
    virtual CFRef<CFDataRef> getECCertificateForAdaptor(CFStringRef name) = 0;
    virtual CFRef<CFDictionaryRef> getVendorDataForAdaptor(CFStringRef name) = 0;
    virtual CFRef<CFDictionaryRef> getConfigurationDataForAdaptor(CFStringRef name) = 0;
    virtual bool createConfigurationWithAdaptorName(CFStringRef name, CFStringRef accountName,
                                                    CFStringRef password, CFStringRef server,
                                                    CFStringRef authMethod, CFStringRef dnsSuffix,
                                                    CFDictionaryRef vendorData) = 0;
    virtual bool createConfigurations(CFArrayRef configurations) = 0;
    virtual bool removeConfigurationForAdaptor(CFStringRef name) = 0;
    virtual bool removeAllConfigurations() = 0;
    virtual bool setVendorDataForAdaptor(CFDictionaryRef vendorData, CFStringRef name) = 0;
    virtual bool setConfigurationDataForAdaptor(CFDictionaryRef configuration, CFStringRef name) = 0;
    virtual bool setXauthUsernameAndPasswordForAdaptor(CFStringRef userName, CFStringRef password,
                                                       CFStringRef name) = 0;
    virtual bool setXauthCertificateForAdaptor(CFDataRef certificate, CFStringRef name) = 0;
    virtual int startConnectionForAdaptor(CFStringRef name) = 0;
    virtual bool stopConnectionForAdaptor(CFStringRef name) = 0;
};

// Runs the operation of spec on target with arguments decoded by
// DecodeRemoteVPNRequest; its result in the kind the channel carries.
qs_platform::named::Value PerformRemoteVPNOperation(RemoteVPNServiceChannel& target,
                                                    const RemoteVPNOperationSpec& spec,
                                                    const std::vector<CFRef<CFTypeRef>>& arguments);

// True when the executable the process runs (/proc/<pid>/exe) carries a valid
// signature of the application identity that chains to the pinned anchor.
bool RunsSignedApplication(pid_t pid);
// The same for a peer: the application identity or, where a test says so,
// the test identity (CodeSigningPeerIdentities).
bool RunsSignedPeer(pid_t pid);

} // namespace Tavio
