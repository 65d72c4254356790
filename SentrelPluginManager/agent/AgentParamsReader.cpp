#include "SentrelPluginManager/agent/AgentParamsReader.h"

#include <list>

#include "SentrelPluginManager/client/http/AgentParams.h"
#include "common/HttpClientWrapper/AgentException.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"

using namespace VELMAR_COMMON;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.AgentParamsReader");

struct Choice {
    const char* text;
    int value;
};

// The value of the first text equal to value ignoring case; fallback otherwise.
template <size_t N> int Lookup(const std::string& value, const Choice (&choices)[N], int fallback)
{
    for (const Choice& c : choices)
        if (StringUtils::caseIgnoreCmp(value, c.text))
            return c.value;
    return fallback;
}

bool IsTrue(const std::string& value)
{
    return StringUtils::caseIgnoreCmp(value, "true");
}

// A decimal text replaces value; anything else leaves it.
void ReadInt(const std::string& text, int32_t& value)
{
    int parsed = 0;
    if (!text.empty() && StringUtils::toIntType<int>(text, &parsed))
        value = parsed;
}

CAgentSettings::InterfaceTypeMap InterfaceTypes(const std::string& text)
{
    CAgentSettings::InterfaceTypeMap types;
    if (text.empty())
        return types;
    std::list<std::string> pieces;
    StringUtils::split(&pieces, text, ',', true);
    for (const std::string& piece : pieces)
        types[GetIfTypeFromString(piece)] = piece;
    return types;
}

} // namespace

CAgentSettingsSPtr CAgentSettingsLoader::Init(IAgentParams* source)
{
    std::shared_ptr<CAgentSettingsLoader> loader = std::make_shared<CAgentParamsReader>(source);
    if (!loader->Load())
        throw AgentException("Could not load Agent Settings");
    return loader->m_spAgentSettings;
}

CAgentParamsReader::CAgentParamsReader(IAgentParams* source) : m_pSource(source)
{
    m_spAgentSettings = std::make_shared<CAgentSettings>();
}

CAgentParamsReader::~CAgentParamsReader()
{
    m_pSource = nullptr;
}

bool CAgentParamsReader::Load()
{
    LoadPriorSettings();
    LoadControllerSettings();
    return true;
}

