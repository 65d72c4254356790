// The message factory and its request handlers against a recording fake of
// the server operations: every request type undecodable, invalid and valid;
// the manage and reachability cases; the stored-credentials file.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"
#include "JSONWrapper/messaging/backend/AuthServerReachableRequest.h"
#include "JSONWrapper/messaging/backend/AuthStatusUpdateRequest.h"
#include "JSONWrapper/messaging/backend/BounceInterfaceRequest.h"
#include "JSONWrapper/messaging/backend/BounceManagedRequest.h"
#include "JSONWrapper/messaging/backend/HealthDataResponses.h"
#include "JSONWrapper/messaging/backend/HostInfoResponse.h"
#include "JSONWrapper/messaging/backend/ManageInterface.h"
#include "JSONWrapper/messaging/backend/NetworkInterfaceListResponse.h"
#include "JSONWrapper/messaging/backend/ProcessSoHRRequest.h"
#include "JSONWrapper/messaging/backend/ProcessSoHRResponse.h"
#include "JSONWrapper/messaging/backend/SoHResponse.h"
#include "JSONWrapper/messaging/backend/UpdateAgentConfRequest.h"
#include "JSONWrapper/messaging/backend/UpdateSentrelInfoRequest.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/NetstringDecoder.h"
#include "SentrelBackendServer/messaging/handlers/AgentMessageHandler.h"
#include "SentrelBackendServer/messaging/handlers/AgentOperationHandlers.h"
#include "SentrelBackendServer/messaging/handlers/MacAgentEventHandlers.h"
#include "SentrelBackendServer/messaging/handlers/MacAgentEventRegistry.h"
#include "SentrelBackendServer/server/NetworkIfInfoStatus.h"
#include "SentrelBackendServer/src/connection/MacAgentNetworkEvents.h"
#include "common/Connection/Connection.h"
#include "common/NetworkUtils/HostInfoUtil.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/Settings/Settings.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/FakeDynamicStore.h"
#include "testsupport/FakeInterfaceAddresses.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/backendfakes/FakeBackendServerOps.h"

using namespace JSON_WRAPPER;
using VELMAR_COMMON::ToolPaths;

namespace {

const char kClientId[] = "18c-1-00ff";
const long kNow = 1700000000; // the manual clock's time

class RequestHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VELMAR_COMMON::SystemUtils::SetRootFolder(root.Path());
        ToolPaths::SetToolsDir("/mac");
        VELMAR_COMMON::HostInfoUtil::ResetCaches();
        ifs.Link("en0", "a4:83:e7:00:00:01").Inet("en0", "192.168.1.20");
        store.Service("S-WIFI", "Wi-Fi", "IEEE80211", "AirPort", "en0")
            .State("S-WIFI", "en0", {"192.168.1.20"});
        runner.Answer(ToolPaths::Command("/usr/sbin/networksetup") + " -listallhardwareports",
                      "\nHardware Port: Wi-Fi\nDevice: en0\nEthernet Address: a4:83:e7:00:00:01\n");
        connection = ConnectionSPtr(new Connection(ACE_SOCK_Stream_SPtr(new ACE_SOCK_Stream())));
        ops.AddClientId(connection->GetConnId(), kClientId);
        Factory().SetMessageHandler(MT_HOST_INFO_REQUEST,
                                    std::make_shared<MAC_AGENT::HostInfoMessageHandler>("host-1"));
    }
    void TearDown() override
    {
        Factory().SetMessageHandler(MT_HOST_INFO_REQUEST,
                                    std::make_shared<MAC_AGENT::HostInfoMessageHandler>());
        ToolPaths::SetToolsDir("");
        VELMAR_COMMON::SystemUtils::SetRootFolder("");
        VELMAR_COMMON::HostInfoUtil::ResetCaches();
    }

    static MAC_AGENT::CMacAgentMessageFactory& Factory()
    {
        return MAC_AGENT::CMacAgentEventRegistry::GetInstance()->GetMessageFactory();
    }

    // The request as the read handler hands it over: name, id and content of
    // the serialized envelope.
    static Message Received(CEncryptedMessage& request, int id, const std::string& clientId = kClientId,
                            long stamp = kNow)
    {
        request.SetClientId(clientId);
        request.SetMessageTimeStamp(stamp);
        request.Serialize(id);
        Message message;
        message.m_name = request.m_envelope["name"].asString();
        message.m_id = id;
        message.m_content = request.m_envelope["content"];
        return message;
    }

    MessageSPtr Process(const Message& message)
    {
        return Factory().ProcessMessage(message, connection, &ops);
    }
    std::string Conn() const { return "conn" + std::to_string(connection->GetConnId()); }

    qs_test::LogCapture log;
    qs_test::ManualClock clock;
    qs_test::ScratchDir root;
    qs_test::FakeInterfaceAddresses ifs;
    qs_test::FakeDynamicStore store;
    qs_test::FakeCommandRunner runner;
    qs_test::FakeBackendServerOps ops;
    ConnectionSPtr connection;
};

