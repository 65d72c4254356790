// The interface-type filter, the posture service's interface list and the
// server walk with its certificate policy, against local policy servers
// (trusted and untrusted certificates) and the recording listener.
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/auth/InterfaceHelper.h"
#include "SentrelPluginManager/tests/agent/AgentCoreFixture.h"
#include "testsupport/agentfakes/FactoryScope.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/agentfakes/FakeUserInterface.h"

using namespace VELMAR_COMMON;

namespace {

const CClientNetworkInterface kWired(L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "127.0.0.1",
                                     false);

class WalkTest : public qs_test::AgentCoreTest {
protected:
    void SetUp() override
    {
        AgentCoreTest::SetUp();
        CInterfaceHelper::ResetPermissibleInterfaces();
        CAgentResourceHolder::ClearServerCertWarningUserSelection();
    }
    void TearDown() override
    {
        SystemUtils::SetAgentServiceMode(false);
        CInterfaceHelper::ResetPermissibleInterfaces();
        CAgentResourceHolder::ClearServerCertWarningUserSelection();
        AgentCoreTest::TearDown();
    }
    // nullptr: no ServerCertificateValidation line; "DIR": agent.conf cannot be read.
    void Conf(const char* action)
    {
        const std::string path = SystemUtils::GetAgentConfFileFullPath();
        ::unlink(path.c_str());
        ::rmdir(path.c_str());
        if (action && std::string(action) == "DIR") {
            ASSERT_TRUE(qs_posix::CreateFolders(path, 0700));
            return;
        }
        std::string text = "RunSentrelAs=Agent\nServerCommunicationMode=IP\n";
        if (action)
            text += std::string("ServerCertificateValidation=") + action + "\n";
        ASSERT_TRUE(qs_posix::WriteFileAtomic(path, text));
    }
    CInterfaceStateSPtr Walk(const std::list<std::string>& servers, IInterfaceStateListener* l,
                             const CClientNetworkInterface& nwIf = kWired, bool overrideManaged = false)
    {
        CAuthChannelComponentSPtr channel = std::make_shared<CHttpAuthChannel>(IpAddress("127.0.0.1"), nwIf);
        return CInterfaceHelper::PickAuthServer(nwIf, channel, servers, overrideManaged, l, false);
    }
    size_t SettingsFetches(const std::string& server) const
    {
        size_t n = 0;
        for (const qs_policy::JournalEntry& e : m_server->Entries())
            if (e.endpoint == "settings" && e.server == server && e.status == 200)
                ++n;
        return n;
    }
    // 127.0.0.2 with an untrusted certificate, 127.0.0.3 with a trusted one.
    void StartUntrustedAndTrustedServers()
    {
        m_server = qs_test::StartPolicyServers(
            R"({"127.0.0.2": {"httpsPort": PORT, "control": false, "certificate": "untrusted",
                              "settings": {"params": {"interfaces": "wired"}}},
                "127.0.0.3": {"httpsPort": PORT, "control": false,
                              "settings": {"params": {"interfaces": "wired"}}}})",
            m_root.Path());
    }
    // The fingerprint the untrusted server presents, as a failed fetch sees it.
    std::string UntrustedFingerprint()
    {
        Conf("Required");
        CHttpAuthChannel channel(IpAddress("127.0.0.1"), kWired);
        EXPECT_FALSE(channel.Init(URL("https", "127.0.0.2", "/agent", -1), INTERFACE_WIRED, false));
        EXPECT_TRUE(channel.GetIsServerCertError());
        return channel.GetServerCertFingerprint();
    }

    qs_test::FakeInterfaceStateListener listener;
};

} // namespace

