// The agent settings record, its value types, the user-interface settings
// record and the server URL.
#include <string>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/agentservice/AgentSettingsInfo.h"
#include "SentrelPluginManager/agent/AgentSettings.h"
#include "SentrelPluginManager/client/http/URL.h"

using namespace VELMAR_COMMON;

TEST(AgentSettingsTest, FreshRecordHasTheDefaults)
{
    const CAgentSettings s;
    EXPECT_EQ(s.GetCacheCredentialsForDays(), 15);
    EXPECT_EQ(s.GetKeepAliveIntervalSeconds(), 60);
    EXPECT_EQ(s.GetApplicationMode(), APPLICATION_MODE_AGENT_ONLY);
    EXPECT_EQ(s.GetRunSentrelAsMode(), RUN_TYPE_MODE_AGENT);
    EXPECT_EQ(s.GetServerCertValidationAction(), SERVER_CERT_VALIDATION_NOT_SET);
    EXPECT_EQ(s.GetServerCommunicationMode(), SERVER_COMMUNICATION_MODE_IP);
    EXPECT_EQ(s.GetIPVersionSentrel(), IP_VERSION_IPV4_ONLY);
    EXPECT_EQ(s.GetIPVersionNative(), IP_VERSION_IPV4_ONLY);
    EXPECT_EQ(s.GetAuthType(), AUTH_TYPE_PASSWORD);
    EXPECT_EQ(s.GetRequestMode(), REQUEST_MODE_WEB_AUTH);
    EXPECT_EQ(s.GetLogoutBounceDelay(), -1);
    EXPECT_EQ(s.GetHealthCheckQuietPeriod(), -1);
    EXPECT_TRUE(s.GetAllowRemoteDesktopSession());
    for (bool flag :
         {s.IsHealthOnly(), s.GetHideLogoutButton(), s.GetUseWindowsCredentials(),
          s.GetUseCurrentOSLanguage(), s.GetUseUsernameInHealthOnlyMode(), s.GetEnableClientLoadBalance(),
          s.GetUseSentrelCredentialsInServiceMode(), s.SkipHealthCheck(), s.IsSkipHealthCheck()})
        EXPECT_FALSE(flag);
    for (const std::string& text : {s.GetCertSubjectPattern(),
                                    s.GetClientMacAttr(),
                                    s.GetControllerType(),
                                    s.GetDomain(),
                                    s.GetFormSubmitMethod(),
                                    s.GetFormSubmitUrl(),
                                    s.GetLogoutParams(),
                                    s.GetLogoutSubmitMethod(),
                                    s.GetLogoutUrl(),
                                    s.GetPasswordAttr(),
                                    s.GetPasswordLabel(),
                                    s.GetMode(),
                                    s.GetVPNMode(),
                                    s.GetCertFilter(),
                                    s.GetUsernameLabel(),
                                    s.GetAgentVersion(),
                                    s.GetAgentLibraryVersion(),
                                    s.GetUpgradeAction(),
                                    s.GetSupportEmailAddress(),
                                    s.GetVPNDeviceNames(),
                                    s.GetRequestContext(),
                                    s.GetSubmitLabel(),
                                    s.GetTrapUrl(),
                                    s.GetUrlHost(),
                                    s.GetUrlProtocol(),
                                    s.GetUsernameAttr()})
        EXPECT_TRUE(text.empty());
    EXPECT_TRUE(s.GetInterfacesToManage().empty());
    EXPECT_TRUE(s.GetInterfacesToManageWebAgent().empty());
    EXPECT_TRUE(s.GetNodesMap().empty());
    EXPECT_TRUE(s.GetDomainNodesMap().empty());
    EXPECT_TRUE(s.GetHostInfoMap().empty());
    EXPECT_FALSE(s.GetUsernameFormat());

    const tagCustomRemediationUIConfig ui = s.GetCustomRemediationUIConfig();
    EXPECT_TRUE(ui.m_bAllowMinimize);
    EXPECT_FALSE(ui.m_bConfigured || ui.m_bAlwaysOnTop || ui.m_bAllowClose);
    EXPECT_EQ(ui.m_iWindowHeight, -1);
    EXPECT_EQ(ui.m_iWindowWidth, -1);
    EXPECT_EQ(ui.m_sWindowSizeUnit, "%");
    EXPECT_TRUE(ui.m_sStartPage.empty() && ui.m_sFinishRebootPage.empty());

    CAgentSettings changed;
    changed.SetSkipHealthCheck(true);
    EXPECT_TRUE(changed.SkipHealthCheck());
    EXPECT_TRUE(changed.IsSkipHealthCheck());
}