bool CAgentParamsReader::LoadPriorSettings()
{
    if (!m_spAgentSettings || !m_pSource)
        return true;
    CAgentSettings& s = *m_spAgentSettings;
    IAgentParams& p = *m_pSource;

    s.SetHealthOnly(p.GetParameter(FORM_TYPE_PARAM) == FORM_TYPE_HEALTH_APPLET);
    s.SetSkipHealthCheck(IsTrue(p.GetParameter(SKIP_HEALTH_CHECK_PARAM)));
    s.SetUrlProtocol(p.GetParameter(URL_PROTOCOL_PARAM));
    s.SetUrlHost(p.GetParameter(URL_HOST_PARAM));
    const std::string trapUrl = p.GetParameter(TRAP_URL_PARAM);
    if (!trapUrl.empty())
        s.SetTrapUrl(trapUrl);
    s.SetInterfacesToManage(InterfaceTypes(p.GetParameter("interfaces")));
    const std::string webAgentInterfaces = p.GetParameter("webagent_interfaces");
    if (!webAgentInterfaces.empty())
        s.SetInterfacesToManageWebAgent(InterfaceTypes(webAgentInterfaces));
    s.SetUsernameLabel(p.GetParameter("usernameLabel"));
    s.SetPasswordLabel(p.GetParameter("passwordLabel"));
    s.SetSubmitLabel(p.GetParameter("fieldSubmit"));
    s.SetCertSubjectPattern(p.GetParameter("certSubjectPattern"));

    const std::string requestMode = p.GetParameter(REQUEST_MODE_PARAM);
    if (requestMode.empty())
        s.SetRequestMode(REQUEST_MODE_WEB_AUTH);
    else
        s.SetRequestMode(static_cast<tagRequestMode>(Lookup(
            requestMode, {{"WebAuth", REQUEST_MODE_WEB_AUTH}, {"FormSubmit", REQUEST_MODE_FORM_SUBMIT}},
            s.GetRequestMode())));

    int32_t number = s.GetKeepAliveIntervalSeconds();
    ReadInt(p.GetParameter(KEEPALIVE_INTERVAL_SECONDS), number);
    s.SetKeepAliveIntervalSeconds(number);
    number = s.GetCacheCredentialsForDays();
    ReadInt(p.GetParameter(CACHE_CREDENTIALS_FOR_DAYS), number);
    s.SetCacheCredentialsForDays(number);

    s.SetDomain(p.GetParameter(DOMAIN_PARAM));
    s.SetNodesMap(p.GetMapOfLists(NODES_PARAM, true));
    s.SetDomainNodesMap(p.GetMapOfLists(DOMAIN_NODES, false));
    const std::string mode = p.GetParameter(MODE);
    s.SetMode(mode);
    const std::string vpnMode = p.GetParameter(VPN_MODE);
    s.SetVPNMode(vpnMode.empty() ? mode : vpnMode);
    s.SetAllowRemoteDesktopSession(
        !StringUtils::caseIgnoreCmp(p.GetParameter(ALLOW_REMOTE_DESKTOP_SESSION), "false"));
    s.SetAgentVersion(p.GetParameter(AGENT_VERSION));
    s.SetAgentLibraryVersion(p.GetParameter(AGENT_LIBRARY_VERSION));
    s.SetUpgradeAction(p.GetParameter(UPGRADE_ACTION));
    s.SetHideLogoutButton(IsTrue(p.GetParameter(HIDE_LOGOUT_BUTTON)));

    const std::string installVpn = p.GetParameter(INSTALL_VPN_COMPONENT);
    s.SetApplicationMode(static_cast<ApplicationMode>(
        installVpn.empty()
            ? APPLICATION_MODE_AGENT_ONLY
            : Lookup(installVpn,
                     {{"false", APPLICATION_MODE_AGENT_ONLY}, {"true", APPLICATION_MODE_AGENT_AND_VPN}},
                     s.GetApplicationMode())));
    s.SetUseWindowsCredentials(IsTrue(p.GetParameter(USE_WINDOWS_CREDENTIALS)));
    const std::string supportEmail = p.GetParameter(SUPPORT_EMAIL_ADDRESS);
    if (!supportEmail.empty())
        s.SetSupportEmailAddress(supportEmail);

    number = s.GetLogoutBounceDelay();
    ReadInt(p.GetParameter(LOGOUT_BOUNCE_DELAY), number);
    s.SetLogoutBounceDelay(number);
    number = s.GetHealthCheckQuietPeriod();
    ReadInt(p.GetParameter(HEALTH_CHECK_QUIET_PERIOD), number);
    s.SetHealthCheckQuietPeriod(number);

    s.SetRunSentrelAsMode(static_cast<ApplicationRunTypeMode>(
        Lookup(p.GetParameter(RUN_SENTREL_AS),
               {{"Agent", RUN_TYPE_MODE_AGENT},
                {"Service", RUN_TYPE_MODE_SERVICE},
                {"BothServiceAndAgent", RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT}},
               s.GetRunSentrelAsMode())));
    s.SetUseUsernameInHealthOnlyMode(IsTrue(p.GetParameter(USE_USERNAME_IN_HEALTH_ONLY_MODE)));
    s.SetUseSentrelCredentialsInServiceMode(IsTrue(p.GetParameter(USE_SENTREL_CREDS_IN_SERVICE_MODE)));

    // The headless service takes no certificate action from the server.
    if (!SystemUtils::IsAgentServiceMode()) {
        const std::string action = p.GetParameter(SERVER_CERT_VALIDATION_ACTION);
        s.SetServerCertValidationAction(static_cast<ServerCertValidationAction>(
            action.empty() ? SERVER_CERT_VALIDATION_NOT_SET
                           : Lookup(action,
                                    {{"Skip", SERVER_CERT_VALIDATION_SKIP},
                                     {"WarnAndProceed", SERVER_CERT_VALIDATION_WARN_AND_PROCEED},
                                     {"Required", SERVER_CERT_VALIDATION_REQUIRED}},
                                    s.GetServerCertValidationAction())));
    }

    const std::string commMode = p.GetParameter(SERVER_COMMUNICATION_MODE);
    QS_LOG_DEBUG(s_log, L"LoadPriorSettings: Server Communication Mode value - " << Widen(commMode));
    s.SetServerCommunicationMode(
        static_cast<ServerCommunicationModeType>(Lookup(commMode,
                                                        {{"IP", SERVER_COMMUNICATION_MODE_IP},
                                                         {"hostName", SERVER_COMMUNICATION_MODE_HOSTNAME},
                                                         {"fqdn", SERVER_COMMUNICATION_MODE_FQDN}},
                                                        s.GetServerCommunicationMode())));

    CAgentSettings::HostInfoMap hosts;
    p.GetNodeDetails(NODE_DETAILS, hosts);
    s.SetHostInfoMap(hosts);
    const std::string vpnDevices = p.GetParameter(VPN_DEVICE_NAMES);
    if (!vpnDevices.empty())
        s.SetVPNDeviceNames(vpnDevices);

    const std::string loadBalance = p.GetParameter(ENABLE_CLIENT_LOAD_BALANCE);
    s.SetEnableClientLoadBalance(loadBalance.empty() ? false
                                                     : Lookup(loadBalance, {{"false", 0}, {"true", 1}},
                                                              s.GetEnableClientLoadBalance() ? 1 : 0) != 0);

    const std::string ipVersion = p.GetParameter(IP_VERSION_SENTREL);
    QS_LOG_DEBUG(s_log, L"LoadPriorSettings: IPVersion value - " << Widen(ipVersion));
    s.SetIPVersionSentrel(
        static_cast<IPVersion>(ipVersion.empty() ? IP_VERSION_IPV4_ONLY
                                                 : Lookup(ipVersion,
                                                          {{"IPv4Only", IP_VERSION_IPV4_ONLY},
                                                           {"dualPreferIPv4", IP_VERSION_DUAL_PREFER_IPV4},
                                                           {"IPv6Only", IP_VERSION_IPV6_ONLY},
                                                           {"dualPreferIPv6", IP_VERSION_DUAL_PREFER_IPV6}},
                                                          s.GetIPVersionSentrel())));
    return true;
}

