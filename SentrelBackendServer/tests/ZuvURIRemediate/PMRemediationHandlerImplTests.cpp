#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/thread/thread.hpp>

#include "SentrelBackendServer/ZuvURIRemediate/PMRemediationHandlerImpl.h"
#include "SentrelBackendServer/tests/ZuvURIRemediate/RemediationFakes.h"
#include "testsupport/LogCapture.h"
#include "testsupport/backendfakes/RecordingRemediationCallBack.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

using namespace qs_remediation_test;
using std::chrono::milliseconds;
using std::chrono::seconds;
using PMImpl = CPatchMgmtRemediationHandlerImpl;

namespace {

constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80000003u);
const std::wstring kHeader = L"\nPatch Management Check:\r";
const std::wstring kFinished =
    L"Finished Installation of 'Only Security Updates' using Updater application.\n";
const std::wstring kReboot =
    L"To complete installation of Missing Patches, reboot is required. Please restart your computer. \n";

bool WaitUntil(const std::function<bool()>& condition)
{
    const auto limit = std::chrono::steady_clock::now() + seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

OesisPatchAgentPatchesList OnePatch()
{
    OesisPatchAgentPatchesList list;
    OesisPatchAgentPatchInfo patch;
    patch.m_title = "Fix";
    patch.m_kbId = "KB1";
    list.m_patches = {patch};
    return list;
}

class PMRemediationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OesisProductInfo agent;
        agent.m_productName = "Updater";
        agent.m_signature = 12;
        Script().products[12] = {agent, agent};
        Script().products[12][1].m_signature = 13;
    }
    void TearDown() override
    {
        m_clock.onSleep = nullptr;
        m_handler.reset();
    }
    qs_test::FakeSdkScript& Script() { return *m_sdk.script; }
    PMImpl& Handler() { return *m_handler; }
    // The request's 2 s pause lasts until the worker has ended.
    void PauseUntilWorkerEnds()
    {
        m_clock.onSleep = [this](milliseconds d) {
            if (d == seconds(2)) {
                EXPECT_TRUE(WaitUntil([&] { return !Handler().InstallRunning(); }));
            }
        };
    }
    // Runs the request while the clock moves on in steps of 100 ms: the
    // start wait only ends on the clock.
    HRESULT InstallWhileTimePasses(const std::function<HRESULT()>& request)
    {
        std::atomic<bool> done{false};
        boost::thread mover([&] {
            while (!done.load()) {
                m_clock.Advance(milliseconds(100));
                std::this_thread::sleep_for(milliseconds(1));
            }
        });
        const HRESULT result = request();
        done = true;
        mover.join();
        return result;
    }
    HRESULT Install(int32_t criteria, int32_t count, BOOL notify = TRUE,
                    const OesisPatchAgentPatchesList& list = OnePatch(), const std::string& name = "updater")
    {
        return Handler().InstallMissingPatchesV4(name, criteria, list, count, notify, &m_callback);
    }

    qs_test::FakeSdkInstall m_sdk;
    HookClock m_clock;
    qs_test::RecordingRemediationCallBack m_callback;
    std::unique_ptr<PMImpl> m_handler = std::make_unique<PMImpl>();
};

TEST_F(PMRemediationTest, BadArgumentsAreRefusedInOrderAndTheNotifyFlagIsStoredFirst)
{
    qs_test::LogCapture logs;
    EXPECT_EQ(kInvalidArgument, Install(3, 1, FALSE, OnePatch(), ""));
    EXPECT_FALSE(PMImpl::NotifyUser());
    EXPECT_TRUE(logs.Contains(L"InstallMissingPatchesV4: Invalid Search Criteria "));
    EXPECT_FALSE(logs.Contains(L"Empty Product Name"));
    EXPECT_EQ(kInvalidArgument, Install(-1, 1, TRUE, OnePatch(), ""));
    EXPECT_TRUE(PMImpl::NotifyUser());
    EXPECT_EQ(kInvalidArgument, Install(2, 1, TRUE, OnePatch(), ""));
    EXPECT_EQ(kInvalidArgument, Install(2, 0));
    EXPECT_EQ(0u, Script().Calls("DetectProducts"));
    EXPECT_TRUE(m_callback.Progress().empty());
}

TEST_F(PMRemediationTest, AnEmptyListEndsTheWorkerWithoutAStartSignal)
{
    const auto start = m_clock.SteadyNow();
    EXPECT_EQ(0, InstallWhileTimePasses([&] { return Install(2, 1, TRUE, OesisPatchAgentPatchesList()); }));
    // The full start wait ran out (the mover may overshoot it), with no pause.
    EXPECT_GE(m_clock.SteadyNow() - start, seconds(5));
    EXPECT_EQ(0u, m_clock.SleepsOf(seconds(2)));
    EXPECT_EQ(0u, Script().Calls("InstallPatchAgentMissingPatches"));
    EXPECT_TRUE(m_callback.Progress().empty());
}

