// The agent core's user-interface component over a recording listener.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sentrel/SentrelPlugin/src/UIManager.h"
#include "testsupport/LogCapture.h"
#include "testsupport/agentfakes/CallRecorder.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/agentfakes/FakeUserInterface.h"

namespace {

using Strings = std::vector<std::string>;

class UIManagerTest : public ::testing::Test {
protected:
    qs_test::LogCapture log;
    qs_test::FakeInterfaceStateListener listener;
    CUIManager manager{&listener};
};

TEST(UIManagerConstruction, NullListenerIsLoggedAndThrown)
{
    qs_test::LogCapture log;
    try {
        CUIManager manager(nullptr);
        FAIL() << "no exception";
    } catch (const std::string& text) {
        EXPECT_EQ(text, "Null Interface State Listener Object");
    }
    EXPECT_TRUE(log.Contains(L"CUIManager: Null Interface State Listener Object"));
}

TEST_F(UIManagerTest, NewInterfaceReachesTheListenerThenTheHealthLogWithTheNormalisedRecord)
{
    qs_test::FakeInterfaceActionListener action;
    const CClientNetworkInterface iface(L"en0", INTERFACE_WIRED, L"Ethernet", "AA-BB-CC-DD-EE-0F",
                                        "192.0.2.5", false);
    EXPECT_EQ(manager.NewInterface(iface, &action), &listener);
    const std::string record = "IfName=en0 IfType=WIRED DisplayName=Ethernet MAC=aabbccddee0f IP=192.0.2.5";
    const auto calls = listener.calls.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "NewInterface");
    EXPECT_EQ(calls[0].args, (Strings{record, "1"}));
    EXPECT_EQ(calls[1].name, "DiagnosticLogMessage");
    EXPECT_EQ(calls[1].args, (Strings{"0", "Detected New Interface: " + record}));
    EXPECT_TRUE(log.Contains(L"NewInterface: Creating UI for interface=en0"));
}

TEST_F(UIManagerTest, RemoveInterfaceReachesTheListenerThenTheHealthLog)
{
    manager.RemoveInterface(L"en1");
    const auto calls = listener.calls.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, Strings{"en1"});
    EXPECT_EQ(calls[1].args, (Strings{"0", "Removing Interface: en1"}));
}

TEST_F(UIManagerTest, RunAsModeIsStoredInTheListenerAndShownByName)
{
    manager.SetAgentRunAsMode(VELMAR_COMMON::RUN_TYPE_MODE_SERVICE);
    const auto calls = listener.calls.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "UpdateAgentRunAsMode");
    EXPECT_EQ(calls[0].args, Strings{"2"});
    EXPECT_EQ(calls[1].args, (Strings{"0", "'Run Sentrel As' = 'Service'"}));
    EXPECT_TRUE(log.Contains(L"SetAgentRunAsMode: Setting 'Sentrel Run As' mode to Service(2)"));
}

TEST_F(UIManagerTest, IPVersionIsOnlyShown)
{
    const struct {
        int version;
        const char* text;
    } cases[] = {{1, "IPv4 Only"}, {3, "Dual (IPv4 Preferred)"}, {5, "Both (IPv4 and IPv6)"}, {7, "Unknown"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        listener.calls.Clear();
        manager.SetIPVersion(static_cast<VELMAR_COMMON::IPVersion>(c.version));
        EXPECT_EQ(listener.calls.Names(), Strings{"DiagnosticLogMessage"});
        EXPECT_EQ(listener.calls.LastArgs("DiagnosticLogMessage"),
                  (Strings{"0", std::string("'IP Version' = '") + c.text + "'"}));
    }
}

TEST(ClientNetworkInterfaceRecord, UpdateFromARecordWithoutMacEmptiesTheMac)
{
    CClientNetworkInterface iface(L"en0", INTERFACE_WIRELESS, L"Wi-Fi", "aa:bb:cc:dd:ee:ff", "192.0.2.7",
                                  true);
    EXPECT_EQ(iface.m_sMacAddress, "aabbccddeeff");
    iface.Update(CClientNetworkInterface(L"en1", INTERFACE_VPN, L"Tunnel", "", "192.0.2.8", false));
    EXPECT_EQ(iface.ToString(), "IfName=en1 IfType=VPN DisplayName=Tunnel MAC= IP=192.0.2.8");
    EXPECT_FALSE(iface.m_bIsIPv6);
}

} // namespace