template <typename T> T* As(const MessageSPtr& reply)
{
    return static_cast<T*>(reply.get());
}

bool Status(const MessageSPtr& reply)
{
    return static_cast<StatusMessage*>(reply.get())->GetStatus() == 1;
}

struct Row {
    MessageType type;
    std::function<CEncryptedMessage*()> request;
    const char* replyName; // nullptr: no reply
    std::vector<std::string> calls;
    // Checks the reply's fields, for a valid request or not.
    std::function<void(const MessageSPtr&, bool valid)> check;
};

} // namespace

TEST_F(RequestHandlerTest, EveryRequestTypeActsOnlyWhenValidAndAnswersWithTheRequestsId)
{
    ops.Script("StartHealthDataCollection", 1);
    ops.Script("IsHealthStateChanged", 1);
    ops.healthStatus = "SOH-BYTES";
    ops.sdkType = "V4";
    ops.sdkVersion = "4.3.1";
    ops.machineType = "Laptop";
    ops.evaluation.success = true;
    ops.evaluation.healthy = true;
    ops.evaluation.messages = {L"first", L"second"};
    ops.evaluation.remediationURL = "https://policy.example/fix";
    const std::string conn = Conn();

    const Row rows[] = {
        {MT_HOST_INFO_REQUEST,
         [] { return new CEncryptedMessage(MT_HOST_INFO_REQUEST); },
         "HostInfoResponse",
         {},
         [](const MessageSPtr& r, bool valid) {
             EXPECT_EQ(valid ? "host-1" : "", As<CHostInfoResponse>(r)->GetHostID());
         }},
        {MT_NETWORK_INTERFACE_LIST_REQUEST,
         [] { return new CEncryptedMessage(MT_NETWORK_INTERFACE_LIST_REQUEST); },
         "NetworkInterfaceListResponse",
         {},
         [](const MessageSPtr& r, bool valid) {
             const auto& list = As<CNetworkInterfaceListResponse>(r)->GetNetworkIfList();
             ASSERT_EQ(valid ? 1u : 0u, list.size());
             if (valid) {
                 EXPECT_EQ(L"en0", list[0].m_wsIfName);
                 EXPECT_EQ("a483e7000001", list[0].m_sMacAddress);
                 EXPECT_EQ("192.168.1.20", list[0].m_sIpAddress);
             }
         }},
        {MT_COLLECT_HEALTH_DATA_REQUEST,
         [] { return new CEncryptedMessage(MT_COLLECT_HEALTH_DATA_REQUEST); },
         "CollectHealthDataResponse",
         {"StartHealthDataCollection()"},
         [](const MessageSPtr& r, bool valid) { EXPECT_EQ(valid, Status(r)); }},
        {MT_SOH_REQUEST,
         [] { return new CEncryptedMessage(MT_SOH_REQUEST); },
         "SoHResponse",
         {"GetHealthStatus()", "GetOesisSDKTypeAndVersion()", "GetHostMachineType()"},
         [](const MessageSPtr& r, bool valid) {
             const CSoHResponse* soh = As<CSoHResponse>(r);
             EXPECT_EQ(valid ? "SOH-BYTES" : "", soh->GetSoH());
             EXPECT_EQ(valid ? "V4" : "", soh->GetSDKType());
             EXPECT_EQ(valid ? "4.3.1" : "", soh->GetSDKVersion());
             EXPECT_EQ(valid ? "Laptop" : "", soh->GetMachineType());
         }},
        {MT_QUERY_HEALTH_STATE_CHANGE_REQUEST,
         [] { return new CEncryptedMessage(MT_QUERY_HEALTH_STATE_CHANGE_REQUEST); },
         "QueryHealthStateChangeResponse",
         {"IsHealthStateChanged()"},
         [](const MessageSPtr& r, bool valid) { EXPECT_EQ(valid, Status(r)); }},
        {MT_PROCESS_SOHR_REQUEST,
         [] {
             auto* request = new CProcessSoHRRequest();
             request->m_sSoHR = "SOHR";
             request->m_bRemediate = true;
             request->m_sLanguage = "de";
             return request;
         },
         "ProcessSoHRResponse",
         {"ProcessHealthResponse(SOHR,true,de)"},
         [](const MessageSPtr& r, bool valid) {
             const ::CHealthEvaluationResponse& e =
                 As<CProcessSoHRResponse>(r)->GetHealthEvaluationResponse();
             EXPECT_EQ(valid, e.IsSuccess());
             EXPECT_EQ(valid, e.IsHealthy());
             EXPECT_EQ(valid ? "https://policy.example/fix" : "", e.GetRemediationURL());
             EXPECT_EQ(valid ? std::vector<std::wstring>({L"first", L"second"}) : std::vector<std::wstring>(),
                       e.GetMessages());
         }},
        {MT_BOUNCE_INTERFACE_REQUEST,
         [] {
             auto* request = new CBounceInterfaceRequest();
             request->m_sIfName = "en0";
             return request;
         },
         "BounceInterfaceResponse",
         {"BounceInterface(en0)"},
         [](const MessageSPtr& r, bool valid) { EXPECT_EQ(valid, Status(r)); }},
        {MT_START_MANAGE_REQUEST,
         [] {
             auto* request = new CStartManageRequest();
             request->m_lstIfNames = {"en0", "en1"};
             request->m_iInterfaceBounceDelay = 3;
             return request;
         },
         "StartManageResponse",
         {"SetInterfaceBounceDelay(3)", "ManageInterfaces(en0 en1," + conn + ",true)"},
         [](const MessageSPtr& r, bool valid) { EXPECT_EQ(valid, Status(r)); }},
        {MT_STOP_MANAGE_REQUEST,
         [] {
             auto* request = new CStopManageRequest();
             request->m_lstIfNames = {"en0"};
             request->m_iInterfaceBounceDelay = 3;
             return request;
         },
         "StopManageResponse",
         {"SetInterfaceBounceDelay(3)", "ProcessNetworkDisconnect(" + conn + ")",
          "ManageInterfaces(en0," + conn + ",false)"},
         [](const MessageSPtr& r, bool valid) { EXPECT_EQ(valid, Status(r)); }},
        {MT_BOUNCE_MANAGED,
         [] {
             auto* request = new CBounceManagedRequest();
             request->m_bNow = true;
             return request;
         },
         nullptr,
         {"BounceManaged(" + conn + ")"},
         nullptr},
        {MT_AUTH_STATUS_UPDATE,
         [] {
             auto* request = new CAuthStatusUpdateRequest();
             request->m_bAuthSuccess = true;
             request->m_sHealthStatus = "HEALTHY";
             request->m_sIfName = "en0";
             return request;
         },
         nullptr,
         {},
         nullptr},
        {MT_AUTH_SERVER_REACHABLE,
         [] {
             auto* request = new CAuthServerReachableRequest();
             request->m_sIfName = "en0";
             request->m_sIfType = "VPN"; // not used
             request->m_bReachable = true;
             return request;
         },
         "NoneResponse",
         {"HandleAuthServerReachable(WIRELESS,true)"},
         nullptr},
        {MT_UPDATE_SENTREL_INFO_REQUEST,
         [] {
             auto* request = new CUpdateSentrelInfoRequest();
             request->m_oSentrelInfo.m_sUserName = "alice";
             request->m_oSentrelInfo.m_sPassword = "stored-form";
             request->m_oSentrelInfo.m_sHash = "h";
             return request;
         },
         nullptr,
         {},
         nullptr},
    };
    struct Variant {
        const char* name;
        std::string clientId;
        long stamp;
        bool undecodable;
        bool valid;
    };
    const Variant variants[] = {
        {"undecodable", kClientId, kNow, true, false},
        {"other client id", std::string(kClientId) + "0", kNow, false, false},
        {"241 s old", kClientId, kNow - 241, false, false},
        {"stamp in the future", kClientId, kNow + 5, false, false},
        {"valid", kClientId, kNow - 240, false, true},
    };
    const std::string sentrelInfo = VELMAR_COMMON::MacAgentSystemInfo::GetSentrelInfoFile();
    std::filesystem::create_directories(std::filesystem::path(sentrelInfo).parent_path().parent_path());
    int id = 0;
    for (const Row& row : rows) {
        for (const Variant& v : variants) {
            SCOPED_TRACE(std::to_string(static_cast<int>(row.type)) + " " + v.name);
            ops.ClearCalls();
            std::filesystem::remove(sentrelInfo);
            id += 2;
            std::unique_ptr<CEncryptedMessage> request(row.request());
            Message message = Received(*request, id, v.clientId, v.stamp);
            if (v.undecodable)
                message.m_content = Json::Value(42);
            const MessageSPtr reply = Process(message);
            EXPECT_EQ(v.valid ? row.calls : std::vector<std::string>(), ops.Calls());
            const bool replies = row.replyName && (v.valid || row.type != MT_AUTH_SERVER_REACHABLE);
            ASSERT_EQ(replies, !reply.null());
            if (replies) {
                EXPECT_EQ(row.replyName, reply->m_envelope["name"].asString());
                EXPECT_EQ(id, reply->m_envelope["id"].asInt());
                if (row.check)
                    row.check(reply, v.valid);
            }
            if (row.type == MT_UPDATE_SENTREL_INFO_REQUEST) {
                EXPECT_EQ(v.valid, std::filesystem::exists(sentrelInfo));
            }
            if (row.type == MT_AUTH_STATUS_UPDATE) {
                EXPECT_EQ(v.valid ? 1u : 0u, log.Count(L"AuthStatusUpdate=success"));
            }
            log.Clear();
            Factory().DeleteMessageCache(connection->GetConnId(), id);
        }
    }
}

