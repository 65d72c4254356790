// The agent.conf update: the text builder's line rules, the certificate rule,
// and the hand-over to a fake posture-service collector.
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "SentrelPluginManager/agent/AgentConfUpdate.h"
#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "common/HttpClientWrapper/AgentException.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/agentfakes/FactoryScope.h"
#include "testsupport/agentfakes/FakeBackendClients.h"

using namespace VELMAR_COMMON;

namespace {

std::string Build(const std::string* file, AgentConfLists lists, std::map<std::string, std::string> settings)
{
    if (file == nullptr)
        return BuildAgentConfText(nullptr, lists, settings, CurrentCertValidationStrength(nullptr));
    std::istringstream in(*file);
    return BuildAgentConfText(&in, lists, settings, CurrentCertValidationStrength(file));
}

class AgentConfUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldRoot = SystemUtils::GetRootFolder();
        SystemUtils::SetRootFolder(m_root.Path());
        const char* home = std::getenv("HOME");
        m_oldHome = home ? home : "";
        setenv("HOME", (m_root / "home").c_str(), 1);
    }
    void TearDown() override
    {
        SystemUtils::SetRootFolder(m_oldRoot);
        setenv("HOME", m_oldHome.c_str(), 1);
    }
    void WriteConf(const std::string& text)
    {
        const std::string path = SystemUtils::GetAgentConfFileFullPath();
        ASSERT_TRUE(qs_posix::CreateFolders(path.substr(0, path.rfind('/')), 0700));
        ASSERT_TRUE(qs_posix::WriteFileAtomic(path, text));
    }

    qs_test::ScratchDir m_root;
    std::string m_oldRoot;
    std::string m_oldHome;
};

CClientNetworkInterface Interface(const std::wstring& name)
{
    CClientNetworkInterface nwIf;
    nwIf.m_wsIfName = name;
    return nwIf;
}

} // namespace

