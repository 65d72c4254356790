// CAuthSession: the authentication session of one network interface. Its
// interface manager creates it once and decides when to authenticate, log out
// or reset; the session runs one authentication round at a time on the
// controller thread: health through the posture service, the
// web-authentication post to the selected policy server with its retries, the
// reply's evaluation, and the reports to the listener and the posture service.
//
// After a successful round it applies the enforcement profile (messages,
// bounce, session time-out, custom scripts, agent library update, guest
// page) and decides the health-check quiet period, keeps the control channel
// to the authentication server with its keep-alives, re-evaluates health
// without a new login, and records the interface's health and the stored
// credentials.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"
#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "JSONWrapper/messaging/healthstateinfo/NetworkInterfaceHealthInfo.h"
#include "SentrelPluginManager/agent/WebAuthMessageFactory.h"
#include "SentrelPluginManager/agent/WebAuthRecords.h"
#include "SentrelPluginManager/auth/AuthSessionControl.h"
#include "SentrelPluginManager/auth/EnfProfileAttrs.h"
#include "SentrelPluginManager/auth/InterfaceSessionHelper.h"
#include "SentrelPluginManager/auth/InterfaceState.h"
#include "SentrelPluginManager/auth/NetworkInterfaceInfo.h"
#include "SentrelPluginManager/auth/Status.h"
#include "SentrelPluginManager/auth/UserAuthInfo.h"
#include "SentrelPluginManager/client/backend/ClientInfoCollector.h"
#include "SentrelPluginManager/client/backend/HostInfo.h"
#include "SentrelPluginManager/client/http/HostHttpConnClient.h"
#include "SentrelPluginManager/client/http/HttpAuthChannel.h"

class CActionQueue;
class CAgentControllerClient;
class CControlChannelMessageHandler;
class CInterfaceManager;
class IControllerNotification;
class IInterfaceStateListener;

class CAuthSession : public IAuthSessionControl {
public:
    static const int32_t AUTH_RETRY_COUNT;
    static const int32_t AUTH_RETRY_DELAY_SECS;
    static const int32_t KEEPALIVE_TIME_SECS;
    static const int32_t HCQP_VALIDITY_CHECK_INTERVAL_SECS;

    static const char* const HOST_ACTIVEUSERNAME_ATTR;
    static const char* const HOST_AGENTLIBRARYVERSION_ATTR;
    static const char* const HOST_AGENTTYPE_ATTR;
    static const char* const HOST_AGENTVERSION_ATTR;
    static const char* const HOST_AUTHSERVER_ATTR;
    static const char* const HOST_EVIL_TWIN_ATTR;
    static const char* const HOST_FQDN_ATTR;
    static const char* const HOST_HEALTHCHECKLEVEL_ATTR;
    static const char* const HOST_IFTYPE_ATTR;
    static const char* const HOST_MACHINE_TYPE_ATTR;
    static const char* const HOST_OSARCH_ATTR;
    static const char* const HOST_OSNAME_ATTR;
    static const char* const HOST_OSTYPE_ATTR;
    static const char* const HOST_SDKTYPE_ATTR;
    static const char* const HOST_SDKVERSION_ATTR;
    static const char* const HOST_SERVERCERTCHECK_ATTR;
    static const char* const HOST_UNIQUEID_ATTR;
    static const char* const EVIL_TWIN_MAY_EXIST;
    static const char* const HEALTH_CHECK_LEVEL_USER;
    static const char* const HEALTH_CHECK_LEVEL_SYSTEM;
    static const char* const SERVER_CERT_CHECK_PASSED;
    static const char* const SERVER_CERT_CHECK_FAILED;
    static const char* const AGENT_VERSION;

