// The plug-in's interface-state listener driven as the agent core and the
// plug-in controller would: what it posts, what it asks of the action
// listeners and where each interface's state ends up.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Sentrel/SentrelPlugin/src/UIInterfaceStateListener.h"
#include "SentrelPluginManager/auth/UserAuthInfo.h"
#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/UIMessages/UIMessages.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/Dispatch/Dispatch.h"
#include "testsupport/FakeUIMessagePoster.h"
#include "testsupport/LogCapture.h"
#include "testsupport/agentfakes/FakeAgentCore.h"

namespace {

using qs_test::FakeInterfaceActionListener;
using qs_test::FakeUIMessagePoster;
using VELMAR_COMMON::tagHealthState;

// What a test reads of one posted message.
struct Posted {
    int type = 0;
    std::map<std::string, std::wstring> texts;
    std::map<std::string, int> numbers;
};

const std::vector<std::pair<CFStringRef, std::string>>& TextKeys()
{
    static const std::vector<std::pair<CFStringRef, std::string>> keys = {
        {kUIKeyInterfaceName, "InterfaceName"},
        {kUIKeyMessage, "ZARNMsg"},
        {kUIKeyMessageURL, "ZARNMsgURL"},
        {kUIKeyInstallerVersion, "QSInstallerVersion"}};
    return keys;
}

const std::vector<std::pair<CFStringRef, std::string>>& NumberKeys()
{
    static const std::vector<std::pair<CFStringRef, std::string>> keys = {
        {kUIKeyAuthState, "AuthState"},
        {kUIKeyHideRetryButton, "HideRetryButton"},
        {kUIKeyHideLogOutButton, "HideLogOutButton"},
        {kUIKeyHideQuitOption, "HideQuitOption"},
        {kUIKeyHealthState, "HealthState"}};
    return keys;
}

const std::string kRunning = "6.10.1.181134";

class Harness {
public:
    Harness()
        : poster(std::make_shared<FakeUIMessagePoster>(kUIListenerComponentName)),
          listener(poster, nullptr, CUIInterfaceStateListener::Version{6, 10, 1, 181134})
    {
        CUIInterfaceStateListener::ResetProcessCounters();
    }

    // Announces an interface with an action listener of its own.
    void Add(const std::wstring& name, const std::wstring& displayName = std::wstring())
    {
        auto& action = actions[name];
        action = std::make_unique<FakeInterfaceActionListener>();
        CClientNetworkInterface iface(name, INTERFACE_WIRED,
                                      displayName.empty() ? L"Ethernet " + name : displayName, "", "10.0.0.2",
                                      false);
        listener.NewInterface(iface, action.get());
    }

    // Every post since the last call, oldest first.
    std::vector<Posted> Drain()
    {
        std::vector<Posted> out;
        while (poster->DeliverNext(
            [&](const std::string& name, const std::string& object, CFDictionaryRef dict) {
                EXPECT_EQ(name, KNStaticUtilities::GetSentrelPluginId());
                EXPECT_EQ(object, kUIListenerComponentName);
                UIMessageReader reader(dict);
                Posted post;
                post.type = reader.Type().value;
                for (const auto& key : TextKeys())
                    if (auto text = reader.Text(key.first))
                        post.texts[key.second] = *text;
                for (const auto& key : NumberKeys())
                    if (reader.Number(key.first).present)
                        post.numbers[key.second] = reader.Number(key.first).value;
                out.push_back(post);
            })) {
        }
        return out;
    }

    std::vector<int> Types()
    {
        std::vector<int> types;
        for (const Posted& post : Drain())
            types.push_back(post.type);
        return types;
    }

    // The action-listener calls of every interface, in name order.
    std::vector<std::string> ActionCalls()
    {
        std::vector<std::string> out;
        for (auto& entry : actions)
            for (const auto& call : entry.second->calls.Calls()) {
                std::string text = qs_test::Arg(entry.first) + ":" + call.name;
                for (const std::string& arg : call.args)
                    text += " " + arg;
                out.push_back(text);
            }
        return out;
    }

