// User-interface messages through the real notification stand-in, from this
// process to the broker and on to an observer on the main loop; the sender
// rules; the system's sender check over a signed peer process.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Sentrel/UIControllers/RemoteSentrelServiceConnection.h"
#include "Sentrel/UIControllers/UINotificationBroker.h"
#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/NetworkUtils/KNNotificationCenter.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/UIMessages/UIMessagePoster.h"
#include "common/UIMessages/UIMessages.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/NamedConnection/NamedConnection.h"
#include "platform/Settings/Settings.h"
#include "testsupport/FakeUIMessagePoster.h"
#include "testsupport/LogCapture.h"
#include "testsupport/LoopbackPeerProcess.h"
#include "testsupport/ScratchDir.h"

namespace {

// Every process of these tests finds its own socket under one root.
void UseScratchRoot()
{
    static qs_test::ScratchDir dir;
    static const bool set = [] {
        VELMAR_COMMON::SystemUtils::SetRootFolder(dir.Path());
        return true;
    }();
    (void)set;
}

class FakeSenderCheck : public INotificationSenderCheck {
public:
    pid_t OwnPid() const override { return ownPid; }
    uid_t OwnUid() const override { return ownUid; }
    bool RunsSignedCode(pid_t pid) const override { return signedPids.count(pid) != 0; }
    bool IsDaemonProcess(pid_t pid) const override { return daemonPids.count(pid) != 0; }

    pid_t ownPid = ::getpid();
    uid_t ownUid = ::getuid();
    std::set<pid_t> signedPids;
    std::set<pid_t> daemonPids;
};

struct Received {
    std::string name;
    std::string object;
    CFDictionaryRef message;
};

class BrokerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseScratchRoot();
        QSMainLoopReset();
        check = std::make_shared<FakeSenderCheck>();
        broker = std::make_unique<CUINotificationBroker>(
            [this](const std::string& name, const std::string& object, CFDictionaryRef message) {
                got.push_back({name, object, CFDictionaryCreateCopy(kCFAllocatorDefault, message)});
                if (got.size() >= want)
                    CFRunLoopStop(CFRunLoopGetMain());
            },
            check);
        ASSERT_TRUE(broker->Start());
    }
    void TearDown() override
    {
        broker.reset();
        QSMainLoopReset();
        for (Received& r : got)
            CFQRelease(r.message);
    }

    // Runs the main loop until count messages have reached the handler (at
    // most 10 s); the tasks left afterwards are dropped.
    bool RunUntil(size_t count)
    {
        want = count;
        if (got.size() < count) {
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC), dispatch_get_main_queue(),
                           [] { CFRunLoopStop(CFRunLoopGetMain()); });
            CFRunLoopRun();
        }
        QSMainLoopReset();
        return got.size() >= count;
    }

    qs_test::LogCapture log;
    std::shared_ptr<FakeSenderCheck> check;
    std::unique_ptr<CUINotificationBroker> broker;
    std::vector<Received> got;
    size_t want = 0;
};

enum class Kind { Number, Text, List };
struct Item {
    CFStringRef key;
    Kind kind;
    int64_t number = 0;
    std::wstring text;
    std::vector<std::wstring> list;
};
Item Num(CFStringRef key, int64_t value)
{
    return {key, Kind::Number, value, {}, {}};
}
Item Txt(CFStringRef key, const std::wstring& value)
{
    return {key, Kind::Text, 0, value, {}};
}
Item Lst(CFStringRef key, std::vector<std::wstring> value)
{
    return {key, Kind::List, 0, {}, std::move(value)};
}

struct Row {
    const char* label;
    int32_t type;
    UIMessages::Built message;
    std::vector<Item> items; // besides "MessageType"; nested dictionaries are checked apart
};

} // namespace