    // Enforcement attribute names of a reply, compared exactly.
    static const char* const SESSIONTIMEOUT;
    static const char* const BOUNCE_CLIENT;
    static const char* const BOUNCE_DELAY;
    static const char* const AGENT_SCRIPT;
    static const char* const MESSAGE;
    static const char* const SDK_TYPE;
    static const char* const SHOW_CUSTOM_REMEDIATION_UI;
    static const char* const AUTO_UPDATE_AGENT_LIBRARY;
    static const char* const SHOW_POSTURE_RESULT_IN_GUEST_PAGE;
    static const char* const ENABLE_EVIL_TWIN_DETECTION;
    static const char* const POSTURE_RESULT_GUEST_PAGE_URL;

    CAuthSession(CClientNetworkInterface iface, CAuthChannelComponentSPtr channel,
                 IClientInfoCollector* collector, IInterfaceStateListener* listener,
                 IControllerNotification* controller, CInterfaceManager* manager);
    ~CAuthSession() override;
    CAuthSession(const CAuthSession&) = delete;
    CAuthSession& operator=(const CAuthSession&) = delete;

    void UpdateNetworkInterfaceInfo(CClientNetworkInterface iface);
    // Adopts the record of server selection, its completion flag cleared.
    void SetInterfaceState(CInterfaceStateSPtr state);
    CInterfaceStateSPtr GetInterfaceState() const { return m_spInterfaceState; }

    // One complete round; isError is set only for a failure that is an error.
    virtual bool Authenticate(CUserAuthInfo credentials, std::list<CNetworkInterfaceInfo> interfaces,
                              bool& isError);
    // Health collection and one submit; empty when no status could be made.
    CStatusSPtr DoAuth();

    bool CloseSession();
    bool ResetSession();
    virtual bool Logout();

    bool IsSessionActive() const;
    bool IsAuthComplete() const;
    int64_t GetLastAuthSessionTime() const { return m_lLastAuthSessionTime; }
    std::wstring GetName() const { return m_NetworkInterface.m_wsIfName; }
    bool IsHealthCheckOnly() const;
    bool IsHealthCheckOnlyForVPN() const;
    bool UseUsernameInHealthOnlyMode() const;
    bool IsHealthCheckEnabled() const;
    bool GetAuthStatus() const;
    bool IsStatusHealthy() const;

    // The submit and its reply.
    CStatusSPtr SubmitRequest(const std::string& soh, const std::string& sdkType,
                              const std::string& sdkVersion, const std::string& machineType,
                              const std::wstring& statusMessage);
    CStatusSPtr SubmitWebAuthRequest(const std::string& user, const std::string& password,
                                     const std::string& soh, const std::string& sdkType,
                                     const std::string& sdkVersion, const std::string& machineType,
                                     const std::string& statusMessage);
    CStatusSPtr ProcessResponse(const CAuthStatusSPtr& reply);
    CStatusSPtr ProcessSohrStatus(const CAuthStatusSPtr& reply, const CStatusSPtr& evaluation);
    CStatusSPtr AuthFailed(const std::wstring& message, bool isError);
    CHostInfo GetHostInfo();
    // "Host:ServerCertificateCheck" for a validation action and the user's
    // recorded choice for the server; empty: the attribute is not sent.
    static std::string ServerCertCheckValue(int action, int choice);
    static std::string GetActiveUserInfo();
    std::string GetHostname();
    // The host attributes of one request, by name; clears the evil-twin flag
    // when it adds its attribute.
    std::map<std::string, std::string> BuildHostAttributes(const std::string& sdkType,
                                                           const std::string& sdkVersion,
                                                           const std::string& machineType);

    // Enforcement and quiet period (AuthSessionEnforcement.cpp); control
    // channel and stored health: plain forms here.
    virtual bool InHealthCheckQuietPeriod(std::string& opaqueState);
    virtual bool IsHealthCheckQuietPeriodAboutToExpire(int seconds);
    virtual void UpdateButtonStates();
    virtual void DoEnforcementActions(const CEnfProfileAttrsSPtr& attrs);
    virtual void Notify(const std::wstring& message, const std::wstring& url);
    virtual bool Bounce(const std::wstring& message, int delay, const std::wstring& url);
    // The controller client's logout response in form-submit mode; empty when
    // no logout was attempted.
    virtual VELMAR_COMMON::CHttpResponseSPtr DoControllerLogout(bool formSubmit);
    void OpenPostureResultsGuestPage();
    bool GetEnableEvilTwinDetection() const;
    // Seconds; -1 without an interface state record or settings.
    int64_t GetHealthCheckQuietPeriod();
    bool IsHealthCheckQuietPeriodEnabled();
    // The interface's stored health record; false when none is kept.
    virtual bool GetNetworkInterfaceHealthState(CNetworkInterfaceHealthInfo& out);

