/*
 * Drives a console front end with typed lines and compares the text it prints. The fixture
 * launches an application delegate whose hooks supply a stub component, then attaches the console
 * with an output function that appends to a vector. After Start(0.2), changes on screen are
 * printed once the tests advance time by 200 ms, and typed lines take effect when the main loop
 * runs its due work. A line is normally a command, but an open alert or form takes it as an answer
 * instead. Since the windows, the status bar and the message bus are shared by the process, each
 * test has to leave them as it found them.
 */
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
#include "platform/AppKit/NSPopUpButton.h"
#include "platform/AppKit/NSTableView.h"
#include "platform/AppKit/NSWindow.h"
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
        // The order of adding fixes the printed names: the field becomes window.0.0 and the button
        // window.0.1. Views added by a test continue from 2.
        view->addSubview(field);
        view->addSubview(retry);
        setView(view);
    }
    std::shared_ptr<NSTextField> field;
    std::shared_ptr<NSButton> retry;
    int clicks = 0;
};

// Launches the application around the stub component and collects the console's output. Tests call
// Start themselves, so they can prepare the screen first.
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
        // Counts instead of ending the process, which would stop the test run.
        hooks.terminate = [this] { ++terminations; };
        delegate = std::make_shared<AppDelegate>(std::make_shared<KNTrayMenuExtra>("Tray"), nullptr, nullptr,
                                                 std::vector<std::string>(), hooks);
        delegate->applicationDidFinishLaunching(nullptr);
        // Created after launch, when the component is already in the window and the status item
        // exists.
        console =
            std::make_unique<ConsoleFrontEnd>(delegate, [this](const std::string& l) { lines.push_back(l); });
    }
    void TearDown() override
    {
        // The console goes first, as it uses the delegate and writes into this fixture. The
        // delegate has to last until its status item has been removed.
        console.reset();
        NSStatusBar::systemStatusBar().removeStatusItem(delegate->statusItem());
        delegate.reset();
        // A new bus drops the receivers registered during this test, which would otherwise get the
        // next test's messages.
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
    // With nothing changed on screen, a refresh prints nothing.
    EXPECT_TRUE(lines.empty());

    component->field->setStringValue("Logged in");
    component->retry->setEnabled(false);
    delegate->knTrayMenuExtra()->startAnimationStatus();
    Advance(std::chrono::milliseconds(200));
    // The changes were made in the order field, button, status item, but the lines follow the
    // order of the screen, with the status item first.
    EXPECT_EQ(lines, (std::vector<std::string>{"status item: spinner", "window.0.0 field: Logged in",
                                               "window.0.1 button: Retry (disabled)"}));
}

TEST_F(ConsoleFrontEndTest, CommandsClickButtonsAndQuit)
{
    console->Start(0.2);
    lines.clear();
    // Typed in lower case, yet it clicks the button titled Retry. The click happens when the main
    // loop runs, not inside Feed.
    console->Feed("retry");
    QSMainLoopRunDue();
    EXPECT_EQ(component->clicks, 1);
    // A disabled button must refuse the command, so the click count stays at 1 and a line says so.
    component->retry->setEnabled(false);
    console->Feed("retry");
    console->Feed("dance");
    QSMainLoopRunDue();
    EXPECT_EQ(component->clicks, 1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "not available now: retry"), lines.end());
    // An unknown command is not echoed: it may be a secret typed too early.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "unknown command (login, logout, retry, diagnostics, press <button>, "
                        "choose <number or text>, form, quit)"),
              lines.end());
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("dance"), std::string::npos) << line;
    }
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
    // The text under this key becomes the part after the dash in the alert line.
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
    // Closes the alert as its first button would; the next refresh then reports it as gone.
    DownloadWindowController::existingController()->dismissSheet(NSAlertFirstButtonReturn);
    Advance(std::chrono::milliseconds(200));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "download alert: (gone)"), lines.end());
}