TEST_F(RequestHandlerTest, ManageBounceAndReachabilityCases)
{
    ops.Script("ManageInterfaces", 0);
    const std::string conn = Conn();
    struct Case {
        const char* name;
        std::function<CEncryptedMessage*()> request;
        int manageResult;
        std::vector<std::string> calls;
        int status; // -1: no status reply
    };
    auto start = [](int delay) {
        return [delay] {
            auto* r = new CStartManageRequest();
            r->m_lstIfNames = {"en0"};
            r->m_iInterfaceBounceDelay = delay;
            return static_cast<CEncryptedMessage*>(r);
        };
    };
    auto stop = [](int delay) {
        return [delay] {
            auto* r = new CStopManageRequest();
            r->m_lstIfNames = {"en0"};
            r->m_iInterfaceBounceDelay = delay;
            return static_cast<CEncryptedMessage*>(r);
        };
    };
    auto bounceLater = [](int delay) {
        return [delay] {
            auto* r = new CBounceManagedRequest();
            r->m_bNow = false;
            r->m_iInterfaceBounceDelay = delay;
            return static_cast<CEncryptedMessage*>(r);
        };
    };
    auto reachable = [](const char* name) {
        return [name] {
            auto* r = new CAuthServerReachableRequest();
            r->m_sIfName = name;
            r->m_bReachable = false;
            return static_cast<CEncryptedMessage*>(r);
        };
    };
    const Case cases[] = {
        {"start, delay 0", start(0), 0, {"ManageInterfaces(en0," + conn + ",true)"}, 1},
        {"start, no delay", start(-1), 0, {"ManageInterfaces(en0," + conn + ",true)"}, 1},
        {"start, delay 3",
         start(3),
         0,
         {"SetInterfaceBounceDelay(3)", "ManageInterfaces(en0," + conn + ",true)"},
         1},
        {"start, manage fails", start(-1), 1, {"ManageInterfaces(en0," + conn + ",true)"}, 0},
        {"stop, no delay", stop(-1), 0, {"ManageInterfaces(en0," + conn + ",false)"}, 1},
        {"stop, manage fails",
         stop(3),
         1,
         {"SetInterfaceBounceDelay(3)", "ProcessNetworkDisconnect(" + conn + ")",
          "ManageInterfaces(en0," + conn + ",false)"},
         0},
        {"bounce later, no delay", bounceLater(-1), 0, {"SetInterfaceBounceDelay(5)"}, -1},
        {"bounce later, delay 0", bounceLater(0), 0, {"SetInterfaceBounceDelay(5)"}, -1},
        {"bounce later, delay 7", bounceLater(7), 0, {"SetInterfaceBounceDelay(7)"}, -1},
        {"reachable, other letter case",
         reachable("EN0"),
         0,
         {"HandleAuthServerReachable(WIRELESS,false)"},
         -1},
        {"reachable, unknown name", reachable("en9"), 0, {"HandleAuthServerReachable(,false)"}, -1},
    };
    int id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ops.ClearCalls();
        ops.Script("ManageInterfaces", c.manageResult);
        std::unique_ptr<CEncryptedMessage> request(c.request());
        const MessageSPtr reply = Process(Received(*request, id));
        EXPECT_EQ(c.calls, ops.Calls());
        if (c.status >= 0) {
            ASSERT_FALSE(reply.null());
            EXPECT_EQ(c.status == 1, Status(reply));
        }
        Factory().DeleteMessageCache(connection->GetConnId(), id);
        id += 2;
    }
}