TEST(InterfaceTypeFilter, EmptyAdmitsAllAndAnEmptyReplacementKeepsIt)
{
    CInterfaceHelper::ResetPermissibleInterfaces();
    for (tagInterfaceType t : {INTERFACE_WIRED, INTERFACE_WIRELESS, INTERFACE_VPN, INTERFACE_OTHER})
        EXPECT_TRUE(CInterfaceHelper::IsInterfaceTypeAllowed(t));
    CInterfaceHelper::SetPermissibleInterfaces(
        {{INTERFACE_WIRED, "wired"}, {INTERFACE_WIRELESS, "wireless"}});
    EXPECT_TRUE(CInterfaceHelper::IsInterfaceTypeAllowed(INTERFACE_WIRELESS));
    EXPECT_FALSE(CInterfaceHelper::IsInterfaceTypeAllowed(INTERFACE_VPN));
    CInterfaceHelper::SetPermissibleInterfaces({});
    EXPECT_FALSE(CInterfaceHelper::IsInterfaceTypeAllowed(INTERFACE_VPN)) << "an empty list keeps the filter";
    CInterfaceHelper::ResetPermissibleInterfaces();
}

TEST(InterfaceList, PostureServiceListBecomesAddressRecords)
{
    qs_test::LogCapture log;
    EXPECT_TRUE(CInterfaceHelper::GetNetworkInterfaceList(nullptr).empty());
    EXPECT_TRUE(log.Contains(L"GetNetworkInterfaceList: Invalid Client Info Collector object"));
    qs_test::FakeClientInfoCollector collector;
    EXPECT_TRUE(CInterfaceHelper::GetNetworkInterfaceList(&collector).empty());
    EXPECT_TRUE(log.Contains(L"GetNetworkInterfaceList: No active network interfaces detected"));
    collector.networkInterfaces.Set(
        {kWired, CClientNetworkInterface(L"utun0", INTERFACE_VPN, L"VPN", "", "", false)});
    const std::list<CNetworkInterfaceInfo> list = CInterfaceHelper::GetNetworkInterfaceList(&collector);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().m_sIpAddress, "127.0.0.1");
    EXPECT_EQ(list.front().m_sMacAddress, kWired.m_sMacAddress);
    EXPECT_EQ(list.back().m_sIpAddress, "");
}

TEST_F(WalkTest, CertificatePolicyTable)
{
    StartUntrustedAndTrustedServers();
    const std::string presented = UntrustedFingerprint();
    ASSERT_FALSE(presented.empty());
    enum Stored { NONE, NO, THIS, OTHER };
    struct Case {
        const char* action;
        Stored stored;
        bool withListener;
        int answer;
        bool asked;
        const char* chosen;
        int storedAfter;
        bool text712;
    } cases[] = {
        {nullptr, NONE, true, 1, false, "127.0.0.3", -1, true},
        {"DIR", NONE, true, 1, false, "127.0.0.3", -1, true},
        {"Bogus", THIS, true, 1, false, "127.0.0.3", 1, true},
        {"Required", NONE, true, 1, false, "127.0.0.3", -1, true},
        {"Required", THIS, true, 1, false, "127.0.0.3", 1, true},
        {"Skip", NONE, true, 0, false, "127.0.0.2", 1, false},
        {"Skip", NO, true, 0, false, "127.0.0.2", 0, false},
        {"WarnAndProceed", NONE, true, 1, true, "127.0.0.2", 1, false},
        {"WarnAndProceed", NONE, true, 0, true, "127.0.0.3", 0, true},
        {"WarnAndProceed", NONE, true, -1, true, "127.0.0.3", -1, true},
        {"WarnAndProceed", NONE, true, -2, true, "127.0.0.3", -1, true},
        {"WarnAndProceed", NONE, false, 1, false, "127.0.0.3", -1, false},
        {"WarnAndProceed", NO, true, 1, false, "127.0.0.3", 0, false},
        {"WarnAndProceed", THIS, true, 0, false, "127.0.0.2", 1, false},
        {"WarnAndProceed", OTHER, true, 1, true, "127.0.0.2", 1, false},
        {"WarnAndProceed", OTHER, true, 0, true, "127.0.0.3", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action ? c.action : "(absent)") + " stored " + std::to_string(c.stored) +
                     " answer " + std::to_string(c.answer));
        Conf(c.action);
        CAgentResourceHolder::ClearServerCertWarningUserSelection();
        if (c.stored == NO)
            CAgentResourceHolder::SetServerCertWarningUserSelection("127.0.0.2",
                                                                    SERVER_CERT_WARNING_DO_NOT_PROCEED);
        if (c.stored == THIS)
            CAgentResourceHolder::SetServerCertWarningUserSelection("127.0.0.2", SERVER_CERT_WARNING_PROCEED,
                                                                    presented);
        if (c.stored == OTHER)
            CAgentResourceHolder::SetServerCertWarningUserSelection("127.0.0.2", SERVER_CERT_WARNING_PROCEED,
                                                                    std::string(presented.size(), 'A'));
        listener.calls.Clear();
        listener.certificateWarningAnswer.Set(static_cast<ServerCertWarningSelection>(c.answer));
        const size_t before = SettingsFetches("127.0.0.2");

        CInterfaceStateSPtr state = Walk({"127.0.0.2", "127.0.0.3"}, c.withListener ? &listener : nullptr);

        ASSERT_TRUE(state);
        EXPECT_EQ(state->GetAuthServer(), c.chosen);
        EXPECT_TRUE(state->IsManaged());
        EXPECT_EQ(listener.calls.Count("ShowServerCertificateWarning"), c.asked ? 1u : 0u);
        EXPECT_EQ(static_cast<int>(CAgentResourceHolder::GetServerCertWarningUserSelection("127.0.0.2")),
                  c.storedAfter);
        if (c.storedAfter == 1 && c.action && std::string(c.action) == "WarnAndProceed") {
            EXPECT_EQ(CAgentResourceHolder::GetServerCertWarningFingerprint("127.0.0.2"), presented)
                << "a proceed holds for the certificate presented";
        }
        EXPECT_EQ(listener.calls.Count("DiagnosticLogMessage"), c.text712 ? 1u : 0u);
        if (c.text712) {
            EXPECT_NE(listener.calls.LastArgs("DiagnosticLogMessage")
                          .back()
                          .find("Certificate Validation failed for '127.0.0.2'"),
                      std::string::npos);
        }
        // Only an unverified fetch gets the untrusted server's settings.
        EXPECT_EQ(SettingsFetches("127.0.0.2") - before, std::string(c.chosen) == "127.0.0.2" ? 1u : 0u);
    }
}