TEST(AgentSettingsTest, FullUsernameByFormatAndPortal)
{
    const struct {
        CUsernameFormat::UsernameFormat format;
        const char* portal;
        const char* expected;
    } cases[] = {
        {CUsernameFormat::USERNAME_AT_PORTAL, "P", "U@P"},
        {CUsernameFormat::PORTAL_BACKSLASH_USERNAME, "P", "P\\U"},
        {CUsernameFormat::USERNAME_ONLY, "P", "U"},
        {static_cast<CUsernameFormat::UsernameFormat>(7), "P", "U"},
        {CUsernameFormat::USERNAME_AT_PORTAL, "", "U"},
        {CUsernameFormat::PORTAL_BACKSLASH_USERNAME, "", "U"},
        {CUsernameFormat::USERNAME_ONLY, "", "U"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " portal '" + c.portal + "'");
        EXPECT_EQ(CUsernameFormat("f", c.format).FullUsername(c.portal, "U"), c.expected);
    }
}

TEST(AgentSettingsTest, FormatFromValueIsExactAndKeepsTheText)
{
    const struct {
        const char* text;
        CUsernameFormat::UsernameFormat format;
    } cases[] = {
        {"username@portal", CUsernameFormat::USERNAME_AT_PORTAL},
        {"portal\\username", CUsernameFormat::PORTAL_BACKSLASH_USERNAME},
        {"username", CUsernameFormat::USERNAME_ONLY},
        {"Username@portal", CUsernameFormat::USERNAME_ONLY},
        {"username@portal ", CUsernameFormat::USERNAME_ONLY},
        {"", CUsernameFormat::USERNAME_ONLY},
        {"portal/username", CUsernameFormat::USERNAME_ONLY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CUsernameFormatSPtr format = CUsernameFormat::FromValue(c.text);
        ASSERT_TRUE(format);
        EXPECT_EQ(format->GetFormat(), c.format);
        EXPECT_EQ(format->GetFormatText(), c.text);
    }
}

TEST(AgentSettingsTest, InterfaceTypeAndModeTexts)
{
    EXPECT_EQ(GetIfTypeFromString("wireless"), INTERFACE_WIRELESS);
    EXPECT_EQ(GetIfTypeFromString("WIRED"), INTERFACE_WIRED);
    EXPECT_EQ(GetIfTypeFromString("Vpn"), INTERFACE_VPN);
    for (const char* other : {"", "OTHER", "ethernet", "wifi", "WIRED "})
        EXPECT_EQ(GetIfTypeFromString(other), INTERFACE_OTHER) << other;
    EXPECT_EQ(GetIfTypeAsString(INTERFACE_WIRED), "WIRED");
    EXPECT_EQ(GetIfTypeAsString(INTERFACE_WIRELESS), "WIRELESS");
    EXPECT_EQ(GetIfTypeAsString(INTERFACE_VPN), "VPN");
    EXPECT_EQ(GetIfTypeAsString(INTERFACE_OTHER), "OTHER");
    EXPECT_EQ(GetIfTypeAsString(static_cast<tagInterfaceType>(4)), "OTHER");

    EXPECT_EQ(GetModeTypeFromString("auth"), MODE_TYPE_AUTH);
    EXPECT_EQ(GetModeTypeFromString("health"), MODE_TYPE_HEALTH);
    EXPECT_EQ(GetModeTypeFromString("both"), MODE_TYPE_BOTH);
    for (const char* other : {"", "Auth", "BOTH", "health "})
        EXPECT_EQ(GetModeTypeFromString(other), MODE_TYPE_UNKNOWN) << other;
}

TEST(AgentSettingsInfoTest, Defaults)
{
    const tagAgentSettings s;
    EXPECT_FALSE(s.m_bIsHealthOnly);
    EXPECT_EQ(s.m_SentrelMode, 0);
    EXPECT_EQ(s.m_eAuthType, 1);
    EXPECT_TRUE(s.m_sCertFilter.empty());
    EXPECT_EQ(s.m_VPNMode, 0);
    EXPECT_TRUE(s.m_sUsernameLabel.empty() && s.m_sPasswordLabel.empty() && s.m_sSupportEmailAddress.empty());
    EXPECT_EQ(s.m_iCacheCredentialsForDays, 15);
    EXPECT_EQ(s.m_iApplicationMode, 2);
    EXPECT_FALSE(s.m_bUseWindowsCredentials);
    EXPECT_EQ(s.m_iAgentRunAsMode, 0);
    EXPECT_FALSE(s.m_bUseCurrentOSLanguage);
}

TEST(URLTest, ConstructorsLeaveTheFourthTextEmpty)
{
    const URL none;
    EXPECT_TRUE(none.m_sProtocol.empty() && none.m_sHost.empty() && none.m_sPath.empty() &&
                none.m_sQuery.empty());
    EXPECT_EQ(none.m_iPort, -1);
    URL url("https", "fe80::1", "/agent", -1);
    EXPECT_EQ(url.m_sHost, "fe80::1");
    EXPECT_TRUE(url.m_sQuery.empty());
    url.m_sQuery = "carried";
    const URL copy(url);
    EXPECT_EQ(copy.m_sQuery, "carried");
    EXPECT_EQ(copy.m_sPath, "/agent");
    EXPECT_EQ(copy.m_iPort, -1);
}
