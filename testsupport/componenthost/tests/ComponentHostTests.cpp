#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Commom/QSServiceDelegate.h"
#include "platform/CoreFoundation/CFBundle.h"
#include "platform/Dispatch/Dispatch.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ShellRun.h"
#include "testsupport/SigningFixture.h"
#include "testsupport/componenthost/ComponentHost.h"

namespace {

std::mutex s_linesLock;
std::vector<std::string> s_lines;

size_t LinesWith(const std::string& text)
{
    std::lock_guard<std::mutex> lock(s_linesLock);
    size_t n = 0;
    for (const auto& line : s_lines)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

const char* const kPlist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<plist version=\"1.0\"><dict><key>NSPrincipalClass</key>"
                           "<string>TestComponent</string></dict></plist>\n";

// A bundle "<name>.bundle" in the application's PlugIns with the test
// component's library as its executable.
std::string MakeBundle(const qs_test::ScratchDir& dir, const std::string& app, const std::string& name)
{
    const std::string root = app + "/Contents/PlugIns/" + name + ".bundle";
    dir.Write(root + "/Contents/Info.plist", kPlist);
    dir.Write(root + "/Contents/MacOS/" + name, qs_test::ReadFile(QS_TEST_COMPONENT_LIB));
    return dir / root;
}

// Copies the VPN client's bundle as the build signed it (folder and
// signature) into app's PlugIns.
void CopyVPNClientBundle(const std::string& app)
{
    int status = -1;
    qs_test::ShellRun("mkdir -p '" + app +
                          "/Contents/PlugIns' && cp -R '" QS_TAVIOVPN_BUNDLE "' '" QS_TAVIOVPN_BUNDLE
                          ".sig' '" +
                          app + "/Contents/PlugIns/'",
                      &status);
    ASSERT_EQ(status, 0);
}

// The built program with its signature in dir's "ComponentHost.app"; its
// path ("" when it could not be made runnable).
std::string CopyHostProgram(const qs_test::ScratchDir& dir)
{
    const std::string exe =
        dir.Write("ComponentHost.app/Contents/MacOS/qs-componenthost", qs_test::ReadFile(QS_COMPONENTHOST));
    dir.Write("ComponentHost.app/Contents/MacOS/qs-componenthost.sig",
              qs_test::ReadFile(QS_COMPONENTHOST ".sig"));
    return ::chmod(exe.c_str(), 0755) == 0 ? exe : std::string();
}

std::shared_ptr<NSMenuItem> ItemTitled(const NSMenu& menu, const std::string& title)
{
    for (const auto& item : menu.itemArray())
        if (item->title() == title)
            return item;
    return nullptr;
}

} // namespace

// The test program's log sink.
void WriteLogMessage(int, const char* text)
{
    std::lock_guard<std::mutex> lock(s_linesLock);
    s_lines.push_back(text ? text : "");
}

namespace {

TEST(ComponentHostBundleSpec, NamesAndNibs)
{
    struct Case {
        const char* argument;
        bool ok;
        const char* bundle;
        const char* nib;
    } cases[] = {
        {"taviovpn.bundle", true, "taviovpn.bundle", "taviovpnView"},
        {"Sentrel.bundle:SentrelView", true, "Sentrel.bundle", "SentrelView"},
        {"Test.bundle:Other", true, "Test.bundle", "Other"},
        {"Test", false, "", ""},
        {".bundle", false, "", ""},
        {"../Test.bundle", false, "", ""},
        {"a/Test.bundle", false, "", ""},
        {"Test.bundle:", false, "", ""},
        {"Test.bundle:a/b", false, "", ""},
    };
    for (const Case& c : cases) {
        qs_host::BundleSpec spec;
        ASSERT_EQ(qs_host::ParseBundleSpec(c.argument, &spec), c.ok) << c.argument;
        if (c.ok) {
            EXPECT_EQ(spec.bundle, c.bundle);
            EXPECT_EQ(spec.nib, c.nib);
        }
    }
}

class ComponentHostTest : public qs_test::SigningFixture {
protected:
    void TearDown() override
    {
        QSCFBundleSetMainBundlePath(nullptr);
        QSServiceDelegate::setServiceDelegate(std::make_shared<QSServiceDelegate>());
        AppDelegate::resetTrayStates();
        SigningFixture::TearDown();
    }
};

// The signed bundle is started on the host's bus, beside the delegate; the
// unsigned one is skipped with one line.
TEST_F(ComponentHostTest, LoadsTheSignedBundleAndRefusesTheUnsigned)
{
    Sign(MakeBundle(dir, "Host.app", "Test"), application);
    MakeBundle(dir, "Host.app", "Unsigned");
    QSCFBundleSetMainBundlePath((dir / "Host.app").c_str());

    qs_host::ComponentHost host;
    const auto loaded = host.launch({{"Unsigned.bundle", "TestView"}, {"Test.bundle", "TestView"}});
    EXPECT_EQ(loaded, std::vector<std::string>{"Test.bundle"});
    ASSERT_EQ(host.delegate()->components().size(), 1u);
    EXPECT_EQ(LinesWith("Signing failed bundle = " + (dir / "Host.app/Contents/PlugIns/Unsigned.bundle")),
              1u);
    EXPECT_EQ(LinesWith("Signing failed bundle = "), 1u);

    const auto bus = QSServiceDelegate::getServiceDelegate();
    KNOCMessage answer("answer");
    answer.setItem(bus->sendMessageToCompnent("TestBundleReceiver", KNOCMessage("Ping"), "test"), "x");
    int64_t value = 0;
    ASSERT_TRUE(answer.numberItem(value, "x"));
    EXPECT_EQ(value, 42);
    // The VPN client's tray state reaches the delegate.
    KNOCMessage tray("MSG_UPDATE_TAVIO_STATUS_ITEM");
    tray.setItem(KNItem::Number(1), "MSG_UPDATE_TAVIO_STATUS_ITEM");
    bus->sendMessageToCompnent(AppDelegate::kBusName, tray, "test");
    EXPECT_EQ(AppDelegate::vpnTrayState(), 1);
    // The view is in the host's window.
    ASSERT_NE(host.delegate()->window(), nullptr);
    EXPECT_EQ(host.delegate()->window()->contentView()->subviews().size(), 1u);
}

// The VPN client's bundle, signed by the build, through the real loading
// path: its principal view is made and stacked, it adds its item to the
// host's tray menu, its application starts on the host's main loop, and it
// starts and stops without a gateway.
TEST(ComponentHostVPNClient, HostsTheSignedBundle)
{
    qs_test::ScratchDir dir;
    const std::string app = dir / "Host.app";
    CopyVPNClientBundle(app);
    QSCFBundleSetMainBundlePath(app.c_str());
    // The bundle's settings come from the environment.
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("QS_ROOT_FOLDER", (dir / "root").c_str(), 1);

    qs_host::ComponentHost host;
    const auto loaded = host.launch({{"taviovpn.bundle", "taviovpnView"}});
    ASSERT_EQ(loaded, std::vector<std::string>{"taviovpn.bundle"});
    ASSERT_EQ(host.delegate()->components().size(), 1u);
    const auto client = host.delegate()->components()[0];
    EXPECT_EQ(client->className(), "VPNViewController");
    ASSERT_NE(client->getView(), nullptr);
    EXPECT_EQ(host.delegate()->window()->contentView()->subviews().size(), 1u);

    const auto menu = host.delegate()->knTrayMenuExtra();
    ASSERT_NE(menu, nullptr);
    const auto item = ItemTitled(*menu, "VPN Connect");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(menu->itemArray().back(), item);
    // The application manager is made by a task of the bundle on the host's
    // main queue; its start shows the window, which refreshes the item: no
    // profile is stored.
    for (int round = 0; round < 3 && item->title() == "VPN Connect"; ++round)
        QSMainLoopRunDue();
    EXPECT_EQ(item->title(), "VPN Profile Not Available");
    EXPECT_FALSE(item->isEnabled());

    EXPECT_TRUE(client->startActivity(QSServiceDelegate::getServiceDelegate()));
    EXPECT_TRUE(client->stopActivity());
    host.quit();
    QSCFBundleSetMainBundlePath(nullptr);
}

// The built program, copied with its signature and logging configuration
// into an application folder, signed with the build's identity: it loads
// the bundle the build's identity signed, refuses the unsigned one with one
// line in the VPN client's log, and stops on SIGTERM.
TEST(ComponentHostProgram, LoadsSignedBundlesAndLogsTheRefusal)
{
    qs_test::ScratchDir dir;
    const std::string app = dir / "ComponentHost.app";
    const std::string exe = CopyHostProgram(dir);
    ASSERT_FALSE(exe.empty());
    const std::string config =
        std::string(QS_COMPONENTHOST).substr(0, std::string(QS_COMPONENTHOST).rfind("/MacOS/")) +
        "/Resources/tavio_log.xml";
    dir.Write("ComponentHost.app/Contents/Resources/tavio_log.xml", qs_test::ReadFile(config));
    const std::string signedBundle = MakeBundle(dir, "ComponentHost.app", "Test");
    MakeBundle(dir, "ComponentHost.app", "Unsigned");
    const std::string signing = QS_BINARY_DIR "/signing/";
    int status = -1;
    qs_test::ShellRun("'" QS_SIGN_TOOL "' --cert '" + signing + "application.pem' --key '" + signing +
                          "application.key' '" + signedBundle + "'",
                      &status);
    ASSERT_EQ(status, 0);

    // The home as the machine names it: the VPN client's log lies below the
    // root folder.
    qs_test::ChildProcess host;
    ASSERT_TRUE(host.Start({exe, "Unsigned.bundle:TestView", "Test.bundle:TestView"},
                           {"HOME=/home", "QS_ROOT_FOLDER=" + dir.Path() + "/root"}));
    std::vector<std::string> lines;
    ASSERT_TRUE(host.ReadUntil("ready", &lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"refused Unsigned.bundle", "loaded Test.bundle", "ready"}));
    EXPECT_EQ(host.Signal(SIGTERM), 0);

