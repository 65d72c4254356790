// How the services report back to the application manager, and the queries
// of the application state they read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Tavio/common/services/TunnelPlugin.h"
#include "Tavio/common/tavioprofile/Controller.h"
#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/TavioError.h"
#include "platform/CoreFoundation/CFDictionary.h"

namespace Tavio {

// The incomplete type is enough here, because profiles cross these interfaces only as shared
// pointers to const. Code that reads a profile needs the full definition.
class TavioProfile;

// VPN status: -1 invalid, 0 disconnected, 1 connecting, 2 connected, 3 disconnecting.
enum VPNStatus : int32_t {
    // The signed 32-bit base holds -1 as it is and lets a status pass without a cast as the plain
    // int32_t that vpnStateDidChange takes and vpnStatus returns.
    VPNStatusInvalidState = -1,
    VPNStatusDisconnected = 0,
    VPNStatusConnecting = 1,
    VPNStatusConnected = 2,
    VPNStatusDisconnecting = 3,
};

// Network type: 0 unknown, 1 trusted, 2 untrusted, 3 captive portal, 4 detection in progress.
enum NetworkType : int32_t {
    // Zero is also what a default-built ReachabilityDetails holds, so a result nobody has filled
    // in reads as unknown, not as untrusted.
    NetworkTypeUnknown = 0,
    NetworkTypeTrusted = 1,
    NetworkTypeUntrusted = 2,
    NetworkTypeCaptivePortal = 3,
    NetworkTypeDetectionInProgress = 4,
};

// One result of network detection, handed to didChangeReachability by reference and returned from
// networkReachabilityResult by value. A default-built one claims nothing: unknown network, neither
// side reachable.
struct ReachabilityDetails {
    NetworkType networkType = NetworkTypeUnknown;
    // A copy shares the controller.
    ControllerPtr controller;
    // The two flags are separate answers and nothing here ties them together, so external access
    // must not be taken as proof of internal access.
    bool externalNetworkReachable = false;
    bool internalNetworkReachable = false;
};

using ProfilePtr = std::shared_ptr<const TavioProfile>;

// The first argument of each call is the sending service's name.
class VPNServiceDelegate {
public:
    virtual ~VPNServiceDelegate() = default;
    // The status travels as a plain integer, so the type does not confine it to the VPNStatus
    // values; a receiver that switches on it needs a default.
    virtual void vpnStateDidChange(const std::string& service, int32_t status) = 0;
    // The receiver may keep the profile, since the pointer shares ownership, but cannot change it
    // through this pointer to const.
    virtual void vpnConfigurationDidChange(const std::string& service, ProfilePtr profile) = 0;
    // The record comes by value, so it stays usable after the call whatever the sender does with
    // its own copy.
    virtual void vpnSessionInfoDidUpdate(const std::string& service, KNVPNSessionInfo info) = 0;
    // The record is a union and carries no mark telling packets from bytes, so the receiver must
    // know which of the two it was sent.
    virtual void vpnSessionStatisticsDidUpdate(const std::string& service, KNVPNSessionStats stats) = 0;
    virtual void vpnDisconnectedWithError(const std::string& service, TavioErrorPtr error) = 0;
    virtual void vpnConfigRefreshDidFail(const std::string& service, TavioErrorPtr error) = 0;
    virtual void vpnConfigRefreshDidSuccess(const std::string& service, ProfilePtr profile) = 0;
    virtual void vpnConfigurationFailed(const std::string& service, TavioErrorPtr error) = 0;
    virtual void willFailoverTo(const std::string& service, ControllerPtr controller) = 0;
    virtual void reconnectAttempt(const std::string& service, uint64_t attempt, uint64_t maxAttempt,
                                  ControllerPtr controller) = 0;
    virtual void vpnDisconnectedMaxReconnectAttempted(const std::string& service, uint64_t attempts,
                                                      ControllerPtr controller) = 0;
    virtual void vpnConnectionMaxSessionTimeoutReached(const std::string& service, double minutes) = 0;
    // The input is a bare reference that hands over no ownership; a receiver that needs it after
    // the call must retain it.
    virtual void vpnNeedXauthInput(const std::string& service, int32_t xauthType, CFDictionaryRef input) = 0;
    virtual void vpnFailedToStartConnection(const std::string& service, int32_t authenticationType,
                                            TavioErrorPtr error) = 0;
    virtual void vpnNeedLogonBannerAgreement(const std::string& service, ProfilePtr profile) = 0;
    virtual void vpnOperationFailedWitError(const std::string& service, TavioErrorPtr error) = 0;
    // A question from the service, not a report, which is why it takes no service name and returns
    // a value.
    virtual bool applicationNeedSessionUpdates() = 0;
};

class NetworkServiceDelegate {
public:
    virtual ~NetworkServiceDelegate() = default;
    virtual void didChangeReachability(const std::string& service, const ReachabilityDetails& details) = 0;
    virtual void willStartNetworkReachabilityTestForController(const std::string& service,
                                                               ControllerPtr controller) = 0;
    // The result holds its own reference but is typed only as CFTypeRef, so check its type ID
    // before casting it.
    virtual void didFinishNetworkReachabilityTestForController(const std::string& service,
                                                               ControllerPtr controller,
                                                               CFRef<CFTypeRef> result) = 0;
    virtual void didStopNetworkReachabilityForController(const std::string& service,
                                                         ControllerPtr controller) = 0;
    virtual void willStartTrustDetectionForController(const std::string& service,
                                                      ControllerPtr controller) = 0;
    virtual void didFinishTrustDetectionForController(const std::string& service, ControllerPtr controller,
                                                      CFRef<CFTypeRef> result) = 0;
    virtual bool shouldStartCaptiveDetection() = 0;
    virtual void willStartCaptivePortalDetectionWithAddress(const std::string& service,
                                                            const std::string& address) = 0;
    virtual void detectedCaptivePortal(const std::string& service, const std::string& address) = 0;
};

// The application state's queries that the services read.
class ApplicationStateQueries {
public:
    virtual ~ApplicationStateQueries() = default;
    virtual int32_t vpnStatus() = 0;
    // Derived from vpnStatus, so an implementer gets it for free. Connecting (1) and disconnecting
    // (3) both count as not connected. An override has to stay in step with vpnStatus.
    virtual bool isVPNConnected() { return vpnStatus() == VPNStatusConnected; }
    virtual ProfilePtr currentConnectionProfile() = 0;
    virtual KNVPNSessionInfo vpnSessionInfo() = 0;
    virtual ReachabilityDetails networkReachabilityResult() = 0;
    virtual bool isNetworksDetectionInProgress() = 0;
    virtual bool isVPNDisconnectedByUser() = 0;
};

} // namespace Tavio
