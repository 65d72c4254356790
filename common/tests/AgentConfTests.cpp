#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/Properties.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/OtherUser.h"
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

// What the programs say once at their start names why the file gives no
// application mode.
TEST_F(AgentConf, TheProblemSaysWhyTheFileGivesNoMode)
{
    const std::string path = SystemUtils::GetAgentConfFileFullPath();
    const struct {
        const char* what;
        const char* text; // null: a folder in the file's place
        const char* problem;
    } cases[] = {
        {"missing", "", "is missing"},
        {"empty", "", "holds no setting"},
        {"comments only", "# only\n\n", "holds no setting"},
        {"garbage", "InstallVPNComponent=false\n\x01\x02 binary garbage\n",
         "is malformed (Line no=2: '=' not found)"},
        {"a folder", nullptr, "is a folder"},
        {"usable", "InstallVPNComponent=false\n", ""},
        {"usable without the key", "RunSentrelAs=Service\n", ""},
    };
    for (const auto& c : cases) {
        ::rmdir(path.c_str());
        std::remove(path.c_str());
        if (c.text == nullptr)
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        else if (std::string(c.what) != "missing")
            Write("agent.conf", c.text);
        EXPECT_EQ(SystemUtils::GetAgentConfProblem(), c.problem) << c.what;
    }
}

// A file this user may not read, as the menu-bar application's user meets it.
TEST_F(AgentConf, TheProblemOfAFileTheUserCannotReadNamesTheReason)
{
    Write("agent.conf", "InstallVPNComponent=false\n");
    const std::string path = SystemUtils::GetAgentConfFileFullPath();
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(root.Path().c_str(), 0755), 0);
    for (std::string folder = path.substr(0, path.rfind('/')); folder.size() > root.Path().size();
         folder = folder.substr(0, folder.rfind('/')))
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    if (qs_test::ClosedFolderAbove(root.Path()) != "")
        GTEST_SKIP() << "the scratch folder is closed to other users";
    EXPECT_EQ(qs_test::RunAsNobody([] {
                  return SystemUtils::GetAgentConfProblem() == "cannot be read: Permission denied" ? 0 : 1;
              }),
              0);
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