TEST_F(BrokerTest, EveryLayoutArrivesOnTheMainLoopAsBuilt)
{
    const std::wstring url = L"https://updates.example/QuillgateSentrel.dmg";
    UIMessages::AgentSettings settings;
    settings.healthOnlyMode = true;
    settings.operationMode = UI_OPERATION_AUTH_AND_HEALTH;
    settings.cacheCredsForDays = 15;
    settings.applicationMode = UI_APPLICATION_AGENT_AND_VPN;
    settings.supportEmailAddress = std::string("help@corp.example");
    settings.userNameLabel = std::wstring(L"Benutzer \u00e4");
    settings.passwordLabel = std::wstring(L"Passwort");

    std::vector<Row> rows;
    rows.push_back(
        {"new interface", 1, UIMessages::NewInterface(L"Wi-Fi"), {Txt(kUIKeyInterfaceName, L"Wi-Fi")}});
    rows.push_back({"credentials",
                    3,
                    UIMessages::WaitingForCredentials(std::string("en0")),
                    {Txt(kUIKeyInterfaceName, L"en0")}});
    rows.push_back(
        {"settings",
         4,
         UIMessages::AgentSettingsMessage(settings),
         {Num(kUIKeyHealthOnlyMode, 1), Num(kUIKeyOperationMode, 3), Num(kUIKeyCacheCredsForDays, 15),
          Num(kUIKeyApplicationMode, 3), Txt(kUIKeySupportEmailAddress, L"help@corp.example"),
          Txt(kUIKeyUserNameLabel, L"Benutzer \u00e4"), Txt(kUIKeyPasswordLabel, L"Passwort")}});
    rows.push_back(
        {"success",
         5,
         UIMessages::AuthSuccess(UI_AUTH_SUCCESS, {L"first", L"second"}, url, UI_HEALTH_QUARANTINE),
         {Num(kUIKeyAuthState, 1), Lst(kUIKeyMessageList, {L"first", L"second"}), Txt(kUIKeyMessageURL, url),
          Num(kUIKeyHealthState, 3)}});
    rows.push_back({"success, nothing to say",
                    5,
                    UIMessages::AuthSuccess(UI_AUTH_SUCCESS, {}, L"", UI_HEALTH_HEALTHY),
                    {Num(kUIKeyAuthState, 1), Lst(kUIKeyMessageList, {}), Txt(kUIKeyMessageURL, L""),
                     Num(kUIKeyHealthState, 1)}});
    rows.push_back({"failure",
                    5,
                    UIMessages::AuthFailure(UI_AUTH_FAILED_WITH_ERROR, L"denied"),
                    {Num(kUIKeyAuthState, 3), Txt(kUIKeyMessage, L"denied")}});
    rows.push_back({"interface down", 6, UIMessages::InterfaceDown(), {}});
    rows.push_back({"in progress", 7, UIMessages::AuthInProgress(), {}});
    rows.push_back({"status",
                    8,
                    UIMessages::Status(L"Checking", 660),
                    {Txt(kUIKeyMessage, L"Checking"), Num(kUIKeyHealthState, 660)}});
    rows.push_back({"ready", 9, UIMessages::ReadyForAuth(), {}});
    rows.push_back({"removed", 10, UIMessages::RemoveInterface(), {}});
    rows.push_back({"remediation",
                    11,
                    UIMessages::RemediationResult({}, L"", UI_HEALTH_PENDING),
                    {Lst(kUIKeyMessageList, {}), Txt(kUIKeyMessageURL, L""), Num(kUIKeyHealthState, 2)}});
    rows.push_back({"notice",
                    12,
                    UIMessages::Notice(L"Read this", L""),
                    {Txt(kUIKeyMessage, L"Read this"), Txt(kUIKeyMessageURL, L"")}});
    rows.push_back({"server available", 13, UIMessages::AuthServerAvailable(), {}});
    rows.push_back(
        {"diagnostic",
         14,
         UIMessages::DiagnosticLog(L"line", 1),
         {Txt(kUIKeyDiagnosticMessage, L"line"), Txt(kUIKeyDiagnosticMessageLevel, L"DIAG_LOG_LEVEL_WARN")}});
    rows.push_back(
        {"buttons",
         15,
         UIMessages::ButtonStates(true, false, true),
         {Num(kUIKeyHideLogOutButton, 1), Num(kUIKeyHideRetryButton, 0), Num(kUIKeyHideQuitOption, 1)}});
    rows.push_back({"upgrade offer",
                    16,
                    UIMessages::UpgradeOffer(url, std::string("7.1.2")),
                    {Txt(kUIKeyMessageURL, url), Txt(kUIKeyInstallerVersion, L"7.1.2")}});
    rows.push_back({"download request",
                    17,
                    UIMessages::DownloadRequest(url, std::string("7.1.2")),
                    {Txt(kUIKeyMessageURL, url), Txt(kUIKeyInstallerVersion, L"7.1.2")}});
    rows.push_back(
        {"download finished",
         18,
         UIMessages::DownloadFinished(std::string("/var/tmp/QuillgateSentrel/QuillgateSentrel.dmg")),
         {Txt(kUIKeyMessageURL, L"/var/tmp/QuillgateSentrel/QuillgateSentrel.dmg")}});
    rows.push_back({"download failed",
                    19,
                    UIMessages::DownloadFailed(std::string("No network"), std::string("Offline"),
                                               std::string("Try again")),
                    {}});
    rows.push_back({"progress, smallest",
                    20,
                    UIMessages::DownloadProgress(INT64_MIN),
                    {Num(kUIKeyDownloadProgress, INT64_MIN)}});
    rows.push_back({"vpn user", 21, UIMessages::VPNUserName(L"alice"), {Txt(kUIKeyUsername, L"alice")}});
    rows.push_back({"run mode", 22, UIMessages::RunAsMode(UI_RUN_SERVICE), {Num(kUIKeyRunMode, 2)}});
    rows.push_back(
        {"reload, largest", 23, UIMessages::ReloadPlugin(INT64_MAX), {Num(kUIKeyReloadWaitTime, INT64_MAX)}});

    CUIMessagePoster poster(kUIListenerComponentName);
    for (const Row& row : rows)
        ASSERT_TRUE(poster.Post(KNStaticUtilities::GetSentrelPluginId(), row.message.get())) << row.label;
    ASSERT_TRUE(RunUntil(rows.size())) << got.size() << " of " << rows.size();

    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.label);
        EXPECT_EQ(KNStaticUtilities::GetSentrelPluginId(), got[i].name);
        EXPECT_EQ(kUIListenerComponentName, got[i].object);
        const UIMessageReader reader(got[i].message);
        EXPECT_EQ(row.type, reader.Type().value);
        const CFIndex nested = row.type == UI_MSG_DOWNLOAD_FAILED ? 1 : 0;
        EXPECT_EQ(CFIndex(row.items.size()) + 1 + nested, CFDictionaryGetCount(got[i].message));
        for (const Item& item : row.items) {
            switch (item.kind) {
            case Kind::Number: {
                int64_t value = 0;
                EXPECT_TRUE(CFQDictionaryGetNumber(got[i].message, item.key, &value));
                EXPECT_EQ(item.number, value);
                break;
            }
            case Kind::Text:
                EXPECT_EQ(item.text, reader.Text(item.key).value_or(L"<absent>"));
                break;
            case Kind::List:
                ASSERT_TRUE(reader.TextList(item.key).has_value());
                EXPECT_EQ(item.list, *reader.TextList(item.key));
                break;
            }
        }
        if (row.type == UI_MSG_DOWNLOAD_FAILED) {
            const auto error = reader.DownloadError();
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(L"No network", error->description.value_or(L""));
            EXPECT_EQ(L"Offline", error->failureReason.value_or(L""));
            EXPECT_EQ(L"Try again", error->recovery.value_or(L""));
        }
        // Success never says "ZARNMsg", failure never "ZARNMsgList".
        if (row.type == UI_MSG_AUTH_STATE) {
            const bool success = reader.Number(kUIKeyAuthState).value == UI_AUTH_SUCCESS;
            EXPECT_EQ(success, !reader.Text(kUIKeyMessage).has_value());
            EXPECT_EQ(success, reader.TextList(kUIKeyMessageList).has_value());
        }
    }
}