    std::shared_ptr<FakeUIMessagePoster> poster;
    CUIInterfaceStateListener listener;
    std::map<std::wstring, std::unique_ptr<FakeInterfaceActionListener>> actions;
    qs_test::LogCapture log;
};

std::string Auth(const std::string& iface, const std::string& user, const std::string& password)
{
    return iface + ":SetUserAuthInfo " + CUserAuthInfo(user, password, std::wstring()).ToString();
}

CFStringRef Text(const char* text)
{
    return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
}

void Login(CUIInterfaceStateListener& listener, const char* user, const char* password)
{
    CFStringRef u = Text(user);
    CFStringRef p = Text(password);
    listener.LoginAllAvailableInterfaces(u, p);
    CFQRelease(u);
    CFQRelease(p);
}

tagAgentSettings HealthOnly()
{
    tagAgentSettings settings;
    settings.m_bIsHealthOnly = true;
    return settings;
}

struct SequenceCase {
    const char* name;
    std::function<void(Harness&)> run;
    std::vector<int> types;
    std::vector<std::string> actionCalls;
    std::function<void(Harness&)> check;
};

const std::vector<SequenceCase>& SequenceCases()
{
    static const std::vector<SequenceCase> cases = {
        {"NewInterface twice replaces the entry and posts type 1 again",
         [](Harness& h) {
             h.Add(L"en0");
             h.listener.InterfaceUp(L"en0", CClientNetworkInterface());
             h.listener.AuthServerAvailable(L"en0", "policy.example");
             FakeInterfaceActionListener* first = h.actions[L"en0"].release();
             h.Add(L"en0");
             EXPECT_EQ(h.listener.GetInterfaceState(L"en0"), IF_STATE_IDLE);
             EXPECT_EQ(h.listener.GetUpCount(L"en0"), 1);
             h.listener.ReadyForAuth(L"en0");
             Login(h.listener, "user", "pw");
             EXPECT_EQ(first->calls.Calls().size(), 0u);
             delete first;
             EXPECT_TRUE(
                 h.log.Contains(L"NewInterface: Action Listetener map already has an entry for - en0"));
         },
         {1, 13, 1, 9},
         {Auth("en0", "user", "pw")},
         nullptr},
        {"a display name that does not convert posts no type 1",
         [](Harness& h) { h.Add(L"en0", std::wstring(1, wchar_t(0xD800))); },
         {},
         {},
         [](Harness& h) {
             EXPECT_TRUE(
                 h.log.Contains(L"NewInterface: Failed to create insterface name to CFString - en0."));
             EXPECT_EQ(h.listener.GetUpCount(L"en0"), 1);
         }},
        {"a down after NewInterface is handled",
         [](Harness& h) {
             h.Add(L"en0");
             h.listener.InterfaceDown(L"en0");
         },
         {1, 6},
         {},
         [](Harness& h) { EXPECT_EQ(h.listener.GetUpCount(L"en0"), 0); }},
        {"a down after an extra up is ignored",
         [](Harness& h) {
             h.Add(L"en0");
             h.listener.InterfaceUp(L"en0", CClientNetworkInterface());
             h.listener.InterfaceDown(L"en0");
         },
         {1},
         {},
         [](Harness& h) {
             EXPECT_TRUE(
                 h.log.Contains(L"InterfaceDown: Reference count is not zero not handling it. count = 1"));
         }},
        {"removing the last interface posts type 10",
         [](Harness& h) {
             h.Add(L"en0");
             h.listener.AuthSuccess(L"en0", {}, VELMAR_COMMON::HEALTHY, L"");
             h.listener.RemoveInterface(L"en0");
         },
         {1, 5, 10},
         {},
         nullptr},
        {"removing one beside an authenticated interface posts nothing",
         [](Harness& h) {
             h.Add(L"en0");
             h.Add(L"en1");
             h.listener.AuthSuccess(L"en0", {}, VELMAR_COMMON::HEALTHY, L"");
             h.listener.RemoveInterface(L"en1");
         },
         {1, 1, 5},
         {},
         nullptr},
        {"asleep, only the 721st all-idle down posts type 6",
         [](Harness& h) {
             h.Add(L"en0");
             h.listener.SetSystemPowerState(SYSTEM_WILL_SLEEP);
             for (int i = 0; i < 720; ++i)
                 h.listener.InterfaceDown(L"en0");
             EXPECT_EQ(h.Types(), std::vector<int>{1});
             h.listener.InterfaceDown(L"en0");
             EXPECT_EQ(h.Types(), std::vector<int>{6});
             h.listener.InterfaceDown(L"en0");
         },
         {},
         {},
         nullptr},
        {"asleep, no server-available and no health-log posts",
         [](Harness& h) {
             h.Add(L"en0");
             h.listener.SetSystemPowerState(SYSTEM_WILL_HIBERNATE);
             h.listener.AuthServerAvailable(L"en0", "policy.example");
             h.listener.DiagnosticLogMessage(DIAG_LOG_LEVEL_INFO, L"line");
             h.listener.SetSystemPowerState(SYSTEM_DID_WAKE_FROM_SLEEP);
             h.listener.DiagnosticLogMessage(DIAG_LOG_LEVEL_INFO, L"line");
         },
         {1, 14},
         {},
         [](Harness& h) { EXPECT_EQ(h.listener.GetInterfaceState(L"en0"), IF_STATE_AUTH_SERVER_AVAILABLE); }},
        {"a second interface gets the cached credentials at once",
         [](Harness& h) {
             h.Add(L"en0");
             h.Add(L"en1");
             h.listener.ReadyForAuth(L"en0");
             Login(h.listener, "user", "pw");
             h.listener.AuthSuccess(L"en0", {L"ok"}, VELMAR_COMMON::HEALTHY, L"");
             h.listener.ReadyForAuth(L"en1");
         },
         {1, 1, 9, 5},
         {Auth("en0", "user", "pw"), Auth("en1", "user", "pw")},
         [](Harness& h) { EXPECT_EQ(h.listener.GetInterfaceState(L"en1"), IF_STATE_READY_FOR_AUTH); }},
        {"after a failure emptied the cache the user is asked",
         [](Harness& h) {
             h.Add(L"en0");
             h.Add(L"en1");
             h.listener.ReadyForAuth(L"en0");
             Login(h.listener, "user", "pw");
             h.listener.AuthSuccess(L"en0", {}, VELMAR_COMMON::HEALTHY, L"");
             h.listener.AuthFail(L"en1", L"bad", false);
             h.listener.ReadyForAuth(L"en1");
             std::vector<Posted> posts = h.Drain();
             ASSERT_EQ(posts.size(), 6u);
             EXPECT_EQ(posts[4].numbers["AuthState"], 2);
             EXPECT_EQ(posts[4].texts["ZARNMsg"], L"bad");
             EXPECT_EQ(posts[5].type, 3);
             EXPECT_EQ(posts[5].texts["InterfaceName"], L"en1");
         },
         {},
         {Auth("en0", "user", "pw")},
         [](Harness& h) {
             EXPECT_EQ(h.listener.GetInterfaceState(L"en1"), IF_STATE_WAITING_FOR_CREDENTIALS);
         }},
        {"health-only: the first ready interface asks for a login",
         [](Harness& h) {
             h.listener.UpdateAgentSettings(L"en0", HealthOnly());
             h.Add(L"en0");
             h.listener.ReadyForAuth(L"en0");
         },
         {4, 1, 9},
         {},
         nullptr},
        {"health-only: after a success the next interface logs in with empty credentials",
         [](Harness& h) {
             h.listener.UpdateAgentSettings(L"en0", HealthOnly());
             h.Add(L"en0");
             h.Add(L"en1");
             h.listener.ReadyForAuth(L"en0");
             Login(h.listener, "", "");
             h.listener.AuthSuccess(L"en0", {}, VELMAR_COMMON::HEALTHY, L"");
             h.listener.ReadyForAuth(L"en1");
         },
         {4, 1, 1, 9, 5},
         {Auth("en0", "", ""), Auth("en1", "", "")},
         nullptr},
        {"health-only: after a reset the interface logs in with empty credentials",
         [](Harness& h) {
             h.listener.UpdateAgentSettings(L"en0", HealthOnly());
             h.Add(L"en0");
             h.listener.ReadyForAuth(L"en0");
             h.listener.ResetAllConnectedInterfaces();
             EXPECT_EQ(h.listener.GetSessionAuthState(), QS_SESSION_RESET);
             h.listener.ReadyForAuth(L"en0");
         },
         {4, 1, 9},
         {"en0:Reconnect", Auth("en0", "", "")},
         nullptr},
        {"a user login goes only to interfaces waiting for one",
         [](Harness& h) {
             for (const wchar_t* name : {L"e0", L"e2", L"e5", L"e6", L"e7", L"e8", L"e9"})
                 h.Add(name);
             h.listener.ReadyForAuth(L"e9");
             Login(h.listener, "first", "pw1");
             h.listener.AuthInProgress(L"e2");
             h.listener.WaitingForUserCredentials(L"e5");
             h.listener.AuthServerAvailable(L"e6", "policy.example");
             h.listener.ReadyForAuth(L"e8");
             h.listener.AuthSuccess(L"e7", {}, VELMAR_COMMON::HEALTHY, L"");
             for (auto& action : h.actions)
                 action.second->calls.Clear();
             h.log.Clear();
             Login(h.listener, "user", "s3cretPW");
             EXPECT_EQ(h.log.Count(L"Login does not attempt since it is not waiting for cred interface = "),
                       4u);
             EXPECT_FALSE(h.log.Contains(L"s3cretPW"));
         },
         {1, 1, 1, 1, 1, 1, 1, 9, 7, 3, 13, 9, 5},
         {Auth("e5", "user", "s3cretPW"), Auth("e6", "user", "s3cretPW"), Auth("e8", "user", "s3cretPW")},
         [](Harness& h) {
             for (const wchar_t* name : {L"e5", L"e6", L"e8", L"e9"})
                 EXPECT_EQ(h.listener.GetInterfaceState(name), IF_STATE_CREDENTIALS_SUBMITTED) << name;
             EXPECT_EQ(h.listener.GetInterfaceState(L"e7"), IF_STATE_AUTHENTICATED);
             EXPECT_EQ(h.listener.GetSessionAuthState(), QS_SESSION_CREDENTIALS_SUBMITTED);
         }},
        {"AuthServerAvailable without a server or when already seen posts nothing",
         [](Harness& h) {
             h.Add(L"e0");
             h.Add(L"e6");
             h.Add(L"e8");
             h.listener.AuthServerAvailable(L"e0", "");
             h.listener.AuthServerAvailable(L"e6", "policy.example");
             h.listener.AuthServerAvailable(L"e6", "policy.example");
             h.listener.ReadyForAuth(L"e8");
             h.listener.AuthServerAvailable(L"e8", "policy.example");
         },
         {1, 1, 1, 13, 9},
         {},
         [](Harness& h) {
             EXPECT_EQ(h.listener.GetInterfaceState(L"e0"), IF_STATE_IDLE);
             EXPECT_EQ(h.listener.GetInterfaceState(L"e8"), IF_STATE_READY_FOR_AUTH);
         }},
        {"AuthServerAvailable beside an authenticated interface: state 6, no post",
         [](Harness& h) {
             h.Add(L"en0");
             h.Add(L"en1");
             h.listener.AuthSuccess(L"en0", {}, VELMAR_COMMON::HEALTHY, L"");
             h.listener.AuthServerAvailable(L"en0", "policy.example");
             h.listener.AuthServerAvailable(L"en1", "policy.example");
         },
         {1, 1, 5},
         {},
         [](Harness& h) { EXPECT_EQ(h.listener.GetInterfaceState(L"en1"), IF_STATE_AUTH_SERVER_AVAILABLE); }},
        {"a remediation result with health 0 leaves the interface idle",
         [](Harness& h) {
             h.Add(L"en0");
             h.listener.RemediationResult(L"en0", {L"fixed"}, VELMAR_COMMON::NOTSET, L"");
             EXPECT_FALSE(h.listener.IsAnyInterfaceActive());
             EXPECT_TRUE(h.listener.IsAuthenticated(L"en0"));
             h.listener.RemoveInterface(L"en0");
         },
         {1, 11, 10},
         {},
         nullptr},
        {"logout reaches only active interfaces and keeps the cache",
         [](Harness& h) {
             h.Add(L"en0");
             h.Add(L"en1");
             h.Add(L"en2");
             h.listener.ReadyForAuth(L"en0");
             Login(h.listener, "user", "pw");
             h.listener.AuthSuccess(L"en0", {}, VELMAR_COMMON::HEALTHY, L"");
             h.listener.LogoutAllConnectedInterfaces();
             h.listener.AuthSuccess(L"en2", {}, VELMAR_COMMON::HEALTHY, L"");
             h.listener.ReadyForAuth(L"en1");
         },
         {1, 1, 1, 9, 5, 5},
         {Auth("en0", "user", "pw"), "en0:Logout", Auth("en1", "user", "pw")},
         [](Harness& h) { EXPECT_EQ(h.listener.GetInterfaceState(L"en0"), IF_STATE_IDLE); }},
    };
    return cases;
}

TEST(UIInterfaceStateListener, SequencesPostCallAndMoveStates)
{
    for (const SequenceCase& c : SequenceCases()) {
        SCOPED_TRACE(c.name);
        Harness h;
        c.run(h);
        EXPECT_EQ(h.Types(), c.types);
        EXPECT_EQ(h.ActionCalls(), c.actionCalls);
        if (c.check)
            c.check(h);
    }
}

TEST(UIInterfaceStateListener, ButtonBitsAndAuthStates)
{
    Harness h;
    h.listener.SetButtonStates(L"en0", 5);
    h.listener.AuthFail(L"en0", L"locked", true);
    h.listener.SendAuthStatus(QS_SESSION_LOGGED_OUT);
    std::vector<Posted> posts = h.Drain();
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].type, 15);
    EXPECT_EQ(posts[0].numbers, (std::map<std::string, int>{
                                    {"HideRetryButton", 1}, {"HideLogOutButton", 0}, {"HideQuitOption", 1}}));
    EXPECT_EQ(posts[1].numbers["AuthState"], 3);
    EXPECT_EQ(posts[2].type, 5);
    EXPECT_EQ(posts[2].numbers, (std::map<std::string, int>{{"AuthState", 8}}));
    EXPECT_TRUE(posts[2].texts.empty());
}

