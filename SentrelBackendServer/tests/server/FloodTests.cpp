// The posture service under a flood by another local user: processes of
// nobody connect and reset as fast as they can, hold silent connections, and
// connect, write and close as fast as they can (closed ends, which are no
// process's), all refused by the system's peer check, while an agent of this
// user (root) connects once a second. The agent is greeted every time.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "SentrelBackendServer/tests/server/PostureTestSupport.h"
#include "testsupport/LoopbackFlood.h"

using namespace qs_posture_test;

namespace {

// The system's peer check, except for the ports of this test's agent, which
// pass as a process each (the test program carries no signature).
class SystemCheckButAgents : public MAC_AGENT::IPeerValidator {
public:
    bool ValidateTCPClient(const std::string& ip, unsigned int port, unsigned int serverPort,
                           unsigned long& pid) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_agents.count(port)) {
                pid = 200000 + port;
                return true;
            }
        }
        return m_system.ValidateTCPClient(ip, port, serverPort, pid);
    }
    int GetConnectionIdFromMap(unsigned long pid) override { return m_system.GetConnectionIdFromMap(pid); }
    void AddConnectionIdInMap(int connId, unsigned long pid) override
    {
        m_system.AddConnectionIdInMap(connId, pid);
    }
    void RemoveConnectionIdFromMap(int connId) override { m_system.RemoveConnectionIdFromMap(connId); }
    void AddAgent(unsigned int port)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_agents.insert(port);
    }

private:
    MAC_AGENT::IPeerValidator& m_system = MAC_AGENT::GetPeerValidator();
    std::mutex m_mutex;
    std::set<unsigned int> m_agents;
};

class PostureFlood : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to run the flood as another user";
        MAC_AGENT::SetPeerValidator(&m_validator);
        CMacAgentMessageHandler::SetListenPort(0);
        CMacAgentMessageHandler::SetPassTimeoutMs(20);
        ASSERT_EQ(0, CBackendServerCore::CreateInstance()->Initialize());
        m_port =
            CBackendServerCore::GetInstance()->GetMessageProcessor()->GetMessageHandler()->WaitUntilListening(
                5000);
        ASSERT_NE(0, m_port);
        m_started = true;
    }
    void TearDown() override
    {
        if (!m_started)
            return;
        CBackendServerCore::FreeInstance();
        MAC_AGENT::SetPeerValidator(nullptr);
        CMacAgentMessageHandler::SetListenPort(CMacAgentMessageHandler::m_defaultPort);
        CMacAgentMessageHandler::SetPassTimeoutMs(CMacAgentMessageHandler::REACTOR_MAX_WAIT_TIMEOUT_SEC *
                                                  1000);
    }

    // Milliseconds from connect to Banner; negative when none came within 5 s.
    double Greet()
    {
        RawClient agent;
        m_validator.AddAgent(agent.Bind());
        const auto start = std::chrono::steady_clock::now();
        JSON_WRAPPER::Message banner;
        if (!agent.Connect(m_port))
            return -1;
        if (!agent.ReadMessage(&banner, 5000) || banner.m_name != "Banner")
            return -1;
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    qs_test::LogCapture m_log;
    SystemCheckButAgents m_validator;
    unsigned short m_port = 0;
    bool m_started = false;
};

} // namespace

TEST_F(PostureFlood, AnAgentConnectingOnceASecondIsGreetedEveryTimeWhileAnotherUserFloods)
{
    qs_test::LoopbackFlood flood(m_port, 65534, 65534, 5, 5, 200, 5);
    ASSERT_EQ(15u, flood.Processes());
    // The flood is under way: the service has refused some of it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_log.Contains(L"- Failed") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(m_log.Contains(L"- Failed"));
    // Past the first burst (a thousand connections at once, most of them
    // dropped by the kernel and sent again a second later).
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(flood.Running());

    std::vector<double> latencies;
    for (int i = 0; i < 6; ++i) {
        const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        const double ms = Greet();
        EXPECT_GE(ms, 0) << "greeting " << i << " failed";
        latencies.push_back(ms);
        std::this_thread::sleep_until(next);
    }
    ASSERT_TRUE(flood.Running());
    flood.Stop();
    std::sort(latencies.begin(), latencies.end());
    const double p90 = latencies[(latencies.size() * 9 + 9) / 10 - 1];
    // How soon is measured by the accept benchmark's sustained flood, in a
    // Release build; here it is only shown.
    RecordProperty("p90_ms", std::to_string(p90));
    std::printf("greetings during the flood: p90 %.1f ms, longest %.1f ms\n", p90, latencies.back());
    // The flood's lines are summarised: far fewer than the refusals.
    EXPECT_LT(m_log.Count(L"handle_input: Closing connection for Client IP"), 50u);
    // The ends the flood closed are nobody's: root's share, the agent's
    // alone, never had to give up a place.
    EXPECT_EQ(0u, m_log.Count(L"Too many clients of uid 0 "));
}
