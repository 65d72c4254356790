#include <gtest/gtest.h>

#include <algorithm>

#include "Base/App/AppDelegate.h"
#include "Base/App/ConsoleFrontEnd.h"
#include "Base/Commom/KNLocalizedString.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "Base/UI/AuthManager.h"
#include "Base/UI/DownloadWindowController.h"
#include "Base/tests/UITestSupport.h"
#include "platform/AppKit/NSAlert.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/Dispatch/Dispatch.h"

namespace {

// A component with a field and a Retry button that counts its clicks.
class Component : public ComponentBaseViewController {
public:
    Component() : ComponentBaseViewController("", nullptr)
    {
        auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 200, 100));
        field = std::make_shared<NSTextField>(NSMakeRect(0, 60, 200, 20));
        field->setStringValue("Connecting");
        retry = std::make_shared<NSButton>(NSMakeRect(0, 0, 80, 20));
        retry->setTitle("Retry");
        retry->setAction([this](NSControl&) { ++clicks; });
        view->addSubview(field);
        view->addSubview(retry);
        setView(view);
    }
    std::shared_ptr<NSTextField> field;
    std::shared_ptr<NSButton> retry;
    int clicks = 0;
};

class ConsoleFrontEndTest : public qs_base_test::UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        Resource("trayIcon.png");
        component = std::make_shared<Component>();
        AppDelegate::Hooks hooks;
        hooks.applicationMode = [] { return 2; };
        hooks.loadBundle = [this](const std::string&, const std::string&, const std::shared_ptr<NSWindow>&) {
            return component;
        };
        hooks.makeDiagnostics = [] { return nullptr; };
        hooks.terminate = [this] { ++terminations; };
        delegate = std::make_shared<AppDelegate>(std::make_shared<KNTrayMenuExtra>("Tray"), nullptr, nullptr,
                                                 std::vector<std::string>(), hooks);
        delegate->applicationDidFinishLaunching(nullptr);
        console =
            std::make_unique<ConsoleFrontEnd>(delegate, [this](const std::string& l) { lines.push_back(l); });
    }
    void TearDown() override
    {
        console.reset();
        NSStatusBar::systemStatusBar().removeStatusItem(delegate->statusItem());
        delegate.reset();
        QSServiceDelegate::setServiceDelegate(std::make_shared<QSServiceDelegate>());
        UITest::TearDown();
    }

    std::shared_ptr<Component> component;
    std::shared_ptr<AppDelegate> delegate;
    std::unique_ptr<ConsoleFrontEnd> console;
    std::vector<std::string> lines;
    int terminations = 0;
};

TEST_F(ConsoleFrontEndTest, OneLinePerVisibleChange)
{
    console->Start(0.2);
    EXPECT_EQ(lines, (std::vector<std::string>{"status item: trayIcon.png", "window.0.0 field: Connecting",
                                               "window.0.1 button: Retry"}));
    lines.clear();
    Advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(lines.empty());

    component->field->setStringValue("Logged in");
    component->retry->setEnabled(false);
    delegate->knTrayMenuExtra()->startAnimationStatus();
    Advance(std::chrono::milliseconds(200));
    EXPECT_EQ(lines, (std::vector<std::string>{"status item: spinner", "window.0.0 field: Logged in",
                                               "window.0.1 button: Retry (disabled)"}));
}

TEST_F(ConsoleFrontEndTest, CommandsClickButtonsAndQuit)
{
    console->Start(0.2);
    lines.clear();
    console->Feed("retry");
    QSMainLoopRunDue();
    EXPECT_EQ(component->clicks, 1);
    component->retry->setEnabled(false);
    console->Feed("retry");
    console->Feed("dance");
    QSMainLoopRunDue();
    EXPECT_EQ(component->clicks, 1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "not available now: retry"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "unknown command: dance (login, logout, retry, diagnostics, quit)"),
              lines.end());
    console->Feed("quit");
    QSMainLoopRunDue();
    EXPECT_EQ(terminations, 1);
}