TEST(UIInterfaceStateListener, LoginInterfaceNeitherCachesNorLogsTheCredentials)
{
    Harness h;
    h.Add(L"en0");
    h.Add(L"en1");
    CFStringRef name = Text("en0");
    CFStringRef user = Text("user");
    CFStringRef password = Text("s3cretPW");
    h.listener.LoginInterface(name, user, password);
    CFQRelease(name);
    CFQRelease(user);
    CFQRelease(password);
    h.listener.UsingCachedCredentials(L"en0", "user", "s3cretPW");
    h.listener.AuthSuccess(L"en0", {}, VELMAR_COMMON::HEALTHY, L"");
    h.listener.ReadyForAuth(L"en1");
    EXPECT_EQ(h.ActionCalls(), std::vector<std::string>{Auth("en0", "user", "s3cretPW")});
    EXPECT_EQ(h.Types(), (std::vector<int>{1, 1, 5, 3}));
    EXPECT_FALSE(h.log.Contains(L"s3cretPW"));
}

TEST(UIInterfaceStateListener, ServerTextsThatDoNotConvertAreLeftOut)
{
    Harness h;
    const std::wstring bad(1, wchar_t(0xDC00));
    h.listener.Notify(L"server", bad, L"https://policy.example/info");
    h.listener.AgentUpgradeInfo(L"en0", "6.11\xff", "NotifyOnly", "https://policy.example/\xc0");
    std::vector<Posted> posts = h.Drain();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].texts,
              (std::map<std::string, std::wstring>{{"ZARNMsgURL", L"https://policy.example/info"}}));
    EXPECT_EQ(posts[1].type, 12);
    EXPECT_TRUE(posts[1].texts.empty());
}