    const std::string log =
        qs_test::ReadFile(dir.Path() + "/root/home/Library/Logs/Quillgate Sentrel/TavioUI_taviovpn.log");
    size_t refusals = 0;
    for (size_t at = log.find("Signing failed bundle = "); at != std::string::npos;
         at = log.find("Signing failed bundle = ", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 1u) << log;
    EXPECT_NE(log.find("Unsigned.bundle"), std::string::npos);
}

// The built program with the agent's and the VPN client's bundles as the build
// signed them: both load; the client sets up its logging from its own
// bundle's file (the host has none here) and its application starts and
// stops with the host.
TEST(ComponentHostProgram, HostsTheAgentAndTheVPNClient)
{
    qs_test::ScratchDir dir;
    const std::string app = dir / "ComponentHost.app";
    const std::string exe = CopyHostProgram(dir);
    ASSERT_FALSE(exe.empty());
    CopyVPNClientBundle(app);
    const std::string agent =
        std::string(QS_SENTREL_BUNDLE_EXE).substr(0, std::string(QS_SENTREL_BUNDLE_EXE).rfind("/Contents/"));
    int status = -1;
    qs_test::ShellRun("cp -R '" + agent + "' '" + agent + ".sig' '" + app + "/Contents/PlugIns/'", &status);
    ASSERT_EQ(status, 0);

    qs_test::ChildProcess host;
    ASSERT_TRUE(host.Start({exe, "Sentrel.bundle", "taviovpn.bundle"},
                           {"HOME=/home", "QS_ROOT_FOLDER=" + dir.Path() + "/root"}));
    std::vector<std::string> lines;
    ASSERT_TRUE(host.ReadUntil("ready", &lines));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "loaded Sentrel.bundle"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "loaded taviovpn.bundle"), lines.end());
    // A host that does not stop fails here rather than holding up the run;
    // what it printed after the signal says where it was.
    ASSERT_EQ(::kill(host.Pid(), SIGTERM), 0);
    std::vector<std::string> rest;
    host.ReadUntil("\n", &rest, 60000); // no line holds one: all until the end
    ASSERT_EQ(host.Signal(SIGKILL, 5000), 0) << ::testing::PrintToString(rest);