TEST_F(RequestHandlerTest, ManageWithoutACachedConnectionFailsWithoutActing)
{
    CStartManageRequest request;
    request.m_lstIfNames = {"en0"};
    const Message message = Received(request, 200);
    // The handler finds the connection through the cache the factory filled.
    MAC_AGENT::StartManageMessageHandler handler;
    const MessageSPtr reply = handler.ProcessMessage(message, &ops, connection->GetConnId());
    EXPECT_FALSE(Status(reply));
    EXPECT_TRUE(ops.Calls().empty());
    EXPECT_TRUE(log.Contains(L"No connection instance found for MessageId=200"));
}

TEST_F(RequestHandlerTest, UnknownNamesAndTypesWithoutHandlerGetNoReply)
{
    CEncryptedMessage nine(MT_HOST_INFO_RESPONSE);
    EXPECT_TRUE(Process(Received(nine, 300)).null());
    EXPECT_TRUE(log.Contains(L"Encountered UNKNOWN MessageType = 9"));
    Factory().DeleteMessageCache(connection->GetConnId(), 300);

    Message unknown = Received(nine, 302);
    unknown.m_name = "NoSuchMessage";
    EXPECT_TRUE(Process(unknown).null());
    EXPECT_TRUE(log.Contains(L"UnknownMessage message type for message name = NoSuchMessage"));
    EXPECT_TRUE(Factory().GetConnection(connection->GetConnId(), 302).null()); // nothing cached
    EXPECT_TRUE(ops.Calls().empty());
}

