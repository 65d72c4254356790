// Every message class of the posture-service link through the whole path:
// fill -> Serialize -> frame -> decode -> ParseJSON -> Deserialize -> compare.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/backend/AgentLibraryUpdateRequest.h"
#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"
#include "JSONWrapper/messaging/backend/AgentScriptResponse.h"
#include "JSONWrapper/messaging/backend/AuthServerReachableRequest.h"
#include "JSONWrapper/messaging/backend/AuthStatusUpdateRequest.h"
#include "JSONWrapper/messaging/backend/BannerMessage.h"
#include "JSONWrapper/messaging/backend/BounceInterfaceRequest.h"
#include "JSONWrapper/messaging/backend/BounceManagedRequest.h"
#include "JSONWrapper/messaging/backend/DisplayMessageRequest.h"
#include "JSONWrapper/messaging/backend/HealthDataResponses.h"
#include "JSONWrapper/messaging/backend/HostInfoResponse.h"
#include "JSONWrapper/messaging/backend/InterfaceRequest.h"
#include "JSONWrapper/messaging/backend/ManageInterface.h"
#include "JSONWrapper/messaging/backend/NetworkInterfaceListResponse.h"
#include "JSONWrapper/messaging/backend/NotifyHealthStatusChangeRequest.h"
#include "JSONWrapper/messaging/backend/ProcessSoHRRequest.h"
#include "JSONWrapper/messaging/backend/ProcessSoHRResponse.h"
#include "JSONWrapper/messaging/backend/ReloadSentrelPluginRequest.h"
#include "JSONWrapper/messaging/backend/SoHResponse.h"
#include "JSONWrapper/messaging/backend/UpdateAgentConfRequest.h"
#include "JSONWrapper/messaging/backend/UpdateSentrelInfoRequest.h"
#include "JSONWrapper/tests/backend/BackendTestSupport.h"
#include "common/NetworkUtils/HostInfoUtil.h"
#include "testsupport/ScratchDir.h"

using namespace JSON_WRAPPER;
using backend_test::SendThroughFrame;

