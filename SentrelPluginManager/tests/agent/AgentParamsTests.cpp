// The agent parameters JSON and the parameters reader: from settings JSON text
// to the fields of the settings record.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "SentrelPluginManager/agent/AgentParamsReader.h"
#include "SentrelPluginManager/client/http/JsonWrapper.h"
#include "common/HttpClientWrapper/AgentException.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/LogCapture.h"

using namespace VELMAR_COMMON;

namespace {

CAgentSettingsSPtr Read(const std::string& json)
{
    CJsonWrapper wrapper(json);
    return CAgentSettingsLoader::Init(wrapper.GetAgentParams());
}

struct ReaderCase {
    const char* name;
    const char* json;
    std::function<bool(const CAgentSettings&)> holds;
};

} // namespace

TEST(AgentParamsReaderTest, JsonTextToRecordFields)
{
    const ReaderCase cases[] = {
        {"keep-alive text", R"({"KeepAliveIntervalSeconds":"45"})",
         [](const CAgentSettings& s) { return s.GetKeepAliveIntervalSeconds() == 45; }},
        {"keep-alive leading blank", R"({"KeepAliveIntervalSeconds":" 45"})",
         [](const CAgentSettings& s) { return s.GetKeepAliveIntervalSeconds() == 45; }},
        {"keep-alive JSON number", R"({"KeepAliveIntervalSeconds":45})",
         [](const CAgentSettings& s) { return s.GetKeepAliveIntervalSeconds() == 60; }},
        {"keep-alive with unit", R"({"KeepAliveIntervalSeconds":"30s"})",
         [](const CAgentSettings& s) { return s.GetKeepAliveIntervalSeconds() == 60; }},
        {"form type case", R"({"formType":"HealthApplet"})",
         [](const CAgentSettings& s) { return !s.IsHealthOnly(); }},
        {"form type exact", R"({"formType":"healthApplet"})",
         [](const CAgentSettings& s) { return s.IsHealthOnly(); }},
        {"skip health check capitals", R"({"skipHealthCheck":"TRUE"})",
         [](const CAgentSettings& s) { return s.SkipHealthCheck() && s.IsSkipHealthCheck(); }},
        {"interfaces", R"({"interfaces":"wired,Wireless,,vpn"})",
         [](const CAgentSettings& s) {
             const CAgentSettings::InterfaceTypeMap expected = {{INTERFACE_WIRED, "wired"},
                                                                {INTERFACE_WIRELESS, "Wireless"},
                                                                {INTERFACE_OTHER, ""},
                                                                {INTERFACE_VPN, "vpn"}};
             return s.GetInterfacesToManage() == expected;
         }},
        {"interfaces trailing comma", R"({"interfaces":" wired ,"})",
         [](const CAgentSettings& s) {
             return s.GetInterfacesToManage() == CAgentSettings::InterfaceTypeMap{{INTERFACE_WIRED, "wired"}};
         }},
        {"vpn mode falls back", R"({"mode":"both"})",
         [](const CAgentSettings& s) { return s.GetVPNMode() == "both"; }},
        {"vpn mode own", R"({"mode":"both","vpnMode":"health"})",
         [](const CAgentSettings& s) { return s.GetVPNMode() == "health" && s.GetMode() == "both"; }},
        {"ip version dualBoth", R"({"IPVersionSentrel":"dualBoth"})",
         [](const CAgentSettings& s) { return s.GetIPVersionSentrel() == IP_VERSION_IPV4_ONLY; }},
        {"ip version lower case", R"({"IPVersionSentrel":"ipv6only"})",
         [](const CAgentSettings& s) { return s.GetIPVersionSentrel() == IP_VERSION_IPV6_ONLY; }},
        {"communication mode capitals", R"({"ServerCommunicationMode":"HOSTNAME"})",
         [](const CAgentSettings& s) {
             return s.GetServerCommunicationMode() == SERVER_COMMUNICATION_MODE_HOSTNAME;
         }},
        {"communication mode fqdn", R"({"ServerCommunicationMode":"FQDN"})",
         [](const CAgentSettings& s) {
             return s.GetServerCommunicationMode() == SERVER_COMMUNICATION_MODE_FQDN;
         }},
        {"remote desktop odd text", R"({"AllowRemoteDesktopSession":"no"})",
         [](const CAgentSettings& s) { return s.GetAllowRemoteDesktopSession(); }},
        {"remote desktop false", R"({"AllowRemoteDesktopSession":"FALSE"})",
         [](const CAgentSettings& s) { return !s.GetAllowRemoteDesktopSession(); }},
        {"load balance and vpn component odd",
         R"({"EnableClientLoadBalance":"yes","InstallVPNComponent":"yes"})",
         [](const CAgentSettings& s) {
             return !s.GetEnableClientLoadBalance() && s.GetApplicationMode() == APPLICATION_MODE_AGENT_ONLY;
         }},
        {"load balance and vpn component true",
         R"({"EnableClientLoadBalance":"True","InstallVPNComponent":"TRUE"})",
         [](const CAgentSettings& s) {
             return s.GetEnableClientLoadBalance() &&
                    s.GetApplicationMode() == APPLICATION_MODE_AGENT_AND_VPN;
         }},
        {"request mode", R"({"requestMode":"formsubmit"})",
         [](const CAgentSettings& s) { return s.GetRequestMode() == REQUEST_MODE_FORM_SUBMIT; }},
        {"run mode", R"({"RunSentrelAs":"service"})",
         [](const CAgentSettings& s) { return s.GetRunSentrelAsMode() == RUN_TYPE_MODE_SERVICE; }},
        {"cert action", R"({"ServerCertificateValidation":"warnandproceed"})",
         [](const CAgentSettings& s) {
             return s.GetServerCertValidationAction() == SERVER_CERT_VALIDATION_WARN_AND_PROCEED;
         }},
        {"bounce delay and quiet period", R"({"LogoutBounceDelay":"-5","HealthCheckQuietPeriod":"x"})",
         [](const CAgentSettings& s) {
             return s.GetLogoutBounceDelay() == -5 && s.GetHealthCheckQuietPeriod() == -1;
         }},
        {"nodes keep empty, domain nodes drop it",
         R"({"nodes":{"g":["a","","b"]},"domainNodes":{"d":["a","","b"]}})",
         [](const CAgentSettings& s) {
             return s.GetNodesMap().at("g").size() == 3 && s.GetDomainNodesMap().at("d").size() == 2;
         }},
        {"user name format", R"({"UsernameFormat":"Username@portal","context":"P"})",
         [](const CAgentSettings& s) {
             return s.GetUsernameFormat()->GetFormat() == CUsernameFormat::USERNAME_ONLY &&
                    s.GetUsernameFormat()->GetFormatText() == "Username@portal" &&
                    s.GetRequestContext() == "P";
         }},
        {"node details", R"({"nodeDetails":[{"192.0.2.1":{"hostName":"h","fqdn":"h.example"}}]})",
         [](const CAgentSettings& s) {
             const auto hosts = s.GetHostInfoMap();
             return hosts.size() == 1 && hosts.at("192.0.2.1").m_sHostName == "h" &&
                    hosts.at("192.0.2.1").m_sFQDN == "h.example";
         }},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.holds(*Read(c.json)));
    }
}

