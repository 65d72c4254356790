// Start-up, the shared instance, input actions and the interface refresh.
#include "Tavio/Mac/UserDefaults.h"
#include "Tavio/common/appmanager/ApplicationManagerText.h"
#include "Tavio/tests/AppManagerFixture.h"

namespace {

using tavio_test::AppManagerTest;
using Lines = std::vector<std::string>;

// Fixes the order of start-up. A log line comes first, then the splash view and the window; on the
// bus, both services hear of the launch before detection starts and the connection is prepared.
TEST_F(AppManagerTest, StartUpWithAProfilePreparesItsConnection)
{
    // The profile has to be in the store before Start, since start-up decides by it whether to
    // prepare a connection or show the login.
    const Tavio::TavioProfilePtr profile = StoreProfile();
    Start();
    const Lines calls = navigator->log.Calls();
    // Stops here if there are fewer than three calls, because the checks below index them
    // directly.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(navigator->EntryCodes().front(), 13);
    EXPECT_EQ(calls[0].rfind("log ", 0), 0u);
    EXPECT_EQ(calls[1], "push SplashViewController -");
    EXPECT_EQ(calls[2], "showMainWindow");
    EXPECT_EQ(Messages(), (Lines{"VPNService ApplicationDidLaunch", "ConnectionManager ApplicationDidLaunch",
                                 "ConnectionManager NTStartDetection " + ControllerAddress(0),
                                 "VPNService VPNPrepareForConnect TavioProfileNameParameter=corp"}));
    EXPECT_TRUE(navigator->Calls("push LoginViewController").empty());
    EXPECT_EQ(manager->initializationState(), 2);
    EXPECT_EQ(manager->applicationState()->applicationInitializationState(), 2);
    // The real VPN service took the profile.
    EXPECT_EQ(manager->applicationState()->currentTavioProfile(), profile);
    EXPECT_TRUE(qs_tavio::Logged("== Application Event: Service loaded successfully"));
}

TEST_F(AppManagerTest, StartUpWithoutAuthenticationProfileNamePresentsTheList)
{
    // The change is made through the returned pointer, after storing, and reaches start-up because
    // the store shares that object.
    StoreProfile()->setDefaultAuthProfile(std::make_shared<Tavio::AuthProfile>("", ""));
    Start();
    EXPECT_EQ(navigator->Calls("present"),
              Lines{"present IKEAuthenticationListViewController fromTop profile=corp"});
    EXPECT_TRUE(Messages("VPNService VPNPrepareForConnect").empty());
    // Detection starts even though the choice is still open. That differs from a freshly
    // downloaded profile, where detection waits for the choice as well.
    EXPECT_EQ(Messages("ConnectionManager NTStartDetection").size(), 1u);
}

TEST_F(AppManagerTest, StartUpWithoutProfileShowsTheLogin)
{
    Start();
    // The splash view is pushed first, so the login is looked for as the last push.
    EXPECT_EQ(navigator->Calls("push").back(), "push LoginViewController -");
    EXPECT_EQ(Messages(),
              (Lines{"VPNService ApplicationDidLaunch", "ConnectionManager ApplicationDidLaunch"}));
}

TEST_F(AppManagerTest, PendingUpdateKeepsDetectionAndPreparationOff)
{
    StoreProfile();
    Tavio::UserDefaults defaults;
    // Written and synchronised before Start, as the flag is read during start-up. With it set, a
    // stored profile leads to the two launch messages and nothing more.
    defaults.SetString("PerformAutoUpdateOnNextStart", "YES");
    ASSERT_TRUE(defaults.Synchronize());
    Start();
    EXPECT_EQ(Messages(),
              (Lines{"VPNService ApplicationDidLaunch", "ConnectionManager ApplicationDidLaunch"}));
    EXPECT_TRUE(
        qs_tavio::Logged("Software update is ready for installation. Not starting network detection"));
}

TEST_F(AppManagerTest, WithoutNavigatorNothingIsQueued)
{
    Tavio::TavioApplicationManager::setNavigatorSource(nullptr);
    // Initialisation gives up once the navigator is missing: the state stays at 1 instead of
    // reaching 2 and neither queue gets work. The services are loaded by then, as the last check
    // shows.
    manager->initialize();
    EXPECT_TRUE(qs_tavio::Logged("Failed to create UINavigator"));
    EXPECT_EQ(QSMainLoopPending(), 0u);
    EXPECT_EQ(QSGlobalQueuesRunDue(), 0u);
    EXPECT_EQ(manager->initializationState(), 1);
    EXPECT_TRUE(Tavio::Service::getService("VPNService"));
}

TEST_F(AppManagerTest, SharedManagerAskedFirstThroughTheBaseIsNilForGood)
{
    Tavio::ApplicationManager::resetSharedManager();
    // Asking through the base creates nothing, yet the answer is remembered: the derived class
    // then gets null too. A program has to ask the derived class first. After a reset in that
    // order, both return the same instance.
    EXPECT_EQ(Tavio::ApplicationManager::sharedManager(), nullptr);
    EXPECT_EQ(Tavio::TavioApplicationManager::sharedManager(), nullptr);
    Tavio::ApplicationManager::resetSharedManager();
    Tavio::ApplicationManager* shared = Tavio::TavioApplicationManager::sharedManager();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->className(), "TavioApplicationManager");
    EXPECT_EQ(Tavio::ApplicationManager::sharedManager(), shared);
    EXPECT_EQ(Tavio::TavioApplicationManager::sharedManager(), shared);
    // The queues are emptied before the shared instance is dropped, so that no block queued by it
    // is left to run afterwards.
    QSGlobalQueuesReset();
    QSMainLoopReset();
    Tavio::ApplicationManager::resetSharedManager();
}

