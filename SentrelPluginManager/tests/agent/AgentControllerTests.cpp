// The controller core: its thread on the manual clock (the loop waits
// through the clock-driven wait), the gate, the dispatch, the tick and the
// singleton, with recording fakes for its components and the real resource
// holder reading agent.conf under a scratch root.
#include <gtest/gtest.h>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/agent/AgentController.h"
#include "SentrelPluginManager/tests/agent/AgentCoreFixture.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "platform/TrustStore/TrustStore.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestPki.h"
#include "testsupport/agentfakes/ClockActionWait.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/agentfakes/FakeUserInterface.h"
#include "testsupport/policyserver/PolicyServer.h"

using namespace std::chrono_literals;
using VELMAR_COMMON::SystemUtils;

namespace {

// A manager that notes its tick in a log shared by all managers; throws
// from the tick when told to.
class TickingManager : public qs_test::FakeInterfaceManager {
public:
    TickingManager(const std::wstring& name, std::vector<std::wstring>* ticks, std::mutex* mutex, bool throws)
        : FakeInterfaceManager(name), m_name(name), m_ticks(ticks), m_mutex(mutex), m_throws(throws)
    {
    }
    void HandleNoOp() override
    {
        {
            std::lock_guard<std::mutex> lock(*m_mutex);
            m_ticks->push_back(m_name);
        }
        if (m_throws)
            throw std::runtime_error("tick failed");
    }

private:
    std::wstring m_name;
    std::vector<std::wstring>* m_ticks;
    std::mutex* m_mutex;
    bool m_throws;
};

class TickingFactory : public CInterfaceManagerFactory {
public:
    CInterfaceManagerSPtr CreateInterfaceManager(const CClientNetworkInterface& iface,
                                                 CAgentController* /*controller*/) override
    {
        return std::make_shared<TickingManager>(iface.m_wsIfName, &ticks, &mutex,
                                                iface.m_wsIfName == throwingName);
    }
    std::vector<std::wstring> Ticks()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ticks;
    }

    std::wstring throwingName;
    std::mutex mutex;
    std::vector<std::wstring> ticks;
};

// The posture-service client turns active once the clock has slept that often.
class ClockBoundBackend : public qs_test::FakeBackendAgentComponent {
public:
    ClockBoundBackend(qs_test::ManualClock& clock, size_t sleeps) : m_clock(clock), m_sleeps(sleeps) {}
    bool IsActive() override { return m_clock.Sleeps().size() > m_sleeps; }

private:
    qs_test::ManualClock& m_clock;
    size_t m_sleeps;
};

// A manual clock whose 2-second sleeps block (interruptibly) while closed.
class GatedClock : public qs_test::ManualClock {
public:
    void Sleep(std::chrono::milliseconds d) override
    {
        ManualClock::Sleep(d);
        if (d != 2s)
            return;
        boost::unique_lock<boost::mutex> lock(m_mutex);
        ++m_blocked;
        m_cond.notify_all();
        m_cond.wait(lock, [this] { return m_open; });
    }
    bool WaitBlocked()
    {
        boost::unique_lock<boost::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, boost::chrono::seconds(10), [this] { return m_blocked > 0; });
    }
    void Open()
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        m_open = true;
        m_cond.notify_all();
    }

private:
    boost::mutex m_mutex;
    boost::condition_variable m_cond;
    int m_blocked = 0;
    bool m_open = false;
};

class ThrowingConsoleUser : public VELMAR_COMMON::IConsoleUserSource {
public:
    std::string ConsoleUserName() override { throw std::runtime_error("no console"); }
};

CActionSPtr Action(tagActionType type, const std::wstring& ifName = L"en0")
{
    auto action = std::make_shared<CAction>(type, ifName);
    if (type == IF_UP)
        action->SetClientNetworkInterface(
            CClientNetworkInterface(ifName, INTERFACE_WIRED, ifName, "", "", false));
    if (type == BOUNCE)
        action->SetBounceRequest(std::make_shared<JSON_WRAPPER::CBounceRequest>());
    if (type == NOTIFICATION)
        action->SetNotificationRequest(std::make_shared<JSON_WRAPPER::CNotificationRequest>());
    if (type == RESTARTSESSION)
        action->SetRestartSessionRequest(std::make_shared<JSON_WRAPPER::CRestartSessionRequest>());
    return action;
}

