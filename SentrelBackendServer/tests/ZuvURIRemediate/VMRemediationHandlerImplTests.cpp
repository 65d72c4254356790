// Guest stop and pause through the signed fixture helper, and the SDK way
// when the helper gives no reply document.
#include <gtest/gtest.h>

#include <string>

#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "SentrelBackendServer/ZuvURIRemediate/VMRemediationHandlerImpl.h"
#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/OesisV4/GuestHelperWorld.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

using namespace VELMAR_COMMON;
using qs_test::Guest;
using Impl = CVirtualMachineRemediationHandlerImpl;

namespace {

OesisVirtualMachineInfo SdkGuest(const std::string& name, int32_t state)
{
    OesisVirtualMachineInfo guest;
    guest.m_name = name;
    guest.m_state = state;
    guest.m_productName = "Fusion";
    return guest;
}

class VMRemediationTest : public qs_test::GuestHelperWorld {
protected:
    void SetUp() override
    {
        GuestHelperWorld::SetUp();
        OesisProductInfo product;
        product.m_productName = "Fusion";
        Script().products[14] = {product};
        OesisVirtualMachineList list;
        list.m_virtualMachines = {SdkGuest("S1", 1), SdkGuest("S2", 1), SdkGuest("S3", 3)};
        Script().guests["Fusion"] = list;
    }
    qs_test::FakeSdkScript& Script() { return *m_sdk.script; }
    std::vector<std::string> Words() const
    {
        std::vector<std::string> words;
        for (const auto& run : HelperRuns())
            words.push_back(run.empty() ? "" : run[0]);
        return words;
    }

    qs_test::FakeSdkInstall m_sdk;
};

TEST_F(VMRemediationTest, HelperStopsAndPausesAndNamesTheGuestsLeftRunning)
{
    EnumReply({Guest(L"A", 1), Guest(L"B", 1)});
    StopReply({"A (Parallels)", "B (Parallels)"}, false);
    PauseReply({});
    Impl impl;
    std::wstring output = L"stale";
    EXPECT_EQ(1u, impl.StopGuestVirtualMachinesV4(TRUE, output));
    EXPECT_EQ(L"A (Parallels), B (Parallels)", output);
    EXPECT_EQ(0u, impl.PauseGuestVirtualMachinesV4(TRUE, output));
    EXPECT_EQ(L"", output);
    EXPECT_EQ((std::vector<std::string>{"EnumerateVMs", "StopVirtualMachines", "EnumerateVMs",
                                        "PauseVirtualMachines"}),
              Words());
    EXPECT_EQ(0u, Script().Calls("GetVirtualMachineVMList"));
    EXPECT_TRUE(Script().managed.empty());
}

TEST_F(VMRemediationTest, AnEmptyGuestListRunsNoStopCommand)
{
    EnumReply({});
    Impl impl;
    std::vector<OesisVirtualMachineInfo> guests;
    EXPECT_EQ(1, impl.GetGuestVirtualMachineInfoListV4(FALSE, guests));
    std::wstring output;
    EXPECT_EQ(0u, impl.StopGuestVirtualMachinesV4(TRUE, output));
    EXPECT_EQ(0u, impl.PauseGuestVirtualMachinesV4(TRUE, output));
    EXPECT_EQ((std::vector<std::string>{"EnumerateVMs", "EnumerateVMs", "EnumerateVMs"}), Words());
    EXPECT_EQ(0u, Script().Calls("DetectProducts"));
}

TEST_F(VMRemediationTest, WithoutAReplyTheSdkListsAndActs)
{
    struct Case {
        const char* name;
        std::string user;
        std::string reply; // of every command word
    };
    for (const Case& c : {Case{"nobody at the console", "", ""}, Case{"silent helper", "alice", ""},
                          Case{"garbage", "alice", "<<not xml"}}) {
        SCOPED_TRACE(c.name);
        PinConsoleUser(c.user);
        for (const char* word : {"EnumerateVMs", "StopVirtualMachines", "PauseVirtualMachines"})
            Reply(word, c.reply);
        Script().managed.clear();
        Script().results["ManageVirtualMachine:S2"] = -1;
        Impl impl;
        std::wstring output;
        EXPECT_EQ(1u, impl.StopGuestVirtualMachinesV4(TRUE, output));
        EXPECT_EQ(L"S2 (Fusion)", output);
        ASSERT_EQ(2u, Script().managed.size());
        EXPECT_EQ("shut_down", Script().managed[0].action);
        EXPECT_EQ("S1", Script().managed[0].machine.m_name);
        EXPECT_EQ(1u, impl.PauseGuestVirtualMachinesV4(TRUE, output));
        EXPECT_EQ("suspend", Script().managed.back().action);
        if (c.user.empty()) {
            EXPECT_TRUE(HelperRuns().empty());
        }
    }
}

TEST_F(VMRemediationTest, SdkFailuresArePassedOn)
{
    PinConsoleUser("");
    Impl impl;
    std::wstring output;
    Script().results["ManageVirtualMachine"] = 0;
    std::vector<OesisVirtualMachineInfo> guests;
    EXPECT_EQ(0, impl.GetGuestVirtualMachineInfoListV4(FALSE, guests));
    EXPECT_EQ(3u, guests.size());
    EXPECT_EQ(0u, impl.StopGuestVirtualMachinesV4(TRUE, output));

    // Without the SDK the listing fails, and stop and pause pass that on.
    COesisSDKWrapper::FreeInstance();
    const COesisSDKWrapper::Factory previous =
        COesisSDKWrapper::SetInstanceFactory([] { return static_cast<COesisSDKWrapper*>(nullptr); });
    {
        Impl withoutSdk;
        guests.clear();
        EXPECT_EQ(Impl::kFailure, withoutSdk.GetGuestVirtualMachineInfoListV4(FALSE, guests));
        output = L"stale";
        EXPECT_EQ(Impl::kFailure, static_cast<HRESULT>(withoutSdk.StopGuestVirtualMachinesV4(TRUE, output)));
        EXPECT_EQ(L"", output);
        EXPECT_EQ(Impl::kFailure, static_cast<HRESULT>(withoutSdk.PauseGuestVirtualMachinesV4(TRUE, output)));
    }
    COesisSDKWrapper::SetInstanceFactory(previous);
}

TEST_F(VMRemediationTest, QuietCallsRestoreTheLoggerLevel)
{
    EnumReply({Guest(L"A", 1)});
    StopReply({});
    Impl::logger().SetLevel(std::nullopt);
    Impl impl;
    std::wstring output;
    EXPECT_EQ(0u, impl.StopGuestVirtualMachinesV4(FALSE, output));
    EXPECT_EQ(std::nullopt, Impl::logger().Level());
}

TEST_F(VMRemediationTest, TheCompositeForwardsToTheImplementation)
{
    EnumReply({Guest(L"A", 1)});
    StopReply({"A (Parallels)"});
    CZuvURIRemediationHandler composite;
    std::wstring output;
    EXPECT_EQ(1u, composite.StopGuestVirtualMachinesV4(TRUE, output));
    EXPECT_EQ(L"A (Parallels)", output);
}

} // namespace
