#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "SentrelBackendServer/ZuvURIRemediate/ThreadParams.h"
#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"
#include "SentrelBackendServer/server/MacAgentRemediationHandler.h"
#include "SentrelBackendServer/server/ZuvURIRemediationCallBack.h"
#include "SentrelBackendServer/tests/ZuvURIRemediate/RemediationFakes.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/FakeInterfaceAddresses.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"

#include <boost/thread/thread.hpp>

using namespace qs_remediation_test;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr uint32_t kFail = 0x80000008u;
constexpr uint32_t kMissing = 0xFFFFFFFFu;

class NullCallback : public IZuvURIRemediationCallBack {
public:
    bool SetRemediationProgressStatusMsg(const std::wstring&, const std::wstring&) override { return true; }
    bool SetMissingPatchesInstallationResult(bool) override { return true; }
};

class CompositeTest : public ::testing::Test {
protected:
    void SetUp() override { VELMAR_COMMON::SystemUtils::SetRootFolder(m_root.Path()); }
    void TearDown() override { VELMAR_COMMON::SystemUtils::SetRootFolder(""); }

    HRESULT Install(CZuvURIRemediationHandler& handler)
    {
        OesisPatchAgentPatchesList patches;
        return handler.InstallMissingPatchesV4("Patcher", 1, patches, 0, TRUE);
    }

    qs_test::ScratchDir m_root;
    qs_test::FakeCommandRunner m_runner;
    qs_test::FakeInterfaceAddresses m_ifs;
    HookClock m_clock;
    std::shared_ptr<ImplScript> m_script = std::make_shared<ImplScript>();
};

TEST_F(CompositeTest, OnlyTheFirstNonNullCallbackIsKept)
{
    CZuvURIRemediationHandler handler(AllScripted(m_script));
    NullCallback first;
    NullCallback second;
    handler.SetRemediationCallback(nullptr);
    Install(handler);
    EXPECT_EQ(nullptr, m_script->callback);

    handler.SetRemediationCallback(&first);
    handler.SetRemediationCallback(&second);
    handler.SetRemediationCallback(nullptr);
    Install(handler);
    EXPECT_EQ(&first, m_script->callback);
}

TEST_F(CompositeTest, DefinitionUpdateWithoutAddressChecksThirtyTimesThenStillUpdates)
{
    m_ifs.Link("en0", "a4:83:e7:00:00:01"); // an interface, but no address
    EXPECT_FALSE(CZuvURIRemediationHandler::HasIPAddress());
    const int readsPerCheck = m_ifs.Reads();
    CZuvURIRemediationHandler handler(AllScripted(m_script));
    m_script->result = 4;
    EXPECT_EQ(4, handler.VirusDefinitionFileUpdateV4("Defender", TRUE));
    EXPECT_EQ(31 * readsPerCheck, m_ifs.Reads());
    EXPECT_EQ(1u, m_clock.SleepsOf(seconds(3)));
    EXPECT_EQ(29u, m_clock.SleepsOf(seconds(1)));
    EXPECT_EQ(30u, m_clock.Sleeps().size());
    EXPECT_EQ(std::vector<std::string>{"update Defender"}, m_script->calls);
}

TEST_F(CompositeTest, DefinitionUpdateWithAnAddressGoesAtOnce)
{
    m_ifs.Link("en0", "a4:83:e7:00:00:01").Inet("en0", "192.0.2.10");
    EXPECT_TRUE(CZuvURIRemediationHandler::HasIPAddress());
    const int readsPerCheck = m_ifs.Reads();
    CZuvURIRemediationHandler handler(AllScripted(m_script));
    EXPECT_EQ(0, handler.VirusDefinitionFileUpdateV4("Defender", TRUE));
    EXPECT_EQ(2 * readsPerCheck, m_ifs.Reads());
    EXPECT_TRUE(m_clock.Sleeps().empty());
    EXPECT_EQ(std::vector<std::string>{"update Defender"}, m_script->calls);
}

// One operation of the composite, its out text where it has one.
struct Op {
    const char* name;
    std::function<int64_t(CZuvURIRemediationHandler&, std::wstring& out)> call;
    int64_t missing;        // without its implementation
    int64_t thrown;         // the implementation throws; -2: the exception passes
    const wchar_t* outText; // what the out text holds after a call that returned
    const wchar_t* failed;  // the error line of a failure, before its value
};

int64_t AsSigned(uint32_t v)
{
    return static_cast<int32_t>(v);
}