// The lowest set bit is acted on at once and the remaining bits are forwarded later. For 6, which
// is 2 and 4, the login is pushed now and "input 4" follows; for 4 | 16 the connection view comes
// now and 16 follows.
TEST_F(AppManagerTest, InputActions)
{
    Start();
    const struct {
        uint64_t bits;
        Lines now;
        Lines forwarded;
    } cases[] = {
        {0, {}, {}},
        {6, {"push LoginViewController fromRight"}, {"input 4"}},
        {8, {"present SettingViewController fromTop"}, {}},
        {4 | 16, {"push VPNConnectionViewController fromRight"}, {"input 16"}},
    };
    for (const auto& c : cases) {
        navigator->log.Clear();
        manager->handleInputAction(c.bits);
        // Compared before Run, so a forwarded input must not appear here; it is queued and shows
        // up in the second check.
        EXPECT_EQ(navigator->log.Calls(), c.now) << c.bits;
        navigator->log.Clear();
        Run();
        EXPECT_EQ(navigator->Calls("input"), c.forwarded) << c.bits;
    }
}

TEST_F(AppManagerTest, FailedRefreshIsLoggedOnceAndContained)
{
    Start();
    navigator->throwOnUpdate = true;
    qs_tavio::ClearLoggedLines();
    EXPECT_NO_THROW(manager->updateApplicationUI());
    int lines = 0;
    for (const auto& line : qs_tavio::LoggedLines())
        lines += line.text.find("Failed to update UI. Exception caught - refresh broke") != std::string::npos;
    EXPECT_EQ(lines, 1);
    // A window shown afterwards refreshes all the same.
    EXPECT_NO_THROW(manager->showApplicationWindow());
}

TEST_F(AppManagerTest, ConnectionLogRefreshesOnlyAContinuousTop)
{
    Start();
    auto entry = Tavio::ConnectionLogText("x");
    // A plain object as the top screen does not ask for continuous refreshing, so the entry is
    // logged and the interface left alone.
    navigator->top = std::make_shared<Tavio::TavioObject>();
    navigator->log.Clear();
    manager->addConnectionLog(entry.get());
    EXPECT_EQ(navigator->log.Calls(), Lines{"log x"});

    // The second argument makes this screen a continuous one. The refresh must follow the log
    // line, so that the screen already finds the new entry.
    navigator->top = std::make_shared<qs_tavio::RecordingScreen>("VPNConnectionViewController", true);
    navigator->log.Clear();
    manager->addConnectionLog(entry.get());
    EXPECT_EQ(navigator->log.Calls(), (Lines{"log x", "updateUI"}));
}

} // namespace