TEST_F(BrokerTest, PostingDoesNotWaitForTheMainLoopAndOrderIsKept)
{
    CUIMessagePoster poster(kUIListenerComponentName);
    const int count = 50;
    for (int i = 0; i < count; ++i) // the main loop is not running meanwhile
        ASSERT_TRUE(
            poster.Post(KNStaticUtilities::GetSentrelPluginId(), UIMessages::DownloadProgress(i).get()));
    ASSERT_TRUE(RunUntil(count));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(i, UIMessageReader(got[size_t(i)].message).Number(kUIKeyDownloadProgress).value);
}

TEST_F(BrokerTest, SenderRules)
{
    const std::string ui = KNStaticUtilities::GetSentrelPluginId();
    const pid_t self = ::getpid();
    const pid_t daemon = self + 1;
    const pid_t other = self + 2;
    const pid_t listener = self + 3; // on the daemon's connection, its image closed to this user
    check->ownUid = 501;
    check->signedPids = {self, daemon};
    check->daemonPids = {listener};
    struct Case {
        const std::string name;
        pid_t pid;
        uid_t uid;
        bool accepted;
    };
    for (const Case& c : std::vector<Case>{
             {ui, self, 501, true},
             {ui, other, 501, false},
             {ui, daemon, 0, false},
             {kUINotificationAutoUpdate, daemon, 0, true},
             {kUINotificationAutoUpdate, other, 0, false},    // root, not signed
             {kUINotificationAutoUpdate, daemon, 501, false}, // signed, not root
             {kUINotificationAutoUpdate, listener, 0, true},
             {kUINotificationAutoUpdate, listener, 502, false}, // not root's
             {kUINotificationRestartSessions, listener, 501, false},
             {kUINotificationRestartSessions, self, 501, true},
             {kUINotificationRestartSessions, daemon, 0, false},  // another user
             {kUINotificationRestartSessions, other, 501, false}, // not signed
             {"SentrelPluginUI.1", self, 501, false},
             {ui, 0, 501, false},
             {ui, -1, 501, false},
         })
        EXPECT_EQ(c.accepted, broker->Accepts(c.name, c.pid, c.uid))
            << c.name << " " << c.pid << " " << c.uid;
}

