#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/ScratchDir.h"

using namespace VELMAR_COMMON;
using M = MacAgentSystemInfo;

namespace {

class AgentPaths : public ::testing::Test {
protected:
    AgentPaths()
    {
        if (const char* home = std::getenv("HOME"))
            m_home = home, m_hadHome = true;
    }
    ~AgentPaths() override
    {
        if (m_hadHome)
            setenv("HOME", m_home.c_str(), 1);
        else
            unsetenv("HOME");
        SystemUtils::SetRootFolder("/");
        UnpinConsoleUser();
        M::OEMs = "KORVEL";
    }

private:
    std::string m_home;
    bool m_hadHome = false;
};

TEST_F(AgentPaths, FixedPathsWithTheDefaultRoot)
{
    EXPECT_EQ(SystemUtils::GetRootFolder(), "/");
    EXPECT_EQ(M::GetOEMFullName(), "Korvel Networks");
    EXPECT_EQ(M::GetMacAgentBaseDirName(), L"QuillgateSentrel");
    EXPECT_EQ(M::GetMacAgentBaseDir(), L"/Library/Application Support/QuillgateSentrel");
    EXPECT_EQ(M::GetMacAgentInstallDir(), M::GetMacAgentBaseDir());
    EXPECT_EQ(M::GetMacAgentConfDir(), M::GetMacAgentBaseDir());
    EXPECT_EQ(M::GetOesisSDKDir(), M::GetMacAgentBaseDir());
    EXPECT_EQ(M::GetMacAgentLogDir(), L"/Library/Logs/QuillgateSentrel");
    EXPECT_EQ(M::GetServiceTempDir(), L"/var/tmp/keeperd");
    EXPECT_EQ(M::GetAgentExecutableFilePath(), "/Applications/Korvel Networks/Quillgate Sentrel.app");
    const std::string macos = "/Applications/Korvel Networks/Quillgate Sentrel.app/Contents/PlugIns/"
                              "Sentrel.bundle/Contents/MacOS";
    EXPECT_EQ(M::GetQuillgateServiceLibFilePath(), macos + "/libQuillgateSentrelservice.dylib");
    EXPECT_EQ(M::GetQuillgateAgentHelperFilePath(), " \"" + macos + "/QuillgateAgentHelper\"");
    EXPECT_EQ(M::GetQuillgateInstallerHelperFilePath(), macos + "/InstallerHelper.app");
    EXPECT_EQ(M::GetSentrelInfoFile(), "/Library/Application Support/QuillgateSentrel/Sentrel.info");
}

TEST_F(AgentPaths, BrandsSelectTheOemName)
{
    const struct {
        const char* code;
        const char* app;
    } brands[] = {{"LMD", "/Applications/Lormund Networks/Quillgate Sentrel.app"},
                  {"KAMU", "/Applications/Kamu Networking/Quillgate Sentrel.app"},
                  {"", "/Applications/Korvel Networks/Quillgate Sentrel.app"},
                  {"lmd", "/Applications/Korvel Networks/Quillgate Sentrel.app"}};
    for (const auto& b : brands) {
        M::OEMs = b.code;
        EXPECT_EQ(M::GetAgentExecutableFilePath(), b.app) << b.code;
    }
}

TEST_F(AgentPaths, PerUserPathsFollowHome)
{
    setenv("HOME", "/Users/u", 1);
    EXPECT_EQ(M::GetCurrentUserHomeDir(), L"/Users/u");
    EXPECT_EQ(M::GetCurrentUserLogDir(), L"/Users/u/Library/Logs/QuillgateSentrel");
    EXPECT_EQ(M::GetCurrentUserConfDir(), L"/Users/u/Library/Application Support/QuillgateSentrel");
    EXPECT_EQ(M::GetLocalSettingsFolder(), L"/Users/u/Library/Application Support/QuillgateSentrel");
    EXPECT_EQ(M::GetCurrentUserDesktopDir(), L"/Users/u/Desktop");
    EXPECT_EQ(M::GetCurrentUserLaunchServicesDirPath(), L"/Users/u/Library/Preferences");
    EXPECT_EQ(M::GetCurrentUserInternetPluginDirPath(), L"/Users/u/Library/Internet Plug-Ins");

    // Without HOME there is no per-user folder at all, the configuration
    // folder included (it must not fall back to the system's).
    unsetenv("HOME");
    for (const std::wstring& p :
         {M::GetCurrentUserHomeDir(), M::GetCurrentUserLogDir(), M::GetCurrentUserConfDir(),
          M::GetLocalSettingsFolder(), M::GetCurrentUserDesktopDir(),
          M::GetCurrentUserLaunchServicesDirPath(), M::GetCurrentUserInternetPluginDirPath()})
        EXPECT_EQ(p, L"");
}

TEST_F(AgentPaths, TmpAndAgentTempFolders)
{
    unsetenv("tmp");
    setenv("TMP", "/upper", 1);
    EXPECT_EQ(M::GetTmpDir(), L"");
    setenv("tmp", "/lower", 1);
    EXPECT_EQ(M::GetTmpDir(), L"/lower");
    unsetenv("tmp");
    unsetenv("TMP");

    PinConsoleUser("");
    EXPECT_EQ(M::GetAgentTempDir(), L"/var/tmp/");
    PinConsoleUser("loginwindow");
    EXPECT_EQ(M::GetAgentTempDir(), L"/var/tmp/");
    PinConsoleUser("alice");
    EXPECT_EQ(M::GetAgentTempDir(), L"/var/tmp/alice");
}

TEST_F(AgentPaths, EveryFixedPathLivesInsideTheRootFolder)
{
    qs_test::ScratchDir root;
    SystemUtils::SetRootFolder(root.Path() + "/");
    const std::wstring r(root.Path().begin(), root.Path().end());
    EXPECT_EQ(SystemUtils::GetRootFolder(), root.Path());
    // Child processes (the stand-in tools) see the same root through the
    // runner's environment; this process's environment stays as it was.
    EXPECT_EQ(std::getenv("QS_ROOT_FOLDER"), nullptr);
    EXPECT_EQ(VELMAR_COMMON::RunCommand("printf %s \"$QS_ROOT_FOLDER\"").output, root.Path());
    EXPECT_EQ(M::GetMacAgentBaseDir(), r + L"/Library/Application Support/QuillgateSentrel");
    EXPECT_EQ(M::GetMacAgentLogDir(), r + L"/Library/Logs/QuillgateSentrel");
    EXPECT_EQ(M::GetServiceTempDir(), r + L"/var/tmp/keeperd");
    EXPECT_EQ(M::GetSentrelInfoFile(),
              root.Path() + "/Library/Application Support/QuillgateSentrel/Sentrel.info");
    EXPECT_EQ(M::GetAgentExecutableFilePath(),
              root.Path() + "/Applications/Korvel Networks/Quillgate Sentrel.app");
    setenv("HOME", "/Users/u", 1);
    EXPECT_EQ(M::GetCurrentUserLogDir(), r + L"/Users/u/Library/Logs/QuillgateSentrel");
    EXPECT_EQ(SystemUtils::GetRootedPath(std::string()), "");
    SystemUtils::SetRootFolder("");
    EXPECT_EQ(SystemUtils::GetRootFolder(), "/");
}

// Creating the per-user temporary folder in a world-writable parent.
class PrivateFolders : public AgentPaths {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to give folders away";
        pw = getpwnam("nobody");
        if (!pw)
            GTEST_SKIP() << "no account nobody";
        SystemUtils::SetRootFolder(root.Path());
        tmp = root.Path() + "/var/tmp";
        ASSERT_EQ(mkdir((root.Path() + "/var").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(tmp.c_str(), 01777), 0);
        ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
        PinConsoleUser("nobody");
    }
    qs_test::ScratchDir root;
    struct passwd* pw = nullptr;
    std::string tmp;
};

TEST_F(PrivateFolders, TheAgentTempFolderIsCreated0700ForItsUser)
{
    EXPECT_TRUE(M::CreateAgentTempDir());
    struct stat st {};
    ASSERT_EQ(lstat((tmp + "/nobody").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, pw->pw_uid);
    EXPECT_TRUE(M::CreateAgentTempDir()); // an existing good folder is fine

    ASSERT_EQ(chmod((tmp + "/nobody").c_str(), 0777), 0);
    EXPECT_TRUE(M::CreateAgentTempDir()); // the user's own folder is tightened
    ASSERT_EQ(lstat((tmp + "/nobody").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    EXPECT_TRUE(M::CreateServiceTempDir());
    ASSERT_EQ(lstat((tmp + "/keeperd").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(PrivateFolders, LinksAndSomeoneElsesFoldersAreRefused)
{
    const std::string target = root.Path() + "/elsewhere";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    ASSERT_EQ(symlink(target.c_str(), (tmp + "/nobody").c_str()), 0);
    EXPECT_FALSE(M::CreateAgentTempDir());
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    ASSERT_EQ(unlink((tmp + "/nobody").c_str()), 0);
    ASSERT_EQ(mkdir((tmp + "/nobody").c_str(), 0755), 0); // root's, not the user's
    EXPECT_FALSE(M::CreateAgentTempDir());

    PinConsoleUser("");
    EXPECT_FALSE(M::CreateAgentTempDir());
    EXPECT_FALSE(SystemUtils::CreatePrivateFolder(tmp + "/x", "no-such-user-here"));
}

} // namespace
