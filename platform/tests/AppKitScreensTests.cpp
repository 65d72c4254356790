// The parts of the AppKit model that screens are built from: sheets, pop-up
// buttons, tables, text editing, web views, nib bindings, images of a bundle
// and the workspace's URL opener.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/AppKit/AppKit.h"
#include "platform/CoreFoundation/CFInternal.h"
#include "platform/Settings/Settings.h"
#include "testsupport/RecordingURLOpener.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ScriptedAlertResponder.h"

namespace {

using qs_platform::cf::Owned;

std::vector<std::string> g_diagnostics;
void Record(const char* line)
{
    g_diagnostics.push_back(line);
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::shared_ptr<NSWindow> Window(const std::string& title)
{
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 200, 100), NSWindowStyleMaskTitled,
                                             NSBackingStoreBuffered, false);
    window->setTitle(title);
    return window;
}

TEST(AppKitSheet, SheetsAttachOneAtATimeOldestFirst)
{
    auto main = Window("Main");
    auto first = Window("First");
    auto second = Window("Second");
    std::vector<std::string> ended;
    ASSERT_TRUE(main->beginSheet(
        first, [&](NSModalResponse code) { ended.push_back("first " + std::to_string(code)); }));
    ASSERT_TRUE(main->beginSheet(second, [&](NSModalResponse code) {
        ended.push_back("second " + std::to_string(code));
        second->orderOut(nullptr);
    }));
    EXPECT_EQ(main->attachedSheet(), first);
    EXPECT_EQ(main->sheets(), (std::vector<std::shared_ptr<NSWindow>>{first, second}));
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible()); // waits
    EXPECT_EQ(second->sheetParent(), main.get());
    const std::string text = main->description();
    EXPECT_TRUE(Has(text, "  NSWindow \"First\"") && Has(text, "sheet of \"Main\" attached") &&
                Has(text, "sheet of \"Main\" waiting"))
        << text;

    EXPECT_TRUE(main->endSheet(first.get(), 7));
    EXPECT_EQ(ended, std::vector<std::string>{"first 7"});
    EXPECT_TRUE(first->isVisible()); // its handler did not order it out
    EXPECT_FALSE(first->isSheet());
    EXPECT_EQ(main->attachedSheet(), second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(main->endSheet(first.get()));
    EXPECT_TRUE(main->endSheet(second.get()));
    EXPECT_EQ(ended.back(), "second -1000");
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(main->attachedSheet(), nullptr);
    NSApplication::sharedApplication().reset();
}

TEST(AppKitSheet, BeginRefusesWhatCannotBeASheetAndAGoneParentLetsGo)
{
    auto main = Window("Main");
    auto other = Window("Other");
    auto sheet = Window("Sheet");
    auto withSheets = Window("WithSheets");
    ASSERT_TRUE(main->beginSheet(sheet));
    ASSERT_TRUE(withSheets->beginSheet(Window("Inner")));
    EXPECT_FALSE(other->beginSheet(nullptr));
    EXPECT_FALSE(other->beginSheet(other));
    EXPECT_FALSE(other->beginSheet(sheet)); // a sheet of main already
    EXPECT_FALSE(main->beginSheet(withSheets));
    EXPECT_FALSE(other->endSheet(sheet.get()));
    EXPECT_TRUE(other->sheets().empty());

    main.reset();
    EXPECT_FALSE(sheet->isSheet());
    EXPECT_TRUE(other->beginSheet(sheet));
    NSApplication::sharedApplication().reset();
}

