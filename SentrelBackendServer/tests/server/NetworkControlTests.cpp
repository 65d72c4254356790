// Network control (interface actions and the retry list) and the disconnect
// timer.
#include <climits>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "SentrelBackendServer/server/MacAgentDisconnectHandler.h"
#include "SentrelBackendServer/server/MacAgentNetworkControl.h"
#include "SentrelBackendServer/tests/server/NetworkFixture.h"

using qs_network_test::NetworkFixture;
using qs_network_test::WaitFor;

namespace {

std::string Switches(const std::vector<qs_test::RecordingNetConnHelper::Call>& calls)
{
    std::string out;
    for (const auto& call : calls)
        out += (out.empty() ? "" : " ") + call.name + (call.enable ? "+" : "-");
    return out;
}

// Records timer events and wakes waiters.
class RecordingTimerCallback : public CMacAgentTimerIf {
public:
    void TimerCompletionEv(int id) override { Add("done " + std::to_string(id)); }
    void TimerCancellationEv(int id) override { Add("cancel " + std::to_string(id)); }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::function<void()> onEvent;

private:
    void Add(const std::string& event)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(event);
        }
        if (onEvent)
            onEvent();
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

} // namespace

using NetworkControl = NetworkFixture;

TEST_F(NetworkControl, ActionsGiveTheirResultsAndSwitchOnlyWhatTheyMust)
{
    struct Case {
        const char* name;
        int action;
        bool disableWorks;
        bool enableWorks;
        int want;
        const char* switches;
        const wchar_t* logged;
    } cases[] = {
        {"en0", 1, true, true, 2, "", L"ControlInterface: en0 is not disabled"},
        {"en3", 1, true, true, 0, "en3+", L"Successfully enabled the Network interface en3"},
        {"en3", 1, true, false, 1, "en3+", L"Failed to enable the Network interface en3"},
        {"en3", 2, true, true, 2, "", L"NwIfAction=2"},
        {"en0", 2, false, true, 0, "en0- en0+", L"Failed to disable the Network interface en0"},
        {"en0", 2, true, false, 1, "en0- en0+", L"Failed to enable the Network interface en0"},
        {"en0", 0, true, true, 0, "en0-", L"Successfully disabled the Network interface en0"},
        {"en0", 7, true, true, 1, "", L"Encountered unknown action=7 on the Network Interface=en0"},
        {"en42", 2, true, true, 1, "", L"ControlInterface: Interface not found - en42"},
    };
    for (const Case& c : cases) {
        qs_test::RecordingNetConnHelper recording;
        recording.Answer(c.name, false, c.disableWorks);
        recording.Answer(c.name, true, c.enableWorks);
        log.Clear();
        CMacAgentNetworkControl control;
        const NwIfAction action = static_cast<NwIfAction>(c.action);
        EXPECT_EQ(c.want, control.ControlInterface(c.name, action)) << c.name << " " << c.action;
        EXPECT_EQ(c.switches, Switches(recording.Calls())) << c.name << " " << c.action;
        EXPECT_TRUE(log.Contains(c.logged)) << c.name << " " << c.action;
    }
}

TEST_F(NetworkControl, BouncePausesThreeSecondsBetweenDisableAndEnable)
{
    CMacAgentNetworkControl control;
    ASSERT_EQ(0, control.ControlInterface("en0", NWIF_BOUNCE));
    const auto sleeps = clock.Sleeps();
    ASSERT_EQ(1u, sleeps.size());
    EXPECT_EQ(std::chrono::milliseconds(3000), sleeps[0]);
}

TEST_F(NetworkControl, RetryListKeepsEachNameOnce)
{
    CMacAgentNetworkControl control;
    EXPECT_EQ(0, control.AddToNwIfRetryList("en3"));
    EXPECT_EQ(1, control.AddToNwIfRetryList("en3"));
    EXPECT_EQ(1, control.GetNwIfRetryListSize());
    EXPECT_EQ(1, control.RemoveNwIfFromRetryList("en9"));
    EXPECT_EQ(0, control.RemoveNwIfFromRetryList("en3"));
    EXPECT_EQ(0, control.GetNwIfRetryListSize());
}

