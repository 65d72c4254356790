// The VPN client's tunnel service: turns bus commands into operations on the
// system VPN configurations of the plug-in VPN type, one per gateway
// controller of the profile in use, and reports to its delegate
// (VPNServiceDelegate).
//
// The configuration side (VPNServiceConfiguration.cpp) builds the vendor data
// from the profile, creates and refreshes the configurations, stores XAuth
// credentials and reacts to network trust. Everything runs on the main
// thread except configRefresh, which runs on a global queue, serialises
// itself with one process-wide lock and posts the merge of the downloaded
// profile and its reports to the main queue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tavio/common/services/ConfigDownloadFace.h"
#include "Tavio/common/services/ServiceDelegates.h"
#include "Tavio/common/services/TunnelPlugin.h"
#include "Tavio/common/services/VPNServiceFaces.h"
#include "Tavio/common/tavioprofile/TavioProfile.h"
#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/Message.h"
#include "Tavio/common/utils/Service.h"
#include "platform/VPNConfiguration/VPNConfiguration.h"

class NSTimer;

namespace Tavio {

class TavioProfileManager;

#define kVPNServiceName "VPNService"
#define kVPNServiceExceptionName "VPNServiceException"

// Vendor-data values whose text never reaches a log line.
extern const char* const kVPNVendorDataSecretKeys[4];

class VPNService : public Service, public KNMessageHandler {
    friend class VPNServiceCertificate;

public:
    // store: the profile store the prepare message reads (null: the shared
    // one); it is not owned.
    explicit VPNService(TavioObject* delegate, TavioProfileManager* store = nullptr);
    ~VPNService() override;

    // Makes the service and registers it on the bus as "VPNService".
    static std::shared_ptr<VPNService> initWithDelegate(TavioObject* delegate,
                                                        TavioProfileManager* store = nullptr);

    std::string className() const override { return kVPNServiceName; }
    // Enables the plug-in VPN type; a failure reports error 1005.
    bool initService(const void* argument) override;
    CFRef<CFTypeRef> sendMsg(Message& message) override;
    CFRef<CFTypeRef> MessageHandler(const void* sender, Message& message, bool broadcast) override;

    // Configuration from the profile.
    bool configureVPNConnection();
    bool initializeVPNData();
    void initializeGeneralParameters();
    void initializeIKEParameters();
    void initializeIPSecParametersFromAttributeSet(CFDictionaryRef ipsec);
    void initializeSplitTunnelParameters();
    void initializeUserCredentials();
    bool shouldCreateVPNConfiguration(const TavioProfile& profile);
    bool configureOSVPNSubsystem(const TavioProfile& profile);
    bool updateRunningVPNConfigRef();
    bool shouldUpdateVNPConfigWithVendorData(CFDictionaryRef vendorData);
    // Blocking; run it on a global queue. The profile in use changes on the
    // main queue only.
    void configRefresh(VPNConfigurationRef configuration);
    void applyInternalIPDownloadConfig(VPNConfigurationRef configuration);
    void handleXAuthError(VPNConfigurationRef configuration);
    void handleXAuthUserNameAndPassword(Message& message);
    // The password is plain; it is wiped once enciphered.
    void updateXAuthUserName(const std::optional<std::string>& userName, std::optional<std::string> password);
    void updateVPNConfig(VPNConfigurationRef configuration, const std::string& userName,
                         const std::string& password);
    void handleNetworkStatusBroadcastMessage(Message& message);
    void handleConfigProfileClearMessage(Message& message);

    // Connection operations (VPNServiceConnection.cpp).
    // A connect or disconnect request: starts a stopped tunnel, stops a
    // running one.
    virtual void HandleConnect(Message& message);
    void StartConnection();
    // True when a stop was issued and succeeded.
    virtual bool StopConnection();
    void initiateVPNConnection();
    void passwordStartVPNConnection();
    virtual void handleVPNReconnect(VPNConfigurationRef configuration);
    void handleConnectionFailover(VPNConfigurationRef configuration);
    virtual void handleVPNConnectedExternally();
    // The computer goes to sleep: the tunnel stops without a reconnect; wake
    // allows reconnects again.
    void handleWorkspaceSleep(Message& message);
    void handleWorkspaceWake(Message& message);
    virtual void CleanVPNState();
    // retryAttempt below the profile's "tavio_max_reconnect_attempts".
    virtual bool shouldReconnect();
    void handleVPNConnectionError(int64_t code);
    void forwardUserNameToComponents(VPNConfigurationRef configuration);