namespace {

// Bytes that a byte array must carry unchanged: zero, 0x7f/0x80 and 0xff.
std::string AllKindsOfBytes()
{
    std::string s;
    for (int b : {0x00, 0x01, 0x30, 0x7f, 0x80, 0x81, 0xc3, 0xa9, 0xfe, 0xff})
        s.push_back(static_cast<char>(b));
    return s;
}

CClientNetworkInterface Record(const std::wstring& name, tagInterfaceType type, const char* mac,
                               const char* ip, bool ipv6)
{
    return CClientNetworkInterface(name, type, L"Display " + name + L" \u00e9\u4e2d", mac, ip, ipv6);
}

void ExpectSameRecord(const CClientNetworkInterface& a, const CClientNetworkInterface& b, bool ipv6Sent)
{
    EXPECT_EQ(a.m_eIfType, b.m_eIfType);
    EXPECT_EQ(a.m_wsIfName, b.m_wsIfName);
    EXPECT_EQ(a.m_wsDisplayName, b.m_wsDisplayName);
    EXPECT_EQ(a.m_sIpAddress, b.m_sIpAddress);
    EXPECT_EQ(a.m_sMacAddress, b.m_sMacAddress);
    EXPECT_EQ(ipv6Sent ? a.m_bIsIPv6 : false, b.m_bIsIPv6);
}

struct RoundTripCase {
    std::string wireName;
    std::function<std::unique_ptr<CEncryptedMessage>()> create;
    std::function<void(CEncryptedMessage&)> fill;
    std::function<void(const CEncryptedMessage&, const CEncryptedMessage&)> compare;
};

template <typename T>
RoundTripCase Case(const std::string& wireName, std::function<void(T&)> fill,
                   std::function<void(const T&, const T&)> compare)
{
    return RoundTripCase{wireName, [] { return std::unique_ptr<CEncryptedMessage>(new T()); },
                         [fill](CEncryptedMessage& m) { fill(static_cast<T&>(m)); },
                         [compare](const CEncryptedMessage& a, const CEncryptedMessage& b) {
                             compare(static_cast<const T&>(a), static_cast<const T&>(b));
                         }};
}

// A type whose request carries nothing of its own: a bare encrypted message.
RoundTripCase Bare(const std::string& wireName, MessageType type)
{
    return RoundTripCase{wireName, [type] { return std::make_unique<CEncryptedMessage>(type); },
                         [](CEncryptedMessage&) {},
                         [](const CEncryptedMessage&, const CEncryptedMessage&) {}};
}

template <typename T> RoundTripCase Status(const std::string& wireName, int status)
{
    return Case<T>(
        wireName, [status](T& m) { m.SetStatus(status); },
        [](const T& a, const T& b) { EXPECT_EQ(a.GetStatus(), b.GetStatus()); });
}

std::vector<RoundTripCase> AllCases()
{
    std::vector<RoundTripCase> cases;
    // Banner, host info and bounce messages.
    cases.push_back(Case<CBannerMessage>(
        "Banner",
        [](CBannerMessage& m) {
            m.SetOS(MessageConstants::MAC_AGENT_OS);
            m.SetServer(MessageConstants::AGENT_SERVER);
            m.SetVersion("0.0.0.0");
        },
        [](const CBannerMessage& a, const CBannerMessage& b) {
            EXPECT_EQ(b.GetOS(), "macOS");
            EXPECT_EQ(a.GetServer(), b.GetServer());
            EXPECT_EQ(a.GetVersion(), b.GetVersion());
        }));
    cases.push_back(Bare("HostInfoRequest", MT_HOST_INFO_REQUEST));
    cases.push_back(Case<CHostInfoResponse>(
        "HostInfoResponse", [](CHostInfoResponse& m) { m.SetHostID("0123456789abcdef0123456789abcdef"); },
        [](const CHostInfoResponse& a, const CHostInfoResponse& b) {
            EXPECT_EQ(a.GetHostID(), b.GetHostID());
        }));
    cases.push_back(Case<CBounceInterfaceRequest>(
        "BounceInterfaceRequest", [](CBounceInterfaceRequest& m) { m.m_sIfName = "en0 \xc3\xa9"; },
        [](const CBounceInterfaceRequest& a, const CBounceInterfaceRequest& b) {
            EXPECT_EQ(a.m_sIfName, b.m_sIfName);
        }));
    cases.push_back(Status<CBounceInterfaceResponse>("BounceInterfaceResponse", 1));
    cases.push_back(Case<CBounceManagedRequest>(
        "BounceManaged",
        [](CBounceManagedRequest& m) {
            m.m_bNow = true;
            m.m_iInterfaceBounceDelay = 15;
        },
        [](const CBounceManagedRequest& a, const CBounceManagedRequest& b) {
            EXPECT_EQ(a.m_bNow, b.m_bNow);
            EXPECT_EQ(a.m_iInterfaceBounceDelay, b.m_iInterfaceBounceDelay);
        }));

    // Interface record and interface messages.
    auto interfaceCase = [](const std::string& name, auto tag) {
        using T = decltype(tag);
        return Case<T>(
            name,
            [](T& m) {
                m.SetNetworkInterfaceInfo(
                    Record(L"en0", INTERFACE_WIRELESS, "00:1A:2B:3C:4D:5E", "fe80::1", true));
            },
            [](const T& a, const T& b) {
                ExpectSameRecord(a.GetNetworkInterfaceInfo(), b.GetNetworkInterfaceInfo(), false);
            });
    };
    cases.push_back(interfaceCase("InterfaceUp", CInterfaceUpRequest()));
    cases.push_back(interfaceCase("InterfaceDown", CInterfaceDownRequest()));
    cases.push_back(Bare("NetworkInterfaceListRequest", MT_NETWORK_INTERFACE_LIST_REQUEST));
    cases.push_back(Case<CNetworkInterfaceListResponse>(
        "NetworkInterfaceListResponse",
        [](CNetworkInterfaceListResponse& m) {
            m.SetNetworkIfList({Record(L"en0", INTERFACE_WIRED, "001a2b3c4d5e", "10.1.2.3", false),
                                Record(L"en1", INTERFACE_WIRELESS, "", "2001:db8::5", true),
                                Record(L"utun3", INTERFACE_VPN, "00-1A-2B-3C-4D-5F", "10.9.9.9", false),
                                Record(L"bridge0", INTERFACE_OTHER, "", "", false)});
        },
        [](const CNetworkInterfaceListResponse& a, const CNetworkInterfaceListResponse& b) {
            ASSERT_EQ(a.GetNetworkIfList().size(), b.GetNetworkIfList().size());
            for (size_t i = 0; i < a.GetNetworkIfList().size(); ++i)
                ExpectSameRecord(a.GetNetworkIfList()[i], b.GetNetworkIfList()[i], true);
        }));
    auto manageCase = [](const std::string& name, auto tag) {
        using T = decltype(tag);
        return Case<T>(
            name,
            [](T& m) {
                m.m_lstIfNames = {"en0", "en1", "utun \xe4\xb8\xad"};
                m.m_iInterfaceBounceDelay = 3;
            },
            [](const T& a, const T& b) {
                EXPECT_EQ(a.m_lstIfNames, b.m_lstIfNames);
                EXPECT_EQ(a.m_iInterfaceBounceDelay, b.m_iInterfaceBounceDelay);
            });
    };
    cases.push_back(manageCase("StartManageRequest", CStartManageRequest()));
    cases.push_back(manageCase("StopManageRequest", CStopManageRequest()));
    cases.push_back(Status<CStartManageResponse>("StartManageResponse", 1));
    cases.push_back(Status<CStopManageResponse>("StopManageResponse", 0));

    // Health status and evaluation messages.
    cases.push_back(Case<CNotifyHealthStatusChangeRequest>(
        "NotifyHealthStatusChange",
        [](CNotifyHealthStatusChangeRequest& m) {
            m.SetStatus(1);
            m.SetForceHealthCheck(true);
        },
        [](const CNotifyHealthStatusChangeRequest& a, const CNotifyHealthStatusChangeRequest& b) {
            EXPECT_EQ(a.GetStatus(), b.GetStatus());
            EXPECT_EQ(a.GetForceHealthCheck(), b.GetForceHealthCheck());
        }));
    cases.push_back(Case<CDisplayMessageRequest>(
        "DisplayMessage",
        [](CDisplayMessageRequest& m) {
            m.SetLevel(MessageConstants::MK_LEVEL_WARNING);
            m.SetMessageContent(std::string("\xe9\x00\x00\x00\x0a\x00\x00\x00\x2d\x4e\x00\x00", 12));
        },
        [](const CDisplayMessageRequest& a, const CDisplayMessageRequest& b) {
            EXPECT_EQ(a.GetLevel(), b.GetLevel());
            EXPECT_EQ(a.GetMessageContent(), b.GetMessageContent());
        }));
    cases.push_back(Bare("CollectHealthDataRequest", MT_COLLECT_HEALTH_DATA_REQUEST));
    cases.push_back(Status<CCollectHealthDataResponse>("CollectHealthDataResponse", 1));
    cases.push_back(Bare("SoHRequest", MT_SOH_REQUEST));
    cases.push_back(Case<CSoHResponse>(
        "SoHResponse",
        [](CSoHResponse& m) {
            m.SetSoH(AllKindsOfBytes());
            m.SetSDKType("V4");
            m.SetSDKVersion("4.3.1234.0");
            m.SetMachineType("Laptop");
        },
        [](const CSoHResponse& a, const CSoHResponse& b) {
            EXPECT_EQ(a.GetSoH(), b.GetSoH());
            EXPECT_EQ(a.GetSDKType(), b.GetSDKType());
            EXPECT_EQ(a.GetSDKVersion(), b.GetSDKVersion());
            EXPECT_EQ(a.GetMachineType(), b.GetMachineType());
        }));
    cases.push_back(Bare("QueryHealthStateChangeRequest", MT_QUERY_HEALTH_STATE_CHANGE_REQUEST));
    cases.push_back(Status<CQueryHealthStateChangeResponse>("QueryHealthStateChangeResponse", 0));
    cases.push_back(Case<CProcessSoHRRequest>(
        "ProcessSoHRRequest",
        [](CProcessSoHRRequest& m) {
            m.m_sSoHR = AllKindsOfBytes();
            m.m_bRemediate = true;
            m.m_bSoftReauth = true;
            m.m_sLanguage = "de";
        },
        [](const CProcessSoHRRequest& a, const CProcessSoHRRequest& b) {
            EXPECT_EQ(a.m_sSoHR, b.m_sSoHR);
            EXPECT_EQ(a.m_bRemediate, b.m_bRemediate);
            EXPECT_EQ(a.m_bSoftReauth, b.m_bSoftReauth);
            EXPECT_EQ(a.m_sLanguage, b.m_sLanguage);
        }));
    cases.push_back(Case<CProcessSoHRResponse>(
        "ProcessSoHRResponse",
        [](CProcessSoHRResponse& m) {
            CHealthEvaluationResponse e;
            e.SetSuccess(true);
            e.SetHealthy(false);
            e.SetRemediationURL("https://10.1.2.3/guest/posture_results.php?host_id=ab");
            e.AddMessages({L"Firewall off", L"", L"Antivirus \u00e9 out of date", L"Firewall off"});
            e.SetHealthState(VELMAR_COMMON::QUARANTINE);
            m.SetHealthEvaluationResponse(e);
        },
        [](const CProcessSoHRResponse& a, const CProcessSoHRResponse& b) {
            const CHealthEvaluationResponse& x = a.GetHealthEvaluationResponse();
            const CHealthEvaluationResponse& y = b.GetHealthEvaluationResponse();
            EXPECT_EQ(x.IsSuccess(), y.IsSuccess());
            EXPECT_EQ(x.IsHealthy(), y.IsHealthy());
            EXPECT_EQ(x.GetRemediationURL(), y.GetRemediationURL());
            EXPECT_EQ(x.GetMessages(), y.GetMessages());
            EXPECT_EQ(y.GetHealthState(), VELMAR_COMMON::NOTSET); // does not travel
        }));

    // Agent control messages.
    cases.push_back(Case<CReloadSentrelPluginRequest>(
        "ReloadSentrelPlugin", [](CReloadSentrelPluginRequest& m) { m.SetWaitTime(20); },
        [](const CReloadSentrelPluginRequest& a, const CReloadSentrelPluginRequest& b) {
            EXPECT_EQ(a.GetWaitTime(), b.GetWaitTime());
        }));
    cases.push_back(Case<CUpdateAgentConfRequest>(
        "UpdateAgentConfRequest",
        [](CUpdateAgentConfRequest& m) {
            m.m_sContent = "# agent\nAuthServers=10.1.2.3,10.1.2.4\nRunSentrelAs=Agent\n";
        },
        [](const CUpdateAgentConfRequest& a, const CUpdateAgentConfRequest& b) {
            EXPECT_EQ(a.m_sContent, b.m_sContent);
        }));
    cases.push_back(Status<CUpdateAgentConfResponse>("UpdateAgentConfResponse", 1));
    cases.push_back(Case<CAuthStatusUpdateRequest>(
        "AuthStatusUpdate",
        [](CAuthStatusUpdateRequest& m) {
            m.m_bAuthSuccess = true;
            m.m_sHealthStatus = "HEALTHY";
            m.m_sIfName = "en0";
        },
        [](const CAuthStatusUpdateRequest& a, const CAuthStatusUpdateRequest& b) {
            EXPECT_EQ(a.m_bAuthSuccess, b.m_bAuthSuccess);
            EXPECT_EQ(a.m_sHealthStatus, b.m_sHealthStatus);
            EXPECT_EQ(a.m_sIfName, b.m_sIfName);
            EXPECT_TRUE(b.IsValidStatus());
        }));
    cases.push_back(Case<CAuthServerReachableRequest>(
        "AuthServerReachable",
        [](CAuthServerReachableRequest& m) {
            m.m_bReachable = true;
            m.m_sIfName = "en1";
            m.m_sIfType = "WIRELESS";
        },
        [](const CAuthServerReachableRequest& a, const CAuthServerReachableRequest& b) {
            EXPECT_EQ(a.m_bReachable, b.m_bReachable);
            EXPECT_EQ(a.m_sIfName, b.m_sIfName);
            EXPECT_EQ(a.m_sIfType, b.m_sIfType);
        }));

    // Agent library update messages.
    cases.push_back(Case<CAgentLibraryUpdateRequest>(
        "AgentLibraryUpdateRequest",
        [](CAgentLibraryUpdateRequest& m) {
            m.SetLibraryUpdateFilePath("/var/tmp/QuillgateSentrel/Update \xc3\xa9.pkg");
            m.SetLibraryUpdateVersion("6.10.2.1");
            m.SetCommandArgs("-target /");
        },
        [](const CAgentLibraryUpdateRequest& a, const CAgentLibraryUpdateRequest& b) {
            EXPECT_EQ(a.GetLibraryUpdateFilePath(), b.GetLibraryUpdateFilePath());
            EXPECT_EQ(a.GetLibraryUpdateVersion(), b.GetLibraryUpdateVersion());
            EXPECT_EQ(a.GetCommandArgs(), b.GetCommandArgs());
        }));
    cases.push_back(Case<CAgentLibraryUpdateResponse>(
        "AgentLibraryUpdateResponse",
        [](CAgentLibraryUpdateResponse& m) {
            m.SetSuccess(true);
            m.SetMessage("Installed 6.10.2.1");
        },
        [](const CAgentLibraryUpdateResponse& a, const CAgentLibraryUpdateResponse& b) {
            EXPECT_EQ(a.GetSuccess(), b.GetSuccess());
            EXPECT_EQ(a.GetMessage(), b.GetMessage());
        }));
    return cases;
}

} // namespace

