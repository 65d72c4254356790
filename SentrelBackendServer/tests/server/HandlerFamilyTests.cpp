// The request handlers through the loopback server over TCP on 127.0.0.1,
// one family at a time, with a recording fake of the server operations. The
// agent is the signed test client in its own process, so the server's real
// peer check (connection owner, its executable's signature) admits it.
#include <filesystem>
#include <string>
#include <vector>

#include "JSONWrapper/messaging/backend/AuthServerReachableRequest.h"
#include "JSONWrapper/messaging/backend/AuthStatusUpdateRequest.h"
#include "JSONWrapper/messaging/backend/BounceInterfaceRequest.h"
#include "JSONWrapper/messaging/backend/BounceManagedRequest.h"
#include "JSONWrapper/messaging/backend/HealthDataResponses.h"
#include "JSONWrapper/messaging/backend/ManageInterface.h"
#include "JSONWrapper/messaging/backend/NetworkInterfaceListResponse.h"
#include "JSONWrapper/messaging/backend/ProcessSoHRRequest.h"
#include "JSONWrapper/messaging/backend/ProcessSoHRResponse.h"
#include "JSONWrapper/messaging/backend/SoHResponse.h"
#include "JSONWrapper/messaging/backend/UpdateSentrelInfoRequest.h"
#include "SentrelBackendServer/tests/server/PostureTestSupport.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/PortClaims.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/backendfakes/FakeBackendServerOps.h"

using namespace JSON_WRAPPER;
using namespace qs_posture_test;

namespace {

// The signed test client in send mode: frames go out through its standard
// input, the frames it receives come back as lines.
class SignedAgent {
public:
    // The Banner's client id, or empty when the service did not greet it.
    std::string Connect(unsigned short port, const std::string& env)
    {
        if (!m_child.Start({QS_POSTURE_CLIENT, std::to_string(port), "send"}, {env}))
            return std::string();
        const std::string line = m_child.ReadLine();
        return line.compare(0, 7, "banner ") == 0 ? line.substr(7) : std::string();
    }
    bool Send(const std::string& bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string line;
        for (unsigned char c : bytes) {
            line += digits[c >> 4];
            line += digits[c & 15];
        }
        return m_child.Write(line + "\n");
    }
    bool ReadMessage(Message* out)
    {
        const std::string line = m_child.ReadLine(5000);
        if (line.compare(0, 6, "frame ") != 0)
            return false;
        std::string payload;
        for (size_t i = 6; i + 1 < line.size(); i += 2)
            payload += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        return CAgentJSONTransformer().ParseJSON(payload, out, false) == 0;
    }

private:
    qs_test::ChildProcess m_child;
};

class HandlerFamilyTest : public PostureServerTest {
protected:
    void SetUp() override
    {
        PostureServerTest::SetUp();
        MAC_AGENT::CMacAgentEventRegistry::GetInstance()->GetMessageFactory().SetMessageHandler(
            MT_HOST_INFO_REQUEST, std::make_shared<MAC_AGENT::HostInfoMessageHandler>("host-1"));
        MAC_AGENT::CMacAgentEventRegistry::GetInstance()->SetClientOps(&ops);
        // The system's own peer check for this fixture, with the claims of
        // the port; its agent is the build's test program.
        MAC_AGENT::SetPeerValidator(nullptr);
        qs_platform::CodeSigningSetTestIdentity(QS_TEST_SIGNING_IDENTITY);
        claims = std::make_unique<qs_test::PortClaims>(m_port, claimFolder.Path());
        ASSERT_TRUE(claims->Serving()) << claims->Error();
        clientId = agent.Connect(m_port, claims->Env());
        ASSERT_FALSE(clientId.empty()) << "the signed client was not greeted";
    }

    void TearDown() override
    {
        PostureServerTest::TearDown();
        qs_platform::CodeSigningSetTestIdentity("");
    }

    std::string Frame(CEncryptedMessage& request, int id)
    {
        request.SetClientId(clientId);
        request.Serialize(id);
        std::string frame;
        CAgentJSONTransformer().FormatToJSON(request.m_envelope, &frame, true);
        return frame;
    }
    // The next reply, decoded into T; false when none came or it is not
    // the expected one.
    template <typename T> bool Reply(const char* name, int id, T* body)
    {
        Message reply;
        if (!agent.ReadMessage(&reply) || reply.m_name != name || reply.m_id != id)
            return false;
        return DecodeBody(reply, body);
    }
    std::string Conn() const { return "conn" + std::to_string(connId); }

    // Outlives the server's threads: they stop in the base's TearDown.
    qs_test::FakeBackendServerOps ops;
    qs_test::ScratchDir claimFolder;
    std::unique_ptr<qs_test::PortClaims> claims;
    SignedAgent agent;
    std::string clientId;
    int connId = 0;
};

// The connection id is the Banner's middle part, in hexadecimal.
int ConnIdOf(const std::string& clientId)
{
    const size_t a = clientId.find('-');
    const size_t b = clientId.find('-', a + 1);
    return std::stoi(clientId.substr(a + 1, b - a - 1), nullptr, 16);
}

} // namespace