TEST(AppKitPopUp, ItemsArePositionsAndTheUsersChoiceRunsTheAction)
{
    NSPopUpButton popup;
    EXPECT_EQ(popup.indexOfSelectedItem(), -1);
    popup.addItemsWithTitles({"10.0.0.1", "", "10.0.0.1", "<b>x</b>"});
    EXPECT_EQ(popup.numberOfItems(), 4); // equal and empty titles are kept
    EXPECT_EQ(popup.indexOfSelectedItem(), 0);
    EXPECT_EQ(popup.indexOfItemWithTitle("10.0.0.1"), 0);
    EXPECT_EQ(popup.indexOfItemWithTitle("none"), -1);

    const struct {
        long select;
        long selected;
        const char* title;
    } cases[] = {{2, 2, "10.0.0.1"}, {1, 1, ""}, {3, 3, "<b>x</b>"}, {4, -1, ""}, {-1, -1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select);
        popup.selectItemAtIndex(c.select);
        EXPECT_EQ(popup.indexOfSelectedItem(), c.selected);
        EXPECT_EQ(popup.titleOfSelectedItem(), c.title);
    }

    std::vector<long> chosen;
    popup.setAction([&](NSControl& sender) {
        chosen.push_back(static_cast<NSPopUpButton&>(sender).indexOfSelectedItem());
    });
    EXPECT_FALSE(popup.performClick());
    EXPECT_TRUE(popup.chooseItemAtIndex(2));
    EXPECT_FALSE(popup.chooseItemAtIndex(9));
    popup.setEnabled(false);
    EXPECT_FALSE(popup.chooseItemAtIndex(1));
    EXPECT_EQ(chosen, std::vector<long>{2});
    const std::string text = popup.description();
    EXPECT_TRUE(Has(text, "disabled\n  items 4 selected 2\n    item \"10.0.0.1\"\n    item \"\"\n  * item "
                          "\"10.0.0.1\"\n    item \"<b>x</b>\"\n"))
        << text;

    popup.removeItemAtIndex(0);
    EXPECT_EQ(popup.indexOfSelectedItem(), 1);
    popup.removeItemAtIndex(1);
    EXPECT_EQ(popup.indexOfSelectedItem(), 0);
    popup.removeAllItems();
    EXPECT_EQ(popup.indexOfSelectedItem(), -1);
}

// Rows of texts, one column of views, and a delegate that refuses a row.
class Rows : public NSTableViewDataSource, public NSTableViewDelegate {
public:
    long numberOfRowsInTableView(NSTableView&) override { return static_cast<long>(names.size()); }
    std::optional<std::string> tableViewObjectValue(NSTableView&, NSTableColumn* column, long row) override
    {
        if (column->identifier() == "cell") {
            return std::nullopt;
        }
        return column->identifier() + ":" + names[static_cast<size_t>(row)];
    }
    std::shared_ptr<NSView> tableViewViewForColumn(NSTableView& table, NSTableColumn*, long row) override
    {
        auto view = std::dynamic_pointer_cast<NSTextField>(table.makeViewWithIdentifier("Cell", nullptr));
        if (view) {
            view->setStringValue(names[static_cast<size_t>(row)]);
        }
        return view;
    }
    bool tableViewShouldSelectRow(NSTableView&, long row) override { return row != refused; }
    void tableViewSelectionDidChange(NSTableView& table) override { changes.push_back(table.selectedRow()); }

    std::vector<std::string> names{"a", "b", "c"};
    long refused = 1;
    std::vector<long> changes;
};

TEST(AppKitTable, CellsComeFromTheDataSourceAndTheDelegateGuardsSelection)
{
    NSTableView table;
    table.addTableColumn(std::make_shared<NSTableColumn>("name"));
    table.addTableColumn(std::make_shared<NSTableColumn>("cell"));
    table.registerViewBuilder("Cell", [] { return std::make_shared<NSTextField>(NSMakeRect(0, 0, 40, 17)); });
    EXPECT_EQ(table.columnWithIdentifier("cell"), 1);
    EXPECT_EQ(table.tableColumnWithIdentifier("nothing"), nullptr);
    EXPECT_EQ(table.makeViewWithIdentifier("Other", nullptr), nullptr);

    Rows rows;
    table.setDataSource(&rows);
    EXPECT_EQ(table.numberOfRows(), 0); // until it reloads
    table.setDelegate(&rows);
    table.reloadData();
    EXPECT_EQ(table.numberOfRows(), 3);
    EXPECT_EQ(table.objectValueAt(0, 2), "name:c");
    EXPECT_EQ(table.objectValueAt(0, 3), std::nullopt);
    EXPECT_EQ(table.objectValueAt(2, 0), std::nullopt);

    const struct {
        long row;
        bool taken;
        long selected;
    } clicks[] = {{2, true, 2}, {1, false, 2}, {3, false, 2}, {-1, false, 2}, {0, true, 0}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(table.clickRow(c.row), c.taken);
        EXPECT_EQ(table.selectedRow(), c.selected);
    }
    table.selectRow(1); // the program's own selection is not asked about
    EXPECT_EQ(table.selectedRow(), 1);
    const std::string text = table.description();
    EXPECT_TRUE(Has(text, "columns name cell\n  rows 3 selected 1\n    row 0: \"name:a\" view\n"
                          "    NSTextField frame {{0, 0}, {40, 17}} mask 0\n      text \"a\""))
        << text;
    EXPECT_TRUE(Has(text, "  * row 1: \"name:b\" view\n")) << text;

    rows.names = {"a"};
    table.reloadData(); // the selection past the end goes
    EXPECT_EQ(table.selectedRow(), -1);
    EXPECT_EQ(rows.changes, (std::vector<long>{2, 0, 1, -1}));
}