TEST(BackendRoundTripTest, EveryMessageClassSurvivesTheFullPath)
{
    const std::vector<RoundTripCase> cases = AllCases();
    // The receiver creates the class of the type named by the envelope.
    std::map<MessageType, const RoundTripCase*> byType;
    for (const RoundTripCase& c : cases)
        byType[c.create()->m_type] = &c;
    ASSERT_EQ(byType.size(), cases.size());

    int id = 3;
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.wireName);
        std::unique_ptr<CEncryptedMessage> sent = c.create();
        EXPECT_EQ(sent->m_name, c.wireName);
        c.fill(*sent);
        sent->SetClientId("18bcfe56800-a-00ff");
        sent->SetMessageTimeStamp(1700000123);

        MessageType type = MT_NO_TYPE;
        Message envelope = SendThroughFrame(*sent, id, &type);
        EXPECT_EQ(envelope.m_id, id);
        EXPECT_EQ(envelope.m_name, c.wireName);
        ASSERT_EQ(type, sent->m_type);
        ASSERT_TRUE(byType.count(type));

        std::unique_ptr<CEncryptedMessage> received = byType[type]->create();
        ASSERT_EQ(received->Deserialize(envelope.m_content), 0);
        EXPECT_EQ(received->GetClientId(), "18bcfe56800-a-00ff");
        EXPECT_EQ(received->GetMessageTimeStamp(), 1700000123);
        c.compare(*sent, *received);
        id += 2;
    }
}