    // Checks, downloads when needed, and has the posture service run one
    // custom script; exitCode as the posture service reports it, or 256 (not
    // run), 257 (no reply), 259 (not sent or wait failed), 260 (local file
    // failed, no URL), 261 (download failed its check), 262 (download failed
    // or refused), 265 (other platform).
    bool ExecuteCustomScript(JSON_WRAPPER::CAgentScriptRequest& request, int timeout, std::wstring& message,
                             unsigned long& exitCode, std::wstring& output);
    // The policy server asks for an automatic upgrade to a newer agent.
    bool IsAgentAutoUpdateRequired();
    // False only when a needed update did not complete.
    bool InstallAgentLibraryUpdate(bool& libraryVersionChanged);
    // The package path ("" when its folder cannot be used) and download URL.
    std::string GetAgentLibraryUpdateFilePathAndDownloadURL(std::string& downloadUrl);
    // url into localPath through the interface's download client; one
    // download of the session at a time.
    bool DownloadFile(std::string url, bool verifyServerCertificate, std::string localPath);
    // The record of a reply's enforcement attributes; the defaults when
    // there is no reply. Never empty.
    static CEnfProfileAttrsSPtr GetEnfProfileAttrs(const CAuthStatusSPtr& status, const CStatusSPtr& result,
                                                   const std::list<std::wstring>& messages);
    // Stores the record, opaque state, success and health with the interface.
    virtual void ProcessEnfAttrs(const CAuthStatusSPtr& reply, const CStatusSPtr& evaluation,
                                 std::list<std::wstring> messages);

    // Control channel (AuthSessionControlChannel.cpp). Opening replaces any
    // channel; the reopen keeps a connected one. Acknowledgements are asked
    // for only when evil-twin detection applies.
    virtual bool EstablishControlChannel();
    virtual void CloseControlChannel();
    virtual bool IsControlChannelActive();
    virtual bool CheckAndEstablishControlChannel();
    virtual void CheckAndSendKeepAlive();
    // The keep-alive interval in seconds ("KeepAliveIntervalSeconds", 60
    // when not above 0), scaled by the multiplier when asked.
    int KeepAliveTimeSeconds(bool applyMultiplier) const;
    // Scales the multiplier unless the time would leave 5 s to the interval.
    void UpdateKeepAliveTimeMultiplier(double factor);
    int32_t GetKeepAliveMultiplier() const { return m_iKeepAliveMultiplier; }
    // Counts a channel drop; true when the drops point to an evil twin.
    virtual bool UpdateControlChannelDownInfo();
    // Some current interface has exactly this address.
    static bool IsInterfaceUp(const std::string& ip);
    // A session expiry is set and lies less than seconds ahead.
    virtual bool IsSessionAboutToExpire(int seconds);

    // Health record and stored credentials (AuthSessionHealthRecord.cpp).
    virtual bool UpdateHealthStateInfo(const std::string& opaqueState, bool healthy);
    virtual bool UseSentrelCredentialsInServiceMode();
    // The stored credentials, the password in its stored form; false when
    // they cannot be read or either is empty.
    virtual bool ReadSentrelInfoFile(std::string& user, std::string& password);
    // Saves the user's credentials for the headless service, or clears them.
    virtual void UpdateSentrelInfo(bool save);