TEST(AgentParamsReaderTest, AllKeysMissingGiveTheDefaults)
{
    const CAgentSettingsSPtr s = Read("{}");
    const CAgentSettings defaults;
    EXPECT_EQ(s->GetKeepAliveIntervalSeconds(), defaults.GetKeepAliveIntervalSeconds());
    EXPECT_EQ(s->GetCacheCredentialsForDays(), 15);
    EXPECT_EQ(s->GetApplicationMode(), APPLICATION_MODE_AGENT_ONLY);
    EXPECT_EQ(s->GetServerCertValidationAction(), SERVER_CERT_VALIDATION_NOT_SET);
    EXPECT_EQ(s->GetIPVersionSentrel(), IP_VERSION_IPV4_ONLY);
    EXPECT_TRUE(s->GetAllowRemoteDesktopSession());
    EXPECT_TRUE(s->GetInterfacesToManage().empty());
    EXPECT_TRUE(s->GetHostInfoMap().empty());
    EXPECT_EQ(s->GetMode(), "");
    EXPECT_EQ(s->GetVPNMode(), "");
    ASSERT_TRUE(s->GetUsernameFormat());
    EXPECT_EQ(s->GetUsernameFormat()->GetFormat(), CUsernameFormat::USERNAME_ONLY);
    EXPECT_EQ(s->GetUsernameFormat()->GetFormatText(), "");
}