TEST_F(NetworkControl, FailingEntryIsRetriedEveryTwentySecondsUntilItComesUp)
{
    helper.Answer("en3", true, false);
    CMacAgentNetworkControl control;
    control.Start();
    control.AddToNwIfRetryList("en3");
    ASSERT_TRUE(helper.WaitForCalls(3));
    EXPECT_EQ(1, control.GetNwIfRetryListSize());
    helper.Answer("en3", true, true);
    ASSERT_TRUE(WaitFor([&] { return control.GetNwIfRetryListSize() == 0; }));
    control.Stop(true);
    for (const auto& call : helper.Calls())
        EXPECT_EQ("en3", call.name);
    // One 20-second pause before every pass.
    const auto sleeps = clock.Sleeps();
    ASSERT_GE(sleeps.size(), 3u);
    for (const auto& sleep : sleeps)
        EXPECT_EQ(std::chrono::milliseconds(20000), sleep);
    EXPECT_GE(sleeps.size(), helper.Calls().size());
}

TEST_F(NetworkControl, IdleThreadStopsByInterruption)
{
    CMacAgentNetworkControl control;
    control.Start();
    ASSERT_TRUE(WaitFor([&] { return log.Contains(L"Waiting for Network interface retry poll event"); }));
    control.Stop(true);
    EXPECT_TRUE(log.Contains(L"Thread interrupted."));
    EXPECT_FALSE(control.HasThread());
}

using DisconnectTimer = NetworkFixture;

TEST_F(DisconnectTimer, IdsCountFromZeroAndWrapAtTheLargestInt)
{
    CMacAgentDisconnectHandler timer;
    CMacAgentDisconnectHandler::SetNextTimerId(0);
    EXPECT_EQ(0, timer.StartTimer(1000));
    EXPECT_EQ(1, timer.StartTimer(1000));
    CMacAgentDisconnectHandler::SetNextTimerId(INT_MAX - 1);
    EXPECT_EQ(INT_MAX - 1, timer.StartTimer(1000));
    EXPECT_EQ(0, timer.StartTimer(1000));
    EXPECT_EQ(1, timer.StartTimer(1000));
}

TEST_F(DisconnectTimer, CompletesAtItsDeadlineOrReportsTheCancel)
{
    CMacAgentDisconnectHandler::SetNextTimerId(4);
    CMacAgentDisconnectHandler timer;
    RecordingTimerCallback callback;
    timer.RegisterTimerCallback(&callback);

    EXPECT_EQ(4, timer.StartTimer(300000));
    clock.Advance(std::chrono::seconds(100));
    // A second start while armed takes the newer id, not a new deadline.
    EXPECT_EQ(5, timer.StartTimer(300000));
    clock.Advance(std::chrono::milliseconds(199999));
    EXPECT_FALSE(timer.ProcessDue());
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(timer.ProcessDue());
    EXPECT_FALSE(timer.ProcessDue());

    EXPECT_EQ(6, timer.StartTimer(300000));
    clock.Advance(std::chrono::seconds(10));
    EXPECT_TRUE(timer.CancelTimer(6));
    EXPECT_TRUE(timer.ProcessDue());
    EXPECT_EQ((std::vector<std::string>{"done 5", "cancel 6"}), callback.Events());
}

TEST_F(DisconnectTimer, EarlyCancelDoesNotEndTheNextTimer)
{
    CMacAgentDisconnectHandler::SetNextTimerId(0);
    CMacAgentDisconnectHandler timer;
    RecordingTimerCallback callback;
    timer.RegisterTimerCallback(&callback);
    EXPECT_TRUE(timer.CancelTimer(0));
    EXPECT_FALSE(timer.ProcessDue());
    timer.StartTimer(1000);
    EXPECT_FALSE(timer.ProcessDue());
    clock.Advance(std::chrono::seconds(1));
    EXPECT_TRUE(timer.ProcessDue());
    EXPECT_EQ((std::vector<std::string>{"done 0"}), callback.Events());
}