TEST_F(HandlerFamilyTest, HealthRequestsAreAnsweredInOrderFromTheOperations)
{
    ops.Script("StartHealthDataCollection", 1);
    ops.healthStatus = "SOH";
    ops.sdkType = "V4";
    ops.evaluation.success = true;
    ops.evaluation.messages = {L"quarantined"};
    CEncryptedMessage host(MT_HOST_INFO_REQUEST);
    CEncryptedMessage collect(MT_COLLECT_HEALTH_DATA_REQUEST);
    CEncryptedMessage soh(MT_SOH_REQUEST);
    CEncryptedMessage query(MT_QUERY_HEALTH_STATE_CHANGE_REQUEST);
    CProcessSoHRRequest sohr;
    sohr.m_sSoHR = "RESPONSE";
    ASSERT_TRUE(
        agent.Send(Frame(host, 0) + Frame(collect, 2) + Frame(soh, 4) + Frame(query, 6) + Frame(sohr, 8)));

    CHostInfoResponse hostReply;
    ASSERT_TRUE(Reply("HostInfoResponse", 0, &hostReply));
    EXPECT_EQ("host-1", hostReply.GetHostID());
    CCollectHealthDataResponse collectReply;
    ASSERT_TRUE(Reply("CollectHealthDataResponse", 2, &collectReply));
    EXPECT_EQ(1, collectReply.GetStatus());
    CSoHResponse sohReply;
    ASSERT_TRUE(Reply("SoHResponse", 4, &sohReply));
    EXPECT_EQ("SOH", sohReply.GetSoH());
    EXPECT_EQ("V4", sohReply.GetSDKType());
    CQueryHealthStateChangeResponse queryReply;
    ASSERT_TRUE(Reply("QueryHealthStateChangeResponse", 6, &queryReply));
    EXPECT_EQ(0, queryReply.GetStatus());
    CProcessSoHRResponse sohrReply;
    ASSERT_TRUE(Reply("ProcessSoHRResponse", 8, &sohrReply));
    EXPECT_TRUE(sohrReply.GetHealthEvaluationResponse().IsSuccess());
    EXPECT_EQ(std::vector<std::wstring>{L"quarantined"},
              sohrReply.GetHealthEvaluationResponse().GetMessages());
    EXPECT_EQ(
        (std::vector<std::string>{"StartHealthDataCollection()", "GetHealthStatus()",
                                  "GetOesisSDKTypeAndVersion()", "GetHostMachineType()",
                                  "IsHealthStateChanged()", "ProcessHealthResponse(RESPONSE,false,en)"}),
        ops.Calls());
}

TEST_F(HandlerFamilyTest, NetworkRequestsReachTheOperationsWithTheirConnection)
{
    connId = ConnIdOf(clientId);
    CBounceInterfaceRequest bounce;
    bounce.m_sIfName = "en0";
    CStartManageRequest start;
    start.m_lstIfNames = {"en0"};
    start.m_iInterfaceBounceDelay = 2;
    CStopManageRequest stop;
    stop.m_lstIfNames = {"en0"};
    CBounceManagedRequest managed;
    managed.m_bNow = true;
    CAuthServerReachableRequest reachable;
    reachable.m_sIfName = "no-such-interface";
    reachable.m_bReachable = true;
    CEncryptedMessage list(MT_NETWORK_INTERFACE_LIST_REQUEST);
    ASSERT_TRUE(agent.Send(Frame(bounce, 10) + Frame(start, 12) + Frame(stop, 14) + Frame(managed, 16) +
                           Frame(reachable, 18) + Frame(list, 20)));

    CBounceInterfaceResponse bounceReply;
    ASSERT_TRUE(Reply("BounceInterfaceResponse", 10, &bounceReply));
    EXPECT_EQ(1, bounceReply.GetStatus());
    CStartManageResponse startReply;
    ASSERT_TRUE(Reply("StartManageResponse", 12, &startReply));
    EXPECT_EQ(1, startReply.GetStatus());
    CStopManageResponse stopReply;
    ASSERT_TRUE(Reply("StopManageResponse", 14, &stopReply));
    EXPECT_EQ(1, stopReply.GetStatus());
    // BounceManaged and AuthServerReachable get no reply: the list is next.
    CNetworkInterfaceListResponse listReply;
    ASSERT_TRUE(Reply("NetworkInterfaceListResponse", 20, &listReply));
    EXPECT_EQ((std::vector<std::string>{"BounceInterface(en0)", "SetInterfaceBounceDelay(2)",
                                        "ManageInterfaces(en0," + Conn() + ",true)",
                                        "ManageInterfaces(en0," + Conn() + ",false)",
                                        "BounceManaged(" + Conn() + ")", "HandleAuthServerReachable(,true)"}),
              ops.Calls());
}

TEST_F(HandlerFamilyTest, StatusAndCredentialRequestsGetNoReplyAndKeepTheFile)
{
    qs_test::ScratchDir root;
    VELMAR_COMMON::SystemUtils::SetRootFolder(root.Path());
    const std::string path = VELMAR_COMMON::MacAgentSystemInfo::GetSentrelInfoFile();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path().parent_path());

    CAuthStatusUpdateRequest status;
    status.m_bAuthSuccess = true;
    status.m_sHealthStatus = "HEALTHY";
    CUpdateSentrelInfoRequest info;
    info.m_oSentrelInfo.m_sUserName = "alice";
    info.m_oSentrelInfo.m_sPassword = "stored";
    info.m_oSentrelInfo.m_sHash = "h";
    CEncryptedMessage nine(MT_HOST_INFO_RESPONSE);
    CEncryptedMessage host(MT_HOST_INFO_REQUEST);
    ASSERT_TRUE(agent.Send(Frame(status, 30) + Frame(info, 32) + Frame(nine, 34) + Frame(host, 36)));

    CHostInfoResponse hostReply;
    ASSERT_TRUE(Reply("HostInfoResponse", 36, &hostReply));
    EXPECT_TRUE(m_log.Contains(L"AuthStatusUpdate=success"));
    EXPECT_TRUE(m_log.Contains(L"Encountered UNKNOWN MessageType = 9"));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(ops.Calls().empty());
    // The credentials frame shows only its type, id and length.
    EXPECT_TRUE(m_log.Contains(L"Processing the network message = [type 35, id 32, "));
    VELMAR_COMMON::SystemUtils::SetRootFolder("");
}
