// One interface from DOWN to AUTH_COMPLETE and back to discovery: the real
// authentication channel against the local policy server, the real
// posture-service request client against its loopback fake, a manual clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "JSONWrapper/messaging/StatusMessage.h"
#include "JSONWrapper/messaging/backend/HostInfoResponse.h"
#include "JSONWrapper/messaging/backend/ProcessSoHRResponse.h"
#include "JSONWrapper/messaging/backend/SoHResponse.h"
#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "SentrelPluginManager/client/backend/BackendClientInfoCollector.h"
#include "SentrelPluginManager/client/backend/BackendClientMessageHandler.h"
#include "SentrelPluginManager/client/backend/ClientIdStore.h"
#include "SystemHealthCollector/soh/NetworkSoH.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SoHFactory/soh/AgentSoHConstructor.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "platform/TrustStore/TrustStore.h"
#include "testsupport/HealthRecordGen.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/SoHTestUtil.h"
#include "testsupport/TestPki.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/agentfakes/FakeAuthServerQueryControl.h"
#include "testsupport/agentfakes/FakePostureService.h"
#include "testsupport/agentfakes/FakeUserInterface.h"
#include "testsupport/policyserver/PolicyServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace VELMAR_COMMON;
using namespace JSON_WRAPPER;
using qs_policy::JournalEntry;
using qs_policy::PolicyServer;
using qs_policy::Scenario;
using qs_test::FakePostureService;

namespace {

int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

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

// A statement of health as the posture service hands it over.
std::string PostureSoh()
{
    const std::string correlation = qs_test::FromHex("0102030405060708090A0B0C0D0E0F101112131415161718");
    qs_test::HealthRecordGen gen(7);
    qs_test::HealthGenLimits limits;
    limits.maxClasses = 3;
    CHealthReq request = gen.Request(limits);
    while (request.m_healthClassMap.empty())
        request = gen.Request(limits);
    request.m_uiSystemHealthId = SYSTEM_HEALTH_AGENT::VelmarSoH::VELMAR_MAC_SYSTEM_HEALTH_ID;
    AgentSoHConstructor constructor;
    EXPECT_EQ(CSoHFactory::m_hInstance->createSoHRequest(request, constructor), 0);
    std::vector<SYSTEM_HEALTH_AGENT::SoHAttribute> attributes;
    for (const SoHAttr& attr : constructor.m_attributeList)
        attributes.emplace_back(uint16_t(attr.m_iType), attr.m_strValue);
    SYSTEM_HEALTH_AGENT::VelmarSoH maker;
    maker.SetAttributes(attributes);
    SYSTEM_HEALTH_AGENT::SSoH system("mac-mini");
    system.m_strCorrelationId = correlation;
    SYSTEM_HEALTH_AGENT::NetworkSoH packet(correlation, true);
    packet.SetSSoH(system);
    packet.AddSoH(maker);
    return packet.AsBytes();
}

FakePostureService::ReplyFactory Status(MessageType type, int status)
{
    return [type, status](const qs_test::ReceivedRequest&) {
        auto* reply = new StatusMessage(type);
        reply->SetStatus(status);
        return reply;
    };
}

} // namespace

