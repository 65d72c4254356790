// The request client over a real backend client against the loopback fake
// of the posture service.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/StatusMessage.h"
#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"
#include "JSONWrapper/messaging/backend/HostInfoResponse.h"
#include "SentrelPluginManager/client/backend/BackendClientInfoCollector.h"
#include "SentrelPluginManager/client/backend/BackendClientMessageHandler.h"
#include "SentrelPluginManager/client/backend/ClientIdStore.h"
#include "common/NetworkUtils/HostInfoUtil.h"
#include "platform/Settings/Settings.h"
#include "testsupport/LogCapture.h"
#include "testsupport/agentfakes/FakePostureService.h"

using namespace JSON_WRAPPER;
using qs_test::FakePostureService;

namespace {

bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

FakePostureService::ReplyFactory Status(MessageType type, int status)
{
    return [type, status](const qs_test::ReceivedRequest&) {
        auto* reply = new StatusMessage(type);
        reply->SetStatus(status);
        return reply;
    };
}

class PostureRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        CBackendClient::SetServerPeerCheck(
            [](const std::string&, unsigned int, const std::string&, unsigned int) { return true; });
        qs_settings::Set("AgentRequestTimeoutMs", "3000");
        CClientIdStore::Instance().Clear();
        client = std::make_shared<CBackendClient>(service.Port(), &handler, "BackendClient",
                                                  BACKEND_CLIENT_POSTURE_SERVICE);
        collector = std::make_shared<CBackendClientInfoCollector>(client);
        handler.SetClientInfoCollector(collector);
        ASSERT_TRUE(client->Start());
        ASSERT_TRUE(WaitFor([] { return !CClientIdStore::Instance().Get("Quillgate Agent").empty(); }));
    }
    void TearDown() override
    {
        client->Stop();
        client.reset();
        CBackendClient::SetServerPeerCheck(nullptr);
        qs_settings::Set("AgentRequestTimeoutMs", "0");
        CClientIdStore::Instance().Clear();
    }

    FakePostureService service;
    CBackendClientMessageHandler handler;
    std::shared_ptr<CBackendClient> client;
    std::shared_ptr<CBackendClientInfoCollector> collector;
};

struct StatusOp {
    const char* request;
    const char* key; // a content key the request must carry, or ""
    MessageType replyType;
    std::function<bool(IClientInfoCollector&)> call;
};

const StatusOp kStatusOps[] = {
    {"BounceInterfaceRequest", "ifName", MT_BOUNCE_INTERFACE_RESPONSE,
     [](IClientInfoCollector& c) { return c.BounceInterface(L"en0"); }},
    {"CollectHealthDataRequest", "", MT_COLLECT_HEALTH_DATA_RESPONSE,
     [](IClientInfoCollector& c) { return c.CollectHealthData(nullptr); }},
    {"QueryHealthStateChangeRequest", "", MT_QUERY_HEALTH_STATE_CHANGE_RESPONSE,
     [](IClientInfoCollector& c) { return c.IsHealthStateChanged(); }},
    {"StartManageRequest", "ifNames", MT_START_MANAGE_RESPONSE,
     [](IClientInfoCollector& c) {
         return c.StartManaged({L"en0", L"en1"}, 5);
     }},
    {"StopManageRequest", "ifNames", MT_STOP_MANAGE_RESPONSE,
     [](IClientInfoCollector& c) { return c.StopManaged({L"en0"}, 5); }},
    {"UpdateAgentConfRequest", "content", MT_UPDATE_AGENT_CONF_RESPONSE,
     [](IClientInfoCollector& c) { return c.UpdateAgentConf("AuthServers=1.2.3.4"); }},
};