// Each agent numbers its requests from 0: two agents' requests with one id
// are two entries, and the reply to one leaves the other's.
TEST_F(RequestHandlerTest, MessageCacheEntriesAreOnePerConnectionAndIdAndGoOnce)
{
    ConnectionSPtr other(new Connection(ACE_SOCK_Stream_SPtr(new ACE_SOCK_Stream())));
    const int mine = connection->GetConnId();
    const int theirs = other->GetConnId();
    Factory().InsertMessageCache(4, connection);
    Factory().InsertMessageCache(4, other);
    EXPECT_EQ(connection.get(), Factory().GetConnection(mine, 4).get());
    EXPECT_EQ(other.get(), Factory().GetConnection(theirs, 4).get());
    EXPECT_EQ(0, Factory().DeleteMessageCache(theirs, 4));
    EXPECT_EQ(connection.get(), Factory().GetConnection(mine, 4).get());
    EXPECT_EQ(0, Factory().DeleteMessageCache(mine, 4));
    EXPECT_FALSE(log.Contains(L"Missing message cache entry"));
    EXPECT_EQ(1, Factory().DeleteMessageCache(mine, 4));
    EXPECT_TRUE(log.Contains(L"Missing message cache entry for messageId=4"));
}

TEST_F(RequestHandlerTest, BuildersMakeFreshMessagesOfTheirType)
{
    const struct {
        MessageType type;
        const char* name;
    } builders[] = {{MT_BANNER, "Banner"},
                    {MT_INTERFACE_UP, "InterfaceUp"},
                    {MT_INTERFACE_DOWN, "InterfaceDown"},
                    {MT_NOTIFY_HEALTH_STATUS_CHANGE, "NotifyHealthStatusChange"},
                    {MT_DISPLAY_MESSAGE, "DisplayMessage"},
                    {MT_PING_REQUEST, "PingRequest"},
                    {MT_RELOAD_SENTREL_PLUGIN, "ReloadSentrelPlugin"}};
    for (const auto& b : builders) {
        const MessageSPtr first = Factory().CreateMessage(b.type);
        ASSERT_FALSE(first.null()) << b.name;
        EXPECT_EQ(b.name, first->m_name);
        EXPECT_NE(first.get(), Factory().CreateMessage(b.type).get()) << b.name;
    }
    EXPECT_EQ(1, static_cast<StatusMessage*>(Factory().CreateMessage(MT_NOTIFY_HEALTH_STATUS_CHANGE).get())
                     ->GetStatus());
    EXPECT_TRUE(Factory().CreateMessage(MT_NONE_RESPONSE).null());
    EXPECT_TRUE(log.Contains(L"Encountered UNKNOWN MessageType = 5"));
}

