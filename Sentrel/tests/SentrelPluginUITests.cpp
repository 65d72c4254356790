// The plug-in user-interface controller made by the principal view: the
// real listener posting on the main loop, a recording wrapper and spawner,
// recording bus receivers, and the credential component for the main road.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Commom/KnPreferences.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "Base/UI/AuthManager.h"
#include "Base/Utils/TrayStates.h"
#include "Sentrel/UIControllers/SentrelPluginUI.h"
#include "Sentrel/UIControllers/SentrelViewController.h"
#include "common/CoreFoundationUtils/Message.h"
#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/UIMessages/UIMessages.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/CoreFoundation/CFURL.h"
#include "platform/Dispatch/Dispatch.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TimeZone.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/pluginfakes/RecordingPluginWrapper.h"

namespace {

using qs_test::PluginWrapperJournal;

// Every message a receiver got, as "<receiver> <type>" and its items.
class BusRecorder : public KNMessageHandler {
public:
    BusRecorder(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
    KNItem MessageHandler(const char*, const KNOCMessage& message, bool) override
    {
        std::string line = m_name + " " + message.messageType();
        for (const char* key : {"ForceToShowLoginBox", "ClearCredsAndShowLoginBox", "CacheCredsForDays",
                                "HideQuitOption", "MSG_UPDATE_SENTREL_STATUS_ITEM"}) {
            int64_t value = 0;
            if (message.numberItem(value, key))
                line += std::string(" ") + key + "=" + std::to_string(value);
        }
        for (const char* key : {"UserNameLabel", "PasswordLabel"}) {
            if (const auto text = message.item(key).text())
                line += std::string(" ") + key + "='" + *text + "'";
        }
        if (const NSAttributedString* detail = message.item("NotificationDetail").attributedString())
            line += " detail='" + detail->string() + "'";
        m_log->push_back(line);
        return KNItem();
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

// A UI message of any shape.
class Msg {
public:
    Msg& Num(CFStringRef key, int64_t value)
    {
        m_message->SetMessage(key, value);
        return *this;
    }
    Msg& Txt(CFStringRef key, const std::string& value)
    {
        const CFStringRef text = CFStringCreateWithCString(nullptr, value.c_str(), kCFStringEncodingUTF8);
        m_message->SetMessage(key, static_cast<CFTypeRef>(text));
        CFRelease(text);
        return *this;
    }
    Msg& List(CFStringRef key, const std::vector<std::string>& values)
    {
        std::vector<CFTypeRef> items;
        for (const std::string& v : values)
            items.push_back(CFStringCreateWithCString(nullptr, v.c_str(), kCFStringEncodingUTF8));
        const CFArrayRef array =
            CFArrayCreate(nullptr, items.data(), static_cast<CFIndex>(items.size()), &kCFTypeArrayCallBacks);
        for (CFTypeRef item : items)
            CFRelease(item);
        m_message->SetMessage(key, static_cast<CFTypeRef>(array));
        CFRelease(array);
        return *this;
    }
    CFDictionaryRef Dict() const { return m_message->m_messageDict; }

private:
    std::shared_ptr<C_Message> m_message = std::make_shared<C_Message>();
};

Msg Type(int64_t type)
{
    return Msg().Num(kUIKeyMessageType, type);
}

class SentrelPluginUITest : public ::testing::Test {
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
        QSMainLoopReset();
        Start();
    }
    void TearDown() override
    {
        Stop();
        QSMainLoopReset();
        CFRelease(bundle);
        NSApplication::sharedApplication().reset();
        setenv("HOME", oldHome.c_str(), 1);
        VELMAR_COMMON::SystemUtils::SetRootFolder("");
    }

    void Start()
    {
        bus = std::make_shared<QSServiceDelegate>();
        QSServiceDelegate::setServiceDelegate(bus);
        for (const char* name : {"AppDelegate", "CommonAuthManager", "CommonNotificationManager"}) {
            receivers.push_back(std::make_shared<BusRecorder>(name, &busLog));
            bus->registerMessageHandler(name, receivers.back());
        }
        journal = std::make_shared<PluginWrapperJournal>();
        spawner = std::make_shared<qs_test::RecordingSpawner>();
        SentrelPluginUI::Dependencies deps;
        deps.makeWrapper = qs_test::RecordingPluginWrapper::Factory(journal);
        deps.spawner = spawner;
        SetSentrelPluginUIFactory([deps] { return std::make_unique<SentrelPluginUI>(deps); });
        item = std::make_shared<NSStatusItem>(NSVariableStatusItemLength);
        item->setMenu(std::make_shared<NSMenu>("Tray"));
        view = std::make_shared<SentrelViewController>("SentrelView", bundle, nullptr);
        ASSERT_NE(view->getView(), nullptr);
        view->setMenuExtraTray(item);
        view->startActivity(bus);
        ui = dynamic_cast<SentrelPluginUI*>(view->sentrelPlugin());
        ASSERT_NE(ui, nullptr);
        listener = SentrelPluginUI::listener();
        ASSERT_NE(listener, nullptr);
        EXPECT_EQ(journal->listener, listener.get());
        journal->calls.clear();
        busLog.clear();
    }
    void Stop()
    {
        if (view) {
            view->stopActivity();
            view.reset();
        }
        SentrelPluginUI::ResetProcessState();
        SetSentrelPluginUIFactory(nullptr);
        AuthManager::resetAuthManager();
        listener.reset();
        receivers.clear();
        QSServiceDelegate::setServiceDelegate(std::make_shared<QSServiceDelegate>());
    }

    // Runs the main loop until the controller has handled count messages in
    // all (at most 10 s).
    bool RunUntilHandled(uint64_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ui->handledMessages() < count && std::chrono::steady_clock::now() < deadline) {
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_MSEC), dispatch_get_main_queue(),
                           [] { CFRunLoopStop(CFRunLoopGetMain()); });
            CFRunLoopRun();
        }
        return ui->handledMessages() >= count;
    }

