// The client's names and paths, the captive-portal address kept in the user
// defaults, and login items.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/Mac/MiscConfig.h"
#include "Tavio/Mac/UserDefaults.h"
#include "Tavio/tests/TavioTestSupport.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "platform/CoreFoundation/CFBundle.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ScratchDir.h"

namespace {

using Tavio::AppConfigurationInfo;
using Tavio::MiscConfig;

const char* const kPlist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";

std::string Plist(const std::string& body)
{
    return std::string(kPlist) + body + "\n</plist>\n";
}

class AppConfigurationTest : public tavio_test::ScratchUserTest {
protected:
    void TearDown() override
    {
        ScratchUserTest::TearDown();
        qs_settings::Set("AppKitVersionNumber", "");
        QSCFBundleSetMainBundlePath(nullptr);
    }
    std::string Home() const { return root / "Users/a"; }
    std::string DefaultsFile() const
    {
        return Home() + "/Library/Preferences/" + Tavio::kTavioDefaultsDomain + ".plist";
    }
};

TEST_F(AppConfigurationTest, ConsoleUserNames)
{
    const struct {
        const char* pinned;
        std::optional<std::string> expected;
    } cases[] = {
        {"loginwindow", std::string()},
        {"", std::nullopt},
        {"alice", std::string("alice")},
    };
    for (const auto& c : cases) {
        VELMAR_COMMON::PinConsoleUser(c.pinned);
        EXPECT_EQ(c.expected, AppConfigurationInfo::GetCurrentUserName()) << c.pinned;
    }
    VELMAR_COMMON::PinConsoleUser(std::string(1024, 'u'));
    EXPECT_EQ(std::string(), AppConfigurationInfo::GetCurrentUserName());
}

TEST_F(AppConfigurationTest, OEMBrandTable)
{
    const struct {
        const char* code;
        const char* shortName;
        const char* fullName;
    } cases[] = {
        {"", "Korvel", "Korvel Corporation"},      {"korvel", "Korvel", "Korvel Corporation"},
        {"kamu", "Kamu", "Kamu Computers"},        {"LMD", "LMD", "Lormund Networks"},
        {"other", "Korvel", "Korvel Corporation"},
    };
    for (const auto& c : cases) {
        const Tavio::OEMBrand brand = AppConfigurationInfo::OEMBrandFor(c.code);
        EXPECT_STREQ(c.shortName, brand.shortName) << c.code;
        EXPECT_STREQ(c.fullName, brand.fullName) << c.code;
        // The full name is found again from the short name.
        EXPECT_STREQ(c.fullName, AppConfigurationInfo::OEMBrandFor(brand.shortName).fullName);
    }
    EXPECT_EQ("Korvel Corporation", AppConfigurationInfo::GetOEMFullName());
}

TEST_F(AppConfigurationTest, VPNAgentFollowsTheAppKitVersion)
{
    const struct {
        const char* version;
        const char* agent;
    } cases[] = {
        {"1265", "/usr/libexec/vpnagent"},        {"1265.21", "/usr/libexec/vpnagent"},
        {"1266", "/usr/libexec/neagent"},         {"1404", "/usr/libexec/neagent"},
        {"not a number", "/usr/libexec/neagent"}, // the default
    };
    for (const auto& c : cases) {
        qs_settings::Set("AppKitVersionNumber", c.version);
        EXPECT_EQ(root.Path() + c.agent, AppConfigurationInfo::GetVPNAgentBinaryPath()) << c.version;
    }
    qs_settings::Set("AppKitVersionNumber", "1265.21");
    EXPECT_TRUE(AppConfigurationInfo::isMacOSXVersionAboveOrEqual(1265.21));
    EXPECT_FALSE(AppConfigurationInfo::isMacOSXVersionAboveOrEqual(1265.3));
}

TEST_F(AppConfigurationTest, PathsAreBuiltUnderTheRootAndTheUsersHome)
{
    EXPECT_EQ(Home() + "/Library/Logs/DiagnosticReports",
              AppConfigurationInfo::GetCurrentUserDiagnosticReportsDir());
    EXPECT_EQ(Home() + "/Library/Application Support/Quillgate Sentrel/tavio_logo",
              AppConfigurationInfo::GetOEMImageFilePath());
    EXPECT_EQ(root / "Library/Logs/Quillgate Sentrel", AppConfigurationInfo::GetSystemLogDir());
    EXPECT_EQ(root / "Library/Preferences/SystemConfiguration/CaptiveNetworkSupport/Settings.plist",
              AppConfigurationInfo::GetCaptiveNetworkSettingsFilePath());
}

TEST_F(AppConfigurationTest, PluginVersionFromItsInformationFile)
{
    const std::string bundle = root / "Applications/Tavio.app";
    const std::string info = "Contents/PlugIns/knvpnplugin.vpnplugin/Contents/Info.plist";
    std::filesystem::create_directories(bundle);
    QSCFBundleSetMainBundlePath(bundle.c_str());
    EXPECT_EQ(std::nullopt, AppConfigurationInfo::GetVPNPluginVersion());

    root.Write("Applications/Tavio.app/" + info,
               Plist("<dict><key>CFBundleVersion</key><string>4.1.7</string></dict>"));
    EXPECT_EQ(std::string("4.1.7"), AppConfigurationInfo::GetVPNPluginVersion());

    const std::string bad[] = {
        Plist("<dict><key>CFBundleVersion</key><integer>4</integer></dict>"),
        Plist("<dict><key>CFBundleVersion</key><string>4.1"),
        Plist("<array><string>4.1.7</string></array>"),
    };
    for (const std::string& text : bad) {
        root.Write("Applications/Tavio.app/" + info, text);
        EXPECT_EQ(std::nullopt, AppConfigurationInfo::GetVPNPluginVersion()) << text;
    }
    qs_settings::Set("VPNFileCap", "16");
    root.Write("Applications/Tavio.app/" + info,
               Plist("<dict><key>CFBundleVersion</key><string>4.1.7</string></dict>"));
    EXPECT_EQ(std::nullopt, AppConfigurationInfo::GetVPNPluginVersion());
    EXPECT_TRUE(qs_tavio::Logged("larger than 16 bytes"));
    qs_settings::Set("VPNFileCap", "");
}

TEST_F(AppConfigurationTest, CaptivePortalAddressKeptWhenBothDefaultsAreSet)
{
    Tavio::UserDefaults defaults;
    defaults.SetString("CaptivePortalDetectionAddress", "http://stored.example.com/");
    defaults.SetString("CaptivePortalUserAgent", "agent/1");
    ASSERT_TRUE(defaults.Synchronize());
    root.Write("Library/Preferences/SystemConfiguration/CaptiveNetworkSupport/Settings.plist",
               Plist("<dict><key>ProbeParameters</key><dict><key>ProbeURL</key>"
                     "<string>http://system.example.com/</string></dict></dict>"));
    const std::string before = qs_test::ReadFile(DefaultsFile());

    EXPECT_EQ("http://stored.example.com/", AppConfigurationInfo::GetCaptivePortalAddress());
    EXPECT_EQ(before, qs_test::ReadFile(DefaultsFile()));
}

TEST_F(AppConfigurationTest, CaptivePortalAddressRefreshedFromTheSystemSettings)
{
    {
        Tavio::UserDefaults defaults;
        defaults.SetString("CaptivePortalDetectionAddress", "http://stale.example.com/");
        ASSERT_TRUE(defaults.Synchronize());
    }
    root.Write("Library/Preferences/SystemConfiguration/CaptiveNetworkSupport/Settings.plist",
               Plist("<dict><key>ProbeParameters</key><dict><key>ProbeURL</key>"
                     "<string>http://system.example.com/</string><key>UserAgent</key>"
                     "<string>probe/2</string></dict></dict>"));

    EXPECT_EQ("http://system.example.com/", AppConfigurationInfo::GetCaptivePortalAddress());
    const Tavio::UserDefaults stored;
    EXPECT_EQ(std::string("http://system.example.com/"),
              stored.StringForKey("CaptivePortalDetectionAddress"));
    EXPECT_EQ(std::string("probe/2"), stored.StringForKey("CaptivePortalUserAgent"));
    struct stat st {};
    ASSERT_EQ(0, stat(DefaultsFile().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(AppConfigurationTest, CaptivePortalFallbackForMissingOrBadInput)
{
    const std::string settings =
        "Library/Preferences/SystemConfiguration/CaptiveNetworkSupport/Settings.plist";
    const struct {
        const char* name;
        const char* settingsFile; // nullptr: no file
        const char* defaultsFile; // nullptr: no file
    } cases[] = {
        {"no files", nullptr, nullptr},
        {"malformed settings", "<plist><dict><key>ProbeParameters", nullptr},
        {"parameters of the wrong type",
         "<plist><dict><key>ProbeParameters</key><string>x</string></dict></plist>", nullptr},
        {"empty address",
         "<plist><dict><key>ProbeParameters</key><dict><key>ProbeURL</key><string></string>"
         "</dict></dict></plist>",
         nullptr},
        {"malformed defaults", nullptr, "not a property list"},
        {"defaults of the wrong type", nullptr,
         "<plist><dict><key>CaptivePortalDetectionAddress</key><integer>1</integer>"
         "<key>CaptivePortalUserAgent</key><true/></dict></plist>"},
    };
    const std::string fallback = qs_settings::Get("CaptivePortalFallbackAddress");
    ASSERT_EQ(0u, fallback.rfind("http://", 0));
    for (const auto& c : cases) {
        std::filesystem::remove_all(root / "Library");
        std::filesystem::remove_all(Home());
        if (c.settingsFile)
            root.Write(settings, c.settingsFile);
        if (c.defaultsFile)
            root.Write("Users/a/Library/Preferences/com.korvelnetworks.tavio.plist", c.defaultsFile);

        EXPECT_EQ(fallback, AppConfigurationInfo::GetCaptivePortalAddress()) << c.name;
        const Tavio::UserDefaults stored;
        EXPECT_EQ(fallback, stored.StringForKey("CaptivePortalDetectionAddress")) << c.name;
        EXPECT_EQ(std::string("wispr"), stored.StringForKey("CaptivePortalUserAgent")) << c.name;
    }
}

class LoginItemTest : public AppConfigurationTest {
protected:
    void SetUp() override
    {
        AppConfigurationTest::SetUp();
        std::filesystem::create_directories(bundle);
        QSCFBundleSetMainBundlePath(bundle.c_str());
    }
    std::vector<std::string> Items() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(MiscConfig::LoginItemsFolder(), ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string bundle = root / "Applications/Quillgate Sentrel.app";
};

TEST_F(LoginItemTest, AddThenRemoveEveryItemOfTheBundle)
{
    EXPECT_FALSE(MiscConfig::launchOnLogin());
    Tavio::TavioErrorPtr error = Tavio::MakeTavioError("x", 1);
    ASSERT_TRUE(MiscConfig::setLaunchOnLogin(true, &error));
    EXPECT_EQ(nullptr, error);
    EXPECT_TRUE(MiscConfig::launchOnLogin());
    EXPECT_EQ(Home() + "/.config/autostart", MiscConfig::LoginItemsFolder());
    const std::string text = qs_test::ReadFile(MiscConfig::LoginItemsFolder() + "/Quillgate-Sentrel.desktop");
    EXPECT_NE(std::string::npos, text.find("X-HideOnLaunch=true"));

    // A second item for the bundle and one of another program.
    ASSERT_TRUE(MiscConfig::setLaunchOnLogin(true, nullptr));
    root.Write("Users/a/.config/autostart/other.desktop", Tavio::LoginItemText("/Applications/Other.app"));
    ASSERT_EQ(3u, Items().size());

    EXPECT_TRUE(MiscConfig::setLaunchOnLogin(false, &error));
    EXPECT_EQ(nullptr, error);
    EXPECT_EQ(std::vector<std::string>{"other.desktop"}, Items());
    EXPECT_FALSE(MiscConfig::launchOnLogin());
    EXPECT_TRUE(qs_tavio::Logged("Request to remove launch items. Successfully updated launch item list"));
}

TEST_F(LoginItemTest, FailureGivesCodeMinusOne)
{
    // The autostart folder's place is taken by a file.
    root.Write("Users/a/.config/autostart", "x");
    for (bool add : {true, false}) {
        Tavio::TavioErrorPtr error;
        EXPECT_FALSE(MiscConfig::setLaunchOnLogin(add, &error));
        ASSERT_NE(nullptr, error);
        EXPECT_EQ(-1, error->code);
        EXPECT_FALSE(MiscConfig::setLaunchOnLogin(add, nullptr));
    }
    EXPECT_TRUE(qs_tavio::Logged("Can't update launch item list. Failed to get list of session items"));
    EXPECT_FALSE(MiscConfig::launchOnLogin());
}

TEST(LoginItemTextTest, PathsSurviveTheFileFormat)
{
    for (const char* path : {"/Applications/Quillgate Sentrel.app", "/A \"b\"/$x\\y`z%u.app", "/a/b"}) {
        EXPECT_EQ(path, Tavio::LoginItemTarget(Tavio::LoginItemText(path))) << path;
    }
    EXPECT_EQ("", Tavio::LoginItemText("/a\nb.app"));
    EXPECT_EQ("", Tavio::LoginItemTarget("[Desktop Entry]\nExec=\"/unterminated\n"));
    EXPECT_EQ("", Tavio::LoginItemTarget("[Other]\nExec=/a.app\n"));
    EXPECT_EQ("/bin/x", Tavio::LoginItemTarget("[Desktop Entry]\nName=x\nExec=/bin/x --flag\n"));
}

} // namespace