// ---- Upgrade offers ----

struct OfferCall {
    std::string version;
    std::string action;
};

struct UpgradeCase {
    const char* name;
    std::vector<OfferCall> calls;
    std::vector<int> postedOn; // the numbers (from 1) of the calls that post
};

TEST(UIInterfaceStateListener, UpgradeOffersByVersionActionAndCounter)
{
    const std::string newer = "6.10.2.0";
    std::vector<OfferCall> elevenNewer(11, OfferCall{newer, "NotifyOnly"});
    const std::vector<UpgradeCase> cases = {
        {"equal to the running version", {{kRunning, "NotifyOnly"}, {newer, "NotifyOnly"}}, {2}},
        {"newer: the 1st, 6th and 11th", elevenNewer, {1, 6, 11}},
        {"DoNothing never advances",
         {{newer, "DoNothing"}, {newer, "DoNothing"}, {newer, "NotifyOnly"}},
         {3}},
        {"three numbers: the fourth is 0", {{"6.10.1", "NotifyOnly"}, {"6.10.2", "NotifyOnly"}}, {2}},
        {"older", {{"6.9.99.999999", "AutoUpdate"}, {"5", "NotifyOnly"}}, {}},
        {"another action advances the counter", {{newer, "Later"}, {newer, "NotifyOnly"}}, {}},
        {"unreadable text reads as 0.0.0.0", {{"abc", "NotifyOnly"}, {"", "NotifyOnly"}}, {}},
        {"any separator", {{"6-10-1-181135", "NotifyOnly"}}, {1}},
        {"a bare number", {{"7", "NotifyOnly"}}, {1}},
        {"a number past the integer range", {{"99999999999999999999.0", "NotifyOnly"}}, {1}},
        {"the same numbers in another form go on", {{"6.10.1.181134 ", "NotifyOnly"}}, {1}},
        {"a negative component is smaller", {{"6.10.1.-5", "NotifyOnly"}, {"6.10.-1.9", "NotifyOnly"}}, {}},
    };
    for (const UpgradeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        std::vector<int> postedOn;
        for (size_t i = 0; i < c.calls.size(); ++i) {
            h.listener.AgentUpgradeInfo(L"en0", c.calls[i].version, c.calls[i].action, "https://p/installer");
            if (!h.Drain().empty())
                postedOn.push_back(static_cast<int>(i + 1));
        }
        EXPECT_EQ(postedOn, c.postedOn);
    }
}

