#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/PMV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/VerdictRecords.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/backendfakes/RecordingPatchRemediationHandler.h"
#include "testsupport/backendfakes/RecordingRemediationHandler.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

using namespace VELMAR_COMMON;
using namespace std::string_literals;
using qs_test::VerdictApp;
using qs_test::VerdictClass;
using std::chrono::milliseconds;
using std::chrono::seconds;
using PM = CPatchMgmtV4HealthClassInfoFactory;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
const std::wstring kHeader = L"\nPatch Management Check:\r";
const std::string kAgent = "Updater";

std::string Le32(int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    return {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
            static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
}

OesisPatchAgentPatchInfo Patch(const std::string& kb, const std::string& security, const std::string& title)
{
    OesisPatchAgentPatchInfo patch;
    patch.m_kbId = kb;
    patch.m_securityUpdateId = security;
    patch.m_title = title;
    patch.m_severity = "High";
    return patch;
}

OesisPatchAgentPatchesList Patches(std::vector<OesisPatchAgentPatchInfo> patches)
{
    OesisPatchAgentPatchesList list;
    list.m_patches = std::move(patches);
    return list;
}

// Polls what another thread makes true; a safety limit instead of a hang.
bool Eventually(const std::function<bool()>& condition)
{
    const auto limit = std::chrono::steady_clock::now() + seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

class PMClassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OesisProductInfo product;
        product.m_productName = kAgent;
        product.m_version = "9.1";
        product.m_vendorName = "Maker";
        product.m_signature = 12;
        Script().products[12] = {product};
        OesisAppStatus enabled;
        enabled.m_enabled = true;
        Script().appStatus[kAgent] = enabled;
        m_config = std::make_unique<CHealthClassInfoConfig>(m_dir / "HealthMonitor.info");
    }
    qs_test::FakeSdkScript& Script() { return *m_sdk.script; }
    std::map<UINT16, std::string> Attributes(PM& pm)
    {
        CHealthClassInfo record;
        EXPECT_EQ(0, pm.GetHealth(record));
        std::map<UINT16, std::string> attributes;
        auto app = record.m_applicationMap.find(kAgent);
        if (app == record.m_applicationMap.end())
            return attributes;
        for (const auto& [id, attribute] : app->second.m_attributeMap) {
            EXPECT_EQ(attribute.m_strValue.size(), attribute.m_usLength);
            attributes[id] = attribute.m_strValue;
        }
        return attributes;
    }
    // The next collection refreshes (the missing-patches list keeps its age).
    std::map<UINT16, std::string> Later(PM& pm, seconds by = seconds(60))
    {
        m_clock.Advance(by);
        return Attributes(pm);
    }
    HRESULT Evaluate(PM& pm, HRESULT classStatus, std::map<UINT16, std::string> attributes, BOOL remediate,
                     CRemediationHandler& handler)
    {
        m_messages = std::make_unique<CShaMessages>();
        CHealthClassInfo evaluation = VerdictClass(11, classStatus, {VerdictApp(kAgent, 1, attributes)});
        return pm.ProcessHealthResponse(evaluation, 1, remediate, *m_messages, handler);
    }
    std::list<std::wstring> Texts() const
    {
        std::list<std::wstring> texts = m_messages->GetMessageList();
        if (!texts.empty() && texts.front() == kHeader)
            texts.pop_front();
        return texts;
    }
    // Monitored under criterion 2 with a list read: the state an installation needs.
    void MonitorAndRead(PM& pm, OesisPatchAgentPatchesList patches)
    {
        Script().missingPatches[kAgent] = std::move(patches);
        Evaluate(pm, 1, {{PatchAgentInstallPatches, "\x02"}}, TRUE, m_patches);
        Attributes(pm);
    }

    qs_test::ScratchDir m_dir;
    qs_test::FakeSdkInstall m_sdk;
    qs_test::ManualClock m_clock;
    std::unique_ptr<CHealthClassInfoConfig> m_config;
    qs_test::RecordingPatchRemediationHandler m_patches;
    std::unique_ptr<CShaMessages> m_messages;
};

