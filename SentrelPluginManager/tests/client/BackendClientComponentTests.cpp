// The local-service component: start, stop and connection state, the agent
// control set while the client runs, the two services side by side, and the
// signature check of the service on the agent-service port.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/agentservice/AgentServiceMessages.h"
#include "SentrelPluginManager/client/backend/BackendClientComponent.h"
#include "SentrelPluginManager/client/backend/ClientIdStore.h"
#include "platform/Settings/Settings.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/agentfakes/FakePostureService.h"

namespace {

// True once pred holds; false after 10 s.
template <class Pred> bool WaitFor(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

JSON_WRAPPER::CAgentDiagnosticLogMessage Diagnostic(const std::wstring& text)
{
    JSON_WRAPPER::CAgentDiagnosticLogMessage m;
    m.m_sMessage = text;
    m.m_iLevel = 1;
    return m;
}

class Components : public ::testing::Test {
protected:
    void SetUp() override
    {
        CBackendClient::SetServerPeerCheck(
            [](const std::string&, unsigned int, const std::string&, unsigned int) { return true; });
    }
    void TearDown() override
    {
        CBackendClient::SetServerPeerCheck(nullptr);
        qs_settings::Set("PostureServicePort", "");
        qs_settings::Set("AgentServicePort", "");
        CClientIdStore::Instance().Clear();
    }
    qs_test::FakeConnectionListener listener;
    qs_test::FakeAgentControl control;
};

TEST_F(Components, InitConnectsCloseStopsAndIsActiveFollowsTheLink)
{
    qs_test::FakePostureService service;
    CBackendClientComponent component(service.Port(), "BackendClient", BACKEND_CLIENT_POSTURE_SERVICE);
    EXPECT_FALSE(component.IsActive());
    ASSERT_NE(component.GetClientInfoCollector(), nullptr);
    component.SetConnectionListener(&listener);
    ASSERT_EQ(0, component.Init());
    ASSERT_TRUE(listener.calls.WaitForCall("ConnectionEstablished"));
    EXPECT_EQ(listener.calls.LastArgs("ConnectionEstablished"),
              (std::vector<std::string>{"1", "BackendClient"}));
    EXPECT_TRUE(component.IsActive());

    // Set while the client's thread runs: the next notification reaches it.
    component.SetAgentControl(&control);
    auto line = Diagnostic(L"after init");
    // The client may see its connection before the service has taken it.
    ASSERT_TRUE(service.WaitForConnections(1));
    ASSERT_GT(service.Push(line), 0);
    ASSERT_TRUE(control.calls.WaitForCall("AgentDiagnosticLogMessage"));
    EXPECT_EQ(control.calls.LastArgs("AgentDiagnosticLogMessage"),
              (std::vector<std::string>{"1", "after init"}));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, component.Close());
    // About a second at most; the bound is loose for sanitizer builds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(component.IsActive());

    // A new Init starts it again.
    ASSERT_EQ(0, component.Init());
    ASSERT_TRUE(listener.calls.WaitForCall("ConnectionEstablished", 2));
    EXPECT_TRUE(component.IsActive());
}

TEST_F(Components, TheTwoServicesRunApart)
{
    qs_test::ManualClock clock; // retry sleeps pass at once
    auto posture = std::make_unique<qs_test::FakePostureService>("Quillgate Agent", "posture-id");
    auto agentService =
        std::make_unique<qs_test::FakePostureService>("Quillgate Sentrel Service", "service-id");
    qs_settings::Set("PostureServicePort", std::to_string(posture->Port()));
    qs_settings::Set("AgentServicePort", std::to_string(agentService->Port()));
    CBackendClientComponent first(CBackendClientComponent::ServicePort(BACKEND_CLIENT_POSTURE_SERVICE),
                                  "BackendClient", BACKEND_CLIENT_POSTURE_SERVICE);
    CBackendClientComponent second(CBackendClientComponent::ServicePort(BACKEND_CLIENT_AGENT_SERVICE),
                                   "AgentServiceClient", BACKEND_CLIENT_AGENT_SERVICE);
    qs_test::FakeAgentControl secondControl;
    for (CBackendClientComponent* c : {&first, &second})
        c->SetConnectionListener(&listener);
    first.SetAgentControl(&control);
    second.SetAgentControl(&secondControl);
    ASSERT_EQ(0, first.Init());
    ASSERT_EQ(0, second.Init());
    ASSERT_TRUE(listener.calls.WaitForCall("ConnectionEstablished", 2));
    ASSERT_TRUE(control.calls.WaitForCall("SetClientId"));
    ASSERT_TRUE(secondControl.calls.WaitForCall("SetClientId"));
    EXPECT_EQ(control.calls.LastArgs("SetClientId"),
              (std::vector<std::string>{"Quillgate Agent", "posture-id"}));
    EXPECT_EQ(secondControl.calls.LastArgs("SetClientId"),
              (std::vector<std::string>{"Quillgate Sentrel Service", "service-id"}));

    // The agent service goes away: its client fails on, and after three failed
    // reconnections says so; the posture link stays up and keeps delivering.
    agentService.reset();
    ASSERT_TRUE(listener.calls.WaitForCall("ConnectionClosed"));
    EXPECT_EQ(listener.calls.LastArgs("ConnectionClosed"),
              (std::vector<std::string>{"2", "AgentServiceClient"}));
    EXPECT_FALSE(second.IsActive());
    EXPECT_TRUE(first.IsActive());
    auto line = Diagnostic(L"still here");
    ASSERT_GT(posture->Push(line), 0);
    ASSERT_TRUE(control.calls.WaitForCall("AgentDiagnosticLogMessage"));
    EXPECT_EQ(secondControl.calls.Count("AgentDiagnosticLogMessage"), 0u);
    second.Close();
    first.Close();
    for (const qs_test::RecordedCall& call : listener.calls.CallsOf("ConnectionClosed"))
        EXPECT_EQ(call.args[0], "2");
    EXPECT_EQ(posture->Connections(), 1);
}

// The agent checks the service on the agent-service port as on the posture
// port: a listener in an unsigned process receives nothing.
TEST_F(Components, AnUnsignedAgentServiceGetsNothing)
{
    CBackendClient::SetServerPeerCheck(nullptr);
    qs_test::LogCapture log;
    FILE* py = ::popen("python3 -c \"import socket\n"
                       "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(1)\n"
                       "print(s.getsockname()[1], flush=True)\n"
                       "c,_=s.accept(); c.settimeout(3)\n"
                       "n=0\n"
                       "try:\n"
                       "  while True:\n"
                       "    d=c.recv(4096)\n"
                       "    if not d: break\n"
                       "    n+=len(d)\n"
                       "except Exception: pass\n"
                       "print(n, flush=True)\"",
                       "r");
    ASSERT_NE(py, nullptr);
    int port = 0;
    ASSERT_EQ(1, std::fscanf(py, "%d", &port));
    CBackendClientComponent component(port, "AgentServiceClient", BACKEND_CLIENT_AGENT_SERVICE);
    component.SetConnectionListener(&listener);
    ASSERT_EQ(0, component.Init());
    ASSERT_TRUE(WaitFor([&] { return log.Contains(L"failed the signature check"); }));
    component.Close();
    int received = -1;
    ASSERT_EQ(1, std::fscanf(py, "%d", &received));
    ::pclose(py);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(listener.calls.Count("ConnectionEstablished"), 0u);
}

// A component whose parts are missing does nothing and is never active.
TEST_F(Components, MissingPartsDoNothing)
{
    struct Empty : CBackendClientComponent {
    } empty;
    EXPECT_FALSE(empty.IsActive());
    EXPECT_EQ(empty.GetClientInfoCollector(), nullptr);
    empty.SetAgentControl(&control);
    empty.SetConnectionListener(&listener);
    EXPECT_NE(0, empty.Init());
    EXPECT_EQ(0, empty.Close());
}

} // namespace