TEST_F(ConsoleFrontEndTest, DiagnosticsPressesTheSendLogsButtonWhileItIsEnabled)
{
    int presses = 0;
    auto sendLogs = std::make_shared<NSButton>(NSMakeRect(100, 0, 80, 20));
    // The diagnostics command presses the button with this title, although the word typed does not
    // occur in it.
    sendLogs->setTitle(KNLocalizedString("send_logs_button_title"));
    sendLogs->setAction([&](NSControl& control) {
        ++presses;
        static_cast<NSButton&>(control).setEnabled(false); // as the view does until the reply
    });
    component->view()->addSubview(sendLogs);
    console->Start(0.2);
    lines.clear();
    // Both commands are waiting before the loop runs. The first press disables the button from
    // inside its own action, so the second finds it disabled and is refused, leaving one press.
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
    // The answers are fed beforehand because runModal does not return until the alert is answered.
    // With two buttons 7 is out of range and only brings the hint; cancel then matches the second
    // button's title regardless of case.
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
    // Had the two lines also been queued as commands, running the loop now would print something.
    QSMainLoopRunDue();
    EXPECT_TRUE(lines.empty());
}

} // namespace

namespace {

// Plays the component that asks for credentials and writes each reply as type, user and password
// separated by spaces. Missing items become empty, so a cancelled request ends in two spaces.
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
    // The reply is sent to the receiver registered under the name the request gave as its sender,
    // so the two names must match.
    QSServiceDelegate::getServiceDelegate()->registerMessageHandler("Asker", answers);
    KNOCMessage request("CredRequested");
    request.setNumberItem(1, "ForceToShowLoginBox");
    // This label replaces the usual user name prompt, which is why the console asks for "Corp
    // ID:".
    request.setItem(KNItem::Text("Corp ID"), "UserNameLabel");
    QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent("CommonAuthManager", request, "Asker");
    // The box is already open before Start, so the first output includes its first prompt.
    ASSERT_TRUE(AuthManager::getAuthManager()->credBox()->isVisible());
    console->Start(0.2);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Corp ID:"), lines.end());
    console->Feed("alice");
    // 10 ms is far below the refresh interval: an answer is handled and the next prompt printed
    // without waiting for a refresh.
    Advance(std::chrono::milliseconds(10));
    EXPECT_NE(std::find(lines.begin(), lines.end(), KNLocalizedString("Password") + ": (not shown)"),
              lines.end());
    console->Feed("t0p secret");
    Advance(std::chrono::milliseconds(10));
    // The password arrives through secureItem, with its space kept.
    EXPECT_EQ(answers->got, std::vector<std::string>{"CredRequested alice t0p secret"});
    EXPECT_FALSE(AuthManager::getAuthManager()->credBox()->isVisible());

    // An empty first answer cancels.
    QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent("CommonAuthManager", request, "Asker");
    // The console notices the reopened box at a refresh. Before that, the empty line would not be
    // taken as the box's first answer.
    Advance(std::chrono::milliseconds(200));
    console->Feed("");
    Advance(std::chrono::milliseconds(10));
    ASSERT_EQ(answers->got.size(), 2u);
    EXPECT_EQ(answers->got[1], "CredRequestedCanceled  ");
    // The password must not show up in any line printed during the whole test, prompts included.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("t0p secret"), std::string::npos) << line;
    }
}

} // namespace