    // Known contents the table rows start from.
    void Baseline()
    {
        view->setOneMessageField("before");
        view->showMsgAtTextView(NSAttributedString("old"));
        view->setLoginButtonStatus("Before");
        view->enableLoginButton(true);
        view->enableRetryButton(true);
        view->hideLoginOutButton(false);
        busLog.clear();
        journal->calls.clear();
    }
    std::string Field() const { return view->headerMsgField()->stringValue(); }
    std::string Buttons() const
    {
        const auto login = view->loginButton();
        return login->title() + (login->isEnabled() ? "/on" : "/off") +
               (view->retryButton()->isEnabled() ? "/on" : "/off") + (login->isHidden() ? "/hidden" : "");
    }
    std::string MessageView() const { return view->zarnMsgView()->string(); }
    std::string StatusImage() const
    {
        const auto image = view->statusImageView()->image();
        const std::string p = image ? image->path() : "";
        return p.substr(p.rfind('/') + 1);
    }

    qs_test::ScratchDir dir;
    qs_test::LogCapture log;
    std::string oldHome;
    CFBundleRef bundle = nullptr;
    std::shared_ptr<QSServiceDelegate> bus;
    std::vector<std::shared_ptr<BusRecorder>> receivers;
    std::vector<std::string> busLog;
    std::shared_ptr<PluginWrapperJournal> journal;
    std::shared_ptr<qs_test::RecordingSpawner> spawner;
    std::shared_ptr<NSStatusItem> item;
    std::shared_ptr<SentrelViewController> view;
    SentrelPluginUI* ui = nullptr;
    std::shared_ptr<CUIInterfaceStateListener> listener;
};

CClientNetworkInterface Wired()
{
    return CClientNetworkInterface(L"en0", INTERFACE_WIRED, L"Ethernet", "", "10.0.0.2", false);
}

