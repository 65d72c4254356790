// The agent parameters reader: CAgentSettingsLoader::Init turns one
// IAgentParams source into a fresh, complete CAgentSettings record. Values are
// read leniently: a missing key, a value of another type or an unknown text
// leaves the record's default. CAgentParamsReader also owns the key texts.
#pragma once

#include <memory>
#include <string>

#include "SentrelPluginManager/agent/AgentSettings.h"

class IAgentParams;

class CAgentSettingsLoader {
public:
    virtual ~CAgentSettingsLoader() = default;
    virtual bool Load() = 0;

    // A new record read from source. Throws AgentException "Could not load
    // Agent Settings" when the read reports failure; exceptions of the source
    // (a list element of a wrong type) pass through, and no record is made.
    static CAgentSettingsSPtr Init(IAgentParams* source);

protected:
    CAgentSettingsSPtr m_spAgentSettings;
};

class CAgentParamsReader : public CAgentSettingsLoader {
public:
    // The source is not owned and must outlive the reader.
    explicit CAgentParamsReader(IAgentParams* source);
    ~CAgentParamsReader() override;

    bool Load() override;
    bool LoadPriorSettings();
    bool LoadControllerSettings();
    int32_t GetIntParam(const std::string& key, int32_t defaultValue);

    CAgentSettingsSPtr GetSettings() const { return m_spAgentSettings; }

    static const std::string AGENT_VERSION;
    static const std::string AGENT_LIBRARY_VERSION;
    static const std::string DOMAIN_PARAM;
    static const std::string ENABLE_CLIENT_LOAD_BALANCE;
    static const std::string ALLOW_REMOTE_DESKTOP_SESSION;
    static const std::string NODE_IP_PARAM;
    static const std::string NODE_IPv6_PARAM;
    static const std::string NODES_PARAM;
    static const std::string NODES_IPv6_PARAM;
    static const std::string DOMAIN_NODES;
    static const std::string REQUEST_MODE_PARAM;
    static const std::string TRAP_URL_PARAM;
    static const std::string UPGRADE_ACTION;
    static const std::string WIRED_ALLOWED_SUBNETS;
    static const std::string WIRELESS_ALLOWED_SUBNETS;
    static const std::string CACHE_CREDENTIALS_FOR_DAYS;
    static const std::string HIDE_LOGOUT_BUTTON;
    static const std::string HIDE_RETRY_BUTTON;
    static const std::string HIDE_QUIT_OPTION;
    static const std::string CONTROLLER_TYPE_PARAM;
    static const std::string FORM_CLIENT_MAC_ATTR_PARAM;
    static const std::string FORM_PASSWORD_ATTR_PARAM;
    static const std::string FORM_SUBMIT_METHOD_PARAM;
    static const std::string FORM_SUBMIT_URL_PARAM;
    static const std::string FORM_TYPE_HEALTH_APPLET;
    static const std::string FORM_TYPE_PARAM;
    static const std::string FORM_USERNAME_ATTR_PARAM;
    static const std::string KEEPALIVE_INTERVAL_SECONDS;
    static const std::string LOGOUT_PARAMS_PARAM;
    static const std::string LOGOUT_SUBMIT_METHOD_PARAM;
    static const std::string LOGOUT_URL_PARAM;
    static const std::string REQUEST_CONTEXT_PARAM;
    static const std::string SKIP_HEALTH_CHECK_PARAM;
    static const std::string URL_HOST_PARAM;
    static const std::string URL_PROTOCOL_PARAM;
    static const std::string USERNAME_FORMAT_PARAM;
    static const std::string MODE;
    static const std::string VPN_MODE;
    static const std::string AUTH_ONLY_MODE;
    static const std::string HEALTH_ONLY_MODE;
    static const std::string BOTH_MODE;
    static const std::string AUTH_TYPE;
    static const std::string AUTH_TYPE_PASSWORD;
    static const std::string AUTH_TYPE_CERTIFICATE;
    static const std::string AUTH_CERTIFICATE_FILTER;
    static const std::string INSTALL_VPN_COMPONENT;
    static const std::string USE_WINDOWS_CREDENTIALS;
    static const std::string SUPPORT_EMAIL_ADDRESS;
    static const std::string LOGOUT_BOUNCE_DELAY;
    static const std::string HEALTH_CHECK_QUIET_PERIOD;
    static const std::string RUN_SENTREL_AS;
    static const std::string SERVER_CERT_VALIDATION_ACTION;
    static const std::string USE_CURRENT_OS_LANGUAGE;
    static const std::string VPN_DEVICE_NAMES;
    static const std::string EXTRA_PARAMS;
    static const std::string CUSTOM_REMEDIATION_UI_CONFIG;
    static const std::string CUSTOM_REMEDIATION_UI_CONFIGURED;
    static const std::string ALWAYS_ON_TOP;
    static const std::string ALWAYS_MINIMIZE;
    static const std::string ALLOW_CLOSE;
    static const std::string WINDOW_HEIGHT;
    static const std::string WINDOW_WIDTH;
    static const std::string WINDOW_SIZE_UNIT;
    static const std::string START_PAGE;
    static const std::string PROGRESS_PAGE;
    static const std::string FINISH_SUCCESS_PAGE;
    static const std::string FINISH_ERROR_PAGE;
    static const std::string FINISH_REBOOT_PAGE;
    static const std::string SERVER_COMMUNICATION_MODE;
    static const std::string HOST_NAME;
    static const std::string IP;
    static const std::string FQDN;
    static const std::string NODE_DETAILS;
    static const std::string NODE_DETAILS_IPv6;
    static const std::string USE_USERNAME_IN_HEALTH_ONLY_MODE;
    static const std::string IP_VERSION_SENTREL;
    static const std::string IP_VERSION_NATIVE;
    static const std::string IP_VERSION_AGENTLESS;
    static const std::string USE_SENTREL_CREDS_IN_SERVICE_MODE;

private:
    IAgentParams* m_pSource;
};
