#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/Properties.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/ScratchDir.h"

using namespace VELMAR_COMMON;

namespace {

const char* const kConfDir = "Library/Application Support/QuillgateSentrel";

class AgentConf : public ::testing::Test {
protected:
    AgentConf() { SystemUtils::SetRootFolder(root.Path()); }
    ~AgentConf() override { SystemUtils::SetRootFolder("/"); }
    std::string Write(const std::string& name, const std::string& text)
    {
        return root.Write(std::string(kConfDir) + "/" + name, text);
    }
    qs_test::ScratchDir root;
};

struct Expected {
    int app, run, cert, comm, ip;
};

void ExpectReaders(const Expected& e, const std::string& what)
{
    EXPECT_EQ(SystemUtils::GetSentrelApplicationMode(), e.app) << what;
    EXPECT_EQ(SystemUtils::GetSentrelAgentRunTypeMode(), e.run) << what;
    EXPECT_EQ(SystemUtils::GetServerCertValidationAction(), e.cert) << what;
    EXPECT_EQ(SystemUtils::GetServerCommunicationMode(), e.comm) << what;
    EXPECT_EQ(SystemUtils::GetIpVersion(), e.ip) << what;
}

std::string Conf(const char* app, const char* run, const char* cert, const char* comm, const char* ip)
{
    return std::string("InstallVPNComponent=") + app + "\nRunSentrelAs=" + run +
           "\nServerCertificateValidation=" + cert + "\nServerCommunicationMode=" + comm +
           "\nIPVersionSentrel=" + ip + "\n";
}

TEST_F(AgentConf, ThePathIsInTheConfigurationFolder)
{
    EXPECT_EQ(SystemUtils::GetAgentConfFileFullPath(), root.Path() + "/" + kConfDir + "/agent.conf");
    SystemUtils::SetRootFolder("/");
    EXPECT_EQ(SystemUtils::GetAgentConfFileFullPath(),
              "/Library/Application Support/QuillgateSentrel/agent.conf");
}

TEST_F(AgentConf, ReadersWhenTheFileCannotBeUsed)
{
    // Unusable file: every reader gives its failure result, and the
    // certificate validation stays at Required.
    const Expected failure{1, 1, 3, 1, 1};
    ExpectReaders(failure, "missing");
    EXPECT_TRUE(SystemUtils::GetVPNDeviceNamesList().empty());

    Write("agent.conf", Conf("true", "Service", "Skip", "FQDN", "dualBoth") + "oops\n");
    ExpectReaders(failure, "bad line after the keys");
    EXPECT_TRUE(SystemUtils::GetVPNDeviceNamesList().empty());

    Write("agent.conf", "ServerCertificateValidation=Skip\n = v\n");
    ExpectReaders(failure, "empty key");

    const std::string path = SystemUtils::GetAgentConfFileFullPath();
    std::remove(path.c_str());
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ExpectReaders(failure, "unreadable");
}

TEST_F(AgentConf, ReadersOfAFileWithoutTheKeys)
{
    Write("agent.conf", "# only\n#comments\n\n");
    ExpectReaders({1, 1, 0, 1, 1}, "comments only");
    Write("agent.conf", "Other=1\n");
    ExpectReaders({2, 1, 0, 1, 1}, "absent keys");
    Write("agent.conf", Conf("", "", "", "", "") + "VPNDeviceNamesMacOS=\n");
    ExpectReaders({2, 1, 0, 1, 1}, "empty values");
    EXPECT_TRUE(SystemUtils::GetVPNDeviceNamesList().empty());
}

TEST_F(AgentConf, ReadersCompareValuesIgnoringCase)
{
    struct Row {
        std::string text;
        Expected expected;
    };
    const Row rows[] = {
        {Conf("true", "Agent", "Skip", "IP", "IPv4Only"), {3, 1, 1, 1, 1}},
        {Conf("FALSE", "Service", "WarnAndProceed", "HostName", "IPv6Only"), {2, 2, 2, 2, 2}},
        {Conf("True", "BothServiceAndAgent", "Required", "FQDN", "dualPreferIPv4"), {3, 3, 3, 3, 3}},
        {Conf("TRUE", "service", "warnandproceed", "fqdn", "DUALPREFERIPV6"), {3, 2, 2, 3, 4}},
        {Conf("yes", "Agents", "Skipped", "IPv4", "dualboth"), {0, 0, 0, 0, 5}},
        {Conf(" false ", "agent # x", "required", "hostname", "both"), {2, 0, 3, 2, 0}},
    };
    for (const Row& row : rows) {
        Write("agent.conf", row.text);
        ExpectReaders(row.expected, row.text);
    }
}

TEST_F(AgentConf, VpnDeviceNames)
{
    Write("agent.conf", "VPNDeviceNamesMacOS=Utun0, PPP0,,Ipsec0,\n");
    EXPECT_THAT(SystemUtils::GetVPNDeviceNamesList(), ::testing::ElementsAre("utun0", "ppp0", "", "ipsec0"));
}

TEST(AgentConfTexts, NamesOfTheValues)
{
    EXPECT_EQ(SystemUtils::GetSentrelAgentRunTypeModeAsString(RUN_TYPE_MODE_SERVICE), "Service");
    EXPECT_EQ(SystemUtils::GetSentrelAgentRunTypeModeAsString(static_cast<ApplicationRunTypeMode>(7)),
              "Unknown");
    EXPECT_EQ(SystemUtils::GetServerCertValidationActionAsString(SERVER_CERT_VALIDATION_SKIP), "Ignore");
    EXPECT_EQ(SystemUtils::GetServerCertValidationActionAsString(SERVER_CERT_VALIDATION_WARN_AND_PROCEED),
              "Warning");
    EXPECT_EQ(SystemUtils::GetServerCertValidationActionAsString(SERVER_CERT_VALIDATION_REQUIRED),
              "NoHealthChecks");
    EXPECT_EQ(SystemUtils::GetServerCertValidationActionAsString(SERVER_CERT_VALIDATION_NOT_SET), "Unknown");
    EXPECT_EQ(SystemUtils::GetServerCommunicationModeAsString(SERVER_COMMUNICATION_MODE_FQDN), "FQDN");
    EXPECT_EQ(SystemUtils::GetServerCommunicationModeAsString(SERVER_COMMUNICATION_MODE_UNKNOWN), "Unknown");

    Properties p;
    p.loadFromData("a=1\nb=\n", true);
    EXPECT_TRUE(SystemUtils::CheckAgentConfData(p, "a"));
    EXPECT_FALSE(SystemUtils::CheckAgentConfData(p, "b"));
    EXPECT_FALSE(SystemUtils::CheckAgentConfData(p, "c"));
    EXPECT_EQ(SystemUtils::GetWebAgentParamsConfFileFullPath(), "");
    EXPECT_EQ(SystemUtils::GetReloadSentrelPluginValue(), 0);
    EXPECT_EQ(SystemUtils::ResetReloadSentrelPluginValue(), 0);
}

TEST_F(AgentConf, TheDisableBounceMarkerCountsByItsExistence)
{
    unsigned long value = 7;
    EXPECT_TRUE(SystemUtils::GetDisableBounceAfterWakeupValue(value));
    EXPECT_EQ(value, 0u);
    const std::string marker = Write(".disableBounceAfterWakeup", "");
    EXPECT_TRUE(SystemUtils::GetDisableBounceAfterWakeupValue(value));
    EXPECT_EQ(value, 1u);
    std::remove(marker.c_str());
    ASSERT_EQ(mkdir(marker.c_str(), 0700), 0);
    value = 0;
    EXPECT_TRUE(SystemUtils::GetDisableBounceAfterWakeupValue(value));
    EXPECT_EQ(value, 1u);
}

class LibraryVersion : public AgentConf {
protected:
    LibraryVersion()
    {
        const char* home = std::getenv("HOME");
        if (home)
            m_savedHome = home;
        m_hadHome = home != nullptr;
        setenv("HOME", "/Users/u", 1);
        userFile = root.Write("Users/u/Library/Logs/QuillgateSentrel/x", "");
        std::remove(userFile.c_str());
        userFile = root.Path() + "/Users/u/Library/Logs/QuillgateSentrel/.agent-library-version.prop";
    }
    ~LibraryVersion() override
    {
        if (m_hadHome)
            setenv("HOME", m_savedHome.c_str(), 1);
        else
            unsetenv("HOME");
    }
    std::string userFile;

private:
    std::string m_savedHome;
    bool m_hadHome = false;
};

TEST_F(LibraryVersion, InstalledVersionAndItsPerUserCopy)
{
    EXPECT_EQ(SystemUtils::GetAgentLibraryVersion(), "");
    EXPECT_FALSE(SystemUtils::SaveAgentLibraryVersionForCurrentUser());
    Write(".agent-library-version.prop", "AGENT_LIBRARY_VERSION = 4.1.2.7\n");
    EXPECT_EQ(SystemUtils::GetAgentLibraryVersion(), "4.1.2.7");

    EXPECT_TRUE(SystemUtils::SaveAgentLibraryVersionForCurrentUser());
    EXPECT_EQ(SystemUtils::GetAgentLibraryVersionForCurrentUser(false), "4.1.2.7");
    EXPECT_EQ(SystemUtils::GetAgentLibraryVersionForCurrentUser(true), "4.1.2.7");
    struct stat st {};
    EXPECT_NE(stat(userFile.c_str(), &st), 0);
    EXPECT_EQ(SystemUtils::GetAgentLibraryVersionForCurrentUser(true), "");
}

TEST_F(LibraryVersion, APerUserFileWithoutTheKeyIsStillRemoved)
{
    root.Write("Users/u/Library/Logs/QuillgateSentrel/.agent-library-version.prop", "OTHER=1\n");
    EXPECT_EQ(SystemUtils::GetAgentLibraryVersionForCurrentUser(true), "");
    struct stat st {};
    EXPECT_NE(stat(userFile.c_str(), &st), 0);
}

TEST_F(LibraryVersion, WithoutHomeNothingIsWrittenOrRead)
{
    Write(".agent-library-version.prop", "AGENT_LIBRARY_VERSION=4.1.2.7\n");
    root.Write(".agent-library-version.prop", "AGENT_LIBRARY_VERSION=9.9.9.9\n");
    unsetenv("HOME");
    EXPECT_FALSE(SystemUtils::SaveAgentLibraryVersionForCurrentUser());
    EXPECT_EQ(SystemUtils::GetAgentLibraryVersionForCurrentUser(true), "");
    EXPECT_EQ(qs_test::ReadFile(root / ".agent-library-version.prop"), "AGENT_LIBRARY_VERSION=9.9.9.9\n");
}

} // namespace