namespace {

// Every message type the posture service reads from its loopback peers, each
// filled as above.
std::vector<RoundTripCase> LoopbackSeedCases()
{
    std::vector<RoundTripCase> cases = AllCases();
    const auto none = [](const auto&, const auto&) {};
    cases.push_back(Bare("NoneResponse", MT_NONE_RESPONSE));
    cases.push_back(Case<CAgentScriptRequest>(
        "AgentScriptRequest",
        [](CAgentScriptRequest& m) {
            m.m_scriptName = "Disk check";
            m.m_path = "/Library/Scripts/check.sh";
            m.m_command = "/bin/sh check.sh --all";
            m.m_sha256 = "ab12";
            m.m_executionLevel = "System";
            m.m_executionTimeOut = 60;
            m.m_downloadURL = "https://ps.example.com/check.sh";
            m.m_outputFormat = CCustomScriptDetails::OUTPUT_FORMAT_JSON;
            m.m_outputKeys = {"a", "b"};
            m.m_osType = "macOS";
        },
        none));
    cases.push_back(Case<CAgentScriptResponse>(
        "AgentScriptResponse",
        [](CAgentScriptResponse& m) {
            m.SetSuccess(true);
            m.SetExitCode(3);
            m.SetMessage("done");
            m.SetCommandOutput("{\"a\":\"1\"}");
        },
        none));
    cases.push_back(Case<CUpdateSentrelInfoRequest>(
        "UpdateSentrelInfoRequest",
        [](CUpdateSentrelInfoRequest& m) { m.m_oSentrelInfo.m_sUserName = "alice"; }, none));
    return cases;
}

} // namespace