TEST_F(SentrelPluginUITest, MainRoadFromReadyForAuthToLogout)
{
    // The real credential component answers instead of the recorder.
    bus->registerMessageHandler("CommonAuthManager", AuthManager::getAuthManager());
    KnSetSaveCredOption(1);
    qs_test::FakeInterfaceActionListener action;
    tagAgentSettings settings;
    settings.m_SentrelMode = 3;
    settings.m_sUsernameLabel = "Corp ID";
    settings.m_sPasswordLabel = "PIN";
    listener->NewInterface(Wired(), &action);
    listener->UpdateAgentSettings(L"en0", settings);
    listener->ReadyForAuth(L"en0");
    ASSERT_TRUE(RunUntilHandled(3));
    EXPECT_EQ(Field(), "auth_server_available");
    EXPECT_EQ(Buttons(), "Login/on/off");
    EXPECT_EQ(StatusImage(), "velmar-unknown-small.png");

    listener->WaitingForUserCredentials(L"en0");
    ASSERT_TRUE(RunUntilHandled(4));
    const auto auth = AuthManager::getAuthManager();
    ASSERT_NE(auth->credBox(), nullptr);
    EXPECT_TRUE(auth->credBox()->isVisible());
    EXPECT_EQ(auth->userNameLabel()->stringValue(), "Corp ID");
    EXPECT_EQ(auth->passwordLabel()->stringValue(), "PIN");
    auth->userName()->setStringValue("alice");
    auth->password()->setStringValue("s3cret!");
    ASSERT_TRUE(auth->okButton()->performClick());
    EXPECT_FALSE(auth->credBox()->isVisible());
    EXPECT_EQ(auth->password()->stringValue(), "");
    ASSERT_EQ(action.calls.Count("SetUserAuthInfo"), 1u);
    EXPECT_NE(action.calls.LastArgs("SetUserAuthInfo")[0].find("username=alice, password=set"),
              std::string::npos);

    listener->AuthInProgress(L"en0");
    ASSERT_TRUE(RunUntilHandled(5));
    EXPECT_EQ(Field(), "auth_in_progress");
    EXPECT_EQ(StatusImage(), "tray-ajax-loader.gif");
    EXPECT_FALSE(view->loginButton()->isEnabled());

    listener->AuthSuccess(L"en0", {L"Welcome aboard"}, VELMAR_COMMON::HEALTHY, L"");
    ASSERT_TRUE(RunUntilHandled(6));
    EXPECT_EQ(MessageView(), "Welcome aboard");
    EXPECT_EQ(Buttons(), "Logout/on/on");
    EXPECT_EQ(Field(), "system_healthy");
    EXPECT_EQ(StatusImage(), "velmar-healthy-small.png");
    EXPECT_TRUE(ui->interfacesLogin());
    const CFPropertyListRef user = KnCopyValueFromPreference(CFSTR("user"));
    ASSERT_NE(user, nullptr);
    bool ok = true;
    EXPECT_EQ(C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(user), ok), "alice");
    CFRelease(user);

    view->loginOutButton(nullptr);
    EXPECT_EQ(action.calls.Count("Logout"), 1u);
    EXPECT_EQ(Buttons(), "Login/off/off");
    EXPECT_EQ(Field(), "start_compliance_checks");
    EXPECT_EQ(MessageView(), "login_to_start_compliance_msg");
    EXPECT_EQ(StatusImage(), "velmar-unknown-small.png");
    EXPECT_FALSE(ui->interfacesLogin());
    for (const qs_test::LogLine& line : log.Lines())
        EXPECT_EQ(line.message.find(L"s3cret!"), std::wstring::npos) << line.message;
}