    // Status and message callbacks of the running configuration.
    void HandleConfigurationCallback(VPNConfigurationRef configuration, int notificationType,
                                     CFDataRef information);
    void handleVPNPluginConnecting(VPNConfigurationRef configuration);
    void handleVPNPluginConnect(VPNConfigurationRef configuration);
    void handleVPNPluginDisconnecting(VPNConfigurationRef configuration);
    void handleVPNPluginInvalid(VPNConfigurationRef configuration);
    void HandleVPNPluginDisconnect(VPNConfigurationRef configuration);
    // One plug-in message (a 64-bit type, then its payload).
    void handleIPCMessage(const uint8_t* bytes, std::size_t size);
    void updateTunnelSessionStat(const KNVPNSessionStats& stats);
    void updateTunnelSessionInfo(const KNVPNSessionInfo& info);
    // The 1 s tick while connected.
    void updateTime();
    void handleMaxSessiontimeout();

    // Certificate operations, through the certificate face.
    void certStartVPNConnecton() { certificates().certStartVPNConnecton(*this); }
    void handleCertificateError(VPNConfigurationRef configuration)
    {
        certificates().handleCertificateError(*this, configuration);
    }

    // The record stored in the running configuration (null when there is
    // none); the password is always null (VPNServiceCertificate.cpp).
    virtual bool getVPNConfigurationCertificate(CFRef<CFDataRef>& certificate, CFRef<CFStringRef>& password);
    // Stores the record into every configuration of the type; a null one
    // removes the entry. The password is not used.
    virtual bool setVPNConfigurationCertificate(CFDataRef certificate, CFStringRef password);

    // Adaptor operations: a configuration of the plug-in type by its name.
    virtual bool enableVPNConfigurations();
    // -1 for a name without configuration.
    virtual int getVPNStatusForAdaptor(CFStringRef name);
    virtual CFRef<CFDataRef> getLocalCertificateForAdaptor(CFStringRef name);
    virtual CFRef<CFDataRef> getECCertificateForAdaptor(CFStringRef name);
    virtual CFRef<CFDictionaryRef> getVendorDataForAdaptor(CFStringRef name);
    virtual CFRef<CFDictionaryRef> getConfigurationDataForAdaptor(CFStringRef name);
    virtual bool createConfigurationWithAdaptorName(CFStringRef name, CFStringRef accountName,
                                                    CFStringRef password, CFStringRef server,
                                                    CFStringRef authMethod, CFStringRef dnsSuffix,
                                                    CFDictionaryRef vendorData);
    virtual bool createConfigurations(CFArrayRef configurations);
    virtual bool removeConfigurationForAdaptor(CFStringRef name);
    virtual bool removeAllConfigurations();
    virtual bool setVendorDataForAdaptor(CFDictionaryRef vendorData, CFStringRef name);
    virtual bool setConfigurationDataForAdaptor(CFDictionaryRef configuration, CFStringRef name);
    virtual bool setXauthUsernameAndPasswordForAdaptor(CFStringRef userName, CFStringRef password,
                                                       CFStringRef name);
    virtual bool setXauthCertificateForAdaptor(CFDataRef certificate, CFStringRef name);
    // 0 when started, else the platform's error code (never 0).
    virtual int startConnectionForAdaptor(CFStringRef name);
    virtual bool stopConnectionForAdaptor(CFStringRef name);

    // Queries.
    TavioProfilePtr tavioConnectionProfile() const { return std::atomic_load(&m_profile); }
    void setTavioConnectionProfile(TavioProfilePtr profile)
    {
        std::atomic_store(&m_profile, std::move(profile));
    }
    VPNConfigurationRef runningVPNConfig() const { return m_runningVPNConfigRef.get(); }
    // The vendor data being built (null before the first build).
    CFDictionaryRef vpnData() const { return m_vpnData.get(); }
    bool isConnecting();
    bool isConnected();
    bool isDisconnecting();
    bool isDisconnected();
    bool isInvalid();
    bool isConfigDownloadSuccessful() const { return m_isConfigDownloadSuccessful.load(); }
    bool isDisconnectedByUser() const { return m_userDisconnectedVPN; }
    KNVPNSessionInfo sessionInfo() const { return m_sessionInfo; }
    KNVPNSessionStats sessionStats() const { return m_sessionStats; }
    // Seconds since the tunnel connected, on the steady clock; 0 without a
    // start time.
    double connectionTime() const;
    // 1 password (or no method), 2 certificate, 0 anything else.
    int32_t vpnAuthenticationType();
    std::optional<std::string> authenticationMethodString();
    std::optional<std::string> authenticationTypeString() const;
    std::optional<std::string> ikeVersionString() const;
    std::optional<std::string> vpnAdaptorDisplayName() const;
    std::optional<std::string> remoteVPNAddress() const;
    int32_t vpnAtomicState() const { return m_vpnAtomicState.load(); }
    int32_t lastVPNConnectionStatus() const { return m_lastVPNConnectionStatus; }
    uint64_t retryAttempt() const { return m_retryAttempt; }
    int64_t disconnectReasonCode() const { return m_vpnDisconnectReasonCode; }
    const std::vector<ControllerPtr>& connectionFailoverAttemptedControllers() const
    {
        return m_connectionFailoverAttemptedControllers;
    }
    bool hasConnectionTimer() const { return static_cast<bool>(m_connectionTimer); }