TEST(NetworkIfInfoStatus, ConvertsRecordsAndLeavesOutOneWithABadMac)
{
    qs_test::LogCapture log;
    const std::vector<VELMAR_COMMON::NwIfInfo> records = {
        {"wired", 0, "en1", "Thunderbolt Ethernet", "00-11-22-33-44-55", "10.0.0.6", false},
        {"VPN", 0, "utun1", "Corp VPN", "", "10.8.0.2", false},
        {"WIRED", 0, "en2", "USB", "00:11:22", "10.0.0.7", false},
        {"Bridge", 0, "en0 (IPv6)", "Wi-Fi", "A4:83:E7:00:00:01", "2001:db8::20", true},
    };
    const std::vector<CClientNetworkInterface> list =
        NetworkIfInfoStatus::ConvertToClientNetworkInterfaceList(records);
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(L"en1", list[0].m_wsIfName);
    EXPECT_EQ(L"Thunderbolt Ethernet", list[0].m_wsDisplayName);
    EXPECT_EQ(INTERFACE_WIRED, list[0].m_eIfType);
    EXPECT_EQ("001122334455", list[0].m_sMacAddress);
    EXPECT_EQ(INTERFACE_VPN, list[1].m_eIfType);
    EXPECT_EQ("", list[1].m_sMacAddress);
    EXPECT_EQ(INTERFACE_OTHER, list[2].m_eIfType);
    EXPECT_EQ("a483e7000001", list[2].m_sMacAddress);
    EXPECT_EQ("2001:db8::20", list[2].m_sIpAddress);
    EXPECT_TRUE(list[2].m_bIsIPv6);
    EXPECT_TRUE(log.Contains(L"Leaving out interface en2"));
}