TEST_F(ConsoleFrontEndTest, TheDownloadWindowsAlertIsShownUntilDismissed)
{
    console->Start(0.2);
    lines.clear();
    KNOCMessage failed("FileDownloadFailed");
    CFMutableDictionaryRef details = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                               &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(details, CFSTR("NSLocalizedDescription"),
                         CFSTR("The installer could not be verified."));
    failed.setItem(KNItem::Adopt(details), "FileDownloadFailed");
    QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent("DownloadController", failed,
                                                                   "SentrelPluginUI");
    Advance(std::chrono::milliseconds(200));
    // Texts are their keys here: the test bundle has no string table.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "download alert: installer_download_failed - The installer could not be verified."),
              lines.end());
    lines.clear();
    DownloadWindowController::existingController()->dismissSheet(NSAlertFirstButtonReturn);
    Advance(std::chrono::milliseconds(200));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "download alert: (gone)"), lines.end());
}

TEST_F(ConsoleFrontEndTest, DiagnosticsPressesTheSendLogsButtonWhileItIsEnabled)
{
    int presses = 0;
    auto sendLogs = std::make_shared<NSButton>(NSMakeRect(100, 0, 80, 20));
    sendLogs->setTitle(KNLocalizedString("send_logs_button_title"));
    sendLogs->setAction([&](NSControl& control) {
        ++presses;
        static_cast<NSButton&>(control).setEnabled(false); // as the view does until the reply
    });
    component->view()->addSubview(sendLogs);
    console->Start(0.2);
    lines.clear();
    console->Feed("Diagnostics");
    console->Feed("diagnostics");
    QSMainLoopRunDue();
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(component->clicks, 0);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "not available now: diagnostics"), lines.end());
}

TEST_F(ConsoleFrontEndTest, AnAlertIsShownAndAnsweredFromTheInput)
{
    console->Start(0.2);
    lines.clear();
    console->Feed("7");
    console->Feed("cancel");
    NSAlert alert;
    alert.setMessageText("Update");
    alert.setInformativeText("Install?");
    alert.addButtonWithTitle("OK");
    alert.addButtonWithTitle("Cancel");
    EXPECT_EQ(alert.runModal(), NSAlertSecondButtonReturn);
    EXPECT_EQ(lines, (std::vector<std::string>{"alert: Update - Install?", "alert button 1: OK",
                                               "alert button 2: Cancel", "alert: answer with a button number",
                                               "alert answered: Cancel"}));
    // The answers were taken by the alert, not run as commands.
    lines.clear();
    QSMainLoopRunDue();
    EXPECT_TRUE(lines.empty());
}

} // namespace

namespace {

class Answers : public KNMessageHandler {
public:
    KNItem MessageHandler(const char*, const KNOCMessage& message, bool) override
    {
        got.push_back(message.messageType() + " " + message.item("user").text().value_or("") + " " +
                      message.secureItem("pwd").value_or(""));
        return KNItem();
    }
    std::vector<std::string> got;
};

TEST_F(ConsoleFrontEndTest, TheCredentialBoxIsAskedForFieldByField)
{
    auto answers = std::make_shared<Answers>();
    QSServiceDelegate::getServiceDelegate()->registerMessageHandler("Asker", answers);
    KNOCMessage request("CredRequested");
    request.setNumberItem(1, "ForceToShowLoginBox");
    request.setItem(KNItem::Text("Corp ID"), "UserNameLabel");
    QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent("CommonAuthManager", request, "Asker");
    ASSERT_TRUE(AuthManager::getAuthManager()->credBox()->isVisible());
    console->Start(0.2);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Corp ID:"), lines.end());
    console->Feed("alice");
    Advance(std::chrono::milliseconds(10));
    EXPECT_NE(std::find(lines.begin(), lines.end(), KNLocalizedString("Password") + ": (not shown)"),
              lines.end());
    console->Feed("t0p secret");
    Advance(std::chrono::milliseconds(10));
    EXPECT_EQ(answers->got, std::vector<std::string>{"CredRequested alice t0p secret"});
    EXPECT_FALSE(AuthManager::getAuthManager()->credBox()->isVisible());

    // An empty first answer cancels.
    QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent("CommonAuthManager", request, "Asker");
    Advance(std::chrono::milliseconds(200));
    console->Feed("");
    Advance(std::chrono::milliseconds(10));
    ASSERT_EQ(answers->got.size(), 2u);
    EXPECT_EQ(answers->got[1], "CredRequestedCanceled  ");
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("t0p secret"), std::string::npos) << line;
    }
}

} // namespace
