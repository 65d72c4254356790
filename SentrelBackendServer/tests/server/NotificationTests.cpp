// Notifications the posture service pushes to the connected agents, read by
// clients over loopback.
#include <list>
#include <string>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/backend/DisplayMessageRequest.h"
#include "JSONWrapper/messaging/backend/InterfaceRequest.h"
#include "SentrelBackendServer/server/MacAgentNetworkProcessor.h"
#include "SentrelBackendServer/tests/server/PostureTestSupport.h"
#include "testsupport/FakeNetworkEventSources.h"

using namespace qs_posture_test;
using VELMAR_COMMON::NwIfInfo;

namespace {

NetworkIfInfoStatus Change(int kind, const NwIfInfo& first, const NwIfInfo& second = NwIfInfo())
{
    NetworkIfInfoStatus change;
    change.changed = true;
    change.kind = kind;
    change.first = first;
    change.second = second;
    return change;
}

NwIfInfo Rec(const std::string& name, const std::string& mac, const std::string& ip)
{
    return NwIfInfo("WIRED", 0, name, name + " port", mac, ip, false);
}

class Notifications : public PostureServerTest {
protected:
    void SetUp() override
    {
        PostureServerTest::SetUp();
        ASSERT_FALSE(ConnectAndGreet(client).empty());
    }
    CMacAgentMessageHandler& Server()
    {
        return *CBackendServerCore::GetInstance()->GetMessageProcessor()->GetMessageHandler();
    }
    // The next message: "<name> <interface name> <ip> <mac>" for interface
    // messages, "<name> <level> <content bytes>" for display messages.
    std::string Next(int timeoutMs = 5000)
    {
        JSON_WRAPPER::Message message;
        if (!client.ReadMessage(&message, timeoutMs))
            return "none";
        if (message.m_name == "InterfaceUp" || message.m_name == "InterfaceDown") {
            JSON_WRAPPER::CInterfaceUpRequest body;
            if (!DecodeBody(message, &body))
                return message.m_name + " undecodable";
            const CClientNetworkInterface& r = body.GetNetworkInterfaceInfo();
            return message.m_name + " " + std::string(r.m_wsIfName.begin(), r.m_wsIfName.end()) + " " +
                   r.m_sIpAddress + " " + r.m_sMacAddress;
        }
        if (message.m_name == "DisplayMessage") {
            JSON_WRAPPER::CDisplayMessageRequest body;
            if (!DecodeBody(message, &body))
                return "DisplayMessage undecodable";
            std::string hex;
            for (unsigned char c : body.GetMessageContent()) {
                static const char digits[] = "0123456789abcdef";
                hex += digits[c >> 4];
                hex += digits[c & 15];
            }
            return "DisplayMessage " + body.GetLevel() + " " + hex;
        }
        return message.m_name;
    }

    qs_test::FakeNetworkEventSources sources;
    RawClient client;
};

} // namespace

TEST_F(Notifications, InterfaceChangesAreWrittenBeforeTheCallReturns)
{
    const std::list<NetworkIfInfoStatus> changes = {
        Change(2, Rec("en0", "A4-83-E7-00-00-01", "10.0.0.1"), Rec("en0", "a4:83:e7:00:00:01", "10.0.0.2")),
        Change(3, Rec("en1", "00:11:22:33:44:55", "10.0.1.1")),
        Change(0, Rec("en2", "", "10.0.2.1")),
    };
    Server().NetworkInterfaceChangeNotification(changes);
    // Already in the socket: a short read finds them.
    EXPECT_EQ("InterfaceDown en0 10.0.0.1 a483e7000001", Next(200));
    EXPECT_EQ("InterfaceUp en0 10.0.0.2 a483e7000001", Next(200));
    EXPECT_EQ("InterfaceDown en2 10.0.2.1 ", Next(200));
    EXPECT_EQ(1u, m_log.Count(L"NULL Message. Failed to notify NetworkInterfaceChangeNotification"));
}

