// The resource holder: server lists from a scratch agent.conf with a fake
// resolver, preferences in a scratch home and the certificate decision.
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "common/SystemUtils/Exceptions.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"

using namespace VELMAR_COMMON;
typedef std::list<std::string> List;

namespace {

class FakeResolver : public IHostResolver {
public:
    std::map<std::string, std::vector<std::string>> names;
    std::vector<std::string> asked;
    std::vector<std::string> Resolve(const std::string& name) override
    {
        asked.push_back(name);
        const auto it = names.find(name);
        if (it == names.end())
            throw std::runtime_error("Host not found");
        return it->second;
    }
};

class ResourceHolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldRoot = SystemUtils::GetRootFolder();
        SystemUtils::SetRootFolder(m_root.Path());
        const char* home = std::getenv("HOME");
        m_oldHome = home ? home : "";
        setenv("HOME", (m_root / "home").c_str(), 1);
        m_resolver = std::make_shared<FakeResolver>();
        m_resolver->names["policy.example"] = {"192.0.2.20", "2001:db8::20", "192.0.2.21"};
        CAgentResourceHolder::SetHostResolver(m_resolver);
        CAgentResourceHolder::ClearServerCertWarningUserSelection();
    }
    void TearDown() override
    {
        CAgentResourceHolder::SetHostResolver(nullptr);
        CAgentResourceHolder::ClearServerCertWarningUserSelection();
        SystemUtils::SetRootFolder(m_oldRoot);
        setenv("HOME", m_oldHome.c_str(), 1);
    }
    void WriteConf(const std::string& text)
    {
        const std::string path = SystemUtils::GetAgentConfFileFullPath();
        ASSERT_TRUE(qs_posix::CreateFolders(path.substr(0, path.rfind('/')), 0700));
        ASSERT_TRUE(qs_posix::WriteFileAtomic(path, text));
    }
    std::string PrefsPath()
    {
        return StringUtils::convertWideStringToString(MacAgentSystemInfo::GetLocalSettingsFolder()) +
               "/UserPrefs.properties";
    }

    qs_test::ScratchDir m_root;
    std::string m_oldRoot;
    std::string m_oldHome;
    std::shared_ptr<FakeResolver> m_resolver;
};

CClientNetworkInterface Interface(const std::wstring& name, bool ipv6 = false)
{
    CClientNetworkInterface nwIf;
    nwIf.m_wsIfName = name;
    nwIf.m_bIsIPv6 = ipv6;
    return nwIf;
}

List IpList(CAgentResourceHolder& holder, const std::wstring& name = L"")
{
    List out;
    holder.GetAuthServerList(Interface(name), out, SERVER_COMMUNICATION_MODE_IP, IP_VERSION_IPV4_ONLY);
    return out;
}

} // namespace