struct Row {
    const char* name;
    std::vector<Msg> before; // handled first, then the baseline is taken
    Msg message;
    std::optional<std::string> field;    // none: unchanged
    std::string buttons;                 // after the row ("Before/on/on": unchanged)
    std::vector<std::string> bus;        // what the receivers got, in order
    std::optional<std::string> messages; // the message view; none: unchanged
    std::vector<std::string> wrapper;    // wrapper calls
};

TEST_F(SentrelPluginUITest, DispatchTable)
{
    const std::string unchanged = "Before/on/on";
    const std::string helper = [] {
        std::string p = VELMAR_COMMON::MacAgentSystemInfo::GetQuillgateAgentHelperFilePath();
        return p.substr(2, p.size() - 3);
    }();
    const Msg healthOnly = Type(4).Num(kUIKeyHealthOnlyMode, 1);
    const std::vector<Row> rows = {
        {"1", {}, Type(1), {}, unchanged, {}, {}, {}},
        {"2", {}, Type(2), {}, unchanged, {}, {}, {}},
        {"13", {}, Type(13), {}, unchanged, {}, {}, {}},
        {"17", {}, Type(17), {}, unchanged, {}, {}, {}},
        {"no type", {}, Msg().Num(kUIKeyAuthState, 1), {}, unchanged, {}, {}, {}},
        {"type 99", {}, Type(99), {}, unchanged, {}, {}, {}},
        {"type as text", {}, Msg().Txt(kUIKeyMessageType, "9"), {}, unchanged, {}, {}, {}},
        {"3 without interface", {}, Type(3), "auth_server_available", unchanged, {}, {}, {}},
        {"3 with interface",
         {},
         Type(3).Txt(kUIKeyInterfaceName, "en0"),
         "auth_server_available",
         unchanged,
         {"CommonAuthManager CredRequested ForceToShowLoginBox=0 ClearCredsAndShowLoginBox=0 "
          "CacheCredsForDays=15"},
         {},
         {}},
        {"3 with labels and days",
         {Type(4)
              .Num(kUIKeyCacheCredsForDays, 3)
              .Txt(kUIKeyUserNameLabel, "ID")
              .Txt(kUIKeyPasswordLabel, "PIN")},
         Type(3).Txt(kUIKeyInterfaceName, "en0"),
         "auth_server_available",
         unchanged,
         {"CommonAuthManager CredRequested ForceToShowLoginBox=0 ClearCredsAndShowLoginBox=0 "
          "CacheCredsForDays=3 "
          "UserNameLabel='ID' PasswordLabel='PIN'"},
         {},
         {}},
        {"auth failure 2",
         {},
         Type(5).Num(kUIKeyAuthState, 2),
         "auth_failed",
         "Login/on/off",
         {"AppDelegate HideQuitOption HideQuitOption=0",
          "AppDelegate MSG_UPDATE_SENTREL_STATUS_ITEM "
          "MSG_UPDATE_SENTREL_STATUS_ITEM=-1",
          "CommonAuthManager CredRequested ForceToShowLoginBox=1 ClearCredsAndShowLoginBox=1 "
          "CacheCredsForDays=15"},
         "2023-11-14 22:13:20 auth_failed",
         {}},
        {"auth failure 3",
         {},
         Type(5).Num(kUIKeyAuthState, 3).Txt(kUIKeyMessage, "Bad password"),
         "Bad password",
         unchanged,
         {"AppDelegate MSG_UPDATE_SENTREL_STATUS_ITEM MSG_UPDATE_SENTREL_STATUS_ITEM=-1"},
         "2023-11-14 22:13:20 auth_failed",
         {}},
        {"auth failure 2 health only",
         {healthOnly},
         Type(5).Num(kUIKeyAuthState, 2),
         "auth_failed",
         "Login/on/off",
         {"AppDelegate HideQuitOption HideQuitOption=0",
          "AppDelegate MSG_UPDATE_SENTREL_STATUS_ITEM MSG_UPDATE_SENTREL_STATUS_ITEM=-1"},
         "2023-11-14 22:13:20 auth_failed",
         {}},
        {"auth state 4", {}, Type(5).Num(kUIKeyAuthState, 4), {}, unchanged, {}, {}, {}},
        {"auth state 7", {}, Type(5).Num(kUIKeyAuthState, 7), {}, unchanged, {}, {}, {}},
        {"auth success health only",
         {healthOnly},
         Type(5).Num(kUIKeyAuthState, 1).Num(kUIKeyHealthState, 1),
         "auth_succeeded",
         "Logout/on/on",
         {"AppDelegate MSG_UPDATE_SENTREL_STATUS_ITEM MSG_UPDATE_SENTREL_STATUS_ITEM=1",
          "AppDelegate HideQuitOption HideQuitOption=0"},
         {},
         {}},
        {"6",
         {},
         Type(6),
         "auth_server_not_available",
         "Login/off/off",
         {"AppDelegate MSG_UPDATE_SENTREL_STATUS_ITEM MSG_UPDATE_SENTREL_STATUS_ITEM=0",
          "AppDelegate HideQuitOption HideQuitOption=0"},
         "",
         {}},
        {"10",
         {},
         Type(10),
         "auth_server_not_available",
         "Login/off/off",
         {"AppDelegate MSG_UPDATE_SENTREL_STATUS_ITEM MSG_UPDATE_SENTREL_STATUS_ITEM=0",
          "AppDelegate HideQuitOption HideQuitOption=0"},
         "",
         {}},
        {"7",
         {},
         Type(7),
         "auth_in_progress",
         "Before/off/on",
         {"AppDelegate MSG_UPDATE_SENTREL_STATUS_ITEM MSG_UPDATE_SENTREL_STATUS_ITEM=4"},
         {},
         {}},
        {"8",
         {},
         Type(8).Txt(kUIKeyMessage, "Checking firewall"),
         "Checking firewall",
         unchanged,
         {},
         {},
         {}},
        {"8 without message", {}, Type(8), {}, unchanged, {}, {}, {}},
        {"8 with a number", {}, Type(8).Num(kUIKeyMessage, 5), {}, unchanged, {}, {}, {}},
        {"9",
         {},
         Type(9),
         "auth_server_available",
         "Login/on/off",
         {"AppDelegate MSG_UPDATE_SENTREL_STATUS_ITEM MSG_UPDATE_SENTREL_STATUS_ITEM=3",
          "AppDelegate HideQuitOption HideQuitOption=0"},
         {},
         {}},
        {"11",
         {},
         Type(11).List(kUIKeyMessageList, {"Update AV. ", "Enable firewall."}).Num(kUIKeyHealthState, 3),
         "system_unhealthy",
         unchanged,
         {"AppDelegate MSG_UPDATE_SENTREL_STATUS_ITEM MSG_UPDATE_SENTREL_STATUS_ITEM=2"},
         "Update AV. Enable firewall.",
         {}},
        {"11 empty", {}, Type(11).List(kUIKeyMessageList, {}), {}, unchanged, {}, {}, {}},
        {"12 empty message with a URL",
         {},
         Type(12).Txt(kUIKeyMessage, "").Txt(kUIKeyMessageURL, "https://policy.example.com/fix"),
         {},
         unchanged,
         {"CommonNotificationManager ShowNotification detail='\nMessage URL'"},
         "2023-11-14 22:13:20 \nMessage URL\nold",
         {}},
        {"12 invalid URL",
         {},
         Type(12).Txt(kUIKeyMessage, "Notice").Txt(kUIKeyMessageURL, "not a url"),
         {},
         unchanged,
         {"CommonNotificationManager ShowNotification detail='Noticenot a url'"},
         "2023-11-14 22:13:20 Noticenot a url\nold",
         {}},
        {"12 nothing", {}, Type(12), {}, unchanged, {}, {}, {}},
        {"15",
         {},
         Type(15).Num(kUIKeyHideLogOutButton, 1).Num(kUIKeyHideQuitOption, 1),
         {},
         "Before/on/on/hidden",
         {"AppDelegate HideQuitOption HideQuitOption=1"},
         {},
         {}},
        {"21", {}, Type(21).Txt(kUIKeyUsername, "bob"), {}, unchanged, {}, {}, {"SetVPNUserName bob"}},
        {"21 without name", {}, Type(21), {}, unchanged, {}, {}, {}},
        {"22 service", {}, Type(22).Num(kUIKeyRunMode, 2), {}, "Before/off/on", {}, {}, {}},
        {"22 repeated",
         {Type(22).Num(kUIKeyRunMode, 2)},
         Type(22).Num(kUIKeyRunMode, 2),
         {},
         unchanged,
         {},
         {},
         {}},
        {"22 zero", {}, Type(22).Num(kUIKeyRunMode, 0), {}, unchanged, {}, {}, {}},
        {"22 agent", {}, Type(22).Num(kUIKeyRunMode, 1), {}, unchanged, {}, {}, {}},
        {"23",
         {},
         Type(23).Num(kUIKeyReloadWaitTime, 5),
         {},
         unchanged,
         {"AppDelegate UIPrepareForRelaunch"},
         {},
         {}},
        {"23 over the cap", {}, Type(23).Num(kUIKeyReloadWaitTime, 301), {}, unchanged, {}, {}, {}},
        {"23 negative", {}, Type(23).Num(kUIKeyReloadWaitTime, -1), {}, unchanged, {}, {}, {}},
        {"23 low bits small",
         {},
         Type(23).Num(kUIKeyReloadWaitTime, (1ll << 32) + 5),
         {},
         unchanged,
         {},
         {},
         {}},
        {"23 without wait", {}, Type(23), {}, unchanged, {}, {}, {}},
    };
    qs_test::TimeZone utc("UTC0");
    qs_test::ManualClock clock;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Stop();
        Start();
        for (const Msg& m : row.before)
            ui->handleUIListnerMessage(m.Dict());
        Baseline();
        ui->handleUIListnerMessage(row.message.Dict());
        EXPECT_EQ(Field(), row.field.value_or("before"));
        EXPECT_EQ(Buttons(), row.buttons);
        EXPECT_EQ(busLog, row.bus);
        EXPECT_EQ(MessageView(), row.messages.value_or("old"));
        EXPECT_EQ(journal->calls, row.wrapper);
        const bool reload = std::string(row.name) == "23";
        ASSERT_EQ(spawner->spawned.size(), reload ? 1u : 0u);
        if (reload) {
            EXPECT_EQ(spawner->spawned[0], (std::vector<std::string>{helper, "RelaunchSentrel", "5"}));
        }
    }
}