// The loopback fuzz target's seeds, fuzz/corpus/loopback_message/type_<name>:
// one frame of each type as a peer sends it (enciphered with the default key
// set), after a first byte that hands the frame over in two reads.
// QS_WRITE_FUZZ_SEEDS=<folder> writes them there; the committed ones must
// each read back into the class of their type.
TEST(BackendRoundTripTest, LoopbackFuzzSeedsReadBackIntoTheirClasses)
{
    const std::vector<RoundTripCase> cases = LoopbackSeedCases();
    std::map<std::string, const RoundTripCase*> byName;
    for (const RoundTripCase& c : cases)
        byName[c.create()->m_name] = &c;
    ASSERT_EQ(byName.size(), cases.size());
    if (const char* folder = std::getenv("QS_WRITE_FUZZ_SEEDS")) {
        VELMAR_COMMON::HostInfoUtil::UpdateHostId("5d41402abc4b2a76b9719d911017c592");
        int id = 3;
        for (const RoundTripCase& c : cases) {
            std::unique_ptr<CEncryptedMessage> m = c.create();
            c.fill(*m);
            m->SetClientId("18bcfe56800-a-00ff");
            m->SetMessageTimeStamp(1700000123);
            ASSERT_EQ(m->Serialize(id), 0);
            std::string frame;
            ASSERT_EQ(CAgentJSONTransformer().FormatToJSON(m->m_envelope, &frame, true), 0);
            std::ofstream(std::string(folder) + "/type_" + m->m_name, std::ios::binary) << '\x40' << frame;
            id += 2;
        }
        VELMAR_COMMON::HostInfoUtil::ResetCaches();
    }
    size_t seeds = 0;
    for (const auto& file :
         std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus/loopback_message")) {
        const std::string name = file.path().filename().string();
        if (name.rfind("type_", 0) != 0)
            continue;
        SCOPED_TRACE(name);
        const std::string bytes = qs_test::ReadFile(file.path().string());
        ASSERT_GT(bytes.size(), 1u);
        NetstringDecoder decoder;
        decoder.Feed(bytes.substr(1));
        std::string payload;
        ASSERT_EQ(decoder.Next(&payload), NetstringDecoder::Status::Frame);
        Message envelope;
        ASSERT_EQ(CAgentJSONTransformer().ParseJSON(payload, &envelope, true), 0);
        EXPECT_EQ("type_" + envelope.m_name, name);
        const auto found = byName.find(envelope.m_name);
        ASSERT_NE(found, byName.end());
        std::unique_ptr<CEncryptedMessage> received = found->second->create();
        EXPECT_EQ(received->Deserialize(envelope.m_content), 0);
        ++seeds;
    }
    EXPECT_EQ(seeds, cases.size());
}