TEST(AgentParamsReaderTest, ServiceBuildTakesNoCertificateActionFromTheServer)
{
    SystemUtils::SetAgentServiceMode(true);
    const CAgentSettingsSPtr s = Read(R"({"ServerCertificateValidation":"Required"})");
    SystemUtils::SetAgentServiceMode(false);
    EXPECT_EQ(s->GetServerCertValidationAction(), SERVER_CERT_VALIDATION_NOT_SET);
}

TEST(AgentParamsReaderTest, ListElementOfAWrongTypeFailsTheRead)
{
    for (const char* json : {R"({"nodes":{"g":["a",1]}})", R"({"domainNodes":{"g":[["a"]]}})",
                             R"({"nodes":{"g":[{"a":"b"}]}})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(Read(json), AgentException);
    }
}

TEST(JsonWrapperTest, TextThatIsNotOneBoundedObjectFails)
{
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    const std::string big = "{\"a\":\"" + std::string(CJsonWrapper::MAX_TEXT_BYTES, 'x') + "\"}";
    for (const std::string& text :
         {std::string(""), std::string("null"), std::string("[1,2]"), std::string("\"x\""), std::string("7"),
          std::string("{\"a\":"), std::string("{\"a\":\"x}"), deep, "{\"a\":" + deep + "}", big}) {
        SCOPED_TRACE(text.substr(0, 40));
        try {
            CJsonWrapper wrapper(text);
            FAIL() << "accepted";
        } catch (const AgentException& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("Could not parse Json string, ", 0), 0u);
            EXPECT_LT(what.size(), 300u);
        }
    }
}

TEST(JsonWrapperTest, BytesThatAreNotUtf8ReadAsTheyCame)
{
    CJsonWrapper w("{\"mode\":\"\xff\xfe\"}");
    EXPECT_EQ(w.GetParameter("mode"), "\xff\xfe");
}

TEST(JsonWrapperTest, ExcerptIsBoundedAndPrintable)
{
    EXPECT_EQ(CJsonWrapper::Excerpt("a\nb"), "a\\x0ab (3 bytes)");
    const std::string excerpt = CJsonWrapper::Excerpt(std::string(1000, 'z'));
    EXPECT_EQ(excerpt, std::string(128, 'z') + "... (1000 bytes)");
}

TEST(JsonWrapperTest, ScalarsAndLists)
{
    qs_test::LogCapture log;
    CJsonWrapper w(R"({"mode":1,"num":"45","int":45,"real":4.0,"list":["a","",true,null,"b"],)"
                   R"("map":{"s":"x","l":["a","","b"]}})");
    EXPECT_EQ(w.GetParameter("mode"), "");
    EXPECT_TRUE(log.Contains(L"DecodeJsonString: Value is UNKNOWN"));
    log.Clear();
    EXPECT_EQ(w.GetParameter("absent"), "");
    EXPECT_EQ(w.GetString("absent", "dflt"), "dflt");
    EXPECT_FALSE(log.Contains(L"UNKNOWN"));

    int value = 7;
    EXPECT_FALSE(w.GetParameter("num", value));
    EXPECT_TRUE(log.Contains(L"GetParameter: Value is UNKNOWN"));
    EXPECT_FALSE(w.GetParameter("real", value));
    EXPECT_FALSE(w.GetParameter("absent", value));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(w.GetParameter("int", value));
    EXPECT_EQ(value, 45);

    EXPECT_EQ(w.GetList("list"), (std::list<std::string>{"a", "", "true", "b"}));
    const auto map = w.GetMapOfLists("map", false);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("l"), (std::list<std::string>{"a", "b"}));
}