TEST_F(SentrelPluginUITest, TextsAndColours)
{
    qs_test::TimeZone utc("UTC0");
    qs_test::ManualClock clock;
    const NSColor blue = NSColor::blueColor();
    ui->handleUIListnerMessage(
        Type(11).List(kUIKeyMessageList, {"Fix"}).Txt(kUIKeyMessageURL, "ftp://x/y").Dict());
    ASSERT_EQ(view->zarnMsgView()->textStorage().runs().size(), 1u);
    EXPECT_EQ(view->zarnMsgView()->textStorage().runs()[0].attributes.foregroundColor, blue);
    EXPECT_EQ(MessageView(), "Fixftp://x/y");
    ui->handleUIListnerMessage(Type(11)
                                   .List(kUIKeyMessageList, {"Fix"})
                                   .Txt(kUIKeyMessageURL, "HTTPS://policy.example.com/r")
                                   .Dict());
    const NSAttributedString& linked = view->zarnMsgView()->textStorage();
    EXPECT_EQ(linked.string(), "Fix\nRemediation Link");
    EXPECT_EQ(linked.attributesAtIndex(4).link, "HTTPS://policy.example.com/r");

    struct Level {
        const char* text;
        NSColor color;
    } levels[] = {{"DIAG_LOG_LEVEL_INFO", NSColor::blackColor()},
                  {"DIAG_LOG_LEVEL_WARN", NSColor::colorWithRGBA(1, 0.5, 0, 1)},
                  {"DIAG_LOG_LEVEL_ERROR", NSColor::redColor()},
                  {"DIAG_LOG_LEVEL_LOUD", NSColor::blackColor()}};
    for (const Level& level : levels) {
        SCOPED_TRACE(level.text);
        view->showHealthLogAtTextView(NSAttributedString());
        ui->handleUIListnerMessage(Type(14)
                                       .Txt(kUIKeyDiagnosticMessage, "disk")
                                       .Txt(kUIKeyDiagnosticMessageLevel, level.text)
                                       .Dict());
        const NSAttributedString& health = view->healthLogView()->textStorage();
        // After the view's line feed: the time stamp and the text.
        ASSERT_GT(health.length(), 2u);
        EXPECT_EQ(health.attributesAtIndex(1).foregroundColor, level.color);
        EXPECT_EQ(health.attributesAtIndex(health.length() - 1).foregroundColor, level.color);
    }
    EXPECT_EQ(view->healthLogView()->string(), "\n[2023-11-14 22:13:20 ] disk");
    ui->handleUIListnerMessage(Type(8).Dict());
    EXPECT_TRUE(log.Contains(L"update message call does not have any message.!!!"));

    for (const char* url : {"http://h", "https://h:8443/p?q#f", "https://user@h/x"})
        EXPECT_TRUE(SentrelPluginUI::IsWebURL(url)) << url;
    for (const char* url : {"", "h/x", "https://", "https:///x", "javascript:alert(1)", "file:///etc/passwd",
                            "https://h/a b", "mailto:a@b"})
        EXPECT_FALSE(SentrelPluginUI::IsWebURL(url)) << url;
}