TEST_F(WalkTest, VerifiedServerWithAnotherActionClearsTheChoicesOnce)
{
    m_server = qs_test::StartPolicyServers(
        R"({"127.0.0.4": {"httpsPort": PORT, "control": false,
                          "settings": {"params": {"interfaces": "wired", "ServerCertificateValidation": "Required"}}}})",
        m_root.Path());
    Conf("Skip");
    CAgentResourceHolder::SetServerCertWarningUserSelection("192.0.2.9", SERVER_CERT_WARNING_PROCEED);
    CInterfaceStateSPtr state = Walk({"127.0.0.4"}, &listener);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->GetAuthServer(), "127.0.0.4");
    EXPECT_EQ(CAgentResourceHolder::GetServerCertWarningUserSelection("192.0.2.9"),
              SERVER_CERT_WARNING_SELECTION_NONE);
    EXPECT_EQ(SettingsFetches("127.0.0.4"), 2u) << "one uncounted re-attempt, then the walk goes on";
}

TEST_F(WalkTest, UnverifiedSettingsChangeNoSecurityKey)
{
    m_server = qs_test::StartPolicyServers(
        R"({"127.0.0.5": {"httpsPort": PORT, "control": false, "certificate": "untrusted",
                          "settings": {"params": {"interfaces": "wired", "ServerCertificateValidation": "Skip",
                                                  "ServerCommunicationMode": "IP", "RunSentrelAs": "Service",
                                                  "AuthServers": "127.0.0.5"}}}})",
        m_root.Path());
    Conf("WarnAndProceed");
    qs_test::FactoryScope scope;
    qs_test::FakeClientInfoCollector& collector = scope.Collector();
    listener.certificateWarningAnswer.Set(SERVER_CERT_WARNING_PROCEED);
    CInterfaceStateSPtr state = Walk({"127.0.0.5"}, &listener);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->GetAuthServer(), "127.0.0.5");
    EXPECT_EQ(CAgentResourceHolder::GetServerCertWarningUserSelection("127.0.0.5"),
              SERVER_CERT_WARNING_PROCEED)
        << "an unverified server's action clears nothing";
    for (const auto& call : collector.calls.CallsOf("UpdateAgentConf")) {
        const std::string& text = call.args.at(0);
        EXPECT_EQ(text.find("ServerCertificateValidation=Skip"), std::string::npos) << text;
        EXPECT_EQ(text.find("RunSentrelAs=Service"), std::string::npos) << text;
    }
}