TEST_F(PMClassTest, FromUnmonitoredToInstallation)
{
    PM pm(m_config.get());
    // Detected, not monitored: 1, 2 and 3 only, and no read.
    EXPECT_EQ((std::map<UINT16, std::string>{{1, "9.1"}, {2, "Maker"}, {3, "\x03"}}), Attributes(pm));
    EXPECT_EQ(0u, Script().Calls("GetPatchAgentMissingPatches"));

    EXPECT_EQ(kFail, Evaluate(pm, 1, {{PatchAgentInstallPatches, "\x02"}}, TRUE, m_patches));
    EXPECT_EQ(
        (std::list<std::wstring>{L"Status check for 'Only Security Updates' using Updater is in progress. "
                                 L"Please try again after sometime.\r"}),
        Texts());
    EXPECT_EQ("failed",
              pm.getLastHealthCheckResult()["patch_agent"][kAgent]["failed_checks"]["missing_patches_check"]
                  .asString());
    EXPECT_FALSE(pm.getLastHealthCheckResult()["patch_agent"][kAgent].isMember("apt"));
    EXPECT_EQ((std::map<std::string, int32_t>{{kAgent, 2}}), pm.MonitoredPatchAgents());

    // The next collection reads (KB id, else security id, else title; blanks skipped).
    Script().missingPatches[kAgent] =
        Patches({Patch("KB1", "S9", "T"), Patch("", "SEC12", "T2"), Patch("", "", " \t ")});
    qs_test::LogCapture log;
    const std::map<UINT16, std::string> read = Attributes(pm);
    EXPECT_EQ(1u, Script().Calls("GetPatchAgentMissingPatches"));
    // The read's end is logged with its time, in seconds since the epoch.
    const std::vector<qs_test::LogLine> lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const qs_test::LogLine& line) {
        return line.message == L"UpdateMissingPatchesListTime: Clearing cache time and updating Missing "
                               L"Patches Count Time to 1700000000";
    }));
    EXPECT_EQ("\x02\x01", read.at(4));
    EXPECT_EQ("\x00\x03KB1\x00\x05SEC12"s, read.at(10));
    EXPECT_EQ("\x03\x00"s, read.at(11));
    EXPECT_EQ(5u, read.at(12).size());
    EXPECT_EQ("\x00"s, read.at(13)); // no grace period

    EXPECT_EQ(0, Evaluate(pm, 1, {{PatchAgentInstallPatches, "\x02"}}, TRUE, m_patches));
    EXPECT_EQ((std::list<std::wstring>{L"Started installation of 'Only Security Updates' using Updater "
                                       L"application.\r"}),
              Texts());
    ASSERT_EQ(1u, m_patches.Requests().size());
    const auto request = m_patches.Requests().front();
    EXPECT_EQ(kAgent, request.product);
    EXPECT_EQ(2, request.criteria);
    EXPECT_EQ(3, request.count);
    EXPECT_EQ(3u, request.patches.m_patches.size());
    EXPECT_EQ(
        Json::Value("KB1"),
        pm.getLastHealthCheckResult()["patch_agent"][kAgent]["failed_checks"]["missing_patches_list"][0]);

    EXPECT_EQ(0, Evaluate(pm, 1, {{PatchAgentInstallPatches, "\x02"}}, FALSE, m_patches));
    EXPECT_EQ((std::list<std::wstring>{L"Install 'Only Security Updates' using Updater application.\r"}),
              Texts());
    EXPECT_EQ(1u, m_patches.Requests().size());

    // Another criterion: back to the start with the new one.
    EXPECT_EQ(kFail, Evaluate(pm, 1, {{PatchAgentInstallPatches, "\x01"}}, TRUE, m_patches));
    EXPECT_EQ((std::list<std::wstring>{
                  L"Server returned different search criteria (Only Patches Selected On The "
                  L"Server) for missing patches for Updater application. Please try again.\r"}),
              Texts());
    EXPECT_EQ((std::map<std::string, int32_t>{{kAgent, 1}}), pm.MonitoredPatchAgents());
    EXPECT_EQ("\x01\x01", Attributes(pm).at(4));
    EXPECT_EQ(2u, Script().Calls("GetPatchAgentMissingPatches"));
}

