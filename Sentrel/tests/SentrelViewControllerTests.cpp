#include <gtest/gtest.h>

#include <cstdlib>

#include "Base/Commom/KnPreferences.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "Base/Utils/TrayStates.h"
#include "Sentrel/SentrelPlugin/SystemLog.h"
#include "Sentrel/UIControllers/SentrelViewController.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/CoreFoundation/CFURL.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/pluginfakes/RecordingPluginUI.h"

namespace {

class BusRecorder : public KNMessageHandler {
public:
    KNItem MessageHandler(const char* sender, const KNOCMessage& message, bool) override
    {
        int64_t state = -99;
        message.numberItem(state, message.messageType());
        received.push_back(message.messageType() + " " + std::to_string(state) + (sender ? " from" : ""));
        return KNItem();
    }
    std::vector<std::string> received;
};

class SentrelViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VELMAR_COMMON::SystemUtils::SetRootFolder(dir.Path());
        const char* home = std::getenv("HOME");
        oldHome = home ? home : "";
        setenv("HOME", "/Users/tester", 1);
        dir.Write("Sentrel.bundle/Contents/Resources/velmar-healthy-small.png", "png");
        const CFStringRef path =
            CFStringCreateWithCString(nullptr, (dir / "Sentrel.bundle").c_str(), kCFStringEncodingUTF8);
        const CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true);
        bundle = CFBundleCreate(nullptr, url);
        CFRelease(url);
        CFRelease(path);
        bus = std::make_shared<QSServiceDelegate>();
        host = std::make_shared<BusRecorder>();
        bus->registerMessageHandler("AppDelegate", host);
        qs_test::RecordingPluginUI::Clear();
        SetSentrelPluginUIFactory(qs_test::MakeRecordingPluginUI);
        item = std::make_shared<NSStatusItem>(NSVariableStatusItemLength);
        item->setMenu(std::make_shared<NSMenu>("Tray"));
        controller = std::make_shared<SentrelViewController>("SentrelView", bundle, nullptr);
        ASSERT_NE(controller->getView(), nullptr);
        controller->setMenuExtraTray(item);
        controller->startActivity(bus);
    }
    void TearDown() override
    {
        controller.reset();
        SetSentrelPluginUIFactory(nullptr);
        CFRelease(bundle);
        QSServiceDelegate::setServiceDelegate(std::make_shared<QSServiceDelegate>());
        setenv("HOME", oldHome.c_str(), 1);
        VELMAR_COMMON::SystemUtils::SetRootFolder("");
    }
    std::string StatusImage() const
    {
        const auto image = controller->statusImageView()->image();
        const std::string p = image ? image->path() : "";
        return p.substr(p.rfind('/') + 1);
    }
    std::string MenuBarImage() const
    {
        const std::string p = item->image() ? item->image()->path() : "";
        return p.substr(p.rfind('/') + 1);
    }

    qs_test::ScratchDir dir;
    std::string oldHome;
    CFBundleRef bundle = nullptr;
    std::shared_ptr<QSServiceDelegate> bus;
    std::shared_ptr<BusRecorder> host;
    std::shared_ptr<NSStatusItem> item;
    std::shared_ptr<SentrelViewController> controller;
};

TEST_F(SentrelViewControllerTest, StartShowsUnknownAndTellsTheHost)
{
    EXPECT_EQ(qs_test::RecordingPluginUI::Calls(), std::vector<std::string>{"setControllerObject"});
    EXPECT_EQ(host->received, std::vector<std::string>{"MSG_UPDATE_SENTREL_STATUS_ITEM 0"});
    EXPECT_EQ(StatusImage(), "velmar-unknown-small.png");
    EXPECT_EQ(controller->loginButton()->title(), "Login");
    EXPECT_EQ(controller->retryButton()->title(), "Retry");
    EXPECT_EQ(controller->footerViewHeight(), 162);
    EXPECT_EQ(QSServiceDelegate::getServiceDelegate(), bus);
}