namespace {

// Matches a whole line, not a part of one.
bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A table of names whose rows may be chosen except the one named "locked".
class Names : public NSTableViewDataSource, public NSTableViewDelegate {
public:
    long numberOfRowsInTableView(NSTableView&) override { return static_cast<long>(names.size()); }
    std::optional<std::string> tableViewObjectValue(NSTableView&, NSTableColumn*, long row) override
    {
        // There is no range check here, so the row must lie between 0 and the row count less one.
        return names[static_cast<size_t>(row)];
    }
    bool tableViewShouldSelectRow(NSTableView&, long row) override
    {
        return names[static_cast<size_t>(row)] != "locked";
    }
    std::vector<std::string> names{"first", "locked", "third"};
};

// Builds a button that keeps its own copy of the action. They all share one frame, since these
// tests find buttons by title and not by position.
std::shared_ptr<NSButton> Button(const std::string& title, std::function<void()> action)
{
    auto button = std::make_shared<NSButton>(NSMakeRect(0, 0, 80, 20));
    button->setTitle(title);
    button->setAction([action](NSControl&) { action(); });
    return button;
}

// The VPN client's kinds of screens: a pop-up and a table in the stacked
// view, a window of its own with a sheet, read and driven by press and
// choose.
TEST_F(ConsoleFrontEndTest, PopUpsTablesWindowsAndSheetsAreShownAndDriven)
{
    auto popup = std::make_shared<NSPopUpButton>(NSMakeRect(0, 0, 100, 20));
    popup->addItemsWithTitles({"127.0.0.3", "127.0.0.5"});
    std::vector<std::string> chosen;
    popup->setAction([&](NSControl&) { chosen.push_back("popup " + popup->titleOfSelectedItem()); });
    Names names;
    auto table = std::make_shared<NSTableView>(NSMakeRect(0, 0, 100, 60));
    table->addTableColumn(std::make_shared<NSTableColumn>("name"));
    table->setDataSource(&names);
    table->setDelegate(&names);
    // The rows are read at this point, so the data source has to be set before.
    table->reloadData();
    // The component's view already holds the field and the Retry button, so the popup becomes
    // window.0.2 and the table window.0.3.
    component->view()->addSubview(popup);
    component->view()->addSubview(table);

    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 200, 100), NSWindowStyleMaskTitled,
                                             NSBackingStoreBuffered, false);
    window->contentView()->addSubview(Button("Cancel", [&] { chosen.push_back("window cancel"); }));
    window->makeKeyAndOrderFront(nullptr);
    auto sheet = std::make_shared<NSWindow>(NSMakeRect(0, 0, 100, 50), NSWindowStyleMaskTitled,
                                            NSBackingStoreBuffered, false);
    auto list = std::make_shared<NSPopUpButton>(NSMakeRect(0, 0, 100, 20));
    list->addItemsWithTitles({"Staff", "Contractors"});
    sheet->contentView()->addSubview(list);
    // The list is read before the sheet closes. Ending the sheet hands the commands back to its
    // window, and ordering it out takes it off the screen.
    sheet->contentView()->addSubview(Button("OK", [&] {
        chosen.push_back("sheet " + list->titleOfSelectedItem());
        window->endSheet(sheet.get());
        sheet->orderOut(nullptr);
    }));
    ASSERT_TRUE(window->beginSheet(sheet));

    console->Start(0.2);
    EXPECT_TRUE(Has(lines, "window.0.2 popup: 127.0.0.3 [1 127.0.0.3 | 2 127.0.0.5]")) << lines.size();
    EXPECT_TRUE(Has(lines, "window.0.3 table: 3 rows"));
    EXPECT_TRUE(Has(lines, "window.0.3 row 2: locked"));
    // Either panel number will do, as the test does not depend on which of the window and its
    // sheet is listed first.
    EXPECT_TRUE(Has(lines, "panel 0: Cancel") || Has(lines, "panel 1: Cancel"));
    EXPECT_TRUE(Has(lines, "panel 0: Staff [1 Staff | 2 Contractors] - OK") ||
                Has(lines, "panel 1: Staff [1 Staff | 2 Contractors] - OK"));

    // The sheet takes the commands; its window does not while it is there.
    lines.clear();
    // With the sheet open, "press cancel" is refused, "choose contractors" sets the sheet's list,
    // and "press OK" records it and closes the sheet. Then "press Cancel" reaches the window and
    // "choose 2" takes the popup's second item. "choose locked" is refused by the table's
    // delegate, "choose Third" selects a row, and "choose nothing" matches no entry.
    for (const char* command : {"press cancel", "choose contractors", "press OK", "press Cancel", "choose 2",
                                "choose locked", "choose Third", "choose nothing"}) {
        console->Feed(command);
    }
    QSMainLoopRunDue();
    EXPECT_EQ(chosen, (std::vector<std::string>{"sheet Contractors", "window cancel", "popup 127.0.0.5"}));
    // Rows count from 0 here but from 1 in the printed lines, so 2 is the row named third.
    EXPECT_EQ(table->selectedRow(), 2);
    EXPECT_TRUE(Has(lines, "not available now: press cancel"));
    EXPECT_TRUE(Has(lines, "not available now: choose locked"));
    EXPECT_TRUE(Has(lines, "not available now: choose nothing"));
    // The new choice is printed although no time was advanced, so running a command also brings
    // the output up to date.
    EXPECT_TRUE(Has(lines, "window.0.2 popup: 127.0.0.5 [1 127.0.0.3 | 2 127.0.0.5]"));

    // Rows are read again when the table reloads.
    names.names.push_back("fourth");
    Advance(std::chrono::milliseconds(200));
    // The table still shows the rows of its last reload, although the data source now has four
    // names.
    EXPECT_FALSE(Has(lines, "window.0.3 row 4: fourth"));
    table->reloadData();
    Advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(Has(lines, "window.0.3 row 4: fourth"));
    window->orderOut(nullptr);
}