TEST(MainRoad, HealthOnlyInterfaceAuthenticatesThenMissesItsControlChannel)
{
    qs_test::ScratchDir root;
    const std::string oldRoot = SystemUtils::GetRootFolder();
    SystemUtils::SetRootFolder(root.Path());
    const char* home = std::getenv("HOME");
    const std::string oldHome = home ? home : "";
    setenv("HOME", (root / "home").c_str(), 1);
    const std::string conf = SystemUtils::GetAgentConfFileFullPath();
    ASSERT_TRUE(qs_posix::CreateFolders(conf.substr(0, conf.rfind('/')), 0700));
    ASSERT_TRUE(qs_posix::WriteFileAtomic(conf, "RunSentrelAs=Agent\nServerCommunicationMode=IP\n"
                                                "ServerCertificateValidation=Required\n"));
    CAgentResourceHolder::ClearServerCertWarningUserSelection();
    const int port = FreePort();
    qs_settings::Set("PolicyServerHttpsPort", std::to_string(port));
    qs_settings::Set("PolicyServerRequestTimeoutSecs", "10");
    qs_settings::Set("AgentRequestTimeoutMs", "5000");
    PinConsoleUser(SystemUtils::GetCurrentProcessUsername());
    CInterfaceManager::ResetTables();

    // The policy server: health-only settings, a healthy verdict.
    auto server = std::make_unique<PolicyServer>(Scenario::FromJson(
        R"({"servers": {"127.0.0.1": {"httpsPort": )" + std::to_string(port) +
            R"(, "control": false, "settings": {"params": {"formType": "healthApplet", "RunSentrelAs": "Agent", "interfaces": "wired",
                "ServerCommunicationMode": "IP"}}, "postureCheck": {"verdict": {"healthy": true}}}}})",
        root.Path()));
    qs_platform::TrustStoreAddAnchor(qs_test::FromPem(server->CaPem()).get());

    // The posture service: scripted health and evaluation.
    const std::string soh = PostureSoh();
    FakePostureService service;
    service.Script("HostInfoRequest", FakePostureService::Answer::Reply, [](const qs_test::ReceivedRequest&) {
        auto* reply = new CHostInfoResponse();
        reply->SetHostID("posture-host-id");
        return reply;
    });
    service.Script("CollectHealthDataRequest", FakePostureService::Answer::Reply,
                   Status(MT_COLLECT_HEALTH_DATA_RESPONSE, 1));
    service.Script("SoHRequest", FakePostureService::Answer::Reply, [soh](const qs_test::ReceivedRequest&) {
        auto* reply = new CSoHResponse();
        reply->SetSoH(soh);
        reply->SetSDKType("V4");
        reply->SetSDKVersion("4.3.1");
        return reply;
    });
    service.Script("QueryHealthStateChangeRequest", FakePostureService::Answer::Reply,
                   Status(MT_QUERY_HEALTH_STATE_CHANGE_RESPONSE, 0));
    service.Script("ProcessSoHRRequest", FakePostureService::Answer::Reply,
                   [](const qs_test::ReceivedRequest&) {
                       CHealthEvaluationResponse evaluation;
                       evaluation.SetSuccess(true);
                       evaluation.SetHealthy(true);
                       evaluation.SetHealthState(HEALTHY);
                       auto* reply = new CProcessSoHRResponse();
                       reply->SetHealthEvaluationResponse(evaluation);
                       return reply;
                   });
    service.Script("StartManageRequest", FakePostureService::Answer::Reply,
                   Status(MT_START_MANAGE_RESPONSE, 1));
    service.Script("StopManageRequest", FakePostureService::Answer::Reply,
                   Status(MT_STOP_MANAGE_RESPONSE, 1));
    CBackendClient::SetServerPeerCheck(
        [](const std::string&, unsigned int, const std::string&, unsigned int) { return true; });
    CClientIdStore::Instance().Clear();
    CBackendClientMessageHandler handler;
    auto client = std::make_shared<CBackendClient>(service.Port(), &handler, "BackendClient",
                                                   BACKEND_CLIENT_POSTURE_SERVICE);
    auto collector = std::make_shared<CBackendClientInfoCollector>(client);
    handler.SetClientInfoCollector(collector);
    ASSERT_TRUE(client->Start());
    ASSERT_TRUE(WaitFor([] { return !CClientIdStore::Instance().Get("Quillgate Agent").empty(); }));

    qs_test::ManualClock clock;
    qs_test::FakeAuthServerQueryControl discovery;
    CInterfaceManager::Services services;
    services.discovery = &discovery;
    CInterfaceManager::SetServices(services);
    qs_test::FakeInterfaceStateListener listener;
    qs_test::FakeControllerNotification notification;
    const CClientNetworkInterface iface(L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "127.0.0.2",
                                        false);
    {
        CInterfaceManager manager(iface, collector.get(), &listener, &notification);
        EXPECT_EQ(manager.GetState(), DOWN);
        manager.HandleIfUp(iface);
        EXPECT_EQ(manager.GetState(), AUTH_SERVER_DISCOVERY);
        ASSERT_EQ(discovery.calls.Count("StartAuthServerQuery"), 1u);

        // The discovery reports the fixture.
        manager.HandleAuthServers({"127.0.0.1"}, SERVER_COMMUNICATION_MODE_IP);
        EXPECT_EQ(manager.GetState(), AUTH_COMPLETE);

        // The fixture saw the settings fetch and one health-only post.
        std::vector<JournalEntry> posts;
        for (const JournalEntry& e : server->Entries())
            if (e.endpoint == "postureCheck")
                posts.push_back(e);
        ASSERT_EQ(posts.size(), 1u);
        const JournalEntry& post = posts[0];
        EXPECT_EQ(post.status, 200) << post.error;
        EXPECT_EQ(post.peer, "127.0.0.2");
        EXPECT_EQ(post.userName, "001122334455");
        EXPECT_EQ(post.sohLength, soh.size());
        EXPECT_FALSE(post.healthClasses.empty()) << "the statement of health arrived intact as hex";
        ASSERT_FALSE(post.attributes.empty());
        for (size_t i = 1; i < post.attributes.size(); ++i)
            EXPECT_LT(post.attributes[i - 1].first, post.attributes[i].first);
        bool sawUniqueId = false;
        for (const auto& a : post.attributes)
            if (a.first == "Host:UniqueID")
                sawUniqueId = a.second == "posture-host-id";
        EXPECT_TRUE(sawUniqueId);
        ASSERT_EQ(post.interfaces.size(), 1u);
        EXPECT_EQ(post.interfaces[0].second, "127.0.0.2");

        // The posture service was asked for health, evaluated the reply and
        // heard that the interface is managed and healthy.
        ASSERT_TRUE(WaitFor([&service] {
            for (const auto& r : service.Requests())
                if (r.name == "AuthStatusUpdate")
                    return true;
            return false;
        }));
        std::vector<std::string> names;
        for (const auto& r : service.Requests()) {
            names.push_back(r.name);
            if (r.name == "ProcessSoHRRequest") {
                EXPECT_TRUE(r.content["remediate"].asBool());
                EXPECT_EQ(r.content["language"].asString(), "en");
            }
            if (r.name == "AuthStatusUpdate") {
                EXPECT_EQ(r.content["healthStatus"].asString(), "HEALTHY");
                EXPECT_TRUE(r.content["authSuccess"].asBool());
            }
        }
        auto index = [&names](const std::string& n) {
            return std::find(names.begin(), names.end(), n) - names.begin();
        };
        EXPECT_LT(index("CollectHealthDataRequest"), index("SoHRequest"));
        EXPECT_LT(index("SoHRequest"), index("ProcessSoHRRequest"));
        EXPECT_LT(index("ProcessSoHRRequest"), index("StartManageRequest"));
        EXPECT_LT(index("StartManageRequest"), static_cast<long>(names.size()));
        EXPECT_EQ(listener.calls.LastArgs("AuthSuccess"), (std::vector<std::string>{"en0", "", "1", ""}));

        // No control channel: the session ends once the quiet period is over.
        clock.Advance(std::chrono::seconds(149));
        manager.HandleNoOp();
        EXPECT_EQ(manager.GetState(), AUTH_COMPLETE);
        clock.Advance(std::chrono::seconds(1));
        manager.HandleNoOp();
        EXPECT_EQ(manager.GetState(), AUTH_SERVER_DISCOVERY);
        EXPECT_EQ(discovery.calls.Count("StartAuthServerQuery"), 2u);
        EXPECT_FALSE(manager.IsSessionActive());
    }

    client->Stop();
    CBackendClient::SetServerPeerCheck(nullptr);
    CClientIdStore::Instance().Clear();
    CInterfaceManager::SetServices(CInterfaceManager::Services());
    CInterfaceManager::ResetTables();
    server.reset();
    qs_platform::TrustStoreClearAddedAnchors();
    UnpinConsoleUser();
    qs_settings::Set("PolicyServerHttpsPort", "443");
    qs_settings::Set("PolicyServerRequestTimeoutSecs", "60");
    qs_settings::Set("AgentRequestTimeoutMs", "0");
    CAgentResourceHolder::ClearServerCertWarningUserSelection();
    SystemUtils::SetRootFolder(oldRoot);
    setenv("HOME", oldHome.c_str(), 1);
}