const Op kOps[] = {
    {"eject",
     [](CZuvURIRemediationHandler& h, std::wstring& o) {
         return AsSigned(h.EjectUSBMassStorageDevices(1, o));
     },
     AsSigned(kFail), AsSigned(kFail), L"ejected",
     L"EjectUSBMassStorageDevices: Removal of USB Mass Storage devices  failed due to COM problem "},
    {"stop",
     [](CZuvURIRemediationHandler& h, std::wstring& o) {
         return AsSigned(h.StopGuestVirtualMachinesV4(1, o));
     },
     AsSigned(kFail), AsSigned(kFail), L"stopped",
     L"StopGuestVirtualMachinesV4: Stopping of Virtual Machine failed due to COM problem "},
    {"pause",
     [](CZuvURIRemediationHandler& h, std::wstring& o) {
         return AsSigned(h.PauseGuestVirtualMachinesV4(1, o));
     },
     AsSigned(kFail), AsSigned(kFail), L"paused",
     L"PauseGuestVirtualMachinesV4: Pausing of Virtual Machine failed due to COM problem "},
    {"disconnect",
     [](CZuvURIRemediationHandler& h, std::wstring& o) {
         std::wstring done = L"untouched";
         return AsSigned(h.DisconnectNetworkConnections(1, {L"en0"}, done, o));
     },
     AsSigned(kMissing), AsSigned(kFail), L"left",
     L"DisconnectNetworkConnections: Disconnecting Network Connections failed due to COM problem "},
    {"install",
     [](CZuvURIRemediationHandler& h, std::wstring&) {
         OesisPatchAgentPatchesList patches;
         return static_cast<int64_t>(h.InstallMissingPatchesV4("Patcher", 0, patches, 0, 1));
     },
     -1, AsSigned(kFail), L"",
     L"InstallMissingPatchesV4: Installation of Missing Patches using Patcher failed due to COM problem "},
    {"scan", [](CZuvURIRemediationHandler& h, std::wstring&) { return int64_t(h.FullSystemScanV4("AV", 1)); },
     -1, -2, L"", L"FullSystemScanV4: Scanning of  AV failed. Error "},
    {"rtp", [](CZuvURIRemediationHandler& h, std::wstring&) { return int64_t(h.SetRTPStatusV4("AV", 1, 1)); },
     -1, -2, L"", L"SetRTPStatusV4: Modifying Real Time Protection status of  AV failed. Error - "},
    {"firewall",
     [](CZuvURIRemediationHandler& h, std::wstring&) { return int64_t(h.SetFirewallStatusV4("FW", 1, 1)); },
     -1, -2, L"", L"SetFirewallStatusV4: Modifying Firewall status of  FW failed. Error - "},
};

TEST_F(CompositeTest, EveryOperationForwardsItsOutcomeOrReportsTheMissingImplementation)
{
    for (const Op& op : kOps) {
        SCOPED_TRACE(op.name);
        for (int64_t value : {0, 1, 4, -9}) {
            auto script = std::make_shared<ImplScript>();
            script->result = value;
            CZuvURIRemediationHandler handler(AllScripted(script));
            std::wstring out = L"stale";
            EXPECT_EQ(value, op.call(handler, out)) << value;
            EXPECT_EQ(op.outText[0] ? std::wstring(op.outText) : std::wstring(L"stale"), out);
            EXPECT_EQ(1u, script->calls.size());
        }
        {
            auto script = std::make_shared<ImplScript>();
            script->throws = true;
            CZuvURIRemediationHandler handler(AllScripted(script));
            std::wstring out;
            if (op.thrown == -2) {
                EXPECT_THROW(op.call(handler, out), std::runtime_error);
            } else {
                EXPECT_EQ(op.thrown, op.call(handler, out));
            }
        }
        {
            CZuvURIRemediationHandler handler{CRemediationImplementations()};
            std::wstring out = L"stale";
            EXPECT_EQ(op.missing, op.call(handler, out));
            // The composite empties the out text it owns before looking.
            if (op.outText[0]) {
                EXPECT_EQ(L"", out);
            }
        }
    }
}

TEST_F(CompositeTest, AFailureIsLoggedWithItsSignedValue)
{
    for (const Op& op : kOps) {
        SCOPED_TRACE(op.name);
        for (int64_t value : {-7, -3}) {
            m_script->result = value;
            CZuvURIRemediationHandler handler(AllScripted(m_script));
            qs_test::LogCapture logs;
            std::wstring out;
            op.call(handler, out);
            const std::wstring want = op.failed + std::to_wstring(value);
            size_t found = 0;
            for (const qs_test::LogLine& line : logs.Lines()) {
                if (line.message == want && line.level == VELMAR_COMMON::LogLevel::Error)
                    ++found;
            }
            EXPECT_EQ(1u, found) << want;
        }
    }
}

