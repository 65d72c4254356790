// CAgentSettings: the agent parameters one policy server sent for one
// interface. Filled once by the parameters reader, then published as
// CAgentSettingsSPtr and only read. No lock inside; getters return copies.
// Also the small value types it holds and the interface-type texts.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "common/SystemUtils/AgentConfTypes.h"

// 0 web authentication ("WebAuth"), 1 controller form submit ("FormSubmit").
enum tagRequestMode : int32_t {
    REQUEST_MODE_WEB_AUTH = 0,
    REQUEST_MODE_FORM_SUBMIT = 1,
};

// 1 password, 2 certificate.
enum tagAuthType : int32_t {
    AUTH_TYPE_PASSWORD = 1,
    AUTH_TYPE_CERTIFICATE = 2,
};

// Agent mode texts "auth", "health", "both"; anything else is 0.
enum tagModeType : int32_t {
    MODE_TYPE_UNKNOWN = 0,
    MODE_TYPE_AUTH = 1,
    MODE_TYPE_HEALTH = 2,
    MODE_TYPE_BOTH = 3,
};

// Exact, case-sensitive: "auth" 1, "health" 2, "both" 3, anything else 0.
tagModeType GetModeTypeFromString(const std::string& mode);

// "WIRED", "WIRELESS", "VPN"; any other value "OTHER".
std::string GetIfTypeAsString(tagInterfaceType type);
// Case-insensitive "WIRED" 0, "WIRELESS" 1, "VPN" 2; anything else 3.
tagInterfaceType GetIfTypeFromString(const std::string& text);

// A custom remediation window; the other fields count only when configured.
struct tagCustomRemediationUIConfig {
    bool m_bConfigured = false;
    bool m_bAlwaysOnTop = false;
    bool m_bAllowMinimize = true;
    bool m_bAllowClose = false;
    int32_t m_iWindowHeight = -1;
    int32_t m_iWindowWidth = -1;
    std::string m_sWindowSizeUnit = "%";
    std::string m_sStartPage;
    std::string m_sProgressPage;
    std::string m_sFinishSuccessPage;
    std::string m_sFinishErrorPage;
    std::string m_sFinishRebootPage;
};

// One policy-server node as the server describes it.
struct tagHostNameInfo {
    std::string m_sHostName;
    std::string m_sFQDN;
};

// How a user name and a portal (the request context) are joined.
class CUsernameFormat {
public:
    enum UsernameFormat : int32_t {
        USERNAME_AT_PORTAL = 0,        // "username@portal"
        PORTAL_BACKSLASH_USERNAME = 1, // "portal\username"
        USERNAME_ONLY = 2,             // "username"
    };

    CUsernameFormat(const std::string& text, UsernameFormat format) : m_sFormatText(text), m_eFormat(format)
    {
    }
    virtual ~CUsernameFormat() = default;

    // A new format keeping the text as received; exact, case-sensitive
    // matching, anything unknown (the empty text included) is USERNAME_ONLY.
    static std::shared_ptr<CUsernameFormat> FromValue(const std::string& text);

    // The bare user name for an empty portal or any format but 0 and 1.
    std::string FullUsername(const std::string& portal, const std::string& user) const;

    std::string GetFormatText() const { return m_sFormatText; }
    UsernameFormat GetFormat() const { return m_eFormat; }

private:
    std::string m_sFormatText;
    UsernameFormat m_eFormat;
};

typedef std::shared_ptr<CUsernameFormat> CUsernameFormatSPtr;

class CAgentSettings;
typedef std::shared_ptr<CAgentSettings> CAgentSettingsSPtr;

class CAgentSettings {
public:
    typedef std::map<tagInterfaceType, std::string> InterfaceTypeMap;
    typedef std::map<std::string, std::list<std::string>> NodesMap;
    typedef std::map<std::string, tagHostNameInfo> HostInfoMap;

    CAgentSettings() = default;
    CAgentSettings(const CAgentSettings&) = default;
    CAgentSettings& operator=(const CAgentSettings&) = default;
    virtual ~CAgentSettings() = default;