TEST_F(PostureRequests, StatusOperationsAreTrueOnlyForATrueStatus)
{
    for (const StatusOp& op : kStatusOps) {
        struct Round {
            FakePostureService::Answer answer;
            int status;
            bool expected;
        };
        const Round rounds[] = {
            {FakePostureService::Answer::Reply, 1, true},
            {FakePostureService::Answer::Split, 1, true},
            {FakePostureService::Answer::Reply, 0, false},
            {FakePostureService::Answer::WrongType, 1, false},
        };
        for (const Round& r : rounds) {
            const std::size_t before = service.Requests().size();
            service.Script(op.request, r.answer, Status(op.replyType, r.status));
            EXPECT_EQ(op.call(*collector), r.expected) << op.request << " status " << r.status;
            ASSERT_TRUE(service.WaitForRequests(before + 1));
            const qs_test::ReceivedRequest got = service.Requests().back();
            EXPECT_EQ(got.name, op.request);
            EXPECT_EQ(got.id % 2, 0);
            EXPECT_EQ(got.clientId, "fake-client-id");
            if (*op.key) {
                EXPECT_TRUE(got.content.isMember(op.key)) << op.request;
            }
        }
    }
    // No reply at all: false after the time-out.
    qs_settings::Set("AgentRequestTimeoutMs", "200");
    service.Script("UpdateAgentConfRequest", FakePostureService::Answer::None);
    EXPECT_FALSE(collector->UpdateAgentConf("x"));
}

TEST_F(PostureRequests, FailuresNeverReadAsSuccess)
{
    qs_settings::Set("AgentRequestTimeoutMs", "200");
    // Connected, no answer: no evaluation.
    EXPECT_FALSE(collector->ProcessHealthResponse("sohr", true, "en", false));
    bool success = true;
    uint64_t exitCode = 0;
    std::string output = "kept";
    CAgentScriptRequest script;
    script.m_path = "/tmp/s.sh";
    script.m_command = "sh /tmp/s.sh";
    script.m_executionLevel = "System";
    EXPECT_TRUE(collector->ExecuteCustomScript(script, 0, success, exitCode, output));
    EXPECT_FALSE(success);
    EXPECT_EQ(exitCode, 257u);
    EXPECT_EQ(output, "kept");
    bool failed = false;
    EXPECT_TRUE(collector->GetNetworkInterfaceList(failed).empty());
    EXPECT_TRUE(failed);

    // Not connected: a failed evaluation with text 370, status operations false.
    CBackendClientInfoCollector idle(
        std::make_shared<CBackendClient>(1, &handler, "Idle", BACKEND_CLIENT_POSTURE_SERVICE));
    CHealthEvaluationResponseSPtr evaluation = idle.ProcessHealthResponse("sohr", true, "en", false);
    ASSERT_TRUE(evaluation);
    EXPECT_FALSE(evaluation->IsSuccess());
    EXPECT_FALSE(evaluation->IsHealthy());
    ASSERT_EQ(evaluation->GetMessages().size(), 1u);
    EXPECT_EQ(evaluation->GetMessages()[0], L"Error processing health response from server");
    for (const StatusOp& op : kStatusOps)
        EXPECT_FALSE(op.call(idle)) << op.request;
    EXPECT_FALSE(idle.StartReconnnect(L"en0"));
    EXPECT_FALSE(idle.UpdateSentrelCredentials("user", "p", "h"));
    // Validation failures send nothing.
    CAgentScriptRequest empty;
    EXPECT_FALSE(collector->ExecuteCustomScript(empty, 0, success, exitCode, output));
    EXPECT_FALSE(collector->UpdateSentrelCredentials("", "p", "h"));
    bool installed = true;
    EXPECT_FALSE(collector->InstallAgentLibraryUpdate("", "1", "", 0, installed));
}