TEST_F(PMClassTest, InstallationResultsGiveTheirTexts)
{
    struct Case {
        HRESULT result;
        std::wstring text;
        HRESULT rc;
    } cases[] = {
        {0, L"Started installation of 'Only Security Updates' using Updater application.\r", 0},
        {1, L"Installation of 'Only Security Updates' using Updater application is already in progress.\r",
         0},
        {static_cast<HRESULT>(0x800700B7u),
         L"Installation of 'Only Security Updates' using Updater application is not started as another "
         L"installation (Security Updates/Windows Hotfixes) is in progress. Please try again after "
         L"sometime.\r",
         kFail},
        {-5,
         L"Failed to start installation of 'Only Security Updates' using Updater application. Please try "
         L"again.",
         -5},
    };
    PM pm(m_config.get());
    Attributes(pm);
    MonitorAndRead(pm, Patches({Patch("KB1", "", "T")}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        m_patches.result = c.result;
        CShaMessages messages;
        EXPECT_EQ(c.rc,
                  pm.ProcessInstallPatchesAttr(VerdictApp(kAgent, 1, {{PatchAgentInstallPatches, "\x02"}}),
                                               TRUE, messages, &m_patches, TRUE));
        EXPECT_EQ(std::list<std::wstring>{c.text}, messages.GetMessageList());
    }
}

TEST_F(PMClassTest, UnknownCriteriaAndListsThatCannotBeInstalled)
{
    PM pm(m_config.get());
    Attributes(pm);
    Script().missingPatches[kAgent] = Patches({Patch("KB1", "", "T")});
    EXPECT_EQ(kFail, Evaluate(pm, 1, {{PatchAgentInstallPatches, "\x07"}}, TRUE, m_patches));
    Attributes(pm);
    EXPECT_EQ(kFail, Evaluate(pm, 1, {{PatchAgentInstallPatches, "\x07"}}, TRUE, m_patches));
    EXPECT_EQ(
        (std::list<std::wstring>{L"Server returned unknown search criteria for missing patches for Updater "
                                 L"application.\r"}),
        Texts());
    EXPECT_TRUE(m_patches.Requests().empty());

    // Patches that carry nothing a request sends (KB ids only) are no list.
    PM other(m_config.get());
    Attributes(other);
    MonitorAndRead(other, Patches({OesisPatchAgentPatchInfo()}));
    OesisPatchAgentPatchInfo kbOnly;
    kbOnly.m_kbId = "KB7";
    MonitorAndRead(other, Patches({kbOnly}));
    m_clock.Advance(seconds(3600));
    Attributes(other);
    EXPECT_EQ(kFail, Evaluate(other, 1, {{PatchAgentInstallPatches, "\x02"}}, TRUE, m_patches));
    EXPECT_EQ((std::list<std::wstring>{
                  L"Installation of 'Only Security Updates' using Updater application is not "
                  L"started as list of missing patches is not available. Please try again after "
                  L"sometime.\r"}),
              Texts());
    EXPECT_TRUE(m_patches.Requests().empty());
}

TEST_F(PMClassTest, StatusBytesAndTheCommonAttributes)
{
    PM pm(m_config.get());
    Attributes(pm);
    qs_test::RecordingRemediationHandler noPatchInterface;
    for (const std::string& value : {"\x01"s, "\x02"s}) {
        EXPECT_EQ(kFail, Evaluate(pm, 1, {{PatchAgentUpdateStatus, value}}, FALSE, m_patches));
        EXPECT_TRUE(Texts().empty());
    }
    EXPECT_EQ(0u, Script().Calls("SetPatchAgentState"));
    EXPECT_EQ(0, Evaluate(pm, 1, {{PatchAgentUpdateStatus, "\x03"}}, TRUE, m_patches));
    EXPECT_EQ((std::list<std::wstring>{L"Patch Agent Updater status modified to: Enabled.\r"}), Texts());
    EXPECT_EQ(kFail, Evaluate(pm, 1, {{PatchAgentUpdateStatus, ""}}, FALSE, m_patches));
    EXPECT_EQ((std::list<std::wstring>{L"Modify the status of Updater application to: Disabled.\r"}),
              Texts());
    EXPECT_EQ(1u, Script().Calls("SetPatchAgentState"));

    EXPECT_EQ(kFail, Evaluate(pm, 1,
                              {{PatchAgentMissingAttr, "\x04"},
                               {PatchAgentUpgrade, " "},
                               {PatchAgentInstallProduct, "New"}},
                              FALSE, m_patches));
    EXPECT_EQ((std::list<std::wstring>{L"Install New application.\r",
                                       L"Cannot determine missing patches of Updater application.\r",
                                       L"Upgrade Updater Patch Agent.\r"}),
              Texts());
    EXPECT_TRUE(pm.getLastHealthCheckResult()["patch_agent"][kAgent].empty());
    EXPECT_EQ(kFail, Evaluate(pm, 1, {{PatchAgentMissingAttr, "\x09"}}, FALSE, m_patches));
    EXPECT_EQ(std::list<std::wstring>{L""}, Texts());

    // Without the patch interface nothing is processed, the last result stays.
    const Json::Value before = pm.getLastHealthCheckResult();
    EXPECT_EQ(kFail, Evaluate(pm, 0, {}, TRUE, noPatchInterface));
    EXPECT_EQ(
        (std::list<std::wstring>{L"Failed to start remediation for PatchManagement. Please try again.\r"}),
        Texts());
    EXPECT_EQ(before, pm.getLastHealthCheckResult());
}

TEST_F(PMClassTest, GracePeriodAndScanInterval)
{
    PM pm(m_config.get());
    Attributes(pm);
    MonitorAndRead(pm, Patches({Patch("KB1", "", "T")}));
    // A healthy class still takes grace period and interval.
    EXPECT_EQ(0, Evaluate(pm, 0, {{PatchAgentMissingPatchesGracePeriod, Le32(600)}}, FALSE, m_patches));
    EXPECT_EQ("\x01", Later(pm, seconds(100)).at(13));
    EXPECT_EQ("\x00"s, Later(pm, seconds(600)).at(13));

    struct Case {
        std::map<UINT16, std::string> attributes;
        int32_t interval;
    } cases[] = {
        {{{PatchAgentMissingPatchesScanInterval, Le32(0)}}, 3600},
        {{{PatchAgentMissingPatchesScanInterval, "\x10\x00\x00"s}}, -1},
        {{{PatchAgentMissingPatchesScanInterval, Le32(120)}}, 120},
        {{}, 3600},
    };
    for (const Case& c : cases) {
        Evaluate(pm, 0, c.attributes, FALSE, m_patches);
        EXPECT_EQ(c.interval, pm.ScanInterval());
        EXPECT_EQ(c.interval, pm.SelectedPatchAgent().m_scanInterval);
    }
    EXPECT_EQ(-1, pm.SelectedPatchAgent().m_gracePeriod); // absent: none

    // An empty list clears the first detection: no grace period runs.
    Evaluate(pm, 0, {{PatchAgentMissingPatchesGracePeriod, Le32(600)}}, FALSE, m_patches);
    Script().missingPatches[kAgent] = Patches({});
    EXPECT_TRUE(pm.SetMissingPatchesInstallationResult(true));
    const std::map<UINT16, std::string> cleared = Attributes(pm);
    EXPECT_EQ("\x02\x00"s, cleared.at(4));
    EXPECT_EQ(0u, cleared.count(10));
    EXPECT_EQ(0u, cleared.count(12));
    EXPECT_EQ("\x00"s, cleared.at(13));
}

TEST_F(PMClassTest, FirstDetectionIsSetKeptClearedAndRestored)
{
    std::string first;
    {
        PM pm(m_config.get());
        Attributes(pm);
        MonitorAndRead(pm, Patches({Patch("KB1", "", "T")}));
        first = pm.SelectedPatchAgent().m_lastMissingPatchesDetectionTimeStamp;
        ASSERT_EQ(5u, first.size());
        m_clock.Advance(seconds(500));
        EXPECT_TRUE(pm.SetMissingPatchesInstallationResult(true));
        Script().missingPatches[kAgent] = Patches({Patch("", "S2", "T2")});
        EXPECT_EQ(first, Attributes(pm).at(12)); // kept
        EXPECT_EQ(2u, Script().Calls("GetPatchAgentMissingPatches"));
    }
    {
        // A restart restores the agent, its criterion, its list and the stamp.
        PM pm(m_config.get());
        EXPECT_EQ((std::map<std::string, int32_t>{{kAgent, 2}}), pm.MonitoredPatchAgents());
        EXPECT_EQ(first, pm.SelectedPatchAgent().m_lastMissingPatchesDetectionTimeStamp);
        Script().missingPatches[kAgent] = Patches({});
        EXPECT_EQ(0u, Attributes(pm).count(12));
        EXPECT_TRUE(pm.SelectedPatchAgent().m_lastMissingPatchesDetectionTimeStamp.empty());
    }
}

TEST_F(PMClassTest, ARestoredRecordWithoutCriterionSendsFF)
{
    CPatchAgentMonitorDetails stored;
    stored.reset(kAgent);
    stored.m_missingPatches = {L"KB5", L"KB6"};
    m_config->setPatchAgentAppInfo(stored);
    PM pm(m_config.get());
    Script().missingPatches[kAgent] = Patches({Patch("KB5", "", "T")});
    EXPECT_EQ("\xFF\x01"s, Attributes(pm).at(4));
}

TEST_F(PMClassTest, AReadIsWaitedForAtMostThirtyAndAHalfSeconds)
{
    PM pm(m_config.get());
    Attributes(pm);
    Evaluate(pm, 1, {{PatchAgentInstallPatches, "\x02"}}, TRUE, m_patches);
    Script().missingPatches[kAgent] = Patches({Patch("KB1", "", "T")});

    // A read of 10 s is waited for and reported.
    Script().Hold("GetPatchAgentMissingPatches");
    std::map<UINT16, std::string> got;
    const auto start = m_clock.SteadyNow();
    std::thread collect([&] { got = Attributes(pm); });
    Script().WaitEntered("GetPatchAgentMissingPatches");
    m_clock.Advance(seconds(10));
    Script().Release("GetPatchAgentMissingPatches");
    collect.join();
    EXPECT_EQ(seconds(10), m_clock.SteadyNow() - start);
    EXPECT_EQ("\x02\x01", got.at(4));

    // One of 40 s: the wait ends at 30.5 s, no second reader starts, and
    // the next collection shows the late result.
    Script().Hold("GetPatchAgentMissingPatches");
    pm.SetMissingPatchesInstallationResult(true);
    Script().missingPatches[kAgent] = Patches({Patch("KB1", "", "T"), Patch("KB2", "", "T")});
    std::atomic<bool> done{false};
    std::thread slow([&] {
        got = Attributes(pm);
        done = true;
    });
    Script().WaitEntered("GetPatchAgentMissingPatches");
    m_clock.Advance(seconds(30));
    std::this_thread::sleep_for(milliseconds(100)); // only to see it still waiting
    EXPECT_FALSE(done.load());
    m_clock.Advance(milliseconds(500));
    slow.join();
    EXPECT_EQ("\x01\x00"s, got.at(11)); // the earlier list
    EXPECT_TRUE(pm.GetMissingPatchesCBInProgress(kAgent));
    EXPECT_EQ("\x01\x00"s, Later(pm).at(11));
    EXPECT_EQ(2u, Script().Calls("GetPatchAgentMissingPatches"));
    Script().Release("GetPatchAgentMissingPatches");
    ASSERT_TRUE(Eventually([&] { return !pm.GetMissingPatchesCBInProgress(kAgent); }));
    EXPECT_EQ("\x02\x00"s, Attributes(pm).at(11)); // at once: the result asks for a refresh
    EXPECT_EQ(2u, Script().Calls("GetPatchAgentMissingPatches"));
}

TEST_F(PMClassTest, AReaderLateAfterAResetLeavesTheNextReadersMarkAlone)
{
    // Each read waits for its own latch.
    std::mutex mutex;
    std::condition_variable changed;
    int released = 0;
    int entered = 0;
    Script().onEnter = [&](const std::string& op) {
        if (op != "GetPatchAgentMissingPatches")
            return;
        std::unique_lock<std::mutex> lock(mutex);
        const int mine = ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return released >= mine; });
    };
    auto release = [&](int upTo) {
        std::lock_guard<std::mutex> lock(mutex);
        released = upTo;
        changed.notify_all();
    };
    auto enteredReads = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return entered;
    };
    auto collectWhileHeld = [&](PM& pm) {
        std::thread collect([&] { Attributes(pm); });
        ASSERT_TRUE(Eventually([&] { return pm.GetMissingPatchesCBInProgress(kAgent); }));
        m_clock.Advance(seconds(31));
        collect.join();
    };

    PM pm(m_config.get());
    Attributes(pm);
    Evaluate(pm, 1, {{PatchAgentInstallPatches, "\x02"}}, TRUE, m_patches);
    Script().missingPatches[kAgent] = Patches({Patch("KB1", "", "T")});
    collectWhileHeld(pm); // reader A runs on
    ASSERT_TRUE(Eventually([&] { return enteredReads() == 1; }));

    // A new criterion resets the cache while A runs; the next collection starts B.
    Evaluate(pm, 1, {{PatchAgentInstallPatches, "\x00"s}}, TRUE, m_patches);
    collectWhileHeld(pm);
    ASSERT_TRUE(Eventually([&] { return enteredReads() == 2; }));

    release(1); // A ends: its late result lands, B's mark stays
    ASSERT_TRUE(Eventually([&] { return pm.GetMissingPatchesValid(kAgent, 2); }));
    EXPECT_TRUE(pm.GetMissingPatchesCBInProgress(kAgent));
    // A collection now neither joins B nor starts a third reader.
    collectWhileHeld(pm);
    EXPECT_EQ(2, enteredReads());
    release(2);
    ASSERT_TRUE(Eventually([&] { return !pm.GetMissingPatchesCBInProgress(kAgent); }));
    EXPECT_EQ("\x00\x01"s, Later(pm).at(4));
    EXPECT_EQ(2, enteredReads());
}

TEST_F(PMClassTest, DestructionWaitsForARunningReader)
{
    Script().Hold("GetPatchAgentMissingPatches");
    auto pm = std::make_unique<PM>(m_config.get());
    Attributes(*pm);
    Evaluate(*pm, 1, {{PatchAgentInstallPatches, "\x02"}}, TRUE, m_patches);
    std::thread collect([&] { Attributes(*pm); });
    Script().WaitEntered("GetPatchAgentMissingPatches");
    m_clock.Advance(seconds(31));
    collect.join();
    std::thread release([&] {
        std::this_thread::sleep_for(milliseconds(20));
        Script().Release("GetPatchAgentMissingPatches");
    });
    pm.reset(); // joins the reader once the SDK answers
    release.join();
    EXPECT_EQ(1u, Script().Calls("GetPatchAgentMissingPatches"));
}

} // namespace