    // The neighbours (not owned; null restores the default).
    void setLogonBannerFace(LogonBannerFace* face) { m_banner = face; }
    void setCertificateFace(VPNCertificateFace* face) { m_certificates = face; }
    void setSentrelMessageFace(SentrelMessageFace* face) { m_sentrel = face; }

    // The refresh's downloaders; without a factory every refresh fails.
    void setConfigDownloadFactory(ConfigDownloadFactory factory) { m_downloadFactory = std::move(factory); }

protected:
    VPNServiceDelegate* vpnDelegate() const;
    TavioProfileManager& profileStore() const;
    // The running configuration's name: the default controller's description.
    std::string runningConfigName() const;
    ControllerPtr defaultController() const;

    CFRef<CFMutableDictionaryRef> m_vpnData;
    CFRef<VPNConfigurationRef> m_runningVPNConfigRef;
    int64_t m_vpnDisconnectReasonCode = 0;
    bool m_computerWillSleep = false;
    std::atomic<bool> m_isConfigDownloadSuccessful{false};
    bool m_userDisconnectedVPN = false;
    // A connect request that came during network detection: the next
    // network status (trusted or untrusted) starts it; main thread only.
    std::optional<std::string> m_connectAfterDetection;
    int32_t m_lastVPNConnectionStatus = 0;
    std::atomic<int32_t> m_vpnAtomicState{0};
    // Replaced on the main thread with std::atomic_store only; the refresh
    // reads it with std::atomic_load.
    TavioProfilePtr m_profile;
    uint64_t m_retryAttempt = 0;
    std::vector<ControllerPtr> m_connectionFailoverAttemptedControllers;
    KNVPNSessionStats m_sessionStats{};
    KNVPNSessionInfo m_sessionInfo{};
    std::shared_ptr<NSTimer> m_connectionTimer;
    std::optional<std::chrono::steady_clock::time_point> m_connctionStartTime;
    bool m_maxSessionHandled = false;

private:
    int statusOfRunningConfig();
    // The running configuration looked up again, with this service's
    // callbacks on it alone; false (reported) when they cannot be set.
    bool installCallbacks();
    long long loginAttributeInteger(const char* key) const;
    // The profile's "tavio_max_reconnect_attempts"; 0 when absent or negative.
    uint64_t maxReconnectAttempts() const;
    void reportFailedToStart(int code);
    void sendIPCRequest(uint32_t type, const char* failure);
    // The plug-in's reason text, read and cleared; nothing when empty.
    std::optional<int64_t> takePasteboardReasonCode();
    LogonBannerFace& logonBanner() const { return m_banner ? *m_banner : DefaultLogonBannerFace(); }
    VPNCertificateFace& certificates() const
    {
        return m_certificates ? *m_certificates : DefaultVPNCertificateFace();
    }
    SentrelMessageFace& sentrel() const { return m_sentrel ? *m_sentrel : DefaultSentrelMessageFace(); }

    void initializeIKEAndIPSec(CFDictionaryRef ike, CFDictionaryRef ipsec, long ikeVersion);
    CFRef<CFDictionaryRef> runningVendorData();
    CFRef<CFStringRef> vpnDataText(const char* key) const;
    void reportConfigurationFailed(int code);
    // On the main queue: merges fresh (when given) into profile, then reports.
    void reportRefreshResult(TavioErrorPtr error, TavioProfilePtr profile, TavioProfilePtr fresh);

    TavioProfileManager* m_store;
    ConfigDownloadFactory m_downloadFactory;
    LogonBannerFace* m_banner = nullptr;
    VPNCertificateFace* m_certificates = nullptr;
    SentrelMessageFace* m_sentrel = nullptr;
};

} // namespace Tavio