TEST_F(SentrelViewControllerTest, ImageTableForEveryState)
{
    item->setImage(NSImage::initByReferencingFile("/before.png"));
    struct Case {
        int32_t state;
        const char* status;
        const char* menuBar;
    } cases[] = {
        {QsTrayStateError, "velmar-quarantine-small.png", "velmar-quarantine-menubar.png"},
        {QsTrayStateUnknown, "velmar-unknown-small.png", "velmar-unknown-menubar.png"},
        {QsTrayStateHealthy, "velmar-healthy-small.png", "velmar-healthy-menubar.png"},
        {QsTrayStateNotHealthy, "velmar-quarantine-small.png", "velmar-quarantine-menubar.png"},
        {QsTrayStateLoggedOut, "velmar-unknown-small.png", "velmar-unknown-menubar.png"},
        {QsTrayStateSpin, "tray-ajax-loader.gif", "velmar-unknown-menubar.png"},
        {17, "velmar-unknown-small.png", "velmar-unknown-menubar.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        host->received.clear();
        controller->setStatusImage(c.state);
        controller->updateLegacyStatusItemImage(c.state);
        EXPECT_EQ(StatusImage(), c.status);
        // Spin keeps the menu-bar picture of the state before it.
        EXPECT_EQ(MenuBarImage(), c.menuBar);
        EXPECT_EQ(host->received,
                  std::vector<std::string>{"MSG_UPDATE_SENTREL_STATUS_ITEM " + std::to_string(c.state)});
    }
}

TEST_F(SentrelViewControllerTest, RetryActsOnlyWhileEnabled)
{
    controller->showMsgAtTextView(NSAttributedString("old"));
    controller->enableRetryButton(false);
    controller->restartSentrelSessions();
    EXPECT_EQ(controller->zarnMsgView()->string(), "old");
    EXPECT_EQ(qs_test::RecordingPluginUI::Calls(), std::vector<std::string>{"setControllerObject"});

    controller->enableRetryButton(true);
    EXPECT_TRUE(controller->retryButton()->performClick());
    EXPECT_EQ(controller->zarnMsgView()->string(), "");
    EXPECT_EQ(qs_test::RecordingPluginUI::Calls(),
              (std::vector<std::string>{"setControllerObject", "resetAllInterfaces"}));
    controller->loginButton()->performClick();
    EXPECT_EQ(qs_test::RecordingPluginUI::Calls().back(), "loginOutInterfaces");
}

TEST_F(SentrelViewControllerTest, MenuItemsFollowTheButtons)
{
    controller->addLoginOutMenuItem();
    controller->addRetryMenuItem();
    ASSERT_EQ(item->menu()->numberOfItems(), 2);
    EXPECT_FALSE(controller->loginOutMenuItem()->isEnabled());

    // A disabled button hidden and shown again keeps its item disabled.
    controller->enableRetryButton(false);
    controller->hideRetryButton(true);
    controller->hideRetryButton(false);
    EXPECT_FALSE(controller->retryMenuItem()->isEnabled());
    EXPECT_FALSE(controller->retryButton()->isHidden());

    controller->enableLoginButton(true);
    EXPECT_TRUE(controller->loginOutMenuItem()->isEnabled());
    controller->hideLoginOutButton(true);
    EXPECT_FALSE(controller->loginOutMenuItem()->isEnabled());
    EXPECT_TRUE(controller->loginButton()->isHidden());
    controller->hideLoginOutButton(false);
    EXPECT_TRUE(controller->loginOutMenuItem()->isEnabled());
    controller->setLoginButtonStatus("Logout");
    EXPECT_EQ(controller->loginOutMenuItem()->title(), "Logout");
}

TEST_F(SentrelViewControllerTest, MessagesNewestFirstHealthLogOldestFirst)
{
    controller->showMsgAtTextView(NSAttributedString("one"));
    controller->appendMessageBefore(NSAttributedString("two"));
    EXPECT_EQ(controller->zarnMsgView()->string(), "two\none");
    controller->showHealthLogAtTextView(NSAttributedString("a"));
    controller->appendHealthLogAfter(NSAttributedString("b"));
    EXPECT_EQ(controller->healthLogView()->string(), "a\nb");
}

TEST_F(SentrelViewControllerTest, SavePasswordBoxIsStoredAtOnce)
{
    KnSetSaveCredOption(1);
    const auto page = std::dynamic_pointer_cast<SentrelPreference>(controller->getPreferenceViewController());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->view(), nullptr);
    const auto box = page->saveCredButton_();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->state(), NSControlStateValueOn);
    EXPECT_EQ(box->title(), "SavePassword");
    EXPECT_TRUE(box->performClick());
    int32_t stored = -1;
    ASSERT_TRUE(KnGetSaveCredOption(&stored));
    EXPECT_EQ(stored, 0);
}

TEST_F(SentrelViewControllerTest, StopEndsThePluginController)
{
    EXPECT_TRUE(controller->stopActivity());
    EXPECT_EQ(qs_test::RecordingPluginUI::Calls().back(), "StopPluginUI");
    EXPECT_EQ(controller->sentrelPlugin(), nullptr);
}

TEST_F(SentrelViewControllerTest, LoggingSetUpFollowsTheApplicationMode)
{
    struct Case {
        const char* conf;
        bool appender;
    } cases[] = {
        {"InstallVPNComponent=true\n", true}, {"InstallVPNComponent=false\n", false}, {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conf ? c.conf : "no agent.conf");
        if (c.conf) {
            dir.Write("Library/Application Support/QuillgateSentrel/agent.conf", c.conf);
        }
        std::vector<std::string> lines;
        SentrelPlugin::SetSystemLogSink([&](int, const std::string& line) { lines.push_back(line); });
        SentrelViewController made("SentrelView", bundle, nullptr);
        SentrelPlugin::SetSystemLogSink(nullptr);
        bool appenderTried = false;
        for (const std::string& line : lines) {
            appenderTried |=
                line.find("Tavio bundle with appender name MAC_SENTREL_PLUGIN_LOG_SIZE") != std::string::npos;
        }
        // The appender's file is missing here: its failure line shows the mode-3 path.
        EXPECT_EQ(appenderTried, c.appender);
    }
}

} // namespace