TEST_F(ResourceHolderTest, LoadsTheIpListsFromAgentConf)
{
    struct Case {
        const char* value;
        List expected;
        std::vector<std::string> asked;
    } cases[] = {
        {"192.0.2.10,192.0.2.11", {"192.0.2.10", "192.0.2.11"}, {}},
        {"192.0.2.10,", {"192.0.2.10"}, {}},
        // A blank after a comma makes a name; unresolved, it stays as written.
        {"192.0.2.10, 192.0.2.11", {"192.0.2.10", " 192.0.2.11"}, {" 192.0.2.11"}},
        {"192.0.2.1,policy.example,192.0.2.2",
         {"192.0.2.1", "192.0.2.20", "2001:db8::20", "192.0.2.21", "192.0.2.2"},
         {"policy.example"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        m_resolver->asked.clear();
        WriteConf(std::string("AuthServers=") + c.value + "\nauthservers=x\nRunSentrelAs=Agent\n");
        CAgentResourceHolder holder;
        EXPECT_EQ(holder.Init(), 0);
        EXPECT_EQ(m_resolver->asked, c.asked);
        m_resolver->asked.clear();
        List out;
        holder.GetAuthServerList(Interface(L""), out, SERVER_COMMUNICATION_MODE_IP, IP_VERSION_IPV4_ONLY);
        EXPECT_EQ(out, c.expected);
        const auto props = holder.GetAgentProperties();
        EXPECT_EQ(props.count("AuthServers"), 0u);
        EXPECT_EQ(props.at("authservers"), "x");
    }
}

TEST_F(ResourceHolderTest, InitFailsWithoutAReadableAgentConf)
{
    qs_test::LogCapture log;
    {
        CAgentResourceHolder holder;
        EXPECT_THROW(
            try { holder.Init(); } catch (const std::string& text) {
                EXPECT_EQ(text, "Loading IP list failed");
                throw;
            },
            std::string);
    }
    WriteConf("AuthServers=192.0.2.1\nno equals sign here\n");
    CAgentResourceHolder holder;
    EXPECT_THROW(holder.Init(), std::string);
    EXPECT_TRUE(log.Contains(L"'=' not found"));

    WriteConf("AuthServers=\n");
    CAgentResourceHolder empty;
    EXPECT_EQ(empty.Init(), 0);
    EXPECT_TRUE(log.Contains(L"LoadAuthServerIPList: No auth servers in configuration"));
    EXPECT_TRUE(IpList(empty).empty());
}

TEST_F(ResourceHolderTest, GetAuthServerListByModeAndIpVersion)
{
    WriteConf("AuthServers=192.0.2.1\nAuthServersIPv6=2001:db8::1\nAuthServersHostName=host1,host2\n"
              "AuthServersFQDN=policy.example\nIPVersionSentrel=dualPreferIPv6\n");
    struct Case {
        const wchar_t* ifName;
        ServerCommunicationModeType mode;
        IPVersion version;
        bool ipv6;
        List expected;
    } cases[] = {
        {L"en0", SERVER_COMMUNICATION_MODE_IP, IP_VERSION_IPV4_ONLY, false, {"192.0.2.1"}},
        {L"en0", SERVER_COMMUNICATION_MODE_IP, IP_VERSION_IPV6_ONLY, false, {"2001:db8::1"}},
        {L"en0", SERVER_COMMUNICATION_MODE_IP, IP_VERSION_DUAL_PREFER_IPV4, true, {"2001:db8::1"}},
        {L"en0", SERVER_COMMUNICATION_MODE_IP, IP_VERSION_DUAL_BOTH, false, {"192.0.2.1"}},
        {L"", SERVER_COMMUNICATION_MODE_IP, IP_VERSION_DUAL_PREFER_IPV6, false, {"2001:db8::1", "192.0.2.1"}},
        {L"", SERVER_COMMUNICATION_MODE_IP, IP_VERSION_DUAL_PREFER_IPV4, true, {"192.0.2.1", "2001:db8::1"}},
        {L"", SERVER_COMMUNICATION_MODE_IP, IP_VERSION_DUAL_BOTH, true, {"2001:db8::1"}},
        // Version 0: the configured one (dualPreferIPv6).
        {L"", SERVER_COMMUNICATION_MODE_IP, IP_VERSION_UNKNOWN, false, {"2001:db8::1", "192.0.2.1"}},
        {L"en1", SERVER_COMMUNICATION_MODE_IP, IP_VERSION_UNKNOWN, false, {"192.0.2.1"}},
        {L"en0", SERVER_COMMUNICATION_MODE_HOSTNAME, IP_VERSION_IPV4_ONLY, false, {"host1", "host2"}},
        // Names of the FQDN mode are not resolved.
        {L"", SERVER_COMMUNICATION_MODE_FQDN, IP_VERSION_IPV4_ONLY, false, {"policy.example"}},
    };
    CAgentResourceHolder holder;
    ASSERT_EQ(holder.Init(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.version << "/" << c.ipv6 << "/" << c.ifName);
        List out{"stale"};
        holder.GetAuthServerList(Interface(c.ifName, c.ipv6), out, c.mode, c.version);
        if (c.mode == SERVER_COMMUNICATION_MODE_IP)
            out.pop_front();
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(ResourceHolderTest, InterfaceCopyIsMadeOnFirstUseAndKept)
{
    WriteConf("AuthServers=192.0.2.1,192.0.2.2\n");
    CAgentResourceHolder holder;
    ASSERT_EQ(holder.Init(), 0);
    EXPECT_EQ(IpList(holder, L"en0"), (List{"192.0.2.1", "192.0.2.2"}));
    holder.SetAuthServerList({"198.51.100.1"}, SERVER_COMMUNICATION_MODE_IP, "AuthServers");
    EXPECT_EQ(IpList(holder, L"en0"), (List{"192.0.2.1", "192.0.2.2"}));
    EXPECT_EQ(IpList(holder, L"en1"), (List{"198.51.100.1"}));
    EXPECT_EQ(IpList(holder), (List{"198.51.100.1"}));
    // An empty copy lets the global list apply.
    holder.SetInterfaceAuthServerList(Interface(L"en0"), {}, SERVER_COMMUNICATION_MODE_IP, "AuthServers");
    EXPECT_EQ(IpList(holder, L"en0"), (List{"198.51.100.1"}));
}

TEST_F(ResourceHolderTest, InterfaceIpListByConfiguredVersionWithoutResolution)
{
    const List v4{"192.0.2.1", "policy.example"};
    const List v6{"2001:db8::1"};
    struct Case {
        const char* version;
        bool ipv6;
        List expected;
    } cases[] = {
        {"IPv4Only", true, v4},
        {"IPv6Only", false, v6},
        {"dualPreferIPv4", true, v6},
        {"dualPreferIPv6", false, v4},
        {"dualBoth", false, v4},
        // dualBoth on IPv6 appends, and a missing copy becomes the whole list.
        {"dualBoth", true, {"stale", "2001:db8::1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << "/" << c.ipv6);
        WriteConf(std::string("IPVersionSentrel=") + c.version + "\n");
        CAgentResourceHolder holder;
        holder.SetAuthServerList(v4, SERVER_COMMUNICATION_MODE_IP, "AuthServers");
        holder.SetAuthServerList(v6, SERVER_COMMUNICATION_MODE_IP, "AuthServersIPv6");
        List out{"stale"};
        holder.GetNwIfBasedAuthServerIPList(L"en0", c.ipv6, out);
        EXPECT_EQ(out, c.expected);
        // The copy is kept: a changed global list does not reach it.
        holder.SetAuthServerList({"198.51.100.1"}, SERVER_COMMUNICATION_MODE_IP, "AuthServers");
        holder.SetAuthServerList({"2001:db8::9"}, SERVER_COMMUNICATION_MODE_IP, "AuthServersIPv6");
        List again;
        holder.GetNwIfBasedAuthServerIPList(L"en0", c.ipv6, again);
        EXPECT_EQ(again, c.expected);
    }
    EXPECT_TRUE(m_resolver->asked.empty());

    // The copy is the one GetAuthServerList makes and uses.
    WriteConf("IPVersionSentrel=IPv4Only\n");
    CAgentResourceHolder holder;
    holder.SetAuthServerList({"192.0.2.1"}, SERVER_COMMUNICATION_MODE_IP, "AuthServers");
    EXPECT_EQ(IpList(holder, L"en1"), (List{"192.0.2.1"}));
    holder.SetAuthServerList({"198.51.100.1"}, SERVER_COMMUNICATION_MODE_IP, "AuthServers");
    List out;
    holder.GetNwIfBasedAuthServerIPList(L"en1", false, out);
    EXPECT_EQ(out, (List{"192.0.2.1"}));
    try {
        holder.GetNwIfBasedAuthServerIPList(L"", false, out);
        ADD_FAILURE() << "no exception";
    } catch (const BaseException& e) {
        EXPECT_STREQ(e.what(), "Newtork Interface name is empty");
    }
}

TEST_F(ResourceHolderTest, GlobalIpListByConfiguredVersionWithoutResolution)
{
    const List a{"192.0.2.1", "policy.example"};
    const List b{"2001:db8::1"};
    struct Case {
        const char* version;
        List v4, v6;
        List expected;
    } cases[] = {
        {"IPv4Only", a, b, a},
        {"IPv4Only", {}, b, b},
        {"IPv6Only", a, b, b},
        {"IPv6Only", a, {}, a},
        {"dualPreferIPv4", a, b, {"192.0.2.1", "policy.example", "2001:db8::1"}},
        {"dualPreferIPv4", {}, b, {"stale", "2001:db8::1"}},
        {"dualPreferIPv6", a, b, {"2001:db8::1", "192.0.2.1", "policy.example"}},
        {"dualPreferIPv6", a, {}, {"stale", "192.0.2.1", "policy.example"}},
        {"dualBoth", a, b, {"192.0.2.1", "policy.example", "2001:db8::1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << "/" << c.v4.size() << "/" << c.v6.size());
        WriteConf(std::string("IPVersionSentrel=") + c.version + "\n");
        CAgentResourceHolder holder;
        holder.SetAuthServerList(c.v4, SERVER_COMMUNICATION_MODE_IP, "AuthServers");
        holder.SetAuthServerList(c.v6, SERVER_COMMUNICATION_MODE_IP, "AuthServersIPv6");
        List out{"stale"};
        holder.GetAuthServerIPList(out);
        EXPECT_EQ(out, c.expected);
    }
    EXPECT_TRUE(m_resolver->asked.empty());
}

TEST_F(ResourceHolderTest, RemoveHttpErrorAuthServerFromList)
{
    struct Case {
        List list;
        List after;
        bool removed;
        bool entryKept;
    } cases[] = {
        {{"A", "B", "A"}, {"B"}, true, false},
        {{"A", "A"}, {"A"}, true, false},
        {{"A"}, {"A"}, false, true},
        {{"B"}, {"B"}, false, true},
    };
    for (Case& c : cases) {
        CAgentResourceHolder::SetHttpErrorAuthServer(L"en0", "A");
        EXPECT_EQ(CAgentResourceHolder::RemoveHttpErrorAuthServerFromList(L"en0", c.list), c.removed);
        EXPECT_EQ(c.list, c.after);
        List probe{"A", "C"};
        EXPECT_EQ(CAgentResourceHolder::RemoveHttpErrorAuthServerFromList(L"en0", probe), c.entryKept);
    }
    List other{"A", "B"};
    EXPECT_FALSE(CAgentResourceHolder::RemoveHttpErrorAuthServerFromList(L"en9", other));
}

TEST_F(ResourceHolderTest, PreferencesAreStoredPrivatelyAndReadBack)
{
    WriteConf("AuthServers=192.0.2.1\n");
    {
        CAgentResourceHolder holder;
        ASSERT_EQ(holder.Init(), 0);
        EXPECT_EQ(holder.GetUserPref("absent"), "");
        struct stat st {};
        EXPECT_NE(stat(PrefsPath().c_str(), &st), 0) << "a read created the file";
        holder.SetNativeCacheEnabled(1);
    }
    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(stat(PrefsPath().c_str(), &file), 0);
    ASSERT_EQ(stat(PrefsPath().substr(0, PrefsPath().rfind('/')).c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const std::string text = qs_test::ReadFile(PrefsPath());
    EXPECT_EQ(text.rfind("#\n#", 0), 0u);
    EXPECT_NE(text.find("\nCredentialsCacheEnable=true\n"), std::string::npos);

    // The controller's rule: "false" in any case is false, anything else true.
    ASSERT_TRUE(qs_posix::WriteFileAtomic(PrefsPath(), "CredentialsCacheEnable=FALSE\n"));
    CAgentResourceHolder holder;
    ASSERT_EQ(holder.Init(), 0);
    const std::string stored = holder.GetUserPref(CAgentResourceHolder::CRED_CACHE_ENABLE_PARAM);
    holder.SetNativeCacheEnabled(StringUtils::caseIgnoreCmp(stored, "false") ? 0 : 1);
    EXPECT_NE(qs_test::ReadFile(PrefsPath()).find("\nCredentialsCacheEnable=false\n"), std::string::npos);
}

TEST_F(ResourceHolderTest, MalformedPreferencesGiveEmptyPreferences)
{
    WriteConf("AuthServers=192.0.2.1\n");
    CAgentResourceHolder first;
    ASSERT_EQ(first.Init(), 0);
    first.UpdateUserPref("a", "1");
    ASSERT_TRUE(qs_posix::WriteFileAtomic(PrefsPath(), "no separator\n"));
    CAgentResourceHolder holder;
    EXPECT_EQ(holder.Init(), 0);
    EXPECT_FALSE(holder.LoadUserSettings());
    EXPECT_EQ(holder.GetUserPref("a"), "");
}

TEST_F(ResourceHolderTest, CertificateDecisionTable)
{
    const int none = SERVER_CERT_WARNING_SELECTION_NONE;
    struct Case {
        const char* action; // agent.conf text; null: no key
        int choice;
        const char* fingerprint;
        const wchar_t* ifName;
        bool validate;
        bool proceed;
        const char* pin;
    } cases[] = {
        {"Required", 1, "AB", L"en0", true, true, ""},
        {"WarnAndProceed", none, "", L"en0", true, true, ""},
        {"WarnAndProceed", 1, "AB", L"en0", false, true, "AB"},
        {"WarnAndProceed", 1, "", L"en0", true, true, ""}, // a proceed without a certificate is refused
        {"WarnAndProceed", 0, "", L"", false, false, ""},  // validate left as passed
        {"Skip", none, "", L"en0", true, true, ""},
        {"Skip", 1, "", L"en0", false, true, ""},
        {"Skip", 0, "", L"en0", false, true, ""},
        {"Skip", none, "", L"", false, true, ""},
        {"bogus", 1, "AB", L"en0", true, true, ""},
        {nullptr, 1, "AB", L"", true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.action ? c.action : "(unset)") << "/" << c.choice << "/"
                                        << c.fingerprint << "/" << c.ifName);
        WriteConf(c.action ? std::string("ServerCertificateValidation=") + c.action + "\n" : "");
        CAgentResourceHolder::ClearServerCertWarningUserSelection();
        if (c.choice != none)
            CAgentResourceHolder::SetServerCertWarningUserSelection(
                "policy.example", static_cast<ServerCertWarningSelection>(c.choice), c.fingerprint);
        bool validate = false;
        std::string pin = "stale";
        EXPECT_EQ(CAgentResourceHolder::GetServerCertValidationAndProceedFlag(c.ifName, "policy.example",
                                                                              validate, &pin),
                  c.proceed);
        EXPECT_EQ(validate, c.validate);
        EXPECT_EQ(pin, c.pin);
    }
}

TEST_F(ResourceHolderTest, CertificateChoicesArePerServerTextAndWarnedOnce)
{
    WriteConf("ServerCertificateValidation=WarnAndProceed\n");
    CAgentResourceHolder::SetServerCertWarningUserSelection("once.example", SERVER_CERT_WARNING_PROCEED,
                                                            "AB");
    EXPECT_EQ(CAgentResourceHolder::GetServerCertWarningUserSelection("once.example"),
              SERVER_CERT_WARNING_PROCEED);
    EXPECT_EQ(CAgentResourceHolder::GetServerCertWarningUserSelection("192.0.2.30"),
              SERVER_CERT_WARNING_SELECTION_NONE);
    qs_test::LogCapture log;
    bool validate = false;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(
            CAgentResourceHolder::GetServerCertValidationAndProceedFlag(L"en0", "once.example", validate));
        EXPECT_FALSE(validate);
    }
    EXPECT_TRUE(CAgentResourceHolder::GetServerCertValidationAndProceedFlag(L"en0", "192.0.2.30", validate));
    EXPECT_TRUE(validate);
    size_t warnings = 0;
    for (const auto& line : log.Lines())
        if (line.level == LogLevel::Warn &&
            line.message.find(L"without certificate validation") != std::wstring::npos)
            ++warnings;
    EXPECT_EQ(warnings, 1u);
}

TEST_F(ResourceHolderTest, ServiceBuildKeepsNoChoicesAndAlwaysValidates)
{
    WriteConf("ServerCertificateValidation=Skip\n");
    SystemUtils::SetAgentServiceMode(true);
    CAgentResourceHolder::SetServerCertWarningUserSelection("policy.example", SERVER_CERT_WARNING_PROCEED,
                                                            "AB");
    bool validate = false;
    const bool proceed =
        CAgentResourceHolder::GetServerCertValidationAndProceedFlag(L"", "policy.example", validate);
    SystemUtils::SetAgentServiceMode(false);
    EXPECT_TRUE(proceed);
    EXPECT_TRUE(validate);
    EXPECT_EQ(CAgentResourceHolder::GetServerCertWarningUserSelection("policy.example"),
              SERVER_CERT_WARNING_SELECTION_NONE);
}
