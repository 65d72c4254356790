// The built program, run as a child with its console front end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "Tavio/common/services/TunnelPlugin.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/Notifications/NotificationBus.h"
#include "platform/Settings/Settings.h"
#include "platform/VPNConfiguration/VPNConfiguration.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDir.h"

namespace {

struct Observed {
    std::mutex lock;
    std::condition_variable changed;
    int restarts = 0;
    bool restartHadInfo = false;
    int markers = 0;
};

Observed s_observed;

std::string Utf8(CFStringRef text)
{
    char buffer[256] = {};
    return text && CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "";
}

void OnNotification(CFNotificationCenterRef, void*, CFNotificationName name, const void* object,
                    CFDictionaryRef info)
{
    std::lock_guard<std::mutex> lock(s_observed.lock);
    if (Utf8(name) == "com.korvelnetworks.sentrel.notificationcenter" &&
        Utf8(static_cast<CFStringRef>(object)) == "RestartSentrelSessions") {
        ++s_observed.restarts;
        s_observed.restartHadInfo = info != nullptr;
    } else if (Utf8(name) == "test.marker") {
        ++s_observed.markers;
    }
    s_observed.changed.notify_all();
}

class MacSentrelProgramTest : public ::testing::Test {
protected:
    // Notifications are received in the socket folder of the root.
    void SetUp() override
    {
        qs_platform::notify::StopReceivingForTests();
        qs_settings::Set("RootFolder", root.Path());
    }
    void TearDown() override
    {
        CFNotificationCenterRemoveEveryObserver(CFNotificationCenterGetDistributedCenter(), &s_observed);
        qs_platform::notify::StopReceivingForTests();
        qs_settings::Set("RootFolder", "");
    }
    std::vector<std::string> Env() const { return {"QS_ROOT_FOLDER=" + root.Path(), "HOME=" + root.Path()}; }