    // Soft re-authentication (AuthSessionSoftReauth.cpp): the health state
    // the server now gives, 4 when none was obtained.
    virtual VELMAR_COMMON::tagHealthState DoSoftReAuth();
    // A soft re-authentication gave another health state than the stored one.
    virtual bool IsHealthStateChanged();
    CStatusSPtr ProcessSoftReauthResponse(const CPostureReevalResponseSPtr& response);
    // Seconds from now on the monotonic clock; 0 clears it.
    void SetSessionTimeout(int64_t seconds);
    // Minutes; the settings' "LogoutBounceDelay", -1 without settings.
    int GetLogoutBounceDelay() const;
    void SetEvilTwinSuspected(bool suspected) { m_bEvilTwinSuspected = suspected; }
    bool IsEvilTwinSuspected() const { return m_bEvilTwinSuspected; }

    // IAuthSessionControl: the control channel's requests.
    void Bounce(JSON_WRAPPER::CBounceRequest request) override;
    void Notify(JSON_WRAPPER::CNotificationRequest request) override;
    void RestartSession(JSON_WRAPPER::CRestartSessionRequest request) override;
    void UpdateRegisterAckQueue() override;
    void UpdateKeepAliveAckQueue() override;

protected:
    // Seams: the host id of the guest page and the local script check.
    virtual std::string GetHostId();
    virtual bool ValidateFile(const std::string& path, const std::string& sha256List,
                              const std::string& signerNames, std::string& fileName, std::string& results,
                              std::error_code& error);
    // A downloaded script checked and placed at request's path: 0, or the
    // exit code of the failure (261, 262).
    unsigned long DownloadCheckedScript(JSON_WRAPPER::CAgentScriptRequest& request);
    // The library package fetched, verified, placed and installed.
    bool DownloadAndInstallLibrary(const std::string& offered);

    void Progress(int32_t levelId, int32_t messageId);
    void Diagnostic(int32_t level, const std::wstring& text);
    void ReportManaged();
    // Takes up to three acknowledgements from queue, each waited for up to
    // the "ControlChannelAckWaitMs" setting; the count taken.
    int TakeAcks(CActionQueue* queue, const wchar_t* operation, const wchar_t* queueName);
    void AddAck(CActionQueue* queue, int32_t type, const wchar_t* operation);

    CAuthChannelComponentSPtr m_spAuthChannel;
    IClientInfoCollector* m_pClientInfoCollector;
    IControllerNotification* m_pControllerNotification;
    std::shared_ptr<CInterfaceSessionHelper> m_spSessionHelper;
    CInterfaceManager* m_pInterfaceManager;
    CInterfaceStateSPtr m_spInterfaceState;
    int64_t m_lLastAuthSessionTime = 0; // wall clock, seconds
    int64_t m_lLastKeepAliveTime = 0;   // monotonic, seconds
    IInterfaceStateListener* m_pInterfaceStateListener;
    std::shared_ptr<CWebAuthMessageFactory> m_spWebAuthMessageFactory;
    CClientNetworkInterface m_NetworkInterface;
    int64_t m_lSessionExpiryTime = 0;        // monotonic, seconds; 0 none
    int64_t m_lNextQuietPeriodCheckTime = 0; // monotonic, seconds
    bool m_bEvilTwinSuspected = false;
    int32_t m_iKeepAliveMultiplier = 100;
    std::shared_ptr<CAgentControllerClient> m_spControlChannelClient;
    std::shared_ptr<CControlChannelMessageHandler> m_spControlChannelHandler;
    std::unique_ptr<CActionQueue> m_pRegisterAckQueue;
    std::unique_ptr<CActionQueue> m_pKeepAliveAckQueue;
    // Channel drops, monotonic seconds; 0 none.
    int64_t m_lFirstControlChannelDownTime = 0;
    int64_t m_lPrevControlChannelDownTime = 0;
    int32_t m_iControlChannelDownCount = 0;
    std::mutex m_DownloadMutex;
    std::unique_ptr<CHostHttpConnClient> m_pHostHttpConnClient; // made for the first download
};

typedef std::shared_ptr<CAuthSession> CAuthSessionSPtr;