bool CAgentParamsReader::LoadControllerSettings()
{
    if (!m_spAgentSettings || !m_pSource)
        return true;
    CAgentSettings& s = *m_spAgentSettings;
    IAgentParams& p = *m_pSource;
    s.SetRequestContext(p.GetParameter(REQUEST_CONTEXT_PARAM));
    s.SetControllerType(p.GetParameter(CONTROLLER_TYPE_PARAM));
    s.SetUsernameFormat(CUsernameFormat::FromValue(p.GetParameter(USERNAME_FORMAT_PARAM)));
    s.SetUsernameAttr(p.GetParameter(FORM_USERNAME_ATTR_PARAM));
    s.SetPasswordAttr(p.GetParameter(FORM_PASSWORD_ATTR_PARAM));
    s.SetClientMacAttr(p.GetParameter(FORM_CLIENT_MAC_ATTR_PARAM));
    s.SetFormSubmitUrl(p.GetParameter(FORM_SUBMIT_URL_PARAM));
    s.SetFormSubmitMethod(p.GetParameter(FORM_SUBMIT_METHOD_PARAM));
    s.SetLogoutUrl(p.GetParameter(LOGOUT_URL_PARAM));
    s.SetLogoutSubmitMethod(p.GetParameter(LOGOUT_SUBMIT_METHOD_PARAM));
    s.SetLogoutParams(p.GetParameter(LOGOUT_PARAMS_PARAM));
    return true;
}

int32_t CAgentParamsReader::GetIntParam(const std::string& key, int32_t defaultValue)
{
    int value = defaultValue;
    if (m_pSource) {
        m_pSource->GetParameter(key, value);
        QS_LOG_INFO(s_log, L"GetIntParam: " << Widen(key) << L":" << value);
    }
    return value;
}
