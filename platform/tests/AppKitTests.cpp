#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/AppKit/AppKit.h"
#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Notifications/NotificationBus.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ScratchDir.h"

using qs_platform::cf::Owned;

namespace {

// The main loop on a clock that moves only when told to.
class LoopClock {
public:
    LoopClock()
    {
        QSMainLoopReset();
        QSMainLoopSetClock([this] { return std::chrono::steady_clock::time_point(m_now.load()); });
    }
    ~LoopClock()
    {
        QSMainLoopReset();
        QSMainLoopSetClock(nullptr);
    }
    void Advance(std::chrono::milliseconds d)
    {
        m_now = m_now.load() + d;
        QSMainLoopRunDue();
    }

private:
    std::atomic<std::chrono::steady_clock::duration> m_now{std::chrono::hours(1)};
};

std::vector<std::string> g_diagnostics;
void Record(const char* line)
{
    g_diagnostics.push_back(line);
}

TEST(AppKitView, HeightChangesMoveSubviewsByTheirVerticalBits)
{
    const struct {
        NSAutoresizingMaskOptions mask;
        NSRect after;
    } cases[] = {
        {NSViewNotSizable, NSMakeRect(0, 20, 10, 30)},
        {NSViewMinYMargin, NSMakeRect(0, 70, 10, 30)},
        {NSViewHeightSizable, NSMakeRect(0, 20, 10, 80)},
        {NSViewMaxYMargin, NSMakeRect(0, 20, 10, 30)},
        {NSViewMinYMargin | NSViewHeightSizable, NSMakeRect(0, 45, 10, 55)},
        {NSViewMinYMargin | NSViewMaxYMargin, NSMakeRect(0, 45, 10, 30)},
        {NSViewWidthSizable | NSViewMinXMargin, NSMakeRect(0, 20, 10, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        auto parent = std::make_shared<NSView>(NSMakeRect(0, 0, 100, 100));
        auto child = std::make_shared<NSView>(NSMakeRect(0, 20, 10, 30));
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrameSize(NSMakeSize(100, 150));
        EXPECT_EQ(child->frame(), c.after);
        parent->setFrameSize(NSMakeSize(100, 100));
        EXPECT_EQ(child->frame(), NSMakeRect(0, 20, 10, 30));
    }
}

TEST(AppKitView, TreeKeepsOneSuperviewAndPrintsItsState)
{
    auto window = std::make_shared<NSWindow>(NSMakeRect(10, 20, 300, 200), NSWindowStyleMaskTitled,
                                             NSBackingStoreBuffered, false);
    auto a = std::make_shared<NSView>(NSMakeRect(0, 0, 50, 50));
    auto field = std::make_shared<NSTextField>(NSMakeRect(1, 2, 30, 17));
    field->setStringValue("hello");
    field->setToolTip("tip");
    a->addSubview(field);
    window->contentView()->addSubview(a);
    EXPECT_EQ(field->window(), window.get());
    EXPECT_EQ(window->contentView()->frame(), NSMakeRect(0, 0, 300, 200));

    auto b = std::make_shared<NSView>();
    b->addSubview(field); // moves it
    EXPECT_TRUE(a->subviews().empty());
    EXPECT_EQ(field->superview(), b.get());
    EXPECT_EQ(field->window(), nullptr);
    a->addSubview(field);

    window->setTitle("Main");
    window->makeKeyAndOrderFront(nullptr);
    const std::string text = window->description();
    EXPECT_NE(text.find("NSWindow \"Main\" frame {{10, 20}, {300, 200}} visible key level 0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("      NSTextField frame {{1, 2}, {30, 17}} mask 0\n        toolTip tip\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("text \"hello\""), std::string::npos);

    window->orderOut(nullptr);
    EXPECT_EQ(NSApplication::sharedApplication().keyWindow(), nullptr);
    window->makeKeyWindow();
    window.reset(); // a window that has gone is no key window
    EXPECT_EQ(NSApplication::sharedApplication().keyWindow(), nullptr);
    NSApplication::sharedApplication().reset();
}

TEST(AppKitText, OneMetricMeasuresAndWrapsText)
{
    const struct {
        const char* text;
        double width;
        double height;
        NSSize expected;
    } cases[] = {
        {"Title", 0, 0, {39, 17}},                 // 5 units of 7.8 points, one line of 13 + 4
        {"aaaa bbbb", 50, 10000, {32, 34}},        // the second word wraps
        {"aaaaaaaaaa", 40, 10000, {39, 34}},       // a long word breaks where it must
        {"one\ntwo", 0, 0, {24, 34}},              // a line feed ends a line
        {"aaaa bbbb cccc dddd", 40, 20, {32, 20}}, // capped at the bounds' height
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QSMeasureText(NSAttributedString(c.text), NSMakeSize(c.width, c.height)), c.expected);
    }
    NSAttributedString big("Big");
    big.setFont(NSRange{0, 3}, NSFont::systemFontOfSize(20));
    EXPECT_EQ(QSMeasureText(big, NSSize()).height, 24);

    QSSetTextMeasurer([](const NSAttributedString&, NSSize) { return NSMakeSize(1, 99); });
    NSTextField field(NSMakeRect(0, 0, 10, 10));
    field.setStringValue("x");
    field.sizeToFit();
    EXPECT_EQ(field.frame().size, NSMakeSize(1, 99));
    QSSetTextMeasurer(nullptr);
}

TEST(AppKitTimer, TimersRunOnTheMainLoopUntilInvalidated)
{
    LoopClock clock;
    int once = 0, repeated = 0, cancelled = 0;
    auto a = NSTimer::scheduledTimerWithTimeInterval(10, false, [&](NSTimer&) { ++once; });
    auto b = NSTimer::scheduledTimerWithTimeInterval(3, true, [&](NSTimer& t) {
        if (++repeated == 3) {
            t.invalidate();
        }
    });
    auto c = NSTimer::scheduledTimerWithTimeInterval(5, false, [&](NSTimer&) { ++cancelled; });
    c->invalidate();
    clock.Advance(std::chrono::milliseconds(9999));
    EXPECT_EQ(once, 0);
    for (int i = 0; i < 5; ++i) {
        clock.Advance(std::chrono::seconds(3));
    }
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(a->isValid());
    EXPECT_EQ(repeated, 3);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(QSMainLoopPending(), 0u);
}

TEST(AppKitNib, ViewsComeFromTheRegisteredBuilderOnce)
{
    QSCFSetDiagnosticHandler(Record);
    int builds = 0;
    QSRegisterNib("Sample", [&](NSObject& owner) {
        ++builds;
        dynamic_cast<NSViewController&>(owner).setView(std::make_shared<NSView>(NSMakeRect(0, 0, 5, 5)));
        return true;
    });
    NSViewController controller("Sample", nullptr);
    EXPECT_FALSE(controller.isViewLoaded());
    ASSERT_NE(controller.view(), nullptr);
    controller.view();
    EXPECT_EQ(builds, 1);

    NSViewController missing("Missing", nullptr);
    EXPECT_EQ(missing.view(), nullptr);
    ASSERT_FALSE(g_diagnostics.empty());
    EXPECT_EQ(g_diagnostics.back(), "CoreFoundation: nib Missing not found");
    QSRegisterNib("Sample", nullptr);
    QSCFSetDiagnosticHandler(nullptr);
}

TEST(AppKitScreen, TheSettingNamesTheMainScreen)
{
    const struct {
        const char* value;
        bool screen;
    } cases[] = {{"1440x900", true}, {"", false},           {"0x900", false}, {"1440x", false},
                 {"x", false},       {"1440 x 900", false}, {"-1x900", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        qs_settings::Set("ScreenSize", c.value[0] != '\0' ? c.value : "none");
        const auto screen = NSScreen::mainScreen();
        EXPECT_EQ(screen != nullptr, c.screen);
        if (screen) {
            EXPECT_EQ(screen->frame(), NSMakeRect(0, 0, 1440, 900));
        }
    }
    qs_settings::Set("ScreenSize", "");
    EXPECT_NE(NSScreen::mainScreen(), nullptr); // the default
}

TEST(AppKitAlert, TheResponderAnswersModalRuns)
{
    NSAlert alert;
    alert.setMessageText("Quit?");
    alert.addButtonWithTitle("OK");
    alert.addButtonWithTitle("Cancel");
    EXPECT_EQ(alert.runModal(), NSAlertFirstButtonReturn);
    std::string asked;
    QSSetAlertResponder([&](const NSAlert& a) {
        asked = a.messageText();
        return NSAlertSecondButtonReturn;
    });
    EXPECT_EQ(alert.runModal(), NSAlertSecondButtonReturn);
    EXPECT_EQ(asked, "Quit?");
    QSSetAlertResponder(nullptr);
}

TEST(AppKitApplication, TransformationsSetThePolicyAndRefuseOtherKinds)
{
    const ProcessSerialNumber self{0, kCurrentProcess};
    EXPECT_EQ(TransformProcessType(&self, kProcessTransformToUIElementApplication), noErr);
    EXPECT_EQ(NSApplication::sharedApplication().activationPolicy(), NSApplicationActivationPolicyAccessory);
    EXPECT_EQ(TransformProcessType(&self, 3), paramErr);
    const ProcessSerialNumber other{0, 77};
    EXPECT_EQ(TransformProcessType(&other, kProcessTransformToForegroundApplication), paramErr);
    EXPECT_EQ(TransformProcessType(nullptr, kProcessTransformToForegroundApplication), paramErr);
    EXPECT_EQ(NSApplication::sharedApplication().processKind(), kProcessTransformToUIElementApplication);
    NSApplication::sharedApplication().reset();
}

// The registry and the activation notification, in a scratch root (and
// receiving notifications in its socket folder).
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qs_platform::notify::StopReceivingForTests();
        qs_settings::Set("RootFolder", scratch.Path());
    }
    void TearDown() override
    {
        QSRegisterRunningApplication("");
        NSApplication::sharedApplication().reset();
        qs_platform::notify::StopReceivingForTests();
        qs_settings::Set("RootFolder", "");
    }
    std::string Entry(pid_t pid) const
    {
        return QSRunningApplicationsFolder().substr(scratch.Path().size() + 1) + "/" + std::to_string(pid);
    }
    qs_test::ScratchDir scratch;
};

TEST_F(RegistryTest, OtherProcessesSeeRegisteredApplicationsAndMalformedEntriesAreIgnored)
{
    ASSERT_TRUE(QSRegisterRunningApplication("com.example.menu"));
    const ProcessSerialNumber self{0, kCurrentProcess};
    ASSERT_EQ(TransformProcessType(&self, kProcessTransformToBackgroundApplication), noErr);
    struct stat st {};
    ASSERT_EQ(::stat(QSRunningApplicationsFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(qs_test::ReadFile(scratch / Entry(getpid())), "com.example.menu\n2\n");

    scratch.Write(Entry(getppid()), "no policy line");
    scratch.Write(QSRunningApplicationsFolder().substr(scratch.Path().size() + 1) + "/notapid", "x\n1\n");
    const auto apps = NSWorkspace::sharedWorkspace().runningApplications();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0]->processIdentifier(), getpid());
    EXPECT_EQ(apps[0]->bundleIdentifier(), "com.example.menu");
    EXPECT_EQ(apps[0]->activationPolicy(), NSApplicationActivationPolicyProhibited);

    ASSERT_TRUE(QSRegisterRunningApplication(""));
    EXPECT_NE(::stat((scratch / Entry(getpid())).c_str(), &st), 0);
}

// Counts activation requests for one pid.
void CountRequest(CFNotificationCenterRef, void* observer, CFNotificationName, const void*, CFDictionaryRef)
{
    ++*static_cast<std::atomic<int>*>(observer);
}

TEST_F(RegistryTest, ActivatingAnotherApplicationNotifiesItAndARequestActivatesThisOne)
{
    LoopClock clock;
    std::atomic<int> requests{0};
    Owned<CFStringRef> name(
        CFStringCreateWithCString(nullptr, "QSActivateApplication", kCFStringEncodingUTF8));
    Owned<CFStringRef> parent(
        CFStringCreateWithCString(nullptr, std::to_string(getppid()).c_str(), kCFStringEncodingUTF8));
    CFNotificationCenterAddObserver(CFNotificationCenterGetDistributedCenter(), &requests, CountRequest,
                                    name.get(), parent.get(),
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    NSRunningApplication other(getppid(), "com.example.other", NSApplicationActivationPolicyAccessory);
    EXPECT_TRUE(other.activateWithOptions(NSApplicationActivateIgnoringOtherApps));

    ASSERT_TRUE(QSRegisterRunningApplication("com.example.menu"));
    Owned<CFStringRef> self(
        CFStringCreateWithCString(nullptr, std::to_string(getpid()).c_str(), kCFStringEncodingUTF8));
    CFNotificationCenterPostNotification(CFNotificationCenterGetDistributedCenter(), name.get(), self.get(),
                                         nullptr, true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((requests == 0 || QSMainLoopPending() == 0) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(NSApplication::sharedApplication().isActive());
    QSMainLoopRunDue();
    EXPECT_TRUE(NSApplication::sharedApplication().isActive());
    CFNotificationCenterRemoveEveryObserver(CFNotificationCenterGetDistributedCenter(), &requests);

    NSRunningApplication gone(999999, "com.example.gone", NSApplicationActivationPolicyAccessory);
    EXPECT_FALSE(gone.activateWithOptions(NSApplicationActivateIgnoringOtherApps));
}

} // namespace

namespace {

TEST(AppKitTextView, LinkClicksReachTheHandler)
{
    NSAttributedString text("see help here");
    text.setLink(NSRange{4, 4}, "https://help.example/");
    NSTextView view(NSMakeRect(0, 0, 100, 40));
    view.setAttributedString(text);
    std::vector<std::string> clicked;
    EXPECT_FALSE(view.clickedOnCharacterAtIndex(5)); // no handler yet
    view.setLinkHandler([&](const std::string& url) {
        clicked.push_back(url);
        return true;
    });
    EXPECT_TRUE(view.clickedOnCharacterAtIndex(5));
    EXPECT_FALSE(view.clickedOnCharacterAtIndex(0));
    EXPECT_FALSE(view.clickedOnCharacterAtIndex(99));
    EXPECT_EQ(clicked, std::vector<std::string>{"https://help.example/"});
    EXPECT_NE(view.description().find("link 4+4 https://help.example/"), std::string::npos);
}

} // namespace