TEST_F(CompositeTest, PartialOutcomesLogAsEjectErrorButDisconnectDebug)
{
    m_script->result = 1;
    CZuvURIRemediationHandler handler(AllScripted(m_script));
    qs_test::LogCapture logs;
    std::wstring out;
    std::wstring done;
    handler.EjectUSBMassStorageDevices(TRUE, out);
    handler.DisconnectNetworkConnections(TRUE, {L"en0"}, done, out);
    bool ejectError = false;
    bool disconnectDebug = false;
    for (const qs_test::LogLine& line : logs.Lines()) {
        if (line.message.find(L"Removal of some of the USB Mass Storage devices failed") !=
            std::wstring::npos)
            ejectError = line.level == VELMAR_COMMON::LogLevel::Error;
        if (line.message.find(L"some Network Connections not disconnected") != std::wstring::npos)
            disconnectDebug = line.level == VELMAR_COMMON::LogLevel::Debug;
    }
    EXPECT_TRUE(ejectError);
    EXPECT_TRUE(disconnectDebug);
}

TEST_F(CompositeTest, TheDefaultCompositeHasItsBuiltImplementations)
{
    MAC_AGENT::CMacAgentRemediationHandler handler;
    // The firewall and patch implementations answer themselves: no product, no patch count.
    EXPECT_EQ(static_cast<int32_t>(0x80000003u), handler.SetFirewallStatusV4("FW", TRUE, TRUE));
    EXPECT_EQ(static_cast<HRESULT>(0x80000003u), Install(handler));
    // The anti-virus implementation refuses to turn protection off.
    EXPECT_EQ(static_cast<int32_t>(0x80000001u), handler.SetRTPStatusV4("AV", TRUE, FALSE));
}

TEST(LogLvlUtil, QuietScopeRestoresTheLoggersOwnLevelOrItsAbsence)
{
    const VELMAR_COMMON::Logger log("ZuvURIRemediate.LogLvlUtilProbe");
    for (std::optional<VELMAR_COMMON::LogLevel> own :
         {std::optional<VELMAR_COMMON::LogLevel>(),
          std::optional<VELMAR_COMMON::LogLevel>(VELMAR_COMMON::LogLevel::Info)}) {
        log.SetLevel(own);
        {
            VELMAR_COMMON::LogLvlUtil quiet(log, FALSE);
            EXPECT_EQ(VELMAR_COMMON::LogLevel::Error, log.Level());
        }
        EXPECT_EQ(own, log.Level());
        {
            VELMAR_COMMON::LogLvlUtil loud(log, TRUE);
            EXPECT_EQ(own, log.Level());
        }
        EXPECT_EQ(own, log.Level());
    }
    log.SetLevel(std::nullopt);
}

class ThreadParamsTest : public ::testing::Test {
protected:
    qs_test::ManualClock m_clock;
    CThreadParams m_params{L"Defender", VELMAR_COMMON::LogLevel::Info};
};

TEST_F(ThreadParamsTest, ASignalGivenBeforeTheWaitCountsAndIsConsumed)
{
    const auto start = m_clock.SteadyNow();
    m_params.SetEvent();
    EXPECT_TRUE(m_params.WaitForEvent(5000));
    EXPECT_EQ(start, m_clock.SteadyNow());
}

TEST_F(ThreadParamsTest, ASignalDuringTheWaitEndsItWithoutTimePassing)
{
    const auto start = m_clock.SteadyNow();
    boost::thread signaller([&] { m_params.SetEvent(); });
    EXPECT_TRUE(m_params.WaitForEvent(5000));
    signaller.join();
    EXPECT_EQ(start, m_clock.SteadyNow());
    boost::thread later([&] { m_params.SetEvent(); });
    EXPECT_TRUE(m_params.WaitForEvent(-1));
    later.join();
}

TEST_F(ThreadParamsTest, WithoutASignalTheWaitEndsFalseOnceFiveSecondsHavePassed)
{
    const auto start = m_clock.SteadyNow();
    // The mover can run before the wait takes its deadline from the clock:
    // move the clock on until the wait has given up.
    std::atomic<bool> returned{false};
    boost::thread mover([&] {
        while (!returned) {
            m_clock.Advance(milliseconds(5000));
            boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
        }
    });
    EXPECT_FALSE(m_params.WaitForEvent(5000));
    returned = true;
    mover.join();
    EXPECT_GE(m_clock.SteadyNow() - start, milliseconds(5000));
}

TEST_F(ThreadParamsTest, ThePatchFormCopiesTheList)
{
    OesisPatchAgentPatchesList list;
    list.m_signature = 77;
    list.m_patches.resize(2);
    list.m_patches[1].m_title = "KB1";
    NullCallback callback;
    CThreadParams params(L"Patcher", 2, list, &callback, std::nullopt);
    OesisPatchAgentPatchesList copy;
    params.GetMissingPatchesListV4(copy);
    EXPECT_EQ(77, copy.m_signature);
    ASSERT_EQ(2u, copy.m_patches.size());
    EXPECT_EQ("KB1", copy.m_patches[1].m_title);
    EXPECT_EQ(2, params.GetSearchCriteria());
    EXPECT_EQ(&callback, params.GetRemediateCallBack());
    EXPECT_EQ(std::nullopt, params.GetLogLevel());
}

} // namespace