TEST_F(DisconnectTimer, StartAfterACancelWinsAndTheCancelKeepsItsTimersId)
{
    CMacAgentDisconnectHandler::SetNextTimerId(0);
    CMacAgentDisconnectHandler timer;
    RecordingTimerCallback callback;
    timer.RegisterTimerCallback(&callback);
    timer.StartTimer(300000);
    clock.Advance(std::chrono::seconds(10));
    timer.CancelTimer(0);
    timer.StartTimer(1000); // before the thread has seen the cancel
    timer.CancelTimer(1);
    timer.StartTimer(2000);
    EXPECT_TRUE(timer.ProcessDue());
    EXPECT_TRUE(timer.ProcessDue());
    EXPECT_TRUE(timer.IsArmed());
    EXPECT_FALSE(timer.ProcessDue());
    clock.Advance(std::chrono::seconds(2));
    EXPECT_TRUE(timer.ProcessDue());
    EXPECT_FALSE(timer.IsArmed());
    EXPECT_EQ((std::vector<std::string>{"cancel 0", "cancel 1", "done 2"}), callback.Events());
}

TEST_F(DisconnectTimer, StartFromInsideACallbackArmsTheNextTimer)
{
    CMacAgentDisconnectHandler::SetNextTimerId(0);
    CMacAgentDisconnectHandler timer;
    RecordingTimerCallback callback;
    bool restarted = false;
    callback.onEvent = [&] {
        if (!restarted) {
            restarted = true;
            timer.StartTimer(2000);
        }
    };
    timer.RegisterTimerCallback(&callback);
    timer.StartTimer(1000);
    clock.Advance(std::chrono::seconds(1));
    ASSERT_TRUE(timer.ProcessDue());
    EXPECT_TRUE(timer.IsArmed());
    clock.Advance(std::chrono::seconds(2));
    EXPECT_TRUE(timer.ProcessDue());
    EXPECT_EQ((std::vector<std::string>{"done 0", "done 1"}), callback.Events());
}

TEST_F(DisconnectTimer, CallbackRegisteredTwiceIsCalledAndRemovedTwice)
{
    CMacAgentDisconnectHandler timer;
    RecordingTimerCallback callback;
    RecordingTimerCallback other;
    timer.RegisterTimerCallback(&callback);
    timer.RegisterTimerCallback(&other);
    timer.RegisterTimerCallback(&callback);
    timer.FireTimerCompletionEv(3);
    EXPECT_EQ(2u, callback.Events().size());
    timer.UnregisterTimerCallback(&callback);
    timer.FireTimerCancellationEv(3);
    EXPECT_EQ(2u, callback.Events().size());
    EXPECT_EQ((std::vector<std::string>{"done 3", "cancel 3"}), other.Events());
}

TEST_F(DisconnectTimer, ThreadFiresDueTimersAndStopsWhileIdle)
{
    CMacAgentDisconnectHandler::SetNextTimerId(0);
    CMacAgentDisconnectHandler timer;
    RecordingTimerCallback callback;
    timer.RegisterTimerCallback(&callback);
    timer.Start();
    timer.StartTimer(5000);
    clock.Advance(std::chrono::seconds(5));
    ASSERT_TRUE(WaitFor([&] { return callback.Events().size() == 1; }));
    timer.StartTimer(300000);
    timer.CancelTimer(1);
    ASSERT_TRUE(WaitFor([&] { return callback.Events().size() == 2; }));
    timer.Stop(true);
    EXPECT_FALSE(timer.HasThread());
    EXPECT_EQ((std::vector<std::string>{"done 0", "cancel 1"}), callback.Events());
}