    qs_test::ScratchDir root;
};

TEST_F(MacSentrelProgramTest, AnUnsignedCopyAlertsAndFails)
{
    std::ifstream in(QS_MACSENTREL, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string copy = root.Write("Copy.app/Contents/MacOS/MacSentrel", bytes.str());
    ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
    qs_test::ChildProcess child;
    ASSERT_TRUE(child.Start({copy, "--console"}, Env()));
    std::vector<std::string> lines;
    EXPECT_TRUE(child.ReadUntil("alert: ", &lines));
    // The maker CA is readable: the copy is what is wrong.
    EXPECT_EQ(::testing::PrintToString(lines).find("cannot check its signature"), std::string::npos);
    EXPECT_NE(child.Wait(), 0);
}

// A maker CA that cannot serve is named as such, with the setting and the
// file, not as a damaged copy.
TEST_F(MacSentrelProgramTest, AMakerCaThatCannotServeSaysSoAndFails)
{
    const std::string missing = root.Path() + "/no-such-ca.pem";
    const std::string garbage = root.Write("garbage-ca.pem", "not a certificate\n");
    const std::string folder = root.Path() + "/ca-folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const struct {
        std::string anchor;
        const char* problem;
    } cases[] = {
        {missing, "cannot be read: No such file or directory."},
        {garbage, "holds no certificate."},
        {folder, "cannot be read: it is a folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.anchor);
        std::vector<std::string> env = Env();
        env.push_back("QS_CODESIGN_ANCHOR_FILE=" + c.anchor);
        qs_test::ChildProcess child;
        ASSERT_TRUE(child.Start({QS_MACSENTREL, "--console"}, env));
        std::vector<std::string> lines;
        EXPECT_TRUE(
            child.ReadUntil("alert: Quillgate Sentrel cannot check its signature - The maker CA file \"" +
                                c.anchor + "\" (setting CodeSigningAnchorFile) " + c.problem,
                            &lines))
            << ::testing::PrintToString(lines);
        EXPECT_EQ(child.Wait(), 1);
    }
}

// An agent.conf that gives no application mode is named once, with what the
// application does instead; it goes on with the diagnostics view alone.
TEST_F(MacSentrelProgramTest, AnUnusableAgentConfIsNamedOnce)
{
    const std::string conf = root.Path() + "/Library/Application Support/QuillgateSentrel/agent.conf";
    const std::string instead =
        ": the application mode is the VPN client only, so the agent bundle is not loaded";
    const struct {
        const char* text; // null: a folder in its place
        std::string expected;
    } cases[] = {
        {"InstallVPNComponent=false\n%%garbage\n",
         conf + " is malformed (Line no=2: '=' not found)" + instead},
        {nullptr, conf + " is a folder" + instead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        root.Replace("Library/Application Support/QuillgateSentrel/agent.conf", c.text);
        qs_test::ChildProcess child;
        ASSERT_TRUE(child.Start({QS_MACSENTREL, "--console"}, Env()));
        std::vector<std::string> lines;
        ASSERT_TRUE(child.ReadUntil("console: status item: ", &lines)) << ::testing::PrintToString(lines);
        EXPECT_EQ(qs_test::LinesWith(lines, c.expected), 1u) << ::testing::PrintToString(lines);
        child.Write("quit\n");
        EXPECT_EQ(child.Wait(), 0);
    }
}

TEST_F(MacSentrelProgramTest, AKeyFileOthersMayChangeAlertsAndFails)
{
    const std::string key = root.Write("Library/Application Support/QuillgateSentrel/datakey",
                                       "00112233445566778899aabbccddeeff0123456789abcdef\n");
    ASSERT_EQ(::chmod(key.c_str(), 0666), 0);
    qs_test::ChildProcess child;
    ASSERT_TRUE(child.Start({QS_MACSENTREL, "--console"}, Env()));
    std::vector<std::string> lines;
    EXPECT_TRUE(child.ReadUntil("alert: Quillgate Sentrel cannot start", &lines));
    EXPECT_EQ(child.Wait(), 1);
}

TEST_F(MacSentrelProgramTest, ASecondInstanceAsksTheFirstToRestartOnceAndEnds)
{
    CFNotificationCenterAddObserver(CFNotificationCenterGetDistributedCenter(), &s_observed, OnNotification,
                                    nullptr, nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);
    qs_test::ChildProcess first;
    ASSERT_TRUE(first.Start({QS_MACSENTREL, "--console"}, Env()));
    ASSERT_TRUE(first.ReadUntil("console: status item: "));

    qs_test::ChildProcess silent;
    ASSERT_TRUE(silent.Start({QS_MACSENTREL, "--console"}, Env()));
    std::vector<std::string> lines;
    EXPECT_TRUE(silent.ReadUntil("Terminating this instance now.", &lines));
    EXPECT_EQ(silent.Wait(), 0);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("Sending restart"), std::string::npos) << line;
    }

    qs_test::ChildProcess second;
    ASSERT_TRUE(second.Start({QS_MACSENTREL, "--console", "RestartSentrelSessions"}, Env()));
    EXPECT_TRUE(second.ReadUntil("Sending restart sentrel sessions notification to another instance."));
    EXPECT_EQ(second.Wait(), 0);

    // Whatever the two posted has arrived once a later post of ours has.
    const CFStringRef marker = CFStringCreateWithCString(nullptr, "test.marker", kCFStringEncodingUTF8);
    CFNotificationCenterPostNotification(CFNotificationCenterGetDistributedCenter(), marker, nullptr, nullptr,
                                         true);
    CFRelease(marker);
    std::unique_lock<std::mutex> lock(s_observed.lock);
    ASSERT_TRUE(s_observed.changed.wait_for(
        lock, std::chrono::seconds(20), [] { return s_observed.markers > 0 && s_observed.restarts > 0; }));
    EXPECT_EQ(s_observed.restarts, 1);
    EXPECT_TRUE(s_observed.restartHadInfo);
    lock.unlock();

    first.Write("quit\n");
    EXPECT_EQ(first.Wait(), 0);
}

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Waits (20 s) until the file holds the text.
bool FileGets(const std::string& path, const std::string& text)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Contents(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Opened again by a relaunch, the application gets no --console: the
// settings' files carry its front end, from the first line to the quit.
TEST_F(MacSentrelProgramTest, WithoutTheArgumentTheConsoleSettingsCarryTheFrontEnd)
{
    const std::string input = root.Path() + "/console.in";
    const std::string output = root.Path() + "/console.out";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    std::vector<std::string> env = Env();
    env.push_back("QS_CONSOLE_INPUT=" + input);
    env.push_back("QS_CONSOLE_OUTPUT=" + output);
    // Held open as the scenarios do, so that the input has a writer.
    const int writer = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    qs_test::ChildProcess child;
    ASSERT_TRUE(child.Start({QS_MACSENTREL}, env));
    ASSERT_TRUE(FileGets(output, "console: status item: "));
    struct stat st {};
    ASSERT_EQ(::stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(::write(writer, "quit\n", 5), 5);
    EXPECT_EQ(child.Wait(), 0);
    ::close(writer);
    // Nothing of it went to the output it was started with.
    EXPECT_EQ(child.ReadLine(100), "");
}

TEST_F(MacSentrelProgramTest, AConsoleOutputThatIsALinkIsRefused)
{
    const std::string target = root.Write("elsewhere", "");
    const std::string output = root.Path() + "/console.out";
    ASSERT_EQ(::symlink(target.c_str(), output.c_str()), 0);
    std::vector<std::string> env = Env();
    env.push_back("QS_CONSOLE_OUTPUT=" + output);
    qs_test::ChildProcess child;
    ASSERT_TRUE(child.Start({QS_MACSENTREL}, env));
    EXPECT_TRUE(child.ReadUntil("MacSentrel: the console output " + output + " cannot be opened"));
    EXPECT_EQ(child.Wait(), 1);
    EXPECT_EQ(Contents(target), "");
}

TEST_F(MacSentrelProgramTest, PrepareUninstallRemovesTheConfigurationsAndEndsWithZero)
{
    for (int i = 0; i < 2; ++i) {
        VPNConfigurationRef config = VPNConfigurationCreate(CFSTR(kTavioVPNPluginType));
        ASSERT_NE(config, nullptr);
        CFRelease(config);
    }
    qs_test::ChildProcess child;
    ASSERT_TRUE(child.Start({QS_MACSENTREL, "PrepareUninstall"}, Env()));
    EXPECT_EQ(child.Wait(), 0);
    CFArrayRef all = VPNConfigurationCopyAll(CFSTR(kTavioVPNPluginType));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(CFArrayGetCount(all), 0);
    CFRelease(all);
}

} // namespace