TEST_F(SentrelPluginUITest, IntakeOfRestartAndPower)
{
    Baseline();
    ui->HandleNotification(kUINotificationRestartSessions, "Something else", Type(9).Dict());
    EXPECT_EQ(MessageView(), "old");
    EXPECT_EQ(Field(), "before");
    ui->HandleNotification(kUINotificationRestartSessions, "RestartSentrelSessions", Msg().Dict());
    EXPECT_EQ(MessageView(), "");
    EXPECT_EQ(Buttons(), "Login/off/off");
    ui->HandleNotification(kUINotificationRestartSessions, "", Type(9).Dict());
    EXPECT_EQ(Field(), "auth_server_available");
    ui->HandleNotification(KNStaticUtilities::GetSentrelPluginId(), "", nullptr);

    struct Power {
        const char* state;
        std::vector<std::string> wrapper;
    } powers[] = {{NSWorkspaceWillPowerOffNotification, {}},
                  {NSWorkspaceWillSleepNotification, {"SystemPowerStateChangeNotification 0"}},
                  {NSWorkspaceDidWakeNotification, {"SystemPowerStateChangeNotification 2"}},
                  {"", {}}};
    for (const Power& p : powers) {
        SCOPED_TRACE(p.state);
        journal->calls.clear();
        log.Clear();
        KNOCMessage message("SystemPowerChange");
        message.setItem(KNItem::Text(p.state), "SystemPowerState");
        bus->sendMessageToCompnent("SentrelPluginUI", message, "AppDelegate");
        EXPECT_EQ(journal->calls, p.wrapper);
        EXPECT_EQ(log.Contains(L"SetSystemPowerState: Received System Power Change"), !p.wrapper.empty());
    }
    KNOCMessage bare("SystemPowerChange");
    bus->sendMessageToCompnent("SentrelPluginUI", bare, "AppDelegate");
    EXPECT_TRUE(log.Contains(L"Power State not present"));

    KNOCMessage name("Username");
    name.setItem(KNItem::Text("vpn-bob"), "Username");
    journal->calls.clear();
    bus->sendMessageToCompnent("SentrelPluginUI", name, nullptr);
    EXPECT_EQ(journal->calls, std::vector<std::string>{"SetVPNUserName vpn-bob"});
    KNOCMessage canceled("CredRequestedCanceled");
    bus->sendMessageToCompnent("SentrelPluginUI", canceled, "CommonAuthManager");
    EXPECT_EQ(Buttons(), "Login/on/off");
}