// A text field delegate that takes Return as the view's Next action.
class Next : public NSTextFieldDelegate {
public:
    // Other commands, such as moving to the next field, pass by without effect. Returning false
    // leaves the key to the text field's usual handling.
    bool controlTextViewDoCommandBySelector(NSControl&, NSTextView*, const std::string& selector) override
    {
        if (selector == "insertNewline:" && action) {
            action();
        }
        return false;
    }
    std::function<void()> action;
};

// A login view's fields, named by their placeholders, in a window without
// the application's OK button: the form ends with Return in the last field;
// the password is never shown, and the window is asked again only on the
// form command or when it is shown again.
TEST_F(ConsoleFrontEndTest, TheLoginFieldsAreAskedByTheirPlaceholders)
{
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 300, 150), NSWindowStyleMaskTitled,
                                             NSBackingStoreBuffered, false);
    // Top to bottom and first to last give the same order, so the prompts run Server, Username,
    // Password. The secure field is the one whose prompt says that its input is not shown.
    std::vector<std::shared_ptr<NSTextField>> fields{
        std::make_shared<NSTextField>(NSMakeRect(0, 90, 200, 20)),
        std::make_shared<NSTextField>(NSMakeRect(0, 60, 200, 20)),
        std::make_shared<NSSecureTextField>(NSMakeRect(0, 30, 200, 20))};
    const char* const placeholders[] = {"Server", "Username", "Password"};
    Next next;
    std::vector<std::string> submitted;
    next.action = [&] {
        submitted.push_back(fields[0]->stringValue() + " " + fields[1]->stringValue() + " " +
                            fields[2]->stringValue());
        // Wiped after the values have been recorded, so the password does not stay in the field.
        fields[2]->wipeStringValue();
    };
    for (size_t i = 0; i < fields.size(); ++i) {
        fields[i]->setPlaceholderString(placeholders[i]);
        // All three fields share this delegate, so a Return sent in each of them would record
        // three submissions. The single one expected below shows that only the last field gets it.
        fields[i]->setDelegate(&next);
        window->contentView()->addSubview(fields[i]);
    }
    // Its action is empty, so the recorded submission cannot come from this button.
    window->contentView()->addSubview(Button("OK", [] {}));
    window->makeKeyAndOrderFront(nullptr);

    console->Start(0.2);
    EXPECT_TRUE(Has(lines, "Server:"));
    // All three answers are queued before the loop runs, and each goes to the next field. A line
    // is taken whole, spaces included, so "pass word 7" stays one answer.
    for (const char* answer : {"127.0.0.3", "vpnuser", "pass word 7"}) {
        console->Feed(answer);
    }
    QSMainLoopRunDue();
    EXPECT_TRUE(Has(lines, "Username:"));
    EXPECT_TRUE(Has(lines, "Password: (not shown)"));
    EXPECT_EQ(submitted, std::vector<std::string>{"127.0.0.3 vpnuser pass word 7"});

    // Still on screen: not asked again by itself, but on the form command.
    lines.clear();
    // Long enough for two refreshes, neither of which may start the form again.
    Advance(std::chrono::milliseconds(400));
    EXPECT_FALSE(Has(lines, "Server:"));
    console->Feed("form");
    QSMainLoopRunDue();
    EXPECT_TRUE(Has(lines, "Server:"));
    // An empty first answer ends the form without submitting it, so the count below stays at 1.
    console->Feed("");
    QSMainLoopRunDue();
    EXPECT_EQ(submitted.size(), 1u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("pass word"), std::string::npos) << line;
    }
    // Takes the window off the screen, so the next test's console does not list it or ask for its
    // fields.
    window->orderOut(nullptr);
}

} // namespace