TEST_F(WalkTest, InterfacesListDecidesWhetherTheTypeIsManaged)
{
    m_server = qs_test::StartPolicyServers(
        R"({"127.0.0.6": {"httpsPort": PORT, "control": false, "settings": {"params": {"interfaces": "wireless,vpn"}}},
            "127.0.0.7": {"httpsPort": PORT, "control": false, "settings": {"params": {"interfaces": ""}}},
            "127.0.0.8": {"httpsPort": PORT, "control": false, "settings": {"params": {"interfaces": "wired"}}}})",
        m_root.Path());
    Conf("Required");

    CInterfaceStateSPtr state = Walk({"127.0.0.6", "127.0.0.8"}, &listener);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->GetAuthServer(), "127.0.0.6") << "the walk stops at the first server that answers";
    EXPECT_FALSE(state->IsManaged());
    EXPECT_EQ(SettingsFetches("127.0.0.8"), 0u);
    EXPECT_FALSE(CInterfaceHelper::IsInterfaceTypeAllowed(INTERFACE_WIRED));
    EXPECT_TRUE(CInterfaceHelper::IsInterfaceTypeAllowed(INTERFACE_VPN));

    state = Walk({"127.0.0.6"}, &listener, kWired, true);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->IsManaged()) << "the user's override takes the managed state";

    state = Walk({"127.0.0.7"}, &listener);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->IsManaged()) << "an empty list admits no type for that server";
    EXPECT_TRUE(CInterfaceHelper::IsInterfaceTypeAllowed(INTERFACE_VPN)) << "and keeps the filter";

    EXPECT_FALSE(Walk({}, &listener));
    CAuthChannelComponentSPtr none;
    EXPECT_FALSE(CInterfaceHelper::PickAuthServer(kWired, none, {"127.0.0.8"}, false, &listener, false));
    EXPECT_TRUE(log.Contains(L"PickAuthServer: Invalid parameters"));
    EXPECT_FALSE(Walk({"", "127.0.0.9"}, &listener)) << "empty and unreachable entries choose nothing";
}

TEST_F(WalkTest, ServiceWalkTriesOnceAndReportsACertificateFailure)
{
    StartUntrustedAndTrustedServers();
    SystemUtils::SetAgentServiceMode(true);
    struct Case {
        const char* action;
        std::list<std::string> servers;
        const char* chosen;
        bool text712;
    } cases[] = {
        {"Required", {"127.0.0.2", "127.0.0.3"}, "127.0.0.3", true},
        {"Required", {"127.0.0.2"}, nullptr, true},
        // A server that does not answer is no certificate failure.
        {"Required", {"127.0.0.9", "127.0.0.3"}, "127.0.0.3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action ? c.action : "(absent)") + " first " + c.servers.front());
        Conf(c.action);
        CAgentResourceHolder::ClearServerCertWarningUserSelection();
        listener.calls.Clear();
        CInterfaceStateSPtr state = Walk(c.servers, &listener);
        EXPECT_EQ(state ? state->GetAuthServer() : "", c.chosen ? c.chosen : "");
        EXPECT_EQ(listener.calls.Count("ShowServerCertificateWarning"), 0u);
        EXPECT_EQ(CAgentResourceHolder::GetServerCertWarningUserSelection("127.0.0.2"),
                  SERVER_CERT_WARNING_SELECTION_NONE);
        ASSERT_EQ(listener.calls.Count("DiagnosticLogMessage"), c.text712 ? 1u : 0u);
        if (c.text712) {
            EXPECT_EQ(listener.calls.LastArgs("DiagnosticLogMessage"),
                      (std::vector<std::string>{
                          "2", "Ethernet: Quillgate Server Certificate Validation failed for '127.0.0.2'."}));
        }
    }
    EXPECT_EQ(SettingsFetches("127.0.0.2"), 0u);
}