TEST_F(BrokerTest, RefusedDeliveriesNeverReachTheMainLoopAndAreLoggedOncePerSender)
{
    check->ownPid = ::getpid() + 1; // the messages of this process now come from a stranger
    check->signedPids = {::getpid()};
    C_KNNotificationCenter bare;
    CUIMessagePoster poster(kUIListenerComponentName);
    ASSERT_TRUE(poster.Post(KNStaticUtilities::GetSentrelPluginId(), UIMessages::ReadyForAuth().get()));
    ASSERT_TRUE(poster.Post(KNStaticUtilities::GetSentrelPluginId(), UIMessages::ReadyForAuth().get()));
    // Without user info a delivery is dropped, whoever sends it.
    bare.SendMessage(kUINotificationRestartSessions, nullptr);
    // Deliveries come in order: once this one arrives, the others were handled.
    ASSERT_TRUE(poster.Post(kUINotificationRestartSessions, UIMessages::RestartRequest().get()));
    ASSERT_TRUE(RunUntil(1));
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(kUINotificationRestartSessions, got[0].name);
    EXPECT_EQ(0, CFDictionaryGetCount(got[0].message));
    EXPECT_EQ(1u, log.Count(L"Refused notification " +
                            VELMAR_COMMON::Logging::Widen(KNStaticUtilities::GetSentrelPluginId())));
}

TEST_F(BrokerTest, ARecordingPosterDeliversItsQueueInOrder)
{
    qs_test::FakeUIMessagePoster fake(kUIListenerComponentName);
    ASSERT_TRUE(fake.Post("first", UIMessages::ReadyForAuth().get()));
    ASSERT_TRUE(fake.Post("second", UIMessages::Status(L"s", 1).get()));
    EXPECT_FALSE(fake.Post("none", nullptr));
    std::vector<std::string> seen;
    auto record = [&](const std::string& name, const std::string& object, CFDictionaryRef message) {
        seen.push_back(name + "/" + object + "/" + std::to_string(UIMessageReader(message).Type().value));
    };
    while (fake.DeliverNext(record)) {
    }
    EXPECT_EQ(
        (std::vector<std::string>{"first/CUIInterfaceStateListener/9", "second/CUIInterfaceStateListener/8"}),
        seen);
}