class AgentControllerTest : public qs_test::AgentCoreTest {
protected:
    void SetUp() override
    {
        AgentCoreTest::SetUp();
        InstallCreators();
    }
    void TearDown() override
    {
        CAgentController::FreeInstance();
        CAgentComponentFactory::FreeInstance();
        CAgentController::SetManagerFactoryCreator(nullptr);
        CAgentComponentFactory::InstallCreators(CAgentComponentFactory::Creators::PluginDefaults());
        AgentCoreTest::TearDown();
    }
    void InstallCreators()
    {
        CAgentComponentFactory::Creators c = CAgentComponentFactory::Creators::PluginDefaults();
        c.backendClient = [this](int, const std::string&, BackendClientType) { return backend; };
        c.agentServiceClient = nullptr;
        c.uiComponent = [this](IInterfaceStateListener*) {
            auto component = std::make_unique<qs_test::FakeUIAgentComponent>();
            ui = component.get();
            return component;
        };
        CAgentComponentFactory::InstallCreators(c);
        CAgentController::SetManagerFactoryCreator([this](IUIAgentComponent*) {
            ++managerFactoriesMade;
            return managers;
        });
    }
    CAgentController& Controller(tagAgentControllerType type = AGENT_CONTROLLER_PLUGIN)
    {
        CAgentController* controller = CAgentController::GetInstance(&listener, type);
        EXPECT_NE(controller, nullptr);
        return *controller;
    }
    // Lines of the log in order, from the first that contains from.
    std::vector<std::wstring> Messages() const
    {
        std::vector<std::wstring> out;
        for (const qs_test::LogLine& line : log.Lines())
            out.push_back(line.message);
        return out;
    }
    size_t IndexOf(const std::wstring& text) const
    {
        const auto messages = Messages();
        for (size_t i = 0; i < messages.size(); ++i)
            if (messages[i].find(text) != std::wstring::npos)
                return i;
        return messages.size();
    }

    qs_test::FakeInterfaceStateListener listener;
    qs_test::FakeUIAgentComponent* ui = nullptr;
    std::shared_ptr<qs_test::FakeBackendAgentComponent> backend =
        std::make_shared<qs_test::FakeBackendAgentComponent>();
    std::shared_ptr<TickingFactory> managers = std::make_shared<TickingFactory>();
    std::atomic<int> managerFactoriesMade{0};
};

TEST_F(AgentControllerTest, StartupWaitsForThePostureServiceThenTicksOnTheClock)
{
    qs_test::ManualClock clock;
    backend = std::make_shared<ClockBoundBackend>(clock, 35);
    qs_test::ClockActionWait wait;
    CAgentController& controller = Controller();
    controller.SetActionWait(&wait);
    controller.GetOrCreateInterfaceManager(
        CClientNetworkInterface(L"en0", INTERFACE_WIRED, L"", "", "", false));
    controller.Enqueue(Action(BACKEND_UP));
    ASSERT_TRUE(controller.Start());
    // The queued action and the start of health checks of the first
    // evaluation were taken, then an empty wait began.
    ASSERT_TRUE(wait.WaitForWaits(3));

    // 500 ms, then 35 failed tries of 2 s; the notice after tries 5, 20, 35.
    std::vector<std::chrono::milliseconds> sleeps(36, 2000ms);
    sleeps[0] = 500ms;
    const auto slept = clock.Sleeps();
    ASSERT_GE(slept.size(), sleeps.size());
    EXPECT_EQ(std::vector<std::chrono::milliseconds>(slept.begin(), slept.begin() + sleeps.size()), sleeps);
    size_t notices = 0;
    for (const auto& d : listener.calls.CallsOf("DiagnosticLogMessage"))
        notices += d.args ==
                   std::vector<std::string>{"2", "Failed to connect to Quillgate Agent Controller Service."};
    EXPECT_EQ(notices, 3u);
    std::vector<size_t> triesBeforeNotice;
    size_t tries = 0, lastTry = 0;
    const auto messages = Messages();
    for (size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].find(L"InitAgentController: Backend not active. Waiting 2 seconds before retry") !=
            std::wstring::npos) {
            ++tries;
            lastTry = i;
        }
        if (messages[i].find(L"SendDiagnosticLogMessage: Level - 2 Log Message - Failed to connect") !=
            std::wstring::npos)
            triesBeforeNotice.push_back(tries);
    }
    EXPECT_EQ(triesBeforeNotice, (std::vector<size_t>{5, 20, 35}));
    // The action queued before the start waited for the posture service.
    EXPECT_GT(IndexOf(L"Run: Removed action from queue: BACKEND_UP (12)"), lastTry);
    EXPECT_EQ(backend->agentControl.Get(), &controller);

    // A tick only when the clock passes the 5000 ms wait.
    EXPECT_TRUE(managers->Ticks().empty());
    clock.Advance(4999ms);
    clock.Advance(1ms);
    ASSERT_TRUE(wait.WaitForWaits(4));
    EXPECT_EQ(managers->Ticks(), std::vector<std::wstring>{L"en0"});
    // An action from another thread ends the wait at once.
    std::thread([&] { controller.Enqueue(Action(IF_DOWN)); }).join();
    ASSERT_TRUE(wait.WaitForWaits(5));
    EXPECT_TRUE(log.Contains(L"HandleAction: Handling action=IF_DOWN (4)"));
    EXPECT_EQ(managers->Ticks().size(), 1u);

    controller.Stop();
    EXPECT_TRUE(log.Contains(L"Run: Thread interrupted"));
    EXPECT_FALSE(controller.HasThread());
}