    // The manager's creation was queued before the stop.
    const std::string log =
        qs_test::ReadFile(dir.Path() + "/root/home/Library/Logs/Quillgate Sentrel/TavioUI_taviovpn.log");
    EXPECT_NE(log.find("InitializeLogger: MacTavio"), std::string::npos) << log;
    EXPECT_NE(log.find("Initialize Application Manager"), std::string::npos) << log;
    EXPECT_NE(log.find("Request to stop vpn connection"), std::string::npos) << log;
}

// The built program with the VPN client and its text front end, driven from
// its input: the main view's lines, the login view's form (the password never
// printed), the failed download's alert from the bundle, press and quit.
TEST(ComponentHostProgram, ShowsAndDrivesTheVPNScreensOnItsConsole)
{
    qs_test::ScratchDir dir;
    const std::string app = dir / "ComponentHost.app";
    const std::string exe = CopyHostProgram(dir);
    ASSERT_FALSE(exe.empty());
    CopyVPNClientBundle(app);

    qs_test::ChildProcess host;
    ASSERT_TRUE(host.Start({exe, "--console", "taviovpn.bundle"},
                           {"HOME=" + dir.Path() + "/home", "QS_ROOT_FOLDER=" + dir.Path() + "/root"}));
    std::vector<std::string> lines;
    ASSERT_TRUE(host.ReadUntil("console: Server:", &lines, 60000)) << ::testing::PrintToString(lines);
    const auto shown = [&lines](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    EXPECT_TRUE(shown("console: status item: none"));
    bool status = false;
    for (const auto& line : lines) {
        status = status || (line.find(" field: Not Connected") != std::string::npos &&
                            line.rfind("console: window.", 0) == 0);
    }
    EXPECT_TRUE(status) << ::testing::PrintToString(lines);

    // Nothing listens on the discard port: the download fails.
    ASSERT_TRUE(host.Write("127.0.0.1:9\n"));
    ASSERT_TRUE(host.ReadUntil("console: Username:", &lines));
    ASSERT_TRUE(host.Write("vpnuser\n"));
    ASSERT_TRUE(host.ReadUntil("console: Password: (not shown)", &lines));
    ASSERT_TRUE(host.Write("Host-Console-Secret-3\n"));
    ASSERT_TRUE(host.ReadUntil("console: alert: Download failed", &lines, 60000));
    ASSERT_TRUE(host.Write("press cancel\n"));
    ASSERT_TRUE(host.ReadUntil("(gone)", &lines));
    ASSERT_TRUE(host.Write("quit\n"));
    ASSERT_TRUE(host.ReadUntil("stopped", &lines, 60000));
    EXPECT_EQ(host.Wait(), 0);
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("Host-Console-Secret-3"), std::string::npos) << line;
    }
}

} // namespace