TEST(AppKitTextField, ReturnGoesToTheDelegateThenToTheAction)
{
    // Delegate that takes the commands it is told to.
    struct Commands : NSTextFieldDelegate {
        bool controlTextViewDoCommandBySelector(NSControl&, NSTextView*, const std::string& selector) override
        {
            seen.push_back(selector);
            return handles;
        }
        bool handles = false;
        std::vector<std::string> seen;
    };
    const struct {
        const char* key;
        bool delegate;
        bool handles;
        bool enabled;
        int actions;
        size_t seen;
        const char* text;
    } cases[] = {
        {"\r", false, false, true, 1, 0, "pw"}, {"\r", true, false, true, 1, 1, "pw"},
        {"\r", true, true, true, 0, 1, "pw"},   {"\x03", true, false, true, 1, 1, "pw"},
        {"\r", true, false, false, 0, 0, "pw"}, {"x", true, false, true, 0, 0, "pwx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.key[0]) << c.delegate << c.handles << c.enabled);
        NSSecureTextField field;
        field.setStringValue("pw");
        Commands commands;
        commands.handles = c.handles;
        if (c.delegate) {
            field.setDelegate(&commands);
        }
        field.setEnabled(c.enabled);
        int actions = 0;
        field.setAction([&](NSControl&) { ++actions; });
        NSEvent key;
        key.type = NSEventTypeKeyDown;
        key.characters = c.key;
        field.keyDown(key);
        EXPECT_EQ(actions, c.actions);
        EXPECT_EQ(commands.seen.size(), c.seen);
        EXPECT_EQ(field.stringValue(), c.text);
    }
}

TEST(AppKitTextView, AppendedTextKeepsItsColoursAndTheLastScrollIsKept)
{
    NSTextView view;
    view.appendAttributedString(NSAttributedString("10:00 "));
    NSTextAttributes red;
    red.foregroundColor = NSColor::redColor();
    view.appendAttributedString(NSAttributedString("failed\n", red));
    view.scrollRangeToVisible(NSRange{view.textStorage().length(), 0});
    EXPECT_EQ(view.string(), "10:00 failed\n");
    ASSERT_EQ(view.textStorage().runs().size(), 2u);
    EXPECT_EQ(view.textStorage().attributesAtIndex(7).foregroundColor, NSColor::redColor());
    EXPECT_FALSE(view.textStorage().attributesAtIndex(0).foregroundColor);
    EXPECT_EQ(view.visibleRange().location, 13u);
}

// A policy delegate that keeps the listeners and answers when told.
class Policy : public WebPolicyDelegate {
public:
    void webViewDecidePolicyForNavigationAction(WebView&, const WebNavigationAction& action,
                                                std::shared_ptr<WebPolicyDecisionListener> listener) override
    {
        asked.push_back(std::to_string(action.type) + " " + action.url);
        if (answer == 'u') {
            listener->use();
        } else if (answer == 'i') {
            listener->ignore();
        } else {
            pending.push_back(listener);
        }
    }
    char answer = 'u'; // use, ignore, or later
    std::vector<std::string> asked;
    std::vector<std::shared_ptr<WebPolicyDecisionListener>> pending;
};

TEST(AppKitWebView, TheDelegateDecidesEveryNavigationTheLoadIncluded)
{
    auto web = std::make_shared<WebView>(NSMakeRect(0, 0, 300, 200));
    web->requestNavigation("https://nodelegate.example/"); // no delegate: performed
    EXPECT_EQ(web->performedNavigations(), std::vector<std::string>{"https://nodelegate.example/"});

    Policy policy;
    web->setPolicyDelegate(&policy);
    policy.answer = 'i';
    web->loadHTMLString("<p>refused</p>", "10.0.0.1");
    EXPECT_EQ(web->loadCount(), 0);
    policy.answer = 'u';
    web->loadHTMLString("<p>banner</p>", "");
    EXPECT_EQ(web->loadedHTML(), "<p>banner</p>");
    EXPECT_EQ(web->mainFrameURL(), "about:blank");
    EXPECT_TRUE(web->performedNavigations().empty()); // a load starts afresh
    EXPECT_EQ(policy.asked, (std::vector<std::string>{"5 10.0.0.1", "5 about:blank"}));

    policy.answer = 'i';
    web->requestNavigation("https://vendor.example/");
    policy.answer = 'l';
    web->requestNavigation("#terms", WebNavigationTypeLinkClicked);
    EXPECT_TRUE(web->performedNavigations().empty());
    ASSERT_EQ(policy.pending.size(), 1u);
    policy.pending[0]->use();
    policy.pending[0]->use(); // the first answer counts
    EXPECT_EQ(web->performedNavigations(), std::vector<std::string>{"#terms"});
    EXPECT_EQ(web->mainFrameURL(), "#terms");
    EXPECT_TRUE(
        Has(web->description(), "url \"#terms\" base \"\" loads 1 html 13 bytes\n  navigated \"#terms\""))
        << web->description();

    web->requestNavigation("#late");
    ASSERT_EQ(policy.pending.size(), 2u);
    web.reset();
    policy.pending[1]->use(); // the view has gone: nothing happens
}

// A screen's owner: two outlets, one action and the table protocols.
class Owner : public NSViewController, public QSNibOwner, public NSTableViewDataSource {
public:
    Owner() : NSViewController("OwnerNib", nullptr)
    {
        DeclareOutlet("okButton", okButton);
        DeclareOutlet("table", table);
        DeclareAction("okButtonAction:", [this](NSObject*) { ++oks; });
    }
    long numberOfRowsInTableView(NSTableView&) override { return 2; }
    std::shared_ptr<NSButton> okButton;
    std::shared_ptr<NSTableView> table;
    int oks = 0;
};

TEST(AppKitNib, BindingsByNameFailTheLoadForWhatTheOwnerLacks)
{
    QSCFSetDiagnosticHandler(Record);
    enum Fault { None, Outlet, WrongClass, Action, Protocol };
    const struct {
        Fault fault;
        const char* diagnostic;
    } cases[] = {
        {None, ""},
        {Outlet, "CoreFoundation: nib OwnerNib: no outlet cancelButton for NSButton in NSViewController"},
        {WrongClass, "CoreFoundation: nib OwnerNib: no outlet okButton for NSTextField in NSViewController"},
        {Action, "CoreFoundation: nib OwnerNib: no action cancelAction: in NSViewController"},
        {Protocol, "CoreFoundation: nib OwnerNib: owner adopts no text field delegate in NSViewController"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        g_diagnostics.clear();
        QSRegisterNib("OwnerNib", [&](NSObject& owner) {
            auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 100, 50));
            auto ok = std::make_shared<NSButton>();
            auto table = std::make_shared<NSTableView>();
            auto field = std::make_shared<NSTextField>();
            view->addSubview(ok);
            view->addSubview(table);
            QSNibBinding nib("OwnerNib", owner);
            nib.outlet("okButton", c.fault == WrongClass ? std::shared_ptr<NSObject>(field) : ok)
                .outlet("table", table)
                .action(ok, "okButtonAction:")
                .delegate(table, &NSTableView::setDataSource, "table data source");
            if (c.fault == Outlet) {
                nib.outlet("cancelButton", std::make_shared<NSButton>());
            } else if (c.fault == Action) {
                nib.action(ok, "cancelAction:");
            } else if (c.fault == Protocol) {
                nib.delegate(field, &NSTextField::setDelegate, "text field delegate");
            }
            dynamic_cast<NSViewController&>(owner).setView(view);
            return nib.ok();
        });
        std::shared_ptr<NSButton> button;
        std::shared_ptr<NSTableView> table;
        {
            Owner owner;
            const bool loaded = QSLoadNib("OwnerNib", owner);
            EXPECT_EQ(loaded, c.fault == None);
            if (c.fault != None) {
                ASSERT_FALSE(g_diagnostics.empty());
                EXPECT_EQ(g_diagnostics.front(), c.diagnostic);
                EXPECT_EQ(g_diagnostics.back(), "CoreFoundation: nib OwnerNib could not be loaded");
                continue;
            }
            ASSERT_TRUE(owner.okButton && owner.table);
            EXPECT_TRUE(owner.okButton->performClick());
            EXPECT_EQ(owner.oks, 1);
            EXPECT_EQ(owner.table->dataSource(), &owner);
            button = owner.okButton;
            table = owner.table;
        }
        // The owner has gone: its controls no longer reach it.
        EXPECT_FALSE(button->hasAction());
        EXPECT_EQ(table->dataSource(), nullptr);
    }
    QSRegisterNib("OwnerNib", nullptr);
    QSCFSetDiagnosticHandler(nullptr);
}

