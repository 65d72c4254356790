// The service core: request validation and the client-id registry on a
// manual clock, the heartbeat on a clock that blocks after a number of
// passes, and the start-up over a recording message processor and a
// recording agent controller.
#include <gtest/gtest.h>

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>
#include <boost/thread/thread.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "JSONWrapper/messaging/agentservice/AgentServiceStatusMessages.h"
#include "SentrelAgentService/MacSentrelAgentServiceCore.h"
#include "SentrelAgentService/SentrelAgentServiceCore.h"
#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/pluginfakes/RecordingControllerAccess.h"
#include "testsupport/servicefakes/AgentCoreRoot.h"
#include "testsupport/servicefakes/RecordingBackendOps.h"

namespace {

using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// The literal has its top bit set, so as a signed 32-bit value it becomes -2147483640. The cast
// lets it be compared directly with the signed result of Initialize().
const int32_t kFail = static_cast<int32_t>(0x80000008u);

// Both factory functions stay empty. A core built from this can still check requests, keep client
// ids and run its heartbeat, but Initialize() fails at the message processor.
CSentrelAgentServiceCore::Dependencies NoParts()
{
    return CSentrelAgentServiceCore::Dependencies();
}

TEST(ServiceCoreValidation, ClientIdAndTimeStampRules)
{
    qs_test::LogCapture log;
    qs_test::ManualClock clock;
    // The stamps are whole seconds since the epoch, taken from the manual clock rather than the
    // system time. The border between 240 and 241 seconds therefore doesn't depend on how long the
    // test takes to run.
    const long now = static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(clock.Now().time_since_epoch()).count());
    CSentrelAgentServiceCore core(NoParts());
    core.AddClientId(7, "client-7");
    // An empty id is registered on purpose. A request from connection 9 with an empty id matches
    // the map entry exactly and must still be refused, so equality with the registered id isn't
    // enough.
    core.AddClientId(9, "");
    // Each row differs from a valid request in one respect. With a limit of 240, a stamp of now -
    // 240 passes and now - 241 fails, so the limit itself is included. A stamp of now + 1 fails
    // too, so there is no tolerance for a sender whose clock runs ahead. Connection 8 has no
    // entry, and an unknown connection looks up as an empty string, so comparing ids alone would
    // let its empty id through.
    const struct {
        const char* name;
        int connection;
        const char* clientId;
        long stamp;
        // Two separate settings turn the time check off: checkTime set to false accepts a stamp
        // 1000 seconds old despite the limit of 240, and maxAge 0 accepts even a stamp of 0 while
        // checkTime is true.
        bool checkTime;
        int maxAge;
        bool valid;
    } cases[] = {
        {"exactly 240 s old", 7, "client-7", now - 240, true, 240, true},
        {"241 s old", 7, "client-7", now - 241, true, 240, false},
        {"no stamp", 7, "client-7", 0, true, 240, false},
        {"a second ahead", 7, "client-7", now + 1, true, 240, false},
        {"empty client id", 7, "", now, true, 240, false},
        {"other client id", 7, "client-8", now, true, 240, false},
        {"unregistered connection, empty id", 8, "", now, true, 240, false},
        {"registered empty id", 9, "", now, true, 240, false},
        {"no age check", 7, "client-7", 0, true, 0, true},
        {"stamp not checked", 7, "client-7", now - 1000, false, 240, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The type number serves as a marker here: both refusal lines in the log must end in the
        // same 77.
        JSON_WRAPPER::CEncryptedMessage request(static_cast<JSON_WRAPPER::MessageType>(77));
        request.SetClientId(c.clientId);
        request.SetMessageTimeStamp(c.stamp);
        EXPECT_EQ(core.ValidateMessageRequest(c.connection, &request, c.checkTime, c.maxAge), c.valid);
    }
    // A null message is answered with false and a log line of its own, even though connection 7 is
    // registered.
    EXPECT_FALSE(core.ValidateMessageRequest(7, nullptr, true, 240));
    EXPECT_TRUE(log.Contains(L"ValidateMessageRequest: Message is Null."));
    EXPECT_TRUE(log.Contains(L"ValidateMessageRequest: Invalid clientId in message request for 77"));
    EXPECT_TRUE(log.Contains(L"ValidateMessageRequest: Invalid timestamp in message request for 77"));
}

TEST(ServiceCoreRegistry, UnknownConnectionIsLoggedOnceAndLeavesTheMap)
{
    qs_test::LogCapture log;
    CSentrelAgentServiceCore core(NoParts());
    core.AddClientId(3, "first");
    // Adding an id for a connection that already has one replaces it, so the lookup below must
    // give "second" and a single removal is enough to empty the entry.
    core.AddClientId(3, "second");
    core.RemoveClientId(4);
    // The exact count matters: removing an unknown connection logs one line, and it must leave the
    // entry of connection 3 alone.
    EXPECT_EQ(log.Count(L"RemoveClientId: ClientId for connection id 4 not found in map."), 1u);
    EXPECT_EQ(core.GetClientId(3), "second");
    core.RemoveClientId(3);
    // The lookup has no separate failure result. A missing entry comes back as an empty string,
    // and just the log line tells it from an id registered as empty.
    EXPECT_EQ(core.GetClientId(3), "");
    EXPECT_TRUE(log.Contains(L"GetClientId: ClientId for connection id 3 not found in map."));
}

// Sleeps return at once until the given number of heartbeat passes is done;
// the next one blocks at an interruption point.
class PassClock : public VELMAR_COMMON::IClock {
public:
    // Constructing the object installs it as the current clock and destroying it takes it out
    // again. Declare it before the core that sleeps on it, so that the core is destroyed first and
    // its thread can't call a clock that is gone.
    explicit PassClock(size_t passes) : m_passes(passes) { VELMAR_COMMON::SetClock(this); }
    ~PassClock() override { VELMAR_COMMON::SetClock(nullptr); }
    std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point SteadyNow() const override
    {
        return std::chrono::steady_clock::now();
    }
    void Sleep(std::chrono::milliseconds d) override
    {
        bool block = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sleeps.push_back(d);
            // The extra 1 accounts for the short sleep before the first pass. With m_passes = 10,
            // sleeps 1 to 11 return at once, and the twelfth gives 12 > 11 and blocks.
            block = m_sleeps.size() > m_passes + 1;
        }
        // The waiter is woken before the blocking sleep starts. Otherwise the last recorded sleep
        // would be announced an hour late and WaitForSleeps would run into its timeout.
        m_cond.notify_all();
        // The lock is already released here, so WaitForSleeps can read the list while this thread
        // blocks. The Boost sleep is an interruption point: interrupting the heartbeat's boost
        // thread throws out of it, which a sleep from the standard library would not do.
        if (block)
            boost::this_thread::sleep_for(boost::chrono::hours(1));
    }
    std::vector<std::chrono::milliseconds> WaitForSleeps(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The wait is bounded, so a heartbeat that stalls gives a short list and a failed size
        // check instead of a hanging test. The list is copied under the lock, because the
        // heartbeat may still be adding to it.
        m_cond.wait_for(lock, 20s, [&] { return m_sleeps.size() >= count; });
        return m_sleeps;
    }

private:
    size_t m_passes;
    // Guards m_sleeps, which the heartbeat thread writes and the test thread reads. m_passes needs
    // no lock, as it is set in the constructor and never changed.
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::chrono::milliseconds> m_sleeps;
};