TEST(BackendRoundTripTest, EmptyValuesTravelAsTheWriterPutsThem)
{
    // Empty byte strings and lists are written as null (or left out) and read
    // back as empty.
    CNetworkInterfaceListResponse emptyList;
    CManageInterface noNames(MT_START_MANAGE_REQUEST);
    CProcessSoHRResponse noMessages;
    CAgentLibraryUpdateRequest noPath;
    CHostInfoResponse noHost;
    for (CEncryptedMessage* m :
         std::initializer_list<CEncryptedMessage*>{&emptyList, &noNames, &noMessages, &noPath, &noHost})
        ASSERT_EQ(m->Serialize(1), 0);
    EXPECT_TRUE(emptyList.m_contentObj["ifList"].isNull());
    EXPECT_TRUE(noNames.m_contentObj["ifNames"].isNull());
    EXPECT_FALSE(noMessages.m_contentObj.isMember("messages"));
    EXPECT_TRUE(noPath.m_contentObj["Path"].isNull());
    EXPECT_EQ(noPath.m_contentObj["CommandArgs"], Json::Value(""));
    EXPECT_EQ(noPath.m_contentObj["libraryVersion"], Json::Value(""));
    EXPECT_EQ(noHost.m_contentObj["host_id"], Json::Value(""));

    MessageType type;
    CNetworkInterfaceListResponse listIn;
    listIn.SetNetworkIfList({CClientNetworkInterface()}); // replaced by the empty list
    Message e1 = SendThroughFrame(emptyList, 3, &type);
    EXPECT_EQ(listIn.Deserialize(e1.m_content), 0);
    EXPECT_TRUE(listIn.GetNetworkIfList().empty());

    CStartManageRequest namesIn;
    namesIn.m_lstIfNames = {"stale"};
    Message e2 = SendThroughFrame(noNames, 5, &type);
    EXPECT_EQ(namesIn.Deserialize(e2.m_content), 0);
    EXPECT_TRUE(namesIn.m_lstIfNames.empty());
    EXPECT_EQ(namesIn.m_iInterfaceBounceDelay, -1);

    CProcessSoHRResponse evalIn;
    Message e3 = SendThroughFrame(noMessages, 7, &type);
    EXPECT_EQ(evalIn.Deserialize(e3.m_content), 0);
    EXPECT_TRUE(evalIn.GetHealthEvaluationResponse().GetMessages().empty());
    EXPECT_TRUE(evalIn.GetHealthEvaluationResponse().IsSuccess());

    CAgentLibraryUpdateRequest pathIn;
    Message e4 = SendThroughFrame(noPath, 9, &type);
    EXPECT_EQ(pathIn.Deserialize(e4.m_content), 0);
    EXPECT_EQ(pathIn.GetLibraryUpdateFilePath(), "");

    CHostInfoResponse hostIn;
    Message e5 = SendThroughFrame(noHost, 11, &type);
    EXPECT_EQ(hostIn.Deserialize(e5.m_content), 0);
    EXPECT_EQ(hostIn.GetHostID(), "");
}