TEST_F(PMRemediationTest, OutcomesReportedThroughTheCallback)
{
    struct Case {
        int32_t sdk;
        BOOL notify;
        std::wstring text; // empty: none sent
        std::vector<bool> results;
    } cases[] = {
        {0, TRUE, kFinished, {true}},
        {3, TRUE, kFinished + kReboot, {true}},
        {-7,
         TRUE,
         L"Failed to install 'Only Security Updates' using Updater application. Please try again.\n",
         {}},
        {0, FALSE, L"", {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sdk);
        qs_test::RecordingRemediationCallBack callback;
        PauseUntilWorkerEnds();
        Script().results["InstallPatchAgentMissingPatches"] = c.sdk;
        EXPECT_EQ(c.sdk, Handler().InstallMissingPatchesV4("Updater", 2, OnePatch(), 1, c.notify, &callback));
        std::vector<std::pair<std::wstring, std::wstring>> want;
        if (!c.text.empty())
            want.push_back({kHeader, c.text});
        EXPECT_EQ(want, callback.Progress());
        EXPECT_EQ(c.results, callback.Results());
    }
    // The list reaches the SDK as it was given.
    ASSERT_EQ(3u, Script().installed.size()); // a refusal records nothing
    EXPECT_EQ("Fix", Script().installed.back().m_patches.at(0).m_title);
}

TEST_F(PMRemediationTest, ASlowInstallationGivesZeroAndASecondRequestStartsNothing)
{
    Script().Hold("InstallPatchAgentMissingPatches");
    EXPECT_EQ(0, Install(1, 1));
    EXPECT_TRUE(Handler().InstallRunning());
    EXPECT_EQ(0, Install(1, 1, FALSE));
    EXPECT_FALSE(PMImpl::NotifyUser()); // the running installation now stays quiet
    Script().Release("InstallPatchAgentMissingPatches");
    ASSERT_TRUE(WaitUntil([&] { return !Handler().InstallRunning(); }));
    EXPECT_EQ(1u, Script().Calls("InstallPatchAgentMissingPatches"));
    EXPECT_TRUE(m_callback.Progress().empty());
    EXPECT_EQ(std::vector<bool>{true}, m_callback.Results());

    // Without a callback the installation still runs; an unknown agent ends the worker.
    PauseUntilWorkerEnds();
    EXPECT_EQ(0, Handler().InstallMissingPatchesV4("Updater", 0, OnePatch(), 1, TRUE, nullptr));
    EXPECT_EQ(2u, Script().Calls("InstallPatchAgentMissingPatches"));
    EXPECT_EQ(kInvalidArgument,
              InstallWhileTimePasses([&] { return Install(0, 1, TRUE, OnePatch(), "Other"); }));
}

TEST_F(PMRemediationTest, DestructionWaitsForTheWorker)
{
    Script().Hold("InstallPatchAgentMissingPatches");
    EXPECT_EQ(0, Install(2, 1));
    std::thread release([&] {
        Script().WaitEntered("InstallPatchAgentMissingPatches");
        Script().Release("InstallPatchAgentMissingPatches");
    });
    m_handler.reset();
    release.join();
    EXPECT_EQ(std::vector<bool>{true}, m_callback.Results());
}

// The SDK's unload lets go of the facade while the worker calls through it:
// the facade lives until the worker is done with it.
TEST_F(PMRemediationTest, AnUnloadDuringTheInstallationLeavesTheFacadeToTheWorker)
{
    const auto deleted = [&] {
        std::lock_guard<std::mutex> lock(Script().mutex);
        return Script().facadesDeleted;
    };
    Script().Hold("InstallPatchAgentMissingPatches");
    EXPECT_EQ(0, Install(1, 1));
    Script().WaitEntered("InstallPatchAgentMissingPatches");
    COesisSDKWrapper::FreeInstance();
    EXPECT_EQ(0u, deleted());
    Script().Release("InstallPatchAgentMissingPatches");
    ASSERT_TRUE(WaitUntil([&] { return !Handler().InstallRunning(); }));
    EXPECT_EQ(1u, deleted());
    EXPECT_EQ(1u, Script().installed.size());
    EXPECT_EQ(std::vector<bool>{true}, m_callback.Results());
}

} // namespace