TEST(JsonWrapperTest, NodeDetails)
{
    struct Case {
        const char* json;
        bool result;
        std::map<std::string, std::pair<std::string, std::string>> entries;
        size_t invalidTypeLines;
    } cases[] = {
        // An address without details carries no names of its neighbour.
        {R"({"n":[{"192.0.2.1":{"hostName":"h","fqdn":"h.x"},"192.0.2.2":{}}]})",
         true,
         {{"192.0.2.1", {"h", "h.x"}}, {"192.0.2.2", {"", ""}}},
         2},
        {R"({"n":[{"192.0.2.1":{"hostName":"h","fqdn":"h.x"}},"str"]})",
         false,
         {{"192.0.2.1", {"h", "h.x"}}},
         0},
        {R"({"n":[{"":{"hostName":"h"},"a":"s"}]})", true, {{"a", {"", ""}}}, 0},
        {R"({"n":{"a":{}}})", false, {}, 0},
        {R"({"n":[]})", false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        qs_test::LogCapture log;
        CJsonWrapper w(c.json);
        std::map<std::string, tagHostNameInfo> nodes;
        EXPECT_EQ(w.GetNodeDetails("n", nodes), c.result);
        std::map<std::string, std::pair<std::string, std::string>> got;
        for (const auto& n : nodes)
            got[n.first] = {n.second.m_sHostName, n.second.m_sFQDN};
        EXPECT_EQ(got, c.entries);
        EXPECT_EQ(log.Count(L"Invalid type 0"), c.invalidTypeLines);
    }
}

TEST(JsonWrapperTest, ExtraParams)
{
    struct Case {
        const char* json;
        bool result;
        std::function<bool(const tagExtraParams&)> holds;
    } cases[] = {
        {R"({})", true, [](const tagExtraParams& p) { return !p.m_bConfigured && p.m_sAuthType == "keep"; }},
        {R"({"e":"str"})", false, [](const tagExtraParams& p) { return p.m_bConfigured; }},
        {R"({"e":{"authtype":"cert","certfilter":5}})", true,
         [](const tagExtraParams& p) {
             return p.m_sAuthType == "cert" && p.m_sCertFilter == "keep" && !p.m_bConfigured;
         }},
        {R"({"e":{"customRemediationUIConfig":"x"}})", false,
         [](const tagExtraParams& p) { return p.m_sAuthType.empty() && p.m_sCertFilter.empty(); }},
        {R"({"e":{"customRemediationUIConfig":{"alwaysOnTop":true}}})", true,
         [](const tagExtraParams& p) { return !p.m_bConfigured && !p.m_bAlwaysOnTop; }},
        {R"({"e":{"customRemediationUIConfig":{"configured":false,"windowHeight":3}}})", true,
         [](const tagExtraParams& p) { return !p.m_bConfigured && p.m_iWindowHeight == 9; }},
        {R"({"e":{"customRemediationUIConfig":{"configured":true,"windowHeight":"tall","windowWidth":"70",)"
         R"("allowClose":true,"startPage":"s","progressPage":7}}})",
         true,
         [](const tagExtraParams& p) {
             return p.m_bConfigured && p.m_iWindowHeight == 50 && p.m_iWindowWidth == 70 &&
                    p.m_sWindowSizeUnit == "%" && p.m_bAllowClose && p.m_bAllowMinimize &&
                    !p.m_bAlwaysOnTop && p.m_sStartPage == "s" && p.m_sProgressPage == "keep";
         }},
        {R"({"e":{"customRemediationUIConfig":{"configured":true,"windowHeight":12,"windowWidth":[1]}}})",
         true, [](const tagExtraParams& p) { return p.m_iWindowHeight == 12 && p.m_iWindowWidth == 9; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        CJsonWrapper w(c.json);
        tagExtraParams params;
        params.m_bConfigured = true;
        params.m_sAuthType = params.m_sCertFilter = params.m_sProgressPage = "keep";
        params.m_iWindowHeight = params.m_iWindowWidth = 9;
        EXPECT_EQ(w.GetExtraParams("e", params), c.result);
        EXPECT_TRUE(c.holds(params));
    }
}