TEST(AgentConfTextTest, LineRules)
{
    const AgentConfLists ip{{"192.0.2.5", "192.0.2.6"}, {}, {}, {}};
    const struct {
        const char* label;
        std::string file;
        AgentConfLists lists;
        std::map<std::string, std::string> settings;
        std::string text;
    } cases[] = {
        {"the worked example",
         "#comment\nAuthServers=192.0.2.1\nRunSentrelAs=Agent\nFoo=1\n",
         ip,
         {{"RunSentrelAs", "Service"}, {"ServerCommunicationMode", "IP"}},
         "#comment\nAuthServers=192.0.2.5,192.0.2.6\nRunSentrelAs=Service\nAuthServersHostName=\n"
         "AuthServersFQDN=\nAuthServersIPv6=\nServerCommunicationMode=IP\n"},
        {"leading blanks hide the list key",
         "  AuthServers=192.0.2.1\n",
         ip,
         {},
         "AuthServersHostName=\nAuthServersFQDN=\nAuthServers=192.0.2.5,192.0.2.6\nAuthServersIPv6=\n"},
        {"blanks and a colon, then a duplicate",
         "RunSentrelAs : Agent\n\n   \nRunSentrelAs=Agent\n",
         {},
         {{"RunSentrelAs", "Service"}},
         "RunSentrelAs=Service\nAuthServersHostName=\nAuthServersFQDN=\nAuthServers=\nAuthServersIPv6=\n"},
        {"comments trimmed, lists of every kind",
         "  // c1 \r\n#c2\nAuthServersFQDN=a\nAuthServersIPv6 = x\n",
         {{"192.0.2.1"}, {"2001:db8::1", "2001:db8::2"}, {"h1", "h2"}, {"f.example"}},
         {},
         "// c1\n#c2\nAuthServersFQDN=f.example\nAuthServersIPv6=2001:db8::1,2001:db8::2\n"
         "AuthServersHostName=h1,h2\nAuthServers=192.0.2.1\n"},
        {"a line break never reaches the file",
         "SupportEmailAddress=a@b\n",
         {{"192.0.2.1", "192.0.2.2\nServerCertificateValidation=Skip"}, {}, {}, {}},
         {{"SupportEmailAddress", "x@y\nServerCertificateValidation=Skip"}, {"Evil\nKey", "1"}},
         "SupportEmailAddress=a@b\nAuthServersHostName=\nAuthServersFQDN=\nAuthServers=192.0.2.1\n"
         "AuthServersIPv6=\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Build(&c.file, c.lists, c.settings), c.text);
    }
    EXPECT_EQ(Build(nullptr, ip, {{"A", "1"}}),
              "AuthServers=192.0.2.5,192.0.2.6\nAuthServersIPv6=\nAuthServersHostName=\nAuthServersFQDN=\n"
              "AuthServers=192.0.2.5,192.0.2.6\nAuthServersIPv6=\nA=1\n");
}

TEST(AgentConfTextTest, CertificateValidationIsNeverWeakenedNorDropped)
{
    const std::string tail = "AuthServersHostName=\nAuthServersFQDN=\nAuthServers=\nAuthServersIPv6=\n";
    const struct {
        const char* label;
        const char* file;     // null: the file could not be opened
        const char* newValue; // null: the settings lack the key
        std::string text;
    } cases[] = {
        {"stronger is written", "ServerCertificateValidation=Skip\n", "Required",
         "ServerCertificateValidation=Required\n" + tail},
        {"equal ignoring case is written", "ServerCertificateValidation=WarnAndProceed\n", "warnandproceed",
         "ServerCertificateValidation=warnandproceed\n" + tail},
        {"weaker keeps the current line", "ServerCertificateValidation = WarnAndProceed\n", "Skip",
         "ServerCertificateValidation = WarnAndProceed\n" + tail},
        {"unknown keeps the current line", "ServerCertificateValidation=Skip\n", "Sometimes",
         "ServerCertificateValidation=Skip\n" + tail},
        {"absent from the settings keeps the line", "ServerCertificateValidation=Skip\nX=1\n", nullptr,
         "ServerCertificateValidation=Skip\n" + tail},
        {"unset counts as Required", "X=1\n", "WarnAndProceed", tail},
        {"unset, Required is appended", "X=1\n", "Required", tail + "ServerCertificateValidation=Required\n"},
        {"unreadable counts as Required", "no equals sign\nServerCertificateValidation=Skip\n", "Skip",
         "ServerCertificateValidation=Skip\n" + tail},
        {"missing file counts as Required", nullptr, "Skip", "AuthServers=\nAuthServersIPv6=\n" + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::map<std::string, std::string> settings;
        if (c.newValue != nullptr)
            settings["ServerCertificateValidation"] = c.newValue;
        const std::string file = c.file ? c.file : "";
        EXPECT_EQ(Build(c.file ? &file : nullptr, {}, settings), c.text);
    }
}

TEST(AgentConfTextTest, ComparisonsAndLineReading)
{
    EXPECT_TRUE(CompareLists({"A.example", "b"}, {"a.EXAMPLE", "B"}));
    EXPECT_FALSE(CompareLists({"a", "b"}, {"b", "a"}));
    EXPECT_FALSE(CompareLists({"a"}, {"a", "a"}));
    EXPECT_TRUE(CompareMaps({{"k", "Service"}}, {{"k", "service"}}));
    EXPECT_FALSE(CompareMaps({{"k", "v"}}, {{"K", "v"}}));
    EXPECT_FALSE(CompareMaps({{"k", "v"}}, {{"k", "v"}, {"j", "w"}}));

    std::istringstream in("one\n\ntwo");
    std::string line = "unchanged";
    std::string lines;
    while (ReadLine(in, &line))
        lines += "[" + line + "]";
    EXPECT_EQ(lines, "[one][][two]");
    EXPECT_EQ(line, "two");
    std::wistringstream wide(L"\u00e9t\u00e9\n");
    ASSERT_TRUE(ReadLine(wide, &line));
    EXPECT_EQ(line, "\xc3\xa9t\xc3\xa9");
    EXPECT_FALSE(ReadLine(wide, &line));
}

TEST_F(AgentConfUpdateTest, HandsTheTextOverAndFollowsOnlyWhenTaken)
{
    WriteConf("#comment\nAuthServers=192.0.2.1\nRunSentrelAs=Agent\nFoo=1\n");
    qs_test::FactoryScope scope(false);
    CAgentResourceHolder& holder = *scope.Holder();
    qs_test::FakeClientInfoCollector& collector = scope.Collector();
    const std::map<std::string, std::string> settings{{"RunSentrelAs", "Service"},
                                                      {"ServerCommunicationMode", "IP"}};
    const std::list<std::string> ipv4{"192.0.2.5", "192.0.2.6"};

    // No posture-service client yet: nothing is handed over and nothing follows.
    holder.UpdateGlobalAgentSettings(Interface(L"en0"), ipv4, {}, {}, {}, settings);
    EXPECT_EQ(holder.GetAgentProperties().count("Foo"), 1u);
    EXPECT_EQ(collector.calls.Count("UpdateAgentConf"), 0u);

    scope.StartBackend();
    collector.updateAgentConfResult.Set(false);
    holder.UpdateGlobalAgentSettings(Interface(L"en0"), ipv4, {}, {}, {}, settings);
    ASSERT_EQ(collector.calls.Count("UpdateAgentConf"), 1u);
    EXPECT_EQ(holder.GetAgentProperties().count("Foo"), 1u) << "a refused text changes nothing";

    collector.updateAgentConfResult.Set(true);
    holder.UpdateGlobalAgentSettings(Interface(L"en0"), ipv4, {}, {}, {}, settings);
    ASSERT_EQ(collector.calls.Count("UpdateAgentConf"), 2u) << "the refused text is sent again";
    EXPECT_EQ(collector.calls.LastArgs("UpdateAgentConf").at(0),
              "#comment\nAuthServers=192.0.2.5,192.0.2.6\nRunSentrelAs=Service\nAuthServersHostName=\n"
              "AuthServersFQDN=\nAuthServersIPv6=\nServerCommunicationMode=IP\n");
    EXPECT_EQ(holder.GetAgentProperties(), settings);
    std::list<std::string> global;
    holder.GetAuthServerList(CClientNetworkInterface(), global, SERVER_COMMUNICATION_MODE_IP,
                             IP_VERSION_IPV4_ONLY);
    EXPECT_EQ(global, ipv4);

    // Equal ignoring case: nothing is sent, the interface's copy still follows.
    holder.UpdateGlobalAgentSettings(Interface(L"en1"), {"192.0.2.5", "192.0.2.6"}, {}, {"HOST"}, {},
                                     {{"RunSentrelAs", "service"}, {"ServerCommunicationMode", "ip"}});
    EXPECT_EQ(collector.calls.Count("UpdateAgentConf"), 3u) << "the host-name list differs";
    holder.UpdateGlobalAgentSettings(Interface(L"en1"), {"192.0.2.5", "192.0.2.6"}, {}, {}, {},
                                     {{"RunSentrelAs", "service"}, {"ServerCommunicationMode", "ip"}});
    EXPECT_EQ(collector.calls.Count("UpdateAgentConf"), 3u);
    std::list<std::string> hosts;
    holder.GetAuthServerList(Interface(L"en1"), hosts, SERVER_COMMUNICATION_MODE_HOSTNAME,
                             IP_VERSION_IPV4_ONLY);
    EXPECT_EQ(hosts, std::list<std::string>{"HOST"});
}

TEST_F(AgentConfUpdateTest, PropertiesAccessors)
{
    CAgentResourceHolder holder;
    EXPECT_THROW(delete holder.LoadAgentProperties(), AgentException);
    EXPECT_FALSE(holder.EnableClientLoadBalance());
    WriteConf("AuthServers=192.0.2.1\nEnableClientLoadBalance=TRUE\n");
    ASSERT_EQ(holder.Init(), 0);
    EXPECT_TRUE(holder.EnableClientLoadBalance());
    std::unique_ptr<Properties> props(holder.LoadAgentProperties());
    EXPECT_EQ(*props->getProperty("AuthServers"), "192.0.2.1");
}