TEST(UIInterfaceStateListener, UpgradeOfferMessages)
{
    const std::vector<std::pair<std::string, Posted>> cases = {
        {"NotifyOnly",
         {12, {{"ZARNMsg", L"New Version 6.11.0.1 is available."}, {"ZARNMsgURL", L"https://p/i"}}, {}}},
        {"DownloadOnly",
         {12, {{"ZARNMsg", L"New Version 6.11.0.1 is available."}, {"ZARNMsgURL", L"https://p/i"}}, {}}},
        {"AutoUpdate", {16, {{"ZARNMsgURL", L"https://p/i"}, {"QSInstallerVersion", L"6.11.0.1"}}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Harness h;
        h.listener.AgentUpgradeInfo(L"en0", "6.11.0.1", c.first, "https://p/i");
        std::vector<Posted> posts = h.Drain();
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].type, c.second.type);
        EXPECT_EQ(posts[0].texts, c.second.texts);
    }
}

TEST(UIInterfaceStateListener, RunningVersionIsTheBuildSetting)
{
    const CUIInterfaceStateListener::Version build = CUIInterfaceStateListener::BuildVersion();
    EXPECT_NE(build, (CUIInterfaceStateListener::Version{0, 0, 0, 0}));
    auto poster = std::make_shared<FakeUIMessagePoster>();
    CUIInterfaceStateListener::ResetProcessCounters();
    CUIInterfaceStateListener listener(poster);
    const std::string text = std::to_string(build[0]) + "." + std::to_string(build[1]) + "." +
                             std::to_string(build[2]) + "." + std::to_string(build[3]);
    listener.AgentUpgradeInfo(L"en0", text, "NotifyOnly", "https://p/i");
    EXPECT_EQ(poster->Queued(), 0u);
    listener.AgentUpgradeInfo(L"en0", std::to_string(build[0] + 1), "NotifyOnly", "https://p/i");
    EXPECT_EQ(poster->Queued(), 1u);
}