// The stored-credentials file: replaced whole by each valid request, 0600 in
// a 0700 folder; a clearing record replaces only the same user's record;
// content that is no record is refused. The content is never logged.
TEST_F(RequestHandlerTest, SentrelInfoKeepsExactlyTheLastRecordUnderTheSameUserRule)
{
    const std::string path = VELMAR_COMMON::MacAgentSystemInfo::GetSentrelInfoFile();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path().parent_path());
    int id = 400;
    auto send = [&](const std::string& user, const std::string& password) {
        CUpdateSentrelInfoRequest request;
        request.m_oSentrelInfo.m_sUserName = user;
        request.m_oSentrelInfo.m_sPassword = password;
        request.m_oSentrelInfo.m_sHash = password.empty() ? "" : "hash";
        const Message message = Received(request, id);
        EXPECT_TRUE(Process(message).null());
        Factory().DeleteMessageCache(connection->GetConnId(), id);
        id += 2;
        return message;
    };
    auto contentOf = [](const Message& message) {
        CUpdateSentrelInfoRequest decoded;
        MessageObj content = message.m_content;
        EXPECT_EQ(0, decoded.Deserialize(content));
        return decoded.m_sEncryptedInfo;
    };

    send("alice", "first");
    const Message second = send("alice", "second");
    EXPECT_EQ(contentOf(second), qs_test::ReadFile(path));
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    ASSERT_EQ(0, ::stat(std::filesystem::path(path).parent_path().c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);

    send("BOB", ""); // another user's clearing record
    EXPECT_EQ(contentOf(second), qs_test::ReadFile(path));
    EXPECT_TRUE(log.Contains(L"Not clearing Sentrel info for user - BOB"));

    const Message cleared = send("ALICE", "");
    EXPECT_EQ(contentOf(cleared), qs_test::ReadFile(path));

    // Content that does not decipher into a record leaves the file alone.
    CEncryptedMessage raw(MT_UPDATE_SENTREL_INFO_REQUEST);
    raw.m_contentObj["content"] = "bm90IGEgcmVjb3Jk";
    EXPECT_TRUE(Process(Received(raw, id)).null());
    EXPECT_EQ(contentOf(cleared), qs_test::ReadFile(path));
    EXPECT_TRUE(log.Contains(L"is not a stored-credentials record"));

    const std::wstring secret = VELMAR_COMMON::Logging::Widen(contentOf(cleared)).substr(0, 16);
    for (const auto& line : log.Lines())
        EXPECT_EQ(std::wstring::npos, line.message.find(secret)) << line.message;
}

namespace {

// Frames a request as an agent sends it.
std::string Frame(CEncryptedMessage& request, int id, const std::string& clientId = kClientId)
{
    request.SetClientId(clientId);
    request.SetMessageTimeStamp(kNow);
    request.Serialize(id);
    std::string frame;
    CAgentJSONTransformer().FormatToJSON(request.m_envelope, &frame, true);
    return frame;
}

class ThrowingHandler : public MAC_AGENT::MessageHandlerAdapter {
public:
    MessageSPtr ProcessMessage(const Message&, const CBackendServerOpsIf*, int) override
    {
        throw std::runtime_error("handler fault");
    }
};

} // namespace