TEST_F(Notifications, BadRecordsAreSkippedAndTheLaterOnesStillNotified)
{
    const std::list<NetworkIfInfoStatus> changes = {
        Change(1, Rec("en0", "a4:83:e7:00:00:01", "10.0.0.1")),
        Change(1, Rec("en5", "a4:83:e7:00:00:05", "169.254.10.1")),
        Change(1, Rec("en6", "zz:83:e7:00:00:06", "10.0.6.1")),
        Change(2, Rec("en7", "a4:83:e7:00:00:07", "10.0.7.1"), Rec("en7", "a4:83:e7:00:00:07x", "10.0.7.2")),
        Change(1, Rec("en8", "a4:83:e7:00:00:08", "10.0.8.1")),
    };
    Server().NetworkInterfaceChangeNotification(changes);
    EXPECT_EQ("InterfaceUp en0 10.0.0.1 a483e7000001", Next(200));
    EXPECT_EQ("InterfaceUp en8 10.0.8.1 a483e7000008", Next(200));
    EXPECT_TRUE(m_log.Contains(
        L"Ignoring the NetworkInterfaceChangeNotification as the IP Address = {169.254.10.1} is invalid"));
    EXPECT_TRUE(m_log.Contains(L"Ignoring the NetworkInterfaceChangeNotification for en6"));
    EXPECT_TRUE(m_log.Contains(L"Ignoring the NetworkInterfaceChangeNotification for en7"));
}

TEST_F(Notifications, RemediationTextsBecomeADisplayMessageOfTheirLevel)
{
    REZHealthEvaluationResponse outcome;
    outcome.messages = {L"a", L"b"};
    outcome.success = false;
    Server().AutoRemediationStatusNotification(outcome);
    EXPECT_EQ("DisplayMessage WARNING 610000000a00000062000000", Next());
    outcome.success = true;
    outcome.healthy = false;
    outcome.messages = {L"\u00e9"};
    Server().AutoRemediationStatusNotification(outcome);
    EXPECT_EQ("DisplayMessage INFO e9000000", Next());
}

TEST_F(Notifications, NothingIsSentWithoutTextsOrForAReachabilityReport)
{
    Server().AutoRemediationStatusNotification(REZHealthEvaluationResponse());
    Server().HandleAuthServerReachable("WIRED", true);
    Server().NetworkInterfaceChangeNotification({});
    // Queued after the calls above, so it is the next thing sent.
    Server().HealthStatusChangeNotification();
    EXPECT_EQ("NotifyHealthStatusChange", Next());
    EXPECT_TRUE(
        m_log.Contains(L"Message list in healthResponse is empty. returning without sending notfication to "
                       L"client."));
    EXPECT_TRUE(m_log.Contains(L"NwType=WIRED|ReachabilityStatus=1"));
}

TEST_F(PostureServerTest, ReloadWithNoRegisteredAgentReturnsNormally)
{
    CBackendServerCore::GetInstance()->GetMessageProcessor()->ReloadSentrelPlugin(20, true);
    EXPECT_TRUE(m_log.Contains(L"ReloadSentrelPlugin: WaitTime (seconds)=20 now= 1"));
}

TEST_F(Notifications, CoreForwardsTheNetworkProcessorsChangeList)
{
    CBackendServerCore* core = CBackendServerCore::GetInstance();
    CMacAgentNetworkProcessor* network = core->GetNetworkProcessor();
    ASSERT_NE(nullptr, network);
    // Against the snapshot of this machine: its records are reported gone
    // first, then the new one.
    network->IsNetworkIfInfoChanged(
        CMacAgentNetworkProcessor::ToSnapshot({Rec("en4", "a4:83:e7:00:00:04", "10.0.4.1")}));
    core->NetworkInterfaceChangeNotification();
    std::string last;
    for (int i = 0; i < 100 && last.rfind("InterfaceUp", 0) != 0; ++i)
        last = Next(200);
    EXPECT_EQ("InterfaceUp en4 10.0.4.1 a483e7000004", last);
}