TEST(ServiceCoreHeartbeat, LineEveryFifthPassAndStopInterruptsTheSleep)
{
    qs_test::LogCapture log;
    PassClock clock(10);
    CSentrelAgentServiceCore core(NoParts());
    ASSERT_TRUE(core.Start());
    // Twelve is the initial sleep, ten that return at once and the one that blocks. Once it is
    // recorded the heartbeat can't go further, so the size and the log counts below are stable.
    const auto sleeps = clock.WaitForSleeps(12);
    ASSERT_EQ(sleeps.size(), 12u);
    EXPECT_EQ(sleeps[0], 500ms);
    EXPECT_EQ(sleeps[1], 60000ms);
    // Ten passes with a line on every fifth give two lines.
    EXPECT_EQ(log.Count(L"Run: Waiting for thread to exit..."), 2u);
    // The heartbeat is held in an hour-long sleep at this point, so Stop can return promptly only
    // by interrupting it. The log line about the interruption confirms that way out.
    EXPECT_TRUE(core.Stop(true));
    EXPECT_TRUE(log.Contains(L"Run: Thread interrupted"));
    EXPECT_TRUE(log.Contains(L"Stop: Agent Service Core Thread stopped"));
}

TEST(ServiceCoreParts, WithoutPartsEveryOperationLogsAndAnswersNothing)
{
    qs_test::LogCapture log;
    CSentrelAgentServiceCore core(NoParts());
    EXPECT_EQ(core.GetNumberOfConnectedClients(), 0);
    EXPECT_FALSE(core.SendAgentNotifyNotification(L"en0", L"m", L"u"));
    EXPECT_TRUE(log.Contains(L"SendAgentNotifyNotification: Message Processor Object is null"));
    core.SendHealthCheckResultNotification();
    EXPECT_TRUE(log.Contains(L"SendHealthCheckResultNotification: Message Processor Object is null"));
    EXPECT_FALSE(core.StartReconnect(L""));
    EXPECT_TRUE(log.Contains(L"StartReconnect: Sentrel Plugin Wrapper object is NULL"));
    // The message passed in is of the right class, so the refusal comes from the missing listener,
    // which a core that hasn't been initialised doesn't have.
    EXPECT_FALSE(core.GetAgentServiceStatusMsg(MessageSPtr(new JSON_WRAPPER::CAgentServiceStatusMessage())));
    EXPECT_TRUE(log.Contains(L"GetAgentServiceStatusMsg: UI Interface State Listener Object is null"));
    // Initialize gives up at the first part it can't create, and the heartbeat thread isn't
    // started on that path.
    EXPECT_EQ(core.Initialize(), kFail);
    EXPECT_TRUE(log.Contains(L"Initialize: Failed to create Backend Message Processor object"));
    EXPECT_FALSE(core.HasThread());
}

class ServiceCoreStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAgentComponentFactory::Creators creators;
        // Just the resource holder gets a creator; the others stay empty for these tests.
        creators.resourceHolder = [] { return std::make_unique<CAgentResourceHolder>(); };
        CAgentComponentFactory::InstallCreators(std::move(creators));
    }
    void TearDown() override
    {
        // The instance is freed while the test's creators are still installed. The defaults come
        // back afterwards, so later tests start without an instance left over from this one.
        CAgentComponentFactory::FreeInstance();
        CAgentComponentFactory::InstallCreators(CAgentComponentFactory::Creators::PluginDefaults());
    }
    CSentrelAgentServiceCore::Dependencies Parts()
    {
        CSentrelAgentServiceCore::Dependencies d;
        // The local copy lets the lambda hold its own share of the processor, since a member can't
        // be captured by value under its plain name. The capture of this serves for writing
        // processorArgs, so the fixture must outlive any call of makeProcessor.
        auto processor = this->processor;
        d.makeProcessor = [this, processor](CAgentBackendOpsIf* ops, const std::string& host, int port) {
            processorArgs = {ops, host, port};
            return processor;
        };
        // The journal is shared with the recording controller, so its counts can still be read
        // after the core and its plugin are destroyed.
        auto j = journal;
        d.makePlugin = [j] {
            return CreateSentrelPlugin(std::make_unique<qs_test::RecordingControllerAccess>(j));
        };
        return d;
    }

    struct ProcessorArgs {
        CAgentBackendOpsIf* ops = nullptr;
        std::string host;
        int port = 0;
    } processorArgs;
    qs_test::AgentCoreRoot m_root;
    qs_test::LogCapture log;
    std::shared_ptr<qs_test::RecordingMessageProcessor> processor =
        std::make_shared<qs_test::RecordingMessageProcessor>();
    std::shared_ptr<qs_test::ControllerJournal> journal = std::make_shared<qs_test::ControllerJournal>();
};

TEST_F(ServiceCoreStart, AgentCoreThatFailsToStartIsReportedWhileTheRestRuns)
{
    // Makes the recording controller report a failed start, while the message processor still
    // starts normally.
    journal->starts.Set(false);
    auto core = std::make_unique<CSentrelAgentServiceCore>(Parts());
    // A failed agent core gives an error code but undoes nothing: the processor has been started
    // once and the core is still running afterwards. A caller can't read kFail as "nothing was
    // started", and still has to clean up.
    EXPECT_EQ(core->Initialize(), kFail);
    // The core passes itself to the processor as the operations interface, so the processor must
    // not use that pointer once the core is gone.
    EXPECT_EQ(processorArgs.ops, core.get());
    EXPECT_EQ(processorArgs.host, "127.0.0.1");
    EXPECT_EQ(processorArgs.port, 25428);
    EXPECT_EQ(processor->calls.Count("Start"), 1u);
    EXPECT_EQ(journal->calls.LastArgs("Obtain"), Strings{"2"});
    EXPECT_EQ(journal->listener.Get(), core->GetListener());
    EXPECT_TRUE(log.Contains(L"Initialize: Failed to load Sentrel Plugin"));
    EXPECT_TRUE(core->IsRunning());
    // The forwarders and the reconnect reach their parts.
    processor->connectedClients.Set(2);
    EXPECT_EQ(core->GetNumberOfConnectedClients(), 2);
    EXPECT_TRUE(core->SendAgentButtonsStateNotification(L"en0", 3));
    EXPECT_EQ(processor->calls.LastArgs("SendAgentButtonsStateNotification"), (Strings{"en0", "3"}));
    EXPECT_TRUE(core->StartReconnect(L""));
    // The empty interface name is handed on as it is, neither refused nor replaced.
    EXPECT_EQ(journal->calls.LastArgs("StartReconnect"), Strings{""});
    // The clean-up shuts the agent core down and joins the heartbeat.
    core->CleanUp();
    EXPECT_EQ(journal->calls.Count("FreeInstance"), 1u);
    EXPECT_FALSE(core->HasThread());
    core.reset();
    // Counted after both CleanUp and the destructor have run: the two together may shut the agent
    // core down just once.
    EXPECT_EQ(journal->calls.Count("ShutDown"), 1u);
}