TEST_F(SentrelPluginUITest, LoginInHealthOnlyModeAndRetryInServiceMode)
{
    qs_test::FakeInterfaceActionListener action;
    listener->NewInterface(Wired(), &action);
    ui->handleUIListnerMessage(Type(4).Num(kUIKeyHealthOnlyMode, 1).Dict());
    tagAgentSettings settings;
    settings.m_bIsHealthOnly = true;
    listener->UpdateAgentSettings(L"en0", settings);
    listener->ReadyForAuth(L"en0");
    view->loginOutButton(nullptr);
    ASSERT_EQ(action.calls.Count("SetUserAuthInfo"), 1u);
    EXPECT_NE(action.calls.LastArgs("SetUserAuthInfo")[0].find("username=, password=empty"),
              std::string::npos);
    EXPECT_TRUE(busLog.empty());

    // Login outside health-only mode asks the credential component.
    ui->handleUIListnerMessage(Type(4).Dict());
    busLog.clear();
    view->loginOutButton(nullptr);
    EXPECT_EQ(busLog, std::vector<std::string>{"CommonAuthManager CredRequested ForceToShowLoginBox=1 "
                                               "ClearCredsAndShowLoginBox=0 CacheCredsForDays=0"});
    EXPECT_EQ(Buttons(), "Login/off/off");

    Baseline();
    listener->UpdateAgentRunAsMode(VELMAR_COMMON::RUN_TYPE_MODE_SERVICE);
    ui->resetAllInterfaces();
    EXPECT_EQ(journal->calls, std::vector<std::string>{"StartReconnect"});
    EXPECT_EQ(Buttons(), "Login/off/off");
    EXPECT_EQ(action.calls.Count("Reconnect"), 0u);
}