TEST(BackendRoundTripTest, ByteArraysOnTheWire)
{
    // "en0" is [101,110,48]; U+00E9 as UTF-32LE is [-23,0,0,0]; bytes above
    // 0x7f travel as negative numbers.
    CBounceInterfaceRequest bounce;
    bounce.m_sIfName = "en0";
    ASSERT_EQ(bounce.Serialize(1), 0);
    EXPECT_EQ(bounce.m_contentObj["ifName"], backend_test::ByteArray({101, 110, 48}));

    CDisplayMessageRequest display;
    display.SetLevel("INFO");
    display.SetMessageContent(std::string("\xe9\0\0\0", 4));
    ASSERT_EQ(display.Serialize(1), 0);
    EXPECT_EQ(display.m_contentObj["message"], backend_test::ByteArray({-23, 0, 0, 0}));

    CSoHResponse soh;
    soh.SetSoH(std::string("\x00\x80\xff", 3));
    ASSERT_EQ(soh.Serialize(1), 0);
    EXPECT_EQ(soh.m_contentObj["soh"], backend_test::ByteArray({0, -128, -1}));

    CProcessSoHRResponse eval;
    CHealthEvaluationResponse e;
    e.AddMessages({L"\u00e9", L""});
    eval.SetHealthEvaluationResponse(e);
    ASSERT_EQ(eval.Serialize(1), 0);
    Json::Value messages(Json::arrayValue);
    messages.append(backend_test::ByteArray({-23, 0, 0, 0}));
    messages.append(Json::Value());
    EXPECT_EQ(eval.m_contentObj["messages"], messages);
    EXPECT_EQ(eval.m_contentObj["status"], Json::Value(true));
    EXPECT_EQ(eval.m_contentObj["healthStatus"], Json::Value(true));
}