TEST_F(AgentControllerTest, StopDuringTheStartupWaitEndsTheThread)
{
    GatedClock clock;
    CAgentController& controller = Controller();
    ASSERT_TRUE(controller.Start());
    ASSERT_TRUE(clock.WaitBlocked());
    controller.Stop();
    EXPECT_TRUE(log.Contains(L"Run: Caught exception in Run. Exception - Thread Interrupted "));
    EXPECT_FALSE(controller.HasThread());
    EXPECT_TRUE(log.Contains(L"Stop: Closing Backend Client Component"));
    EXPECT_EQ(backend->calls.Count("Close"), 1u);
    clock.Open();
}

TEST_F(AgentControllerTest, StartupWithoutPostureServiceClientEndsTheThread)
{
    qs_test::ManualClock clock;
    backend.reset();
    CAgentController& controller = Controller();
    controller.Start();
    controller.Stop();
    EXPECT_TRUE(log.Contains(L"InitAgentController: Failed to get Backend Client Component Object"));
    EXPECT_TRUE(
        log.Contains(L"Run: Caught exception in Run. Exception - Failed to initialize Agent Controller"));
}

// The gate's rule, walked over every controller type, run mode, console
// login and action type.
TEST_F(AgentControllerTest, GateTable)
{
    const std::set<int> driven = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11};
    for (int controllerType : {1, 2, 3})
        for (int runMode : {0, 1, 2, 3, 4})
            for (bool user : {false, true})
                for (int type = 0; type <= 51; ++type) {
                    bool expected = true;
                    if (driven.count(type)) {
                        if (controllerType == 1)
                            expected = runMode != 2;
                        else if (controllerType == 2)
                            expected = runMode == 1 ? false : runMode == 3 ? !user : true;
                    }
                    EXPECT_EQ(CAgentController::ProcessActionFor(controllerType, runMode, user, type),
                              expected)
                        << controllerType << " " << runMode << " " << user << " " << type;
                }
}

