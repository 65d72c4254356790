// Processor threads and the message processor: restart, server reuse and the
// remediation callback.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "SentrelBackendServer/messaging/handlers/MacAgentEventRegistry.h"
#include "SentrelBackendServer/server/MacAgentMessageHandler.h"
#include "SentrelBackendServer/server/MacAgentMessageProcessor.h"
#include "SentrelBackendServer/server/MacAgentProcessor.h"
#include "SentrelBackendServer/tests/server/PosturePeers.h"
#include "common/Connection/Connection.h"
#include "testsupport/LogCapture.h"
#include "testsupport/backendfakes/FakeBackendServerOps.h"

namespace {

template <typename Pred> bool WaitFor(Pred pred, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Counts its runs and how many are inside Run at once; each run lasts until
// it is stopped or interrupted.
class CountingProcessor : public CMacAgentProcessor {
public:
    CountingProcessor() : CMacAgentProcessor("Counting Processor", nullptr) {}
    ~CountingProcessor() override { Stop(false); }
    void Run() override
    {
        ++runs;
        const int now = ++inside;
        if (now > most)
            most = now;
        struct Leave {
            std::atomic<int>& inside;
            ~Leave() { --inside; }
        } leave{inside};
        while (IsRunning())
            boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
    }
    std::atomic<int> runs{0};
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
};

} // namespace

TEST(MacAgentProcessor, StartOnARunningProcessorEndsTheOldThreadAndLeavesOne)
{
    qs_test::LogCapture log;
    CountingProcessor processor;
    ASSERT_TRUE(processor.Start());
    ASSERT_TRUE(WaitFor([&] { return processor.runs.load() == 1; }));
    ASSERT_TRUE(processor.Start());
    ASSERT_TRUE(WaitFor([&] { return processor.runs.load() == 2 && processor.inside.load() == 1; }));
    EXPECT_EQ(1, processor.most.load());
    EXPECT_TRUE(
        log.Contains(L"Start: Counting Processor Thread already running. Stopping it and restarting"));
    EXPECT_TRUE(processor.Stop(false));
    EXPECT_EQ(0, processor.inside.load());
    EXPECT_FALSE(processor.HasThread());
}

// The processor's loopback server on a free port with a fast loop, for
// starts and stops; the process-wide settings are put back after each test.
class MessageProcessorServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        MAC_AGENT::SetPeerValidator(&validator);
        CMacAgentMessageHandler::SetListenPort(0);
        CMacAgentMessageHandler::SetPassTimeoutMs(20);
    }
    void TearDown() override
    {
        MAC_AGENT::CMacAgentEventRegistry::GetInstance()->Suspend();
        MAC_AGENT::CMacAgentEventRegistry::GetInstance()->Resume();
        MAC_AGENT::SetPeerValidator(nullptr);
        CMacAgentMessageHandler::SetListenPort(CMacAgentMessageHandler::m_defaultPort);
        CMacAgentMessageHandler::SetPassTimeoutMs(CMacAgentMessageHandler::REACTOR_MAX_WAIT_TIMEOUT_SEC *
                                                  1000);
    }

    qs_test::LogCapture log;
    qs_posture_test::FakePeerValidator validator;
    qs_test::FakeBackendServerOps ops;
};

TEST_F(MessageProcessorServer, StartAfterStopReusesTheServer)
{
    CMacAgentMessageProcessor processor(&ops);
    EXPECT_EQ(0, processor.GetNumberOfConnectedClients());
    EXPECT_EQ(nullptr, processor.GetMessageHandler());
    ASSERT_TRUE(processor.Start());
    CMacAgentMessageHandler* server = processor.GetMessageHandler();
    ASSERT_NE(nullptr, server);
    EXPECT_NE(0, server->WaitUntilListening(5000));
    EXPECT_TRUE(processor.Stop(false));
    ASSERT_TRUE(processor.Start());
    EXPECT_EQ(server, processor.GetMessageHandler());
    EXPECT_NE(0, server->WaitUntilListening(5000));
    EXPECT_TRUE(processor.Stop(false));
}

TEST_F(MessageProcessorServer, ARegistrationRefusedByAStoppedServerFreesTheProcessPlace)
{
    CMacAgentMessageProcessor processor(&ops);
    ASSERT_TRUE(processor.Start());
    CMacAgentMessageHandler* server = processor.GetMessageHandler();
    ASSERT_NE(nullptr, server);
    EXPECT_NE(0, server->WaitUntilListening(5000));
    EXPECT_TRUE(processor.Stop(false));

    // Accepted and entered just before the stop; registered after it.
    ConnectionSPtr connection(new Connection(ACE_SOCK_Stream_SPtr(new ACE_SOCK_Stream())));
    validator.AddConnectionIdInMap(connection->GetConnId(), 4242);
    EXPECT_EQ(1, server->RegisterConnection(connection));
    EXPECT_TRUE(log.Contains(L"RegisterConnection: Server is stopped."));
    EXPECT_EQ(0, validator.GetConnectionIdFromMap(4242)) << "the agent could never connect again";
}

TEST(MacAgentMessageProcessor, RemediationProgressBecomesOneOutcomeThroughTheCore)
{
    qs_test::LogCapture log;
    qs_test::FakeBackendServerOps ops;
    CMacAgentMessageProcessor processor(&ops);
    const struct {
        const wchar_t* healthClass;
        const wchar_t* text;
        bool result;
        std::vector<std::string> calls;
    } cases[] = {
        {L"", L"x", true, {"AutoRemediationStatusNotification(true,false,x)"}},
        {L"AV", L"", false, {}},
        {L"AV", L"x", true, {"AutoRemediationStatusNotification(true,false,AV|x)"}},
    };
    for (const auto& c : cases) {
        ops.ClearCalls();
        EXPECT_EQ(c.result, processor.SetRemediationProgressStatusMsg(c.healthClass, c.text)) << c.text;
        EXPECT_EQ(c.calls, ops.Calls());
    }

    CMacAgentMessageProcessor orphan(nullptr);
    EXPECT_FALSE(orphan.SetRemediationProgressStatusMsg(L"AV", L"x"));
}

TEST(MacAgentMessageProcessor, PatchResultIsReportedTrueWhateverTheCoreSays)
{
    qs_test::LogCapture log;
    CMacAgentMessageProcessor orphan(nullptr);
    EXPECT_TRUE(orphan.SetMissingPatchesInstallationResult(true));
    EXPECT_TRUE(log.Contains(L"SetMissingPatchesInstallationResult: m_pAgentClientOpsIf is NULL. "));

    qs_test::FakeBackendServerOps ops;
    CMacAgentMessageProcessor processor(&ops);
    EXPECT_TRUE(processor.SetMissingPatchesInstallationResult(false)); // the fake answers false
    EXPECT_EQ(std::vector<std::string>{"SetMissingPatchesInstallationResult(false)"}, ops.Calls());
    EXPECT_TRUE(log.Contains(L"Failed to set Missing Patches installation result."));
}