TEST_F(ServiceCoreStart, StatusQueriesCheckTheMessageClassAndAskTheListener)
{
    auto core = std::make_unique<CSentrelAgentServiceCore>(Parts());
    ASSERT_EQ(core->Initialize(), 0);
    EXPECT_FALSE(core->GetAgentServiceStatusMsg(MessageSPtr()));
    EXPECT_TRUE(log.Contains(L"GetAgentServiceStatusMsg: AgentServiceStatusMsg Object is null"));
    // A message of the wrong class is treated like a missing one: the pointer isn't null, yet the
    // log reports a null object.
    EXPECT_FALSE(core->GetAgentHealthStatusMsg(MessageSPtr(new JSON_WRAPPER::CAgentServiceStatusMessage())));
    EXPECT_TRUE(log.Contains(L"GetAgentHealthStatusMsg: AgentHealthStatus Object is null"));
    AGENT_SERVICE::CUIInterfaceStateListener* listener = core->GetListener();
    // The mode has to be set before the result arrives, because outside service mode the listener
    // pushes nothing and answers its queries with false.
    listener->UpdateAgentRunAsMode(VELMAR_COMMON::RUN_TYPE_MODE_SERVICE);
    listener->AuthSuccess(L"en0", {L"ok"}, VELMAR_COMMON::HEALTHY, L"");
    // The result travels from the listener through the core to the processor, as one push.
    EXPECT_EQ(processor->calls.Count("SendHealthCheckResultNotification"), 1u);
    MessageSPtr health(new JSON_WRAPPER::CAgentHealthStatus());
    EXPECT_TRUE(core->GetAgentHealthStatusMsg(health));
    EXPECT_EQ(dynamic_cast<JSON_WRAPPER::CAgentHealthStatus*>(health.get())->m_messages,
              std::vector<std::wstring>{L"ok"});
    EXPECT_TRUE(core->GetAgentServiceStatusMsg(MessageSPtr(new JSON_WRAPPER::CAgentServiceStatusMessage())));
}

TEST_F(ServiceCoreStart, OneInstancePerProcessUntilFreed)
{
    CMacSentrelAgentServiceCore* first = CMacSentrelAgentServiceCore::CreateInstance(Parts());
    EXPECT_EQ(CMacSentrelAgentServiceCore::CreateInstance(Parts()), first);
    CMacSentrelAgentServiceCore::FreeInstance();
    CMacSentrelAgentServiceCore* second = CMacSentrelAgentServiceCore::CreateInstance(Parts());
    // The new pointer is checked for null and not compared with first, since the allocator may
    // hand out the same address again.
    ASSERT_NE(second, nullptr);
    CMacSentrelAgentServiceCore::FreeInstance();
}

// Freed while it runs: the heartbeat and the local server are stopped before
// any part of the core goes (ThreadSanitizer saw the heartbeat's call on the
// core race with its destruction).
TEST_F(ServiceCoreStart, FreeingTheRunningInstanceStopsItsThreadsFirst)
{
    CMacSentrelAgentServiceCore* core = CMacSentrelAgentServiceCore::CreateInstance(Parts());
    ASSERT_EQ(core->Initialize(), 0);
    // Without a live heartbeat the test would prove nothing about freeing a running core, so this
    // is an ASSERT.
    ASSERT_TRUE(core->HasThread());
    CMacSentrelAgentServiceCore::FreeInstance();
    // The fixture shares ownership of the journal and the processor, which is why they can be read
    // after the core is freed.
    EXPECT_EQ(journal->calls.Count("ShutDown"), 1u);
    EXPECT_EQ(journal->calls.Count("FreeInstance"), 1u);
    EXPECT_EQ(processor->calls.Count("Stop"), 1u);
}

} // namespace
