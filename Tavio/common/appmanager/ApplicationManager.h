// The one controller object of the VPN client: creates the services and is
// their delegate, owns the application state and the navigator, and turns
// the services' events into connection-log entries, screens, messages and
// dialogs, and the screens' requests into bus messages to the services.
//
// Start-up (initialize, main thread): services, state 1, application state,
// navigator; then on the main queue the status-13 entry, the splash view
// (state 0) and the window; loadServices on a global queue, which comes back
// to handleServicesDidLoad on the main queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Tavio/common/appmanager/ApplicationStateInfo.h"
#include "Tavio/common/appmanager/AutoUpdateServiceDelegate.h"
#include "Tavio/common/appmanager/ExternalEventManager.h"
#include "Tavio/common/appmanager/LogCollection.h"
#include "Tavio/common/appmanager/UINavigator.h"
#include "Tavio/common/services/ServiceDelegates.h"
#include "Tavio/common/services/VPNServiceFaces.h"
#include "Tavio/common/utils/Service.h"

namespace Tavio {

class TavioProfileManager;
class KNDownloadConfig;

// Input-action bits.
constexpr uint64_t kInputActionShowLogin = 2;
constexpr uint64_t kInputActionShowConnection = 4;
constexpr uint64_t kInputActionShowSettings = 8;

// Results of the logon-banner step.
constexpr uint64_t kLogonBannerNoBanner = 2;
constexpr uint64_t kLogonBannerAccepted = 28;
constexpr uint64_t kLogonBannerDeclined = 44;
constexpr uint64_t kLogonBannerNotDue = 64;

class ApplicationManager : public VPNServiceDelegate,
                           public NetworkServiceDelegate,
                           public AutoUpdateServiceDelegate,
                           public ServiceManagerLink,
                           public virtual TavioObject {
public:
    using Maker = std::function<std::unique_ptr<ApplicationManager>()>;

    // Class load: seeds the process's random generator per launch and
    // enables logging (enableLogger, when given).
    static void load(const std::function<void()>& enableLogger = {});
    // The shared manager as asked through the base class: nil when this is
    // the first call, and for good then.
    static ApplicationManager* sharedManager();
    // Forgets the shared manager and spends no token (the process's end, and
    // tests).
    static void resetSharedManager();

    // store: the profile store (null: the shared one); not owned.
    explicit ApplicationManager(TavioProfileManager* store = nullptr);
    ~ApplicationManager() override;
    ApplicationManager(const ApplicationManager&) = delete;
    ApplicationManager& operator=(const ApplicationManager&) = delete;

    virtual std::string className() const { return "ApplicationManager"; }

    // Start-up (25.101).
    virtual void initialize();
    virtual UINavigatorPtr createUINavigator();
    virtual void loadServices();
    void handleServicesDidLoad();
    virtual void checkAndHandleApplicationFirstLaunch() {}

    void showApplicationWindow();
    void hideApplicationWindow();
    bool isApplicationForeground();
    bool terminateApplication(bool) { return false; }

    void pushViewController(const std::string& className, UIInputPtr input, const std::string& transition);
    void popViewController(UIInputPtr input, const std::string& transition);
    void presentViewController(const std::string& className, UIInputPtr input, const std::string& transition,
                               DismissCallback callback);
    void dismissViewControllerWithAnimation(const std::string& transition);

    void addConnectionLog(CFDictionaryRef entry) override;
    ApplicationStateQueries* appState() override { return m_appState.get(); }
    std::shared_ptr<ApplicationStateInfo> applicationState() const { return m_appState; }
    UINavigatorPtr uiNavigator() const { return m_uiNavigator; }

    void showMessageWithType(uint64_t type, const std::string& title, CFDictionaryRef message);
    void hideMessage();
    void showDialogWithTitle(const std::string& title, CFDictionaryRef message, DialogCallback callback);
    void closeDialog();
    void handleInputAction(uint64_t actions);
    void updateApplicationUI();

    virtual int32_t initializationState() const { return m_initializationState.load(); }
    virtual void setInitializationState(int32_t state) { m_initializationState.store(state); }

    // VPN service events (25.102).
    void vpnStateDidChange(const std::string& service, int32_t status) override;
    void vpnConfigurationDidChange(const std::string& service, ProfilePtr profile) override;
    void vpnSessionInfoDidUpdate(const std::string& service, KNVPNSessionInfo info) override;
    void vpnSessionStatisticsDidUpdate(const std::string& service, KNVPNSessionStats stats) override;
    void vpnDisconnectedWithError(const std::string& service, TavioErrorPtr error) override;
    void vpnConfigRefreshDidFail(const std::string& service, TavioErrorPtr error) override;
    void vpnConfigRefreshDidSuccess(const std::string& service, ProfilePtr profile) override;
    void vpnConfigurationFailed(const std::string& service, TavioErrorPtr error) override;
    void willFailoverTo(const std::string& service, ControllerPtr controller) override;
    void reconnectAttempt(const std::string& service, uint64_t attempt, uint64_t maxAttempt,
                          ControllerPtr controller) override;
    void vpnDisconnectedMaxReconnectAttempted(const std::string& service, uint64_t attempts,
                                              ControllerPtr controller) override;
    void vpnConnectionMaxSessionTimeoutReached(const std::string& service, double minutes) override;
    void vpnNeedXauthInput(const std::string& service, int32_t xauthType, CFDictionaryRef input) override;
    void vpnFailedToStartConnection(const std::string& service, int32_t authenticationType,
                                    TavioErrorPtr error) override;
    void vpnNeedLogonBannerAgreement(const std::string& service, ProfilePtr profile) override;
    void vpnOperationFailedWitError(const std::string& service, TavioErrorPtr error) override;
    bool applicationNeedSessionUpdates() override;

    // Answers that carry the user's input back to the VPN service. The
    // password is never logged.
    void handleNewXAuthUserCredentials(const std::string& userName, const std::string& password);
    void handleNewXAuthCertificate(CFTypeRef certificate);
    void handleLogonBannerUserAgreementResult(uint64_t result);
    void updateVPNConfigurationCertificate(CFDictionaryRef certificate);

    // Connection requests (25.103).
    void startVPNConnection(TavioProfilePtr profile);
    void startVPNConnectionWithDefaultProfile();
    void stopVPNConnection();
    void configureVPNServiceWithProfile(TavioProfilePtr profile);
    void startVPNConnectionForTavioProfile(const std::string& profileName, const std::string& controllerIP,
                                           const std::string& authProfile);
    void checkProfileAndStartVPNConnection(bool);

    void startNetworkDetectionForController(ControllerPtr controller);
    void stopNetworkDetection();
    void startCaptivePortalDetection();

    // Detector events.
    void didChangeReachability(const std::string& service, const ReachabilityDetails& details) override;
    void willStartNetworkReachabilityTestForController(const std::string& service,
                                                       ControllerPtr controller) override;
    void didFinishNetworkReachabilityTestForController(const std::string& service, ControllerPtr controller,
                                                       CFRef<CFTypeRef> result) override;
    void didStopNetworkReachabilityForController(const std::string& service,
                                                 ControllerPtr controller) override;
    void willStartTrustDetectionForController(const std::string& service, ControllerPtr controller) override;
    void didFinishTrustDetectionForController(const std::string& service, ControllerPtr controller,
                                              CFRef<CFTypeRef> result) override;
    bool shouldStartCaptiveDetection() override;
    void willStartCaptivePortalDetectionWithAddress(const std::string& service,
                                                    const std::string& address) override;
    void detectedCaptivePortal(const std::string& service, const std::string& address) override;

    // Profile handlers.
    void handleTavioProfileDownload(TavioProfilePtr profile);
    void handleTavioProfileDeleted(TavioProfilePtr profile);
    virtual void handleDefaultControllerChange(ControllerPtr controller);
    void handleDefaultAuthProfileChange(AuthProfilePtr authProfile);
    void handleDefaultTavioProfileChange(TavioProfilePtr profile);
    void handleClearAllTavioProfiles();
    void handleConnectOnDemand(bool onDemand);

    void handleExternalEvent(Message* message);
    using LogsSuccess = std::function<void(const std::string& path)>;
    using LogsFailure = std::function<void(TavioErrorPtr error)>;
    void sendLogs(std::function<void()>, std::function<void()>, std::function<void()>) {}
    void handleGenerateLogsRequest(LogsSuccess success, LogsFailure failure);
    void performLogCollection(LogsSuccess success, LogsFailure failure);
    void startApplicationUpgrade(CFDictionaryRef input);
    void downloadAndSaveLogo();
    std::optional<std::string> installCertificateFromPath(const std::string& path, TavioErrorPtr* errorOut);

    // Software-update events.
    void willCheckAvailableSoftwareUpdateOnController(const std::string& service,
                                                      ControllerPtr controller) override;
    void softwareUpdateCheckFinishedWithResult(const std::string& service,
                                               const std::string& version) override;
    void softwareUpdateCheckFailedWithError(const std::string& service, TavioErrorPtr error) override;
    void willStartNewSoftwareDownloadFromController(const std::string& service,
                                                    ControllerPtr controller) override;
    void softwareDownloadFinishedSuccessfully(const std::string& service,
                                              const std::string& installerPath) override;
    void softwareDownloadFailedWithError(const std::string& service, TavioErrorPtr error) override;
    void softwareUpdateNeedUserConfirmation(const std::string& service, const std::string& version,
                                            DialogCallback callback) override;
    void willStartSoftwareUpdateWithInstaller(const std::string& service,
                                              const std::string& installerPath) override;
    void softwareUpdateFailedWithError(const std::string& service, TavioErrorPtr error) override;
    void softwareUpdateWasSuccessful(const std::string& service, const std::string& version) override;

    // Seams; not owned where a pointer.
    void setLogCollection(LogCollection* collection) { m_logCollection = collection; }
    void setExternalSenderCheck(std::shared_ptr<ExternalSenderCheck> check)
    {
        m_senderCheck = std::move(check);
    }
    // Opens an address in the default browser; false when refused.
    using URLOpener = std::function<bool(const std::string& url)>;
    void setURLOpener(URLOpener opener) { m_urlOpener = std::move(opener); }
    // The gateway client of the logo (null: one made on first use).
    void setLogoClient(std::shared_ptr<KNDownloadConfig> client);
    std::shared_ptr<ExternalEventManager> externalEventManager() const { return m_external; }

protected:
    static ApplicationManager* sharedManagerOf(const std::string& className, const Maker& make);
    // The application state object initialize stores.
    virtual std::shared_ptr<ApplicationStateInfo> createApplicationState();
    TavioProfileManager& store() const;
    std::shared_ptr<Service> service(const std::string& name) const { return Service::getService(name); }
    void sendToService(const std::string& name, Message& message);
    void logEntry(int code);
    void refreshWhenTopNeedsIt();
    bool openURL(const std::string& url);

private:
    void startVPNConnectionWithDefaults(const TavioProfilePtr& profile);
    class BannerFace : public LogonBannerFace {
    public:
        explicit BannerFace(ApplicationManager& owner) : m_owner(owner) {}
        bool canDisplayLogonBanner() override;

    private:
        ApplicationManager& m_owner;
    };

    void connectAfterAgreement();
    // The VPN service's neighbours: the logon banner, the agent's messages
    // and the gateway client of its configuration refresh.
    void attachServiceFaces();
    std::shared_ptr<KNDownloadConfig> logoClient();

    TavioProfileManager* m_store;
    std::atomic<int32_t> m_initializationState{0};
    std::shared_ptr<ApplicationStateInfo> m_appState;
    UINavigatorPtr m_uiNavigator;
    std::shared_ptr<ExternalEventManager> m_external;
    std::shared_ptr<ExternalSenderCheck> m_senderCheck;
    BannerFace m_bannerFace{*this};
    // Set for the connect that follows an agreement; the banner check of
    // that connect takes it.
    std::atomic<bool> m_skipBannerCheck{false};
    LogCollection* m_logCollection = nullptr;
    std::atomic<bool> m_collectingLogs{false};
    URLOpener m_urlOpener;
    std::mutex m_logoLock;
    std::shared_ptr<KNDownloadConfig> m_logoClient;
};

} // namespace Tavio