    int32_t GetCacheCredentialsForDays() const { return m_iCacheCredentialsForDays; }
    void SetCacheCredentialsForDays(int32_t value) { m_iCacheCredentialsForDays = value; }
    std::string GetCertSubjectPattern() const { return m_sCertSubjectPattern; }
    void SetCertSubjectPattern(const std::string& value) { m_sCertSubjectPattern = value; }
    std::string GetClientMacAttr() const { return m_sClientMacAttr; }
    void SetClientMacAttr(const std::string& value) { m_sClientMacAttr = value; }
    std::string GetControllerType() const { return m_sControllerType; }
    void SetControllerType(const std::string& value) { m_sControllerType = value; }
    std::string GetDomain() const { return m_sDomain; }
    void SetDomain(const std::string& value) { m_sDomain = value; }
    std::string GetFormSubmitMethod() const { return m_sFormSubmitMethod; }
    void SetFormSubmitMethod(const std::string& value) { m_sFormSubmitMethod = value; }
    std::string GetFormSubmitUrl() const { return m_sFormSubmitUrl; }
    void SetFormSubmitUrl(const std::string& value) { m_sFormSubmitUrl = value; }
    bool IsHealthOnly() const { return m_bHealthOnly; }
    void SetHealthOnly(bool value) { m_bHealthOnly = value; }
    InterfaceTypeMap GetInterfacesToManage() const { return m_mInterfacesToManage; }
    void SetInterfacesToManage(const InterfaceTypeMap& value) { m_mInterfacesToManage = value; }
    int32_t GetKeepAliveIntervalSeconds() const { return m_iKeepAliveIntervalSeconds; }
    void SetKeepAliveIntervalSeconds(int32_t value) { m_iKeepAliveIntervalSeconds = value; }
    std::string GetLogoutParams() const { return m_sLogoutParams; }
    void SetLogoutParams(const std::string& value) { m_sLogoutParams = value; }
    std::string GetLogoutSubmitMethod() const { return m_sLogoutSubmitMethod; }
    void SetLogoutSubmitMethod(const std::string& value) { m_sLogoutSubmitMethod = value; }
    std::string GetLogoutUrl() const { return m_sLogoutUrl; }
    void SetLogoutUrl(const std::string& value) { m_sLogoutUrl = value; }
    NodesMap GetNodesMap() const { return m_mNodes; }
    void SetNodesMap(const NodesMap& value) { m_mNodes = value; }
    NodesMap GetDomainNodesMap() const { return m_mDomainNodes; }
    void SetDomainNodesMap(const NodesMap& value) { m_mDomainNodes = value; }
    std::string GetPasswordAttr() const { return m_sPasswordAttr; }
    void SetPasswordAttr(const std::string& value) { m_sPasswordAttr = value; }
    std::string GetPasswordLabel() const { return m_sPasswordLabel; }
    void SetPasswordLabel(const std::string& value) { m_sPasswordLabel = value; }
    std::string GetMode() const { return m_sMode; }
    void SetMode(const std::string& value) { m_sMode = value; }
    std::string GetVPNMode() const { return m_sVPNMode; }
    void SetVPNMode(const std::string& value) { m_sVPNMode = value; }
    tagAuthType GetAuthType() const { return m_eAuthType; }
    void SetAuthType(tagAuthType value) { m_eAuthType = value; }
    std::string GetCertFilter() const { return m_sCertFilter; }
    void SetCertFilter(const std::string& value) { m_sCertFilter = value; }
    CUsernameFormatSPtr GetUsernameFormat() const { return m_spUsernameFormat; }
    void SetUsernameFormat(const CUsernameFormatSPtr& value) { m_spUsernameFormat = value; }
    std::string GetUsernameLabel() const { return m_sUsernameLabel; }
    void SetUsernameLabel(const std::string& value) { m_sUsernameLabel = value; }
    bool GetAllowRemoteDesktopSession() const { return m_bAllowRemoteDesktopSession; }
    void SetAllowRemoteDesktopSession(bool value) { m_bAllowRemoteDesktopSession = value; }
    std::string GetAgentVersion() const { return m_sAgentVersion; }
    void SetAgentVersion(const std::string& value) { m_sAgentVersion = value; }
    std::string GetAgentLibraryVersion() const { return m_sAgentLibraryVersion; }
    void SetAgentLibraryVersion(const std::string& value) { m_sAgentLibraryVersion = value; }
    std::string GetUpgradeAction() const { return m_sUpgradeAction; }
    void SetUpgradeAction(const std::string& value) { m_sUpgradeAction = value; }
    bool GetHideLogoutButton() const { return m_bHideLogoutButton; }
    void SetHideLogoutButton(bool value) { m_bHideLogoutButton = value; }
    VELMAR_COMMON::ApplicationMode GetApplicationMode() const { return m_eApplicationMode; }
    void SetApplicationMode(VELMAR_COMMON::ApplicationMode value) { m_eApplicationMode = value; }
    bool GetUseWindowsCredentials() const { return m_bUseWindowsCredentials; }
    void SetUseWindowsCredentials(bool value) { m_bUseWindowsCredentials = value; }
    std::string GetSupportEmailAddress() const { return m_sSupportEmailAddress; }
    void SetSupportEmailAddress(const std::string& value) { m_sSupportEmailAddress = value; }
    // Minutes, as the posture service takes it; -1 when not given.
    int32_t GetLogoutBounceDelay() const { return m_iLogoutBounceDelay; }
    void SetLogoutBounceDelay(int32_t value) { m_iLogoutBounceDelay = value; }
    int32_t GetHealthCheckQuietPeriod() const { return m_iHealthCheckQuietPeriod; }
    void SetHealthCheckQuietPeriod(int32_t value) { m_iHealthCheckQuietPeriod = value; }
    VELMAR_COMMON::ApplicationRunTypeMode GetRunSentrelAsMode() const { return m_eRunSentrelAsMode; }
    void SetRunSentrelAsMode(VELMAR_COMMON::ApplicationRunTypeMode value) { m_eRunSentrelAsMode = value; }
    VELMAR_COMMON::ServerCertValidationAction GetServerCertValidationAction() const
    {
        return m_eServerCertValidationAction;
    }
    void SetServerCertValidationAction(VELMAR_COMMON::ServerCertValidationAction value)
    {
        m_eServerCertValidationAction = value;
    }
    bool GetUseCurrentOSLanguage() const { return m_bUseCurrentOSLanguage; }
    void SetUseCurrentOSLanguage(bool value) { m_bUseCurrentOSLanguage = value; }
    InterfaceTypeMap GetInterfacesToManageWebAgent() const { return m_mInterfacesToManageWebAgent; }
    void SetInterfacesToManageWebAgent(const InterfaceTypeMap& value)
    {
        m_mInterfacesToManageWebAgent = value;
    }
    tagCustomRemediationUIConfig GetCustomRemediationUIConfig() const { return m_CustomRemediationUIConfig; }
    void SetCustomRemediationUIConfig(const tagCustomRemediationUIConfig& value)
    {
        m_CustomRemediationUIConfig = value;
    }
    VELMAR_COMMON::ServerCommunicationModeType GetServerCommunicationMode() const
    {
        return m_eServerCommunicationMode;
    }
    void SetServerCommunicationMode(VELMAR_COMMON::ServerCommunicationModeType value)
    {
        m_eServerCommunicationMode = value;
    }
    HostInfoMap GetHostInfoMap() const { return m_mHostInfo; }
    void SetHostInfoMap(const HostInfoMap& value) { m_mHostInfo = value; }
    std::string GetVPNDeviceNames() const { return m_sVPNDeviceNames; }
    void SetVPNDeviceNames(const std::string& value) { m_sVPNDeviceNames = value; }
    bool GetUseUsernameInHealthOnlyMode() const { return m_bUseUsernameInHealthOnlyMode; }
    void SetUseUsernameInHealthOnlyMode(bool value) { m_bUseUsernameInHealthOnlyMode = value; }
    bool GetEnableClientLoadBalance() const { return m_bEnableClientLoadBalance; }
    void SetEnableClientLoadBalance(bool value) { m_bEnableClientLoadBalance = value; }
    VELMAR_COMMON::IPVersion GetIPVersionSentrel() const { return m_eIPVersionSentrel; }
    void SetIPVersionSentrel(VELMAR_COMMON::IPVersion value) { m_eIPVersionSentrel = value; }
    VELMAR_COMMON::IPVersion GetIPVersionNative() const { return m_eIPVersionNative; }
    void SetIPVersionNative(VELMAR_COMMON::IPVersion value) { m_eIPVersionNative = value; }
    bool GetUseSentrelCredentialsInServiceMode() const { return m_bUseSentrelCredentialsInServiceMode; }
    void SetUseSentrelCredentialsInServiceMode(bool value) { m_bUseSentrelCredentialsInServiceMode = value; }
    std::string GetRequestContext() const { return m_sRequestContext; }
    void SetRequestContext(const std::string& value) { m_sRequestContext = value; }
    tagRequestMode GetRequestMode() const { return m_eRequestMode; }
    void SetRequestMode(tagRequestMode value) { m_eRequestMode = value; }
    bool SkipHealthCheck() const { return m_bSkipHealthCheck; }
    void SetSkipHealthCheck(bool value) { m_bSkipHealthCheck = value; }
    bool IsSkipHealthCheck() const { return m_bSkipHealthCheck; }
    std::string GetSubmitLabel() const { return m_sSubmitLabel; }
    void SetSubmitLabel(const std::string& value) { m_sSubmitLabel = value; }
    std::string GetTrapUrl() const { return m_sTrapUrl; }
    void SetTrapUrl(const std::string& value) { m_sTrapUrl = value; }
    std::string GetUrlHost() const { return m_sUrlHost; }
    void SetUrlHost(const std::string& value) { m_sUrlHost = value; }
    std::string GetUrlProtocol() const { return m_sUrlProtocol; }
    void SetUrlProtocol(const std::string& value) { m_sUrlProtocol = value; }
    std::string GetUsernameAttr() const { return m_sUsernameAttr; }
    void SetUsernameAttr(const std::string& value) { m_sUsernameAttr = value; }

private:
    int32_t m_iCacheCredentialsForDays = 15;
    std::string m_sCertSubjectPattern;
    std::string m_sClientMacAttr;
    std::string m_sControllerType;
    std::string m_sDomain;
    std::string m_sFormSubmitMethod;
    std::string m_sFormSubmitUrl;
    bool m_bHealthOnly = false;
    InterfaceTypeMap m_mInterfacesToManage;
    int32_t m_iKeepAliveIntervalSeconds = 60;
    std::string m_sLogoutParams;
    std::string m_sLogoutSubmitMethod;
    std::string m_sLogoutUrl;
    NodesMap m_mNodes;
    NodesMap m_mDomainNodes;
    std::string m_sPasswordAttr;
    std::string m_sPasswordLabel;
    std::string m_sMode;
    std::string m_sVPNMode;
    tagAuthType m_eAuthType = AUTH_TYPE_PASSWORD;
    std::string m_sCertFilter;
    CUsernameFormatSPtr m_spUsernameFormat;
    std::string m_sUsernameLabel;
    bool m_bAllowRemoteDesktopSession = true;
    std::string m_sAgentVersion;
    std::string m_sAgentLibraryVersion;
    std::string m_sUpgradeAction;
    bool m_bHideLogoutButton = false;
    VELMAR_COMMON::ApplicationMode m_eApplicationMode = VELMAR_COMMON::APPLICATION_MODE_AGENT_ONLY;
    bool m_bUseWindowsCredentials = false;
    std::string m_sSupportEmailAddress;
    int32_t m_iLogoutBounceDelay = -1;
    int32_t m_iHealthCheckQuietPeriod = -1;
    VELMAR_COMMON::ApplicationRunTypeMode m_eRunSentrelAsMode = VELMAR_COMMON::RUN_TYPE_MODE_AGENT;
    VELMAR_COMMON::ServerCertValidationAction m_eServerCertValidationAction =
        VELMAR_COMMON::SERVER_CERT_VALIDATION_NOT_SET;
    bool m_bUseCurrentOSLanguage = false;
    InterfaceTypeMap m_mInterfacesToManageWebAgent;
    tagCustomRemediationUIConfig m_CustomRemediationUIConfig;
    VELMAR_COMMON::ServerCommunicationModeType m_eServerCommunicationMode =
        VELMAR_COMMON::SERVER_COMMUNICATION_MODE_IP;
    HostInfoMap m_mHostInfo;
    std::string m_sVPNDeviceNames;
    bool m_bUseUsernameInHealthOnlyMode = false;
    bool m_bEnableClientLoadBalance = false;
    VELMAR_COMMON::IPVersion m_eIPVersionSentrel = VELMAR_COMMON::IP_VERSION_IPV4_ONLY;
    VELMAR_COMMON::IPVersion m_eIPVersionNative = VELMAR_COMMON::IP_VERSION_IPV4_ONLY;
    bool m_bUseSentrelCredentialsInServiceMode = false;
    std::string m_sRequestContext;
    tagRequestMode m_eRequestMode = REQUEST_MODE_WEB_AUTH;
    bool m_bSkipHealthCheck = false;
    std::string m_sSubmitLabel;
    std::string m_sTrapUrl;
    std::string m_sUrlHost;
    std::string m_sUrlProtocol;
    std::string m_sUsernameAttr;
};
