// The read-only view of the VPN client's state that the screens and the
// services query. It keeps nothing: each query asks the VPN service, the
// detector, the system VPN configuration, the profile store or the
// application manager at the moment of the call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Tavio/common/services/ServiceDelegates.h"
#include "Tavio/common/services/TunnelPlugin.h"
#include "Tavio/common/tavioprofile/TavioProfile.h"
#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/Service.h"
#include "platform/VPNConfiguration/VPNConfiguration.h"

namespace Tavio {

class VPNService;
class ConnectionManager;
class TavioProfileManager;

class ApplicationStateInfo : public ApplicationStateQueries, public virtual TavioObject {
public:
    // store: the profile store asked for the default profile (null: the
    // shared one); not owned. initializationState: the application manager's
    // (none: 0).
    explicit ApplicationStateInfo(TavioProfileManager* store = nullptr,
                                  std::function<int32_t()> initializationState = {});

    std::shared_ptr<VPNService> getVPNService() const;
    std::shared_ptr<ConnectionManager> getNetworkService() const;
    // No such service is loaded in this client.
    std::shared_ptr<Service> getAutoUpdateService() const;

    VPNConfigurationRef runningConfiguration() const;
    // -1 without a running configuration.
    int32_t vpnStatus() override;
    bool isVPNConnected() override { return vpnStatus() == VPNStatusConnected; }
    std::string vpnStatusString();
    ProfilePtr currentConnectionProfile() override;
    TavioProfilePtr currentTavioProfile() const;
    double connectionTime() const;
    // All bytes zero without a VPN service.
    KNVPNSessionInfo vpnSessionInfo() override;
    KNVPNSessionStats vpnSessionStats() const;
    // Dotted text of the session's assigned address; nothing for 0.
    std::optional<std::string> vpnAssignedIPAddress();
    bool isSplitTunnelConnection() const;
    int32_t vpnAuthenticationType() const;
    std::optional<std::string> autheticationTypeString() const;
    std::optional<std::string> ikeVersionString() const;
    bool isVPNDisconnectedByUser() override;
    // The information of the configuration's certificate; null without one.
    CFRef<CFDictionaryRef> currentVPNConnectionCertificateInfo() const;

    ReachabilityDetails networkReachabilityResult() override;
    bool isNetworksDetectionInProgress() override;
    bool isNetworkAvailable();

    // Nothing in this client.
    std::optional<std::string> getAvailableVersion() const { return std::nullopt; }
    std::optional<std::string> updateAndGetAvailableVersion() const { return std::nullopt; }

    // The application manager's state; 0 without one.
    int32_t applicationInitializationState() const;
    bool isTavioProfileAvailable() const;
    std::string agentVersionShort() const;
    std::string agentVersionLong() const;

private:
    TavioProfileManager& store() const;
    TavioProfileManager* m_store;
    std::function<int32_t()> m_initializationState;
};

// The name of a VPN status ("VPNStatusConnected", ...; "VPNStatusInvalidState"
// for any other value).
std::string VPNStatusName(int32_t status);

} // namespace Tavio