// The delay is minutes on both ends: it goes out as it came, a longer one cut
// to the cap the posture service accepts.
TEST_F(PostureRequests, LogoutBounceDelayReachesTheServiceInMinutes)
{
    const std::function<void(IClientInfoCollector&, int)> sends[] = {
        [](IClientInfoCollector& c, int delay) { c.StartManaged({L"en0"}, delay); },
        [](IClientInfoCollector& c, int delay) { c.StopManaged({L"en0"}, delay); },
        [](IClientInfoCollector& c, int delay) { c.BounceManaged(false, delay); },
    };
    const struct {
        const char* cap; // InterfaceBounceDelayCap, "" for the default
        int delay;
        int sent;
    } cases[] = {
        {"", 1, 1},
        {"", -1, -1},
        {"", 0, 0},
        {"", 1440, 1440},
        {"", 1441, 1440},
        {"", 86400, 1440},
        {"", INT32_MAX, 1440},
        {"60", 61, 60},
        {"99999999999", INT32_MAX, INT32_MAX},
    };
    qs_test::LogCapture log;
    service.Script("StartManageRequest", FakePostureService::Answer::Reply,
                   Status(MT_START_MANAGE_RESPONSE, 1));
    service.Script("StopManageRequest", FakePostureService::Answer::Reply,
                   Status(MT_STOP_MANAGE_RESPONSE, 1));
    for (const auto& c : cases) {
        qs_settings::Set("InterfaceBounceDelayCap", c.cap);
        for (const auto& send : sends) {
            const std::size_t before = service.Requests().size();
            send(*collector, c.delay);
            ASSERT_TRUE(service.WaitForRequests(before + 1));
            const qs_test::ReceivedRequest got = service.Requests().back();
            EXPECT_EQ(got.content["interfaceBounceDelay"].asInt(), c.sent)
                << got.name << " delay " << c.delay << " cap " << c.cap;
        }
    }
    qs_settings::Set("InterfaceBounceDelayCap", "");
    EXPECT_TRUE(log.Contains(L"StopManaged: Logout bounce delay 1441 minutes is above 1440; using 1440"));
}

TEST_F(PostureRequests, StartReconnectCarriesTheAgentServiceId)
{
    CClientIdStore::Instance().Set("Quillgate Sentrel Service", "service-id");
    EXPECT_TRUE(collector->StartReconnnect(L"en0"));
    ASSERT_TRUE(service.WaitForRequests(1));
    const qs_test::ReceivedRequest got = service.Requests().back();
    EXPECT_EQ(got.name, "SentrelStartReconnect");
    EXPECT_EQ(got.clientId, "service-id");
    EXPECT_FALSE(got.content.isMember("serviceMessageType"));
}

TEST_F(PostureRequests, HostIdIsAskedUntilADifferentOneArrives)
{
    VELMAR_COMMON::HostInfoUtil::ResetCaches();
    const std::string local = VELMAR_COMMON::HostInfoUtil::GetHostID();
    std::string answerId = local;
    service.Script("HostInfoRequest", FakePostureService::Answer::Reply,
                   [&answerId](const qs_test::ReceivedRequest&) {
                       auto* reply = new CHostInfoResponse();
                       reply->SetHostID(answerId);
                       return reply;
                   });
    EXPECT_EQ(collector->GetHostInfo().m_sHostId, local);
    EXPECT_EQ(collector->GetHostInfo().m_sHostId, local);
    answerId = "server-host-id";
    EXPECT_EQ(collector->GetHostInfo().m_sHostId, "server-host-id");
    EXPECT_EQ(collector->GetHostInfo().m_sHostId, "server-host-id");
    std::size_t asked = 0;
    for (const auto& r : service.Requests())
        asked += r.name == "HostInfoRequest";
    EXPECT_EQ(asked, 3u);
    // The service build never asks.
    VELMAR_COMMON::HostInfoUtil::ResetCaches();
    CBackendClientInfoCollector serviceMode(client, true);
    serviceMode.GetHostInfo();
    EXPECT_FALSE(serviceMode.UpdateSentrelCredentials("user", "p", "h"));
    EXPECT_EQ(service.Requests().size(), 3u);
    VELMAR_COMMON::HostInfoUtil::ResetCaches();
}

TEST_F(PostureRequests, CredentialFramesAreNotLogged)
{
    qs_test::LogCapture log;
    EXPECT_TRUE(collector->UpdateSentrelCredentials("alice", "secret-password", "hash"));
    ASSERT_TRUE(service.WaitForRequests(1));
    EXPECT_EQ(service.Requests().back().name, "UpdateSentrelInfoRequest");
    EXPECT_TRUE(log.Contains(L"[type 35, id "));
    EXPECT_FALSE(log.Contains(L"secret-password"));
}

TEST_F(PostureRequests, ServiceCloseLeadsToReconnect)
{
    service.Script("SoHRequest", FakePostureService::Answer::Close);
    qs_settings::Set("AgentRequestTimeoutMs", "200");
    std::string a, b, c;
    EXPECT_EQ(collector->GetHealthStatus(a, b, c), "");
    EXPECT_TRUE(WaitFor([this] { return !client->IsConnected(); }));
}

} // namespace