TEST(AppKitImage, ImagesOfABundleAreFoundByResourceName)
{
    qs_test::ScratchDir scratch;
    scratch.Write("VPN.bundle/Contents/Resources/spinner.gif", "GIF89a");
    Owned<CFStringRef> path(qs_platform::cf::MakeStringFromUtf8(scratch / "VPN.bundle"));
    Owned<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true));
    Owned<CFBundleRef> bundle(CFBundleCreate(nullptr, url.get()));
    ASSERT_TRUE(bundle);
    const auto image = NSImage::imageForResource(bundle.get(), "spinner.gif");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->name(), "spinner.gif");
    EXPECT_EQ(image->path(), scratch / "VPN.bundle/Contents/Resources/spinner.gif");
    EXPECT_TRUE(image->isValid());
    EXPECT_EQ(NSImage::imageForResource(bundle.get(), "vpn_connected.png"), nullptr);
}

TEST(AppKitWorkspace, AddressesGoToTheOpener)
{
    {
        qs_test::RecordingURLOpener opener;
        EXPECT_TRUE(NSWorkspace::sharedWorkspace().openURL("https://vendor.example/"));
        opener.SetResult(false);
        EXPECT_FALSE(NSWorkspace::sharedWorkspace().openURL("https://second.example/"));
        EXPECT_EQ(opener.Opened(),
                  (std::vector<std::string>{"https://vendor.example/", "https://second.example/"}));
    }
    // The default opener runs the tools folder's "open" with the address.
    qs_test::ScratchDir scratch;
    const std::string tool =
        scratch.Write("tools/open", "#!/bin/sh\necho \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.url\"\n");
    ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
    const std::string before = qs_settings::Get("ToolsFolder");
    qs_settings::Set("ToolsFolder", scratch / "tools");
    EXPECT_TRUE(NSWorkspace::sharedWorkspace().openURL("https://vendor.example/a?b=1"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    struct stat st {};
    while (::stat((tool + ".url").c_str(), &st) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(qs_test::ReadFile(tool + ".url"), "https://vendor.example/a?b=1\n");
    qs_settings::Set("ToolsFolder", scratch / "none");
    EXPECT_FALSE(NSWorkspace::sharedWorkspace().openURL("https://vendor.example/"));
    qs_settings::Set("ToolsFolder", before);
}

TEST(AppKitAlert, TheScriptedResponderAnswersInOrderAndWaitsForLateAnswers)
{
    qs_test::ScriptedAlertResponder responder;
    NSAlert alert;
    alert.setMessageText("Certificate");
    alert.addButtonWithTitle("Continue");
    alert.addButtonWithTitle("Cancel");
    responder.Answer("Cancel");
    EXPECT_EQ(alert.runModal(), NSAlertSecondButtonReturn);

    std::thread user([&] {
        ASSERT_TRUE(responder.WaitForAlerts(2)); // the second alert waits for its answer
        responder.Answer("Continue");
    });
    EXPECT_EQ(alert.runModal(), NSAlertFirstButtonReturn);
    user.join();
    const auto shown = responder.Alerts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].answer, "Cancel");
    EXPECT_EQ(shown[1].buttons, (std::vector<std::string>{"Continue", "Cancel"}));
}

} // namespace