// ---- The certificate warning ----

class ScriptedAlert : public ICertificateWarningAlert {
public:
    explicit ScriptedAlert(int answer) : m_answer(answer) {}
    int Run(const CertificateWarningTexts& texts) override
    {
        seen.push_back(texts);
        onMainThread = std::this_thread::get_id() == mainThread;
        return m_answer;
    }
    std::vector<CertificateWarningTexts> seen;
    std::thread::id mainThread = std::this_thread::get_id();
    bool onMainThread = false;

private:
    int m_answer;
};

// Asks from a core thread while this thread runs the main loop.
VELMAR_COMMON::ServerCertWarningSelection AskFromCoreThread(CUIInterfaceStateListener& listener,
                                                            const std::wstring& server)
{
    VELMAR_COMMON::ServerCertWarningSelection answer = VELMAR_COMMON::SERVER_CERT_WARNING_DO_NOT_PROCEED;
    std::thread core([&] {
        answer = listener.ShowServerCertificateWarning(server, nullptr);
        CFRunLoopStop(CFRunLoopGetMain());
    });
    CFRunLoopRun();
    core.join();
    return answer;
}

TEST(UIInterfaceStateListenerWarning, AnswersOnTheMainLoop)
{
    const std::vector<std::pair<int, VELMAR_COMMON::ServerCertWarningSelection>> cases = {
        {1, VELMAR_COMMON::SERVER_CERT_WARNING_PROCEED},
        {0, VELMAR_COMMON::SERVER_CERT_WARNING_DO_NOT_PROCEED},
        {-1, VELMAR_COMMON::SERVER_CERT_WARNING_SELECTION_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto alert = std::make_shared<ScriptedAlert>(c.first);
        CUIInterfaceStateListener listener(std::make_shared<FakeUIMessagePoster>(), alert);
        EXPECT_EQ(AskFromCoreThread(listener, L"policy.example"), c.second);
        ASSERT_EQ(alert->seen.size(), 1u);
        EXPECT_TRUE(alert->onMainThread);
        EXPECT_EQ(alert->seen[0].messageText, L"Security Alert");
        EXPECT_EQ(alert->seen[0].informativeText,
                  L"A secure connection with this site could not be verified. "
                  L"Would you like to continue?\n \n Server Address: policy.example");
        EXPECT_EQ(alert->seen[0].yesButton, L"Yes");
        EXPECT_EQ(alert->seen[0].noButton, L"No");
    }
}

TEST(UIInterfaceStateListenerWarning, WithoutAnAlertAnswersNone)
{
    CUIInterfaceStateListener listener(std::make_shared<FakeUIMessagePoster>());
    qs_test::LogCapture log;
    EXPECT_EQ(listener.ShowServerCertificateWarning(L"policy.example", nullptr),
              VELMAR_COMMON::SERVER_CERT_WARNING_SELECTION_NONE);
    EXPECT_TRUE(log.Contains(L"ShowServerCertificateWarning: Cannot create security alert dialog"));
}

TEST(UIInterfaceStateListenerWarning, StoppingEndsAPendingWaitWithNone)
{
    QSMainLoopReset();
    auto alert = std::make_shared<ScriptedAlert>(1);
    auto listener =
        std::make_unique<CUIInterfaceStateListener>(std::make_shared<FakeUIMessagePoster>(), alert);
    VELMAR_COMMON::ServerCertWarningSelection answer = VELMAR_COMMON::SERVER_CERT_WARNING_PROCEED;
    std::thread core([&] { answer = listener->ShowServerCertificateWarning(L"policy.example", nullptr); });
    // The main thread does not run the loop: it stops the plug-in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (QSMainLoopPending() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(QSMainLoopPending(), 1u);
    listener->StopCertificateWarnings();
    core.join();
    EXPECT_EQ(answer, VELMAR_COMMON::SERVER_CERT_WARNING_SELECTION_NONE);
    // Later warnings answer at once; the ended task shows nothing, even
    // after the listener is gone.
    EXPECT_EQ(listener->ShowServerCertificateWarning(L"policy.example", nullptr),
              VELMAR_COMMON::SERVER_CERT_WARNING_SELECTION_NONE);
    listener.reset();
    QSMainLoopRunDue();
    EXPECT_TRUE(alert->seen.empty());
}

// ---- Threads ----

TEST(UIInterfaceStateListenerConcurrency, CoreThreadsAndTheControllerTogether)
{
    auto poster = std::make_shared<FakeUIMessagePoster>();
    CUIInterfaceStateListener listener(poster);
    std::vector<std::unique_ptr<FakeInterfaceActionListener>> actions;
    const std::vector<std::wstring> names = {L"en0", L"en1", L"en2"};
    for (size_t i = 0; i < names.size(); ++i)
        actions.push_back(std::make_unique<FakeInterfaceActionListener>());
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < names.size(); ++i)
        threads.emplace_back([&, i] {
            const std::wstring& name = names[i];
            for (int round = 0; round < kRounds; ++round) {
                listener.NewInterface(CClientNetworkInterface(name, INTERFACE_WIRED, name, "", "", false),
                                      actions[i].get());
                listener.AuthServerAvailable(name, "policy.example");
                listener.ReadyForAuth(name);
                listener.WaitingForUserCredentials(name);
                listener.AuthSuccess(name, {L"ok"}, VELMAR_COMMON::HEALTHY, L"");
                listener.AgentUpgradeInfo(name, "7.0.0.0", "NotifyOnly", "https://p/i");
                listener.AuthFail(name, L"no", false);
                listener.InterfaceDown(name);
                if (round % 3 == 0)
                    listener.RemoveInterface(name);
            }
        });
    threads.emplace_back([&] {
        CFStringRef user = Text("user");
        CFStringRef password = Text("pw");
        for (int round = 0; round < kRounds; ++round) {
            listener.LoginAllAvailableInterfaces(user, password);
            listener.SetSystemPowerState(round % 2 ? SYSTEM_WILL_SLEEP : SYSTEM_DID_WAKE_FROM_SLEEP);
            listener.ResetAllConnectedInterfaces();
            listener.LogoutAllConnectedInterfaces();
            (void)listener.GetAgentRunAsMode();
        }
        CFQRelease(user);
        CFQRelease(password);
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GT(poster->Queued(), 0u);
}

} // namespace
