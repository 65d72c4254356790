// The agent core's own agent-service client, as a plug-in uses it, against
// the local server in this process on a free loopback port: the banner's
// client id reaches the agent control, a push reaches it, and a reconnect
// request stamped with that id reaches the service core.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SentrelAgentService/SentrelAgentServiceCore.h"
#include "SentrelAgentService/server/AgentBackendMessageHandler.h"
#include "SentrelPluginManager/client/backend/BackendClientComponent.h"
#include "SentrelPluginManager/client/backend/ClientIdStore.h"
#include "testsupport/LoopbackServerPeers.h"
#include "testsupport/agentfakes/FakeAgentCore.h"

namespace {

using AGENT_SERVICE::CAgentBackendMessageHandler;
using namespace std::chrono_literals;

// The real core, recording the reconnects it is asked for.
class ReconnectCore : public CSentrelAgentServiceCore {
public:
    ReconnectCore() : CSentrelAgentServiceCore(Dependencies()) {}
    bool StartReconnect(const std::wstring& ifName) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reconnects.push_back(ifName);
        return true;
    }
    bool WaitReconnect(const std::wstring& ifName)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_reconnects == std::vector<std::wstring>{ifName})
                    return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<std::wstring> m_reconnects;
};

TEST(LocalServerAgentClient, PluginClientIsGreetedPushedToAndHeard)
{
    qs_test::FakePeerValidator peers;
    MAC_AGENT::SetPeerValidator(&peers);
    CBackendClient::SetServerPeerCheck([](const std::string&, unsigned int, const std::string& address,
                                          unsigned int) { return address == "127.0.0.1"; });
    CClientIdStore::Instance().Clear();
    ReconnectCore core;
    auto server = std::make_shared<CAgentBackendMessageHandler>("", 0);
    server->SetClientOps(&core);
    server->SetTimeoutMs(20);
    ASSERT_TRUE(server->Start());
    std::thread loop([&] { server->Run(); });
    {
        qs_test::FakeAgentControl control;
        CBackendClientComponent component(server->GetLocalPort(), "AgentServiceClient",
                                          BACKEND_CLIENT_AGENT_SERVICE);
        component.SetAgentControl(&control);
        ASSERT_EQ(0, component.Init());

        ASSERT_TRUE(control.calls.WaitForCall("SetClientId", 1, std::chrono::seconds(10)));
        const std::vector<std::string> banner = control.calls.LastArgs("SetClientId");
        ASSERT_EQ(banner.size(), 2u);
        EXPECT_EQ(banner[0], "Quillgate Sentrel Service");
        EXPECT_FALSE(banner[1].empty());
        EXPECT_EQ(CClientIdStore::Instance().Get("Quillgate Sentrel Service"), banner[1]);
        EXPECT_TRUE(component.IsActive());

        // Registered once its banner is out: the push is written to it.
        EXPECT_TRUE(server->SendAgentNotifyNotification(L"en0", L"hello", L"https://x.test/n"));
        ASSERT_TRUE(control.calls.WaitForCall("AgentNotifyMessage"));
        EXPECT_EQ(control.calls.LastArgs("AgentNotifyMessage"),
                  (std::vector<std::string>{"en0", "hello", "https://x.test/n"}));

        // The request client stamps the id the banner gave; the service takes it.
        EXPECT_TRUE(component.GetClientInfoCollector()->StartReconnnect(L"en1"));
        EXPECT_TRUE(core.WaitReconnect(L"en1"));
        component.Close();
    }
    server->Stop();
    loop.join();
    CBackendClient::SetServerPeerCheck(nullptr);
    CClientIdStore::Instance().Clear();
    MAC_AGENT::SetPeerValidator(nullptr);
}

} // namespace