TEST_F(AgentControllerTest, GateFollowsTheMonitorsRunModeAndTheConsoleUser)
{
    qs_test::ManualClock clock;
    struct Case {
        const char* label;
        tagAgentControllerType type;
        const char* runAs;
        const char* consoleUser;
        std::vector<tagActionType> ignored, handled;
    } cases[] = {
        {"plug-in, Service",
         AGENT_CONTROLLER_PLUGIN,
         "Service",
         "alice",
         {IF_UP, USER_CREDENTIALS, BOUNCE},
         {IF_DOWN, BACKEND_UP, START_HEALTH_CHECK}},
        {"service, both, user at the console",
         AGENT_CONTROLLER_SERVICE,
         "BothServiceAndAgent",
         "alice",
         {IF_UP},
         {}},
        {"service, both, after logout", AGENT_CONTROLLER_SERVICE, "BothServiceAndAgent", "", {}, {IF_UP}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CAgentController::FreeInstance();
        qs_test::WriteAgentConf(c.runAs, "");
        VELMAR_COMMON::PinConsoleUser(c.consoleUser);
        CAgentController& controller = Controller(c.type);
        controller.CheckAndMoveToNewState();
        log.Clear();
        const int64_t now = SystemUtils::GetCurrentTimeInMs();
        const auto handle = [&](const std::vector<tagActionType>& types, const std::wstring& line) {
            for (tagActionType t : types) {
                auto action = Action(t);
                action->SetCreateTimeMs();
                controller.HandleAction(action, now);
                EXPECT_TRUE(
                    log.Contains(line + VELMAR_COMMON::Logging::Widen(action->GetActionTypeAsString())))
                    << t;
            }
        };
        handle(c.ignored, L"HandleAction: Ignoring action=");
        handle(c.handled, L"HandleAction: Handling action=");
    }
}

TEST_F(AgentControllerTest, DispatchLogsUnknownTypesDelaysAndMissingPayloads)
{
    qs_test::ManualClock clock;
    CAgentController& controller = Controller();
    auto ack = Action(REGISTER_ACK_RECEIVED);
    ack->SetCreateTimeMs();
    controller.HandleAction(ack, ack->GetCreateTimeMs() + 1005);
    EXPECT_TRUE(log.Contains(L"HandleAction: Unknown action type - REGISTER_ACK_RECEIVED (17)"));
    EXPECT_TRUE(
        log.Contains(L"HandleAction: Handling action=REGISTER_ACK_RECEIVED (17) after a delay of 1.005 "
                     L"seconds"));

    for (tagActionType t : {NOTIFICATION, BOUNCE, RESTARTSESSION, IF_UP}) {
        auto bare = std::make_shared<CAction>(t, L"en0");
        log.Clear();
        EXPECT_TRUE(controller.HandleAction(bare, 0));
        EXPECT_TRUE(log.Contains(L"for interface 'en0' without its payload")) << t;
        EXPECT_FALSE(log.Contains(L"not handled in this build")) << t;
    }
    controller.HandleAction(Action(IF_UP), 0);
    EXPECT_TRUE(log.Contains(L"HandleIfUp: New Interface Up = "));
}

TEST_F(AgentControllerTest, TickRunsManagersInNameOrderThenTheServiceCheckThenTheMonitor)
{
    qs_test::ManualClock clock;
    managers->throwingName = L"en1";
    for (tagAgentControllerType type : {AGENT_CONTROLLER_PLUGIN, AGENT_CONTROLLER_SERVICE}) {
        SCOPED_TRACE(static_cast<int>(type));
        CAgentController::FreeInstance();
        managers->ticks.clear();
        CAgentController& controller = Controller(type);
        for (const wchar_t* name : {L"en2", L"en0", L"en1"})
            controller.GetOrCreateInterfaceManager(
                CClientNetworkInterface(name, INTERFACE_WIRED, L"", "", "", false));
        log.Clear();
        controller.HandleAction(CActionSPtr(), 0);
        // The failing tick of en1 is logged; en2 still gets its own.
        EXPECT_EQ(managers->Ticks(), (std::vector<std::wstring>{L"en0", L"en1", L"en2"}));
        EXPECT_TRUE(log.Contains(L"HandleNoOp: Tick of interface en1 failed. Exception - tick failed"));
        const size_t check = IndexOf(L"CheckAgentServiceConnection");
        const size_t monitor = IndexOf(L"CheckChangeInState: Application Run Type Mode");
        EXPECT_LT(monitor, Messages().size());
        // The run mode is Agent: the link check says nothing (it only works
        // in Service mode).
        EXPECT_EQ(check, Messages().size());
    }
}

TEST_F(AgentControllerTest, AnErrorInOneStepEndsThatStepOnly)
{
    qs_test::ManualClock clock;
    ThrowingConsoleUser console;
    VELMAR_COMMON::UnpinConsoleUser();
    VELMAR_COMMON::SetConsoleUserSource(&console);
    qs_test::ClockActionWait wait;
    backend->active.Set(true);
    CAgentController& controller = Controller();
    controller.SetActionWait(&wait);
    controller.Enqueue(Action(BACKEND_UP));
    controller.Start();
    ASSERT_TRUE(wait.WaitForWaits(2));
    EXPECT_TRUE(
        log.Contains(L"Run: Caught exception while handling the first state evaluation. Exception - no "
                     L"console"));
    EXPECT_TRUE(log.Contains(L"HandleConnectionEstablished: Connection with Backend established"));
    controller.Stop();
    VELMAR_COMMON::SetConsoleUserSource(nullptr);
}

TEST_F(AgentControllerTest, StopCancelsASettingsRequestThatNeverEnds)
{
    m_server = qs_test::StartPolicyServers(
        R"({"127.0.0.1": {"httpsPort": PORT, "control": false, "settings": {"noAnswer": true}}})",
        m_root.Path());
    qs_test::WriteAgentConf("Agent", "127.0.0.1");
    qs_test::ManualClock clock;
    backend->active.Set(true);
    CAgentController& controller = Controller();
    controller.Start();
    ASSERT_TRUE(m_server->GetJournal().WaitFor(
        [](const qs_policy::JournalEntry& e) { return e.endpoint == "settings"; }));
    const auto begin = std::chrono::steady_clock::now();
    controller.Stop();
    // Cancelled, not ended by the request's own 60 s time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
    EXPECT_FALSE(controller.HasThread());
    EXPECT_TRUE(log.Contains(L"CancelAgentSettingsRequest: Cancelling agent settings read request"));
}

// The key file's set, in a child process whose cipher is still unused: 0
// when the controller started under it (or, refused, did not start).
int StartUnderKeyFile(CAgentController& controller, const std::string& root, bool refused)
{
    SystemUtils::SetRootFolder(root);
    qs_test::ManualClock clock;
    qs_test::LogCapture log;
    const bool started = controller.Start();
    controller.Stop();
    if (refused)
        return !started && log.Contains(L"Start: Not starting without a usable key set.") ? 0 : 1;
    // Enciphered under the file's set, read back with the set in use.
    const VELMAR_COMMON::Crypto::KeySet file = {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff,
                                                 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    std::string cipher, back;
    const bool ok = started && log.Contains(L"LoadDataKeySet: The key set of the key file ") &&
                    VELMAR_COMMON::Crypto::Encrypt(file, "under the file's key set", cipher, true) &&
                    VELMAR_COMMON::Crypto::Decrypt(cipher, back, true) && back == "under the file's key set";
    return ok ? 0 : 1;
}

TEST_F(AgentControllerTest, TheControllerStartsUnderTheKeyFilesSetOrNotAtAll)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    qs_test::ScratchDir root;
    const std::string path = root.Write("Library/Application Support/QuillgateSentrel/datakey",
                                        "00112233445566778899aabbccddeeff0123456789abcdef\n");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    EXPECT_EXIT(std::exit(StartUnderKeyFile(Controller(), root.Path(), true)), ::testing::ExitedWithCode(0),
                "");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EXIT(std::exit(StartUnderKeyFile(Controller(), root.Path(), false)), ::testing::ExitedWithCode(0),
                "");
}

TEST_F(AgentControllerTest, Singleton)
{
    CAgentController& first = Controller(AGENT_CONTROLLER_PLUGIN);
    qs_test::FakeInterfaceStateListener other;
    EXPECT_EQ(CAgentController::GetInstance(&other, AGENT_CONTROLLER_SERVICE), &first);
    EXPECT_EQ(CAgentController::GetInterfaceStateListener(), &listener);
    EXPECT_EQ(first.GetAgentControllerType(), AGENT_CONTROLLER_PLUGIN);
    EXPECT_EQ(CAgentController::GetInstance(), &first);
    CAgentController::FreeInstance();
    EXPECT_EQ(CAgentController::GetInstance(), nullptr);

    std::atomic<bool> go{false};
    std::vector<CAgentController*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            seen[i] = CAgentController::GetInstance(&listener, AGENT_CONTROLLER_SERVICE);
        });
    go.store(true);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(std::set<CAgentController*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(managerFactoriesMade.load(), 2);
    EXPECT_EQ(seen[0]->GetAgentControllerType(), AGENT_CONTROLLER_SERVICE);

    // Without a user-interface component or manager factory nothing is made.
    CAgentController::FreeInstance();
    CAgentController::SetManagerFactoryCreator(nullptr);
    EXPECT_EQ(CAgentController::GetInstance(&listener, AGENT_CONTROLLER_PLUGIN), nullptr);
    EXPECT_TRUE(log.Contains(L"GetInstance: Failed to create Interface Manager Factory."));
}

} // namespace