// One read with several requests: those without a reply, one of a type
// without a handler and one whose handler throws leave no cache entry, and
// the request after them is still answered.
TEST_F(RequestHandlerTest, ReadHandlerLeavesNoCacheEntryAndSurvivesAThrowingHandler)
{
    int ends[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
    ConnectionSPtr stream(new Connection(ACE_SOCK_Stream_SPtr(new ACE_SOCK_Stream(ends[0]))));
    ops.AddClientId(stream->GetConnId(), kClientId);
    MAC_AGENT::CMacAgentEventRegistry::GetInstance()->SetClientOps(&ops);
    Factory().SetMessageHandler(MT_UPDATE_AGENT_CONF_REQUEST, std::make_shared<ThrowingHandler>());
    const std::size_t before = Factory().GetMessageCacheSize();

    CAuthStatusUpdateRequest status;
    CBounceManagedRequest bounce;
    bounce.m_bNow = true;
    CEncryptedMessage nine(MT_HOST_INFO_RESPONSE);
    CEncryptedMessage conf(MT_UPDATE_AGENT_CONF_REQUEST);
    CEncryptedMessage host(MT_HOST_INFO_REQUEST);
    const std::string data =
        Frame(status, 10) + Frame(bounce, 12) + Frame(nine, 14) + Frame(conf, 16) + Frame(host, 18);
    MAC_AGENT::CMacAgentReadEvHandler reader;
    reader.ProcessEvent(new MAC_AGENT::CMacAgentReadEvent(stream, 0, data));

    EXPECT_EQ(before, Factory().GetMessageCacheSize());
    EXPECT_EQ(std::vector<std::string>{"BounceManaged(conn" + std::to_string(stream->GetConnId()) + ")"},
              ops.Calls());
    EXPECT_TRUE(log.Contains(L"Encountered UNKNOWN MessageType = 9"));
    EXPECT_TRUE(log.Contains(L"Handling the message=UpdateAgentConfRequest failed: handler fault"));

    // The only reply is the host information, with its request's id.
    ::shutdown(ends[0], SHUT_WR);
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(ends[1], buffer, sizeof(buffer), 0)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    NetstringDecoder decoder(1 << 20);
    decoder.Feed(bytes);
    std::string payload;
    ASSERT_EQ(NetstringDecoder::Status::Frame, decoder.Next(&payload));
    Message reply;
    ASSERT_EQ(0, CAgentJSONTransformer().ParseJSON(payload, &reply, false));
    EXPECT_EQ("HostInfoResponse", reply.m_name);
    EXPECT_EQ(18, reply.m_id);
    EXPECT_NE(NetstringDecoder::Status::Frame, decoder.Next(&payload));
    ::close(ends[1]);
    MAC_AGENT::CMacAgentEventRegistry::GetInstance()->SetClientOps(nullptr);
    Factory().SetMessageHandler(MT_UPDATE_AGENT_CONF_REQUEST,
                                std::make_shared<MAC_AGENT::UpdateAgentConfMessageHandler>());
}

// Content longer than its type can hold is refused before it is deciphered
// or parsed, and answered as an undecodable request is; content that just
// fits is decoded as before.
TEST_F(RequestHandlerTest, ContentOverItsTypesCapIsRefusedBeforeItIsDecoded)
{
    struct CapRow {
        const char* setting;
        std::function<CEncryptedMessage*()> request;
    };
    const CapRow rows[] = {
        {"UpdateAgentConfContentCap",
         [] {
             auto* r = new CUpdateAgentConfRequest();
             r->m_sContent = "Key=1";
             return r;
         }},
        {"ProcessSoHRContentCap",
         [] {
             auto* r = new CProcessSoHRRequest();
             r->m_sSoHR = "SOHR";
             return r;
         }},
        {"AgentScriptContentCap", [] { return new CAgentScriptRequest(); }},
        {"UpdateSentrelInfoContentCap", [] { return new CUpdateSentrelInfoRequest(); }},
        {"RequestContentCap",
         [] {
             auto* r = new CBounceInterfaceRequest();
             r->m_sIfName = "en0";
             return r;
         }},
        {"RequestContentCap", [] { return new CEncryptedMessage(MT_SOH_REQUEST); }},
    };
    // The plain content of a reply (null: none), to compare answers.
    auto plain = [](const MessageSPtr& reply) {
        if (reply.null())
            return std::string("none");
        return VELMAR_COMMON::SystemUtils::DecryptData(
            VELMAR_COMMON::SystemUtils::DecodeBase64(reply->m_envelope["content"].asString()), true);
    };
    for (const CapRow& row : rows) {
        std::unique_ptr<CEncryptedMessage> request(row.request());
        SCOPED_TRACE(request->m_name);
        // Another client id: decoded, then refused by validation, so that no
        // handler acts.
        const Message message = Received(*request, 6, "other");
        const std::string length = std::to_string(message.m_content.asString().size());

        Message undecodable = message;
        undecodable.m_content = Json::Value(5);
        const std::string undecodableReply = plain(Process(undecodable));

        qs_settings::Set(row.setting, length);
        log.Clear();
        const std::string fitting = plain(Process(message));
        EXPECT_TRUE(log.Contains(L"In CEncryptedMessage::Deserialize()"));
        EXPECT_FALSE(log.Contains(L"Refusing the"));

        qs_settings::Set(row.setting, std::to_string(std::stoull(length) - 1));
        log.Clear();
        EXPECT_EQ(undecodableReply, plain(Process(message)));
        EXPECT_TRUE(log.Contains(L"bytes is larger than " + std::to_wstring(std::stoull(length) - 1)));
        EXPECT_FALSE(log.Contains(L"In CEncryptedMessage::Deserialize()")) << "nothing was decoded";
        qs_settings::Set(row.setting, "");
        EXPECT_EQ(fitting, plain(Process(message))) << "the default cap takes it";
    }
}