TEST_F(SentrelPluginUITest, AHandlerThatThrowsIsLoggedAndTheNextMessageIsHandled)
{
    class ThrowingWrapper : public qs_test::RecordingPluginWrapper {
    public:
        using RecordingPluginWrapper::RecordingPluginWrapper;
        void SetVPNUserName(std::string) override { throw std::runtime_error("wrapper failed"); }
    };
    Stop();
    journal = std::make_shared<PluginWrapperJournal>();
    SentrelPluginUI::Dependencies deps;
    auto j = journal;
    deps.makeWrapper = [j] { return std::make_unique<ThrowingWrapper>(j); };
    SentrelPluginUI controller(deps);
    controller.handleUIListnerMessage(Type(21).Txt(kUIKeyUsername, "bob").Dict());
    EXPECT_TRUE(log.Contains(L"wrapper failed"));
    controller.handleUIListnerMessage(Type(22).Num(kUIKeyRunMode, 2).Dict());
    EXPECT_EQ(SentrelPluginUI::runAsMode(), 2);
    EXPECT_EQ(controller.handledMessages(), 2u);
}

TEST_F(SentrelPluginUITest, StopDeletesTheWrapperAndKeepsTheListener)
{
    EXPECT_EQ(journal->alive, 1);
    view->stopActivity();
    EXPECT_EQ(journal->alive, 0);
    EXPECT_EQ(journal->calls, std::vector<std::string>{"delete"});
    EXPECT_EQ(SentrelPluginUI::listener(), listener);
    EXPECT_EQ(SentrelPluginUI::wrapper(), nullptr);
}

} // namespace