TEST(SystemSenderCheck, AcceptsOnlyProcessesRunningSignedCode)
{
    CSystemSenderCheck system;
    EXPECT_FALSE(system.RunsSignedCode(::getpid())); // the test program is not signed
    EXPECT_FALSE(system.RunsSignedCode(0));
    EXPECT_FALSE(system.RunsSignedCode(-1));
    // The build's test program passes only where the test identity is trusted.
    qs_test::LoopbackListener listener;
    qs_test::PeerProcess peer;
    ASSERT_TRUE(peer.Start(qs_test::LoopbackPeerProgram(), listener));
    EXPECT_FALSE(system.RunsSignedCode(peer.Pid()));
    qs_platform::CodeSigningSetTestIdentity(QS_TEST_SIGNING_IDENTITY);
    EXPECT_TRUE(system.RunsSignedCode(peer.Pid()));
    qs_platform::CodeSigningSetTestIdentity("");
}

TEST(SystemSenderCheck, ImageOfRootsProcessIsClosedToAnotherUser)
{
    CSystemSenderCheck system;
    EXPECT_FALSE(system.ImageClosed(::getpid()));
    EXPECT_FALSE(system.ImageClosed(0));
    EXPECT_FALSE(system.ImageClosed(std::numeric_limits<pid_t>::max())); // no such process
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root rights to look at root's process as another user";
    // A child as another user looks at this process of root's.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(system.ImageClosed(parent) && !system.ImageClosed(::getpid()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Only root may make the daemon's socket, and a user interface that is not
// root's may not open a root process's image: the listener on the daemon's
// connection is taken as the daemon, and any other root process is not.
TEST(SystemSenderCheck, OnlyTheListenerOnTheDaemonsConnectionPassesAsTheDaemon)
{
    using qs_platform::named::Peer;
    using qs_platform::named::Value;
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root rights for the daemon's socket and for a user that is not root";
    qs_test::ScratchDir dir;
    ASSERT_EQ(0, ::chmod(dir.Path().c_str(), 0755));
    qs_settings::Set("NamedConnectionFolder", dir.Path() + "/run");
    int go[2];
    ASSERT_EQ(0, ::pipe(go));
    // The user interface, as another user, checks once it is told the root
    // process to look at; a bit of the exit status for each wrong answer.
    const pid_t parent = ::getpid();
    const pid_t checker = ::fork();
    ASSERT_GE(checker, 0);
    if (checker == 0) {
        ::close(go[1]);
        pid_t other = 0;
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 ||
            ::read(go[0], &other, sizeof other) != static_cast<ssize_t>(sizeof other))
            ::_exit(64);
        CSystemSenderCheck system;
        int wrong = 0;
        if (!system.IsRootDaemon(parent, 0))
            wrong |= 1;
        if (system.IsRootDaemon(other, 0))
            wrong |= 2;
        if (system.IsRootDaemon(parent, 65534))
            wrong |= 4;
        ::_exit(wrong);
    }
    ::close(go[0]);
    qs_platform::named::Server daemon;
    const bool listening = daemon.Register(
        kRemoteSentrelServiceName, [](const Peer&, const std::string&, const Value&) { return Value(); });
    // A root process at another path.
    pid_t other = 0;
    char sleepName[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleepName, seconds, nullptr};
    const bool spawned = ::posix_spawnp(&other, "sleep", nullptr, nullptr, argv, environ) == 0;
    if (::write(go[1], &other, sizeof other) != static_cast<ssize_t>(sizeof other))
        ADD_FAILURE() << "cannot tell the checker";
    ::close(go[1]);
    int status = 0;
    const bool reaped = ::waitpid(checker, &status, 0) == checker;
    // As root, the listener's image opens, and it must be signed: this test
    // program is not.
    const bool unsignedListenerPasses = CSystemSenderCheck().IsDaemonProcess(parent);
    if (spawned) {
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
    }
    daemon.Stop();
    qs_settings::Set("NamedConnectionFolder", "");
    ASSERT_TRUE(listening);
    ASSERT_TRUE(spawned);
    ASSERT_TRUE(reaped);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: listener refused, 2: other root process accepted, 4: not root's";
    EXPECT_FALSE(unsignedListenerPasses);
}
