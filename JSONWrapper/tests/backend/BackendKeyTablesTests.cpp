// Missing, null and mistyped keys, per message class: the result of
// Deserialize and which fields were kept.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/backend/AgentLibraryUpdateRequest.h"
#include "JSONWrapper/messaging/backend/AuthServerReachableRequest.h"
#include "JSONWrapper/messaging/backend/AuthStatusUpdateRequest.h"
#include "JSONWrapper/messaging/backend/BannerMessage.h"
#include "JSONWrapper/messaging/backend/BounceInterfaceRequest.h"
#include "JSONWrapper/messaging/backend/BounceManagedRequest.h"
#include "JSONWrapper/messaging/backend/DisplayMessageRequest.h"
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
#include "JSONWrapper/tests/backend/BackendTestSupport.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/LogCapture.h"

using namespace JSON_WRAPPER;
using backend_test::ByteArray;
using backend_test::Edit;
using backend_test::KeyCase;
using backend_test::RunKeyCases;

namespace {

const Json::Value kNumber(5);
const Json::Value kText("x");
const Json::Value kBool(true);
const Json::Value kArray = ByteArray({101, 110, 48});
const Json::Value kObject(Json::objectValue);
const Json::Value kBigUnsigned(Json::UInt64(2147483648u));
const Json::Value kReal(20.5);

} // namespace

TEST(BannerKeysTest, MissingNullAndMistypedKeys)
{
    using T = CBannerMessage;
    auto fill = [](T& m) {
        m.SetOS("macOS");
        m.SetServer("Quillgate Agent");
        m.SetVersion("0.0.0.0");
        m.SetClientId("cid");
    };
    auto keptAll = [](const T& m) {
        EXPECT_EQ(m.GetOS(), "macOS");
        EXPECT_EQ(m.GetServer(), "Quillgate Agent");
        EXPECT_EQ(m.GetVersion(), "0.0.0.0");
    };
    auto readOsOnly = [](const T& m) {
        EXPECT_EQ(m.GetOS(), "macOS");
        EXPECT_EQ(m.GetServer(), "");
    };
    auto readOsServer = [](const T& m) {
        EXPECT_EQ(m.GetOS(), "macOS");
        EXPECT_EQ(m.GetServer(), "Quillgate Agent");
        EXPECT_EQ(m.GetVersion(), "");
    };
    RunKeyCases<T>(fill, {
                             {"os", Edit::Remove, {}, 1, [](const T& m) { EXPECT_EQ(m.GetOS(), ""); }},
                             {"os", Edit::Set, kNumber, 1, nullptr},
                             {"server", Edit::Null, {}, 1, readOsOnly},
                             {"server", Edit::Set, kArray, 1, readOsOnly},
                             {"version", Edit::Set, kNumber, 1, readOsServer},
                             {"version", Edit::Remove, {}, 1, readOsServer},
                             {"id", Edit::Remove, {}, 1, keptAll}, // all three texts read first
                             {"id", Edit::Set, kNumber, 0, [](const T& m) { EXPECT_EQ(m.m_clientId, ""); }},
                             {"id", Edit::Set, kText, 0, [](const T& m) { EXPECT_EQ(m.m_clientId, "x"); }},
                         });
}

TEST(BannerKeysTest, ClientIdAsEncipheredByteArray)
{
    CBannerMessage source;
    source.SetOS("macOS");
    source.SetServer("s");
    source.SetVersion("v");
    ASSERT_EQ(source.Serialize(1), 0);
    Json::Value object = source.m_contentObj;

    // Hex cipher text of the client id, carried as bytes.
    const std::string hex = VELMAR_COMMON::SystemUtils::EncryptData("client-42", false);
    ASSERT_FALSE(hex.empty());
    object["id"] = JSONUtils::ConvertStringToArrayValue(hex);
    CBannerMessage good;
    MessageObj content = backend_test::EncipherContent(object);
    EXPECT_EQ(good.Deserialize(content), 0);
    EXPECT_EQ(good.GetClientId(), "client-42");

    // Bytes that do not decipher are refused, not taken as the id.
    qs_test::LogCapture log;
    object["id"] = ByteArray({0x7a, 0x7a, 0x7a});
    CBannerMessage bad;
    bad.SetClientId("previous");
    content = backend_test::EncipherContent(object);
    EXPECT_EQ(bad.Deserialize(content), 1);
    EXPECT_EQ(bad.GetClientId(), "previous");
    EXPECT_TRUE(log.Contains(L"Failed to decrypt Banner::Id"));
}

TEST(HostInfoAndBounceKeysTest, MissingNullAndMistypedKeys)
{
    RunKeyCases<CHostInfoResponse>([](CHostInfoResponse& m) { m.SetHostID("abc"); },
                                   {
                                       {"host_id", Edit::Remove, {}, 1, nullptr},
                                       {"host_id", Edit::Null, {}, 1, nullptr},
                                       {"host_id", Edit::Set, kArray, 1, nullptr},
                                       {"host_id", Edit::Set, Json::Value(""), 0,
                                        [](const CHostInfoResponse& m) { EXPECT_EQ(m.GetHostID(), ""); }},
                                   });

    RunKeyCases<CBounceInterfaceRequest>(
        [](CBounceInterfaceRequest& m) { m.m_sIfName = "en0"; },
        {
            {"ifName", Edit::Remove, {}, 1, nullptr},
            {"ifName", Edit::Null, {}, 1, nullptr}, // the form of an empty name
            {"ifName", Edit::Set, kText, 1, nullptr},
            {"ifName", Edit::Set, ByteArray({104, -1, 105}), 0,
             [](const CBounceInterfaceRequest& m) { EXPECT_EQ(m.m_sIfName, "h\xffi"); }},
        });

    using B = CBounceManagedRequest;
    auto fill = [](B& m) {
        m.m_bNow = true;
        m.m_iInterfaceBounceDelay = 7;
    };
    auto nowStored = [](const B& m) { EXPECT_TRUE(m.m_bNow); };
    RunKeyCases<B>(
        fill, {
                  {"now", Edit::Remove, {}, 1, [](const B& m) { EXPECT_FALSE(m.m_bNow); }},
                  {"now", Edit::Set, kNumber, 1, nullptr},
                  {"interfaceBounceDelay",
                   Edit::Remove,
                   {},
                   0,
                   [](const B& m) {
                       EXPECT_TRUE(m.m_bNow);
                       EXPECT_EQ(m.m_iInterfaceBounceDelay, -1);
                   }},
                  {"interfaceBounceDelay",
                   Edit::Null,
                   {},
                   0,
                   [](const B& m) { EXPECT_EQ(m.m_iInterfaceBounceDelay, -1); }},
                  {"interfaceBounceDelay", Edit::Set, Json::Value("7"), 1, nowStored},
                  {"interfaceBounceDelay", Edit::Set, kBigUnsigned, 1, nowStored},
                  {"interfaceBounceDelay", Edit::Set, Json::Value(Json::Int64(-3000000000LL)), 1, nowStored},
                  {"interfaceBounceDelay", Edit::Set, Json::Value(-5), 0,
                   [](const B& m) { EXPECT_EQ(m.m_iInterfaceBounceDelay, -5); }},
              });
}

namespace {

CClientNetworkInterface SampleRecord()
{
    return CClientNetworkInterface(L"en0", INTERFACE_WIRELESS, L"Wi-Fi", "001a2b3c4d5e", "10.1.2.3", true);
}

CClientNetworkInterface PreviousRecord()
{
    return CClientNetworkInterface(L"old0", INTERFACE_VPN, L"Old", "", "1.1.1.1", false);
}

} // namespace

TEST(InterfaceRequestKeysTest, MissingNullAndMistypedKeys)
{
    using T = CInterfaceUpRequest;
    auto fill = [](T& m) { m.SetNetworkInterfaceInfo(SampleRecord()); };
    auto untouched = [](const T& m) { EXPECT_EQ(m.GetNetworkInterfaceInfo().m_wsIfName, L""); };
    std::vector<KeyCase<T>> cases;
    for (const char* key : {"displayName", "ifName", "ifType", "ipAddress", "macAddress"}) {
        cases.push_back({key, Edit::Remove, {}, 1, untouched});
        cases.push_back({key, Edit::Null, {}, 1, untouched});
        cases.push_back({key, Edit::Set, kObject, 1, untouched});
    }
    // Names must be byte arrays here (a list element also takes strings).
    cases.push_back({"ifName", Edit::Set, kText, 1, untouched});
    cases.push_back({"displayName", Edit::Set, kText, 1, untouched});
    cases.push_back({"ipAddress", Edit::Set, kArray, 1, untouched});
    cases.push_back({"ifType", Edit::Set, Json::Value("wireless"), 0, [](const T& m) {
                         EXPECT_EQ(m.GetNetworkInterfaceInfo().m_eIfType, INTERFACE_WIRELESS);
                         EXPECT_FALSE(m.GetNetworkInterfaceInfo().m_bIsIPv6); // never sent here
                     }});
    cases.push_back({"ifType", Edit::Set, Json::Value("PPP"), 0,
                     [](const T& m) { EXPECT_EQ(m.GetNetworkInterfaceInfo().m_eIfType, INTERFACE_OTHER); }});
    cases.push_back({"macAddress", Edit::Set, Json::Value("00:1A:2B:3C:4D:5F"), 0, [](const T& m) {
                         EXPECT_EQ(m.GetNetworkInterfaceInfo().m_sMacAddress, "001a2b3c4d5f");
                     }});
    cases.push_back({"macAddress", Edit::Set, Json::Value(""), 0,
                     [](const T& m) { EXPECT_EQ(m.GetNetworkInterfaceInfo().m_sMacAddress, ""); }});
    RunKeyCases<T>(fill, cases);
}

TEST(InterfaceRequestKeysTest, BadMacFailsTheMessageWithoutThrowing)
{
    CInterfaceDownRequest source;
    source.SetNetworkInterfaceInfo(SampleRecord());
    ASSERT_EQ(source.Serialize(1), 0);
    Json::Value object = source.m_contentObj;
    for (const char* mac : {"001A.2B3C.4D5E", "00:1a:2b:3c:4d", "zz1a2b3c4d5e"}) {
        SCOPED_TRACE(mac);
        object["macAddress"] = mac;
        MessageObj content = backend_test::EncipherContent(object);
        CInterfaceDownRequest target;
        target.SetNetworkInterfaceInfo(PreviousRecord());
        qs_test::LogCapture log;
        int result = -1;
        EXPECT_NO_THROW(result = target.Deserialize(content));
        EXPECT_EQ(result, 1);
        EXPECT_EQ(target.GetNetworkInterfaceInfo().m_wsIfName, L"old0");
        EXPECT_EQ(target.GetNetworkInterfaceInfo().m_sIpAddress, "1.1.1.1");
        EXPECT_TRUE(log.Contains(L"Invalid Mac address: " + VELMAR_COMMON::Logging::Widen(mac)));
    }
}

namespace {

Json::Value ListContent()
{
    CNetworkInterfaceListResponse m;
    m.SetNetworkIfList({SampleRecord(), PreviousRecord()});
    EXPECT_EQ(m.Serialize(1), 0);
    return m.m_contentObj;
}

int ReadList(const Json::Value& object, CNetworkInterfaceListResponse& target)
{
    MessageObj content = backend_test::EncipherContent(object);
    return target.Deserialize(content);
}

} // namespace

TEST(InterfaceListKeysTest, ListAndElementKeys)
{
    struct {
        const char* what;
        std::function<void(Json::Value&)> edit;
        int result;
        size_t size; // records after reading; 1 means the previous vector stayed
    } cases[] = {
        {"ifList missing", [](Json::Value& o) { o.removeMember("ifList"); }, 0, 0},
        {"ifList null", [](Json::Value& o) { o["ifList"] = Json::Value(); }, 0, 0},
        {"ifList empty array", [](Json::Value& o) { o["ifList"] = Json::Value(Json::arrayValue); }, 0, 0},
        {"ifList string", [](Json::Value& o) { o["ifList"] = "x"; }, 1, 1},
        {"ifList object", [](Json::Value& o) { o["ifList"] = Json::Value(Json::objectValue); }, 1, 1},
        {"element not an object", [](Json::Value& o) { o["ifList"][1] = 5; }, 1, 1},
        {"element null", [](Json::Value& o) { o["ifList"][1] = Json::Value(); }, 1, 1},
        {"isIPv6 missing", [](Json::Value& o) { o["ifList"][0].removeMember("isIPv6"); }, 1, 1},
        {"isIPv6 string", [](Json::Value& o) { o["ifList"][1]["isIPv6"] = "true"; }, 1, 1},
        {"ifName null", [](Json::Value& o) { o["ifList"][1]["ifName"] = Json::Value(); }, 1, 1},
        {"bad MAC in second element", [](Json::Value& o) { o["ifList"][1]["macAddress"] = "001a.2b3c.4d5e"; },
         1, 1},
        {"names as strings",
         [](Json::Value& o) {
             o["ifList"][0]["ifName"] = "en0";
             o["ifList"][0]["displayName"] = "Wi-Fi";
         },
         0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value object = ListContent();
        c.edit(object);
        CNetworkInterfaceListResponse target;
        target.SetNetworkIfList({PreviousRecord()});
        int result = -1;
        EXPECT_NO_THROW(result = ReadList(object, target));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(target.GetNetworkIfList().size(), c.size);
        if (c.size == 1) {
            EXPECT_EQ(target.GetNetworkIfList()[0].m_wsIfName, L"old0");
        }
        if (c.size == 2) {
            EXPECT_EQ(target.GetNetworkIfList()[0].m_wsIfName, L"en0");
            EXPECT_EQ(target.GetNetworkIfList()[0].m_wsDisplayName, L"Wi-Fi");
            EXPECT_TRUE(target.GetNetworkIfList()[0].m_bIsIPv6);
            EXPECT_FALSE(target.GetNetworkIfList()[1].m_bIsIPv6);
        }
    }
}

TEST(ManageInterfaceKeysTest, NamesAndDelay)
{
    using T = CStopManageRequest;
    auto fill = [](T& m) {
        m.m_lstIfNames = {"en0", "en1"};
        m.m_iInterfaceBounceDelay = 4;
    };
    auto names = [](std::list<std::string> expected, int delay) {
        return [expected, delay](const T& m) {
            EXPECT_EQ(m.m_lstIfNames, expected);
            EXPECT_EQ(m.m_iInterfaceBounceDelay, delay);
        };
    };
    Json::Value mixed(Json::arrayValue);
    mixed.append(Json::Value());
    mixed.append(5);
    mixed.append(ByteArray({101, 110, 48}));
    mixed.append("en1");
    RunKeyCases<T>(fill,
                   {
                       {"ifNames", Edit::Remove, {}, 0, names({}, 4)},
                       {"ifNames", Edit::Null, {}, 0, names({}, 4)},
                       {"ifNames", Edit::Set, kText, 1, names({}, -1)},
                       {"ifNames", Edit::Set, mixed, 0, names({"en0", "en1"}, 4)},
                       {"interfaceBounceDelay", Edit::Remove, {}, 0, names({"en0", "en1"}, -1)},
                       // The names are stored before the delay is read.
                       {"interfaceBounceDelay", Edit::Set, Json::Value("4"), 1, names({"en0", "en1"}, -1)},
                       {"interfaceBounceDelay", Edit::Set, kReal, 1, names({"en0", "en1"}, -1)},
                   });

    qs_test::LogCapture log;
    Json::Value object;
    object["ifNames"] = mixed;
    T target;
    MessageObj content = backend_test::EncipherContent(object);
    EXPECT_EQ(target.Deserialize(content), 0);
    EXPECT_EQ(log.Count(L"Encountered NULL value in Manage Interface message"), 1u);
    EXPECT_EQ(log.Count(L"Encountered bad datatype in Manage Interface message"), 1u);
}

TEST(HealthMessageKeysTest, NotifyAndDisplay)
{
    using N = CNotifyHealthStatusChangeRequest;
    RunKeyCases<N>(
        [](N& m) {
            m.SetStatus(1);
            m.SetForceHealthCheck(true);
        },
        {
            {"forceHealthCheck", Edit::Remove, {}, 1, nullptr},
            {"forceHealthCheck", Edit::Set, kText, 1, nullptr},
            {"status", Edit::Remove, {}, 0, [](const N& m) { EXPECT_TRUE(m.GetForceHealthCheck()); }},
            {"status", Edit::Set, kText, 0, [](const N& m) { EXPECT_TRUE(m.GetForceHealthCheck()); }},
        });
    // Content that does not decipher is a failure, whatever the status rule.
    N notify;
    MessageObj junk(Json::Value("not base64 cipher"));
    EXPECT_EQ(notify.Deserialize(junk), 1);

    using D = CDisplayMessageRequest;
    auto fill = [](D& m) {
        m.SetLevel("INFO");
        m.SetMessageContent(std::string("A\0\0\0", 4));
    };
    RunKeyCases<D>(fill,
                   {
                       {"message", Edit::Remove, {}, 1, [](const D& m) { EXPECT_EQ(m.GetLevel(), ""); }},
                       {"message", Edit::Null, {}, 1, nullptr}, // the form of an empty text
                       {"message", Edit::Set, kText, 1, nullptr},
                       {"level",
                        Edit::Remove,
                        {},
                        1,
                        [](const D& m) { EXPECT_EQ(m.GetMessageContent(), std::string("A\0\0\0", 4)); }},
                       {"level", Edit::Set, kNumber, 1, nullptr},
                   });
}

TEST(HealthMessageKeysTest, SoHAndProcessSoHRRequest)
{
    using S = CSoHResponse;
    auto fillSoH = [](S& m) {
        m.SetSoH("\x01\x02");
        m.SetSDKType("V4");
        m.SetSDKVersion("4.3");
        m.SetMachineType("Laptop");
    };
    RunKeyCases<S>(
        fillSoH,
        {
            {"soh", Edit::Remove, {}, 1, nullptr},
            {"soh", Edit::Null, {}, 1, nullptr},
            {"soh", Edit::Set, kText, 1, nullptr},
            {"sdkType", Edit::Remove, {}, 0, [](const S& m) { EXPECT_EQ(m.GetSDKType(), ""); }},
            {"sdkVersion", Edit::Set, kNumber, 0,
             [](const S& m) {
                 EXPECT_EQ(m.GetSDKVersion(), "");
                 EXPECT_EQ(m.GetMachineType(), "Laptop");
             }},
            {"machineType", Edit::Null, {}, 0, [](const S& m) { EXPECT_EQ(m.GetSoH(), "\x01\x02"); }},
        });

    using R = CProcessSoHRRequest;
    auto fill = [](R& m) {
        m.m_sSoHR = "\x05";
        m.m_bRemediate = true;
        m.m_bSoftReauth = true;
        m.m_sLanguage = "fr";
    };
    RunKeyCases<R>(
        fill, {
                  {"sohr", Edit::Remove, {}, 1, nullptr},
                  {"sohr", Edit::Null, {}, 1, nullptr},
                  {"sohr", Edit::Set, kNumber, 1, nullptr},
                  {"remediate", Edit::Remove, {}, 0, [](const R& m) { EXPECT_FALSE(m.m_bRemediate); }},
                  {"remediate", Edit::Set, kText, 1,
                   [](const R& m) {
                       EXPECT_EQ(m.m_sSoHR, "\x05");
                       EXPECT_EQ(m.m_sLanguage, "en");
                   }},
                  {"language", Edit::Remove, {}, 0, [](const R& m) { EXPECT_EQ(m.m_sLanguage, "en"); }},
                  {"language", Edit::Set, kNumber, 0, [](const R& m) { EXPECT_EQ(m.m_sLanguage, "en"); }},
                  {"softReauth", Edit::Remove, {}, 0, [](const R& m) { EXPECT_FALSE(m.m_bSoftReauth); }},
                  {"softReauth", Edit::Set, kText, 0,
                   [](const R& m) {
                       EXPECT_FALSE(m.m_bSoftReauth);
                       EXPECT_TRUE(m.m_bRemediate);
                       EXPECT_EQ(m.m_sLanguage, "fr");
                   }},
              });
}

TEST(HealthMessageKeysTest, EvaluationResponse)
{
    using P = CProcessSoHRResponse;
    auto fill = [](P& m) {
        CHealthEvaluationResponse e;
        e.SetSuccess(false);
        e.SetHealthy(false);
        e.SetRemediationURL("u");
        e.AddMessages({L"a", L"b"});
        m.SetHealthEvaluationResponse(e);
    };
    auto eval = [](bool success, bool healthy, const char* url, std::vector<std::wstring> messages) {
        return [=](const P& m) {
            const CHealthEvaluationResponse& e = m.GetHealthEvaluationResponse();
            EXPECT_EQ(e.IsSuccess(), success);
            EXPECT_EQ(e.IsHealthy(), healthy);
            EXPECT_EQ(e.GetRemediationURL(), url);
            EXPECT_EQ(e.GetMessages(), messages);
        };
    };
    Json::Value withString(Json::arrayValue);
    withString.append(JSONUtils::ConvertWideStringToArrayValue(L"a"));
    withString.append("b");
    withString.append(JSONUtils::ConvertWideStringToArrayValue(L"c"));
    Json::Value withNull(Json::arrayValue);
    withNull.append(Json::Value());
    withNull.append(JSONUtils::ConvertWideStringToArrayValue(L"z"));
    RunKeyCases<P>(fill, {
                             {"status", Edit::Remove, {}, 1, eval(true, true, "", {})},
                             {"status", Edit::Set, kNumber, 1, eval(true, true, "", {})},
                             {"healthStatus", Edit::Null, {}, 1, eval(false, true, "", {})},
                             {"healthStatus", Edit::Set, kText, 1, eval(false, true, "", {})},
                             {"remediationURL", Edit::Remove, {}, 1, eval(false, false, "", {})},
                             {"remediationURL", Edit::Set, kBool, 1, eval(false, false, "", {})},
                             {"messages", Edit::Remove, {}, 0, eval(false, false, "u", {})},
                             {"messages", Edit::Null, {}, 0, eval(false, false, "u", {})},
                             {"messages", Edit::Set, kText, 1, eval(false, false, "u", {})},
                             {"messages", Edit::Set, withString, 1, eval(false, false, "u", {L"a"})},
                             {"messages", Edit::Set, withNull, 0, eval(false, false, "u", {L"", L"z"})},
                         });
}

TEST(AgentControlKeysTest, ReloadAndUpdateConf)
{
    using R = CReloadSentrelPluginRequest;
    auto wait = [](int expected) { return [expected](const R& m) { EXPECT_EQ(m.GetWaitTime(), expected); }; };
    RunKeyCases<R>([](R& m) { m.SetWaitTime(20); },
                   {
                       {"WaitTime", Edit::Remove, {}, 1, nullptr},
                       {"WaitTime", Edit::Null, {}, 1, nullptr},
                       {"WaitTime", Edit::Set, kBigUnsigned, 1, nullptr},
                       {"WaitTime", Edit::Set, kReal, 1, nullptr},
                       {"WaitTime", Edit::Set, Json::Value("20"), 1, nullptr},
                       {"WaitTime", Edit::Set, Json::Value(0), 0, wait(0)},
                       {"WaitTime", Edit::Set, Json::Value(-3), 0, wait(-3)},
                   });
    R reload;
    reload.SetWaitTime(20);
    EXPECT_EQ(reload.ToString(), L"Wait Time (seconds)=20");

    using U = CUpdateAgentConfRequest;
    RunKeyCases<U>(
        [](U& m) { m.m_sContent = "A=1\n"; },
        {
            {"content", Edit::Remove, {}, 1, nullptr},
            {"content", Edit::Null, {}, 1, nullptr}, // the form of an empty text
            {"content", Edit::Set, kText, 1, nullptr},
            {"content", Edit::Set, ByteArray({65}), 0, [](const U& m) { EXPECT_EQ(m.m_sContent, "A"); }},
        });
}

TEST(AgentControlKeysTest, AuthStatusAndReachable)
{
    using A = CAuthStatusUpdateRequest;
    auto fill = [](A& m) {
        m.m_bAuthSuccess = true;
        m.m_sHealthStatus = "HEALTHY";
        m.m_sIfName = "en0";
    };
    RunKeyCases<A>(fill,
                   {
                       {"authSuccess", Edit::Remove, {}, 1, nullptr},
                       {"authSuccess", Edit::Set, kText, 1, nullptr},
                       {"healthStatus", Edit::Null, {}, 1, [](const A& m) { EXPECT_TRUE(m.m_bAuthSuccess); }},
                       {"healthStatus", Edit::Set, kBool, 1, nullptr},
                       {"ifName",
                        Edit::Remove,
                        {},
                        0,
                        [](const A& m) {
                            EXPECT_EQ(m.m_sIfName, "");
                            EXPECT_TRUE(m.IsValidStatus());
                        }},
                       {"ifName", Edit::Null, {}, 0, [](const A& m) { EXPECT_EQ(m.m_sIfName, ""); }},
                       {"ifName", Edit::Set, kText, 0, [](const A& m) { EXPECT_EQ(m.m_sIfName, ""); }},
                   });

    using S = CAuthServerReachableRequest;
    auto fillS = [](S& m) {
        m.m_bReachable = true;
        m.m_sIfName = "en0";
        m.m_sIfType = "WIRED";
    };
    RunKeyCases<S>(fillS,
                   {
                       {"ifName", Edit::Remove, {}, 1, nullptr},
                       {"ifName", Edit::Null, {}, 1, nullptr}, // the form of an empty name
                       {"ifName", Edit::Set, kText, 1, nullptr},
                       {"ifType",
                        Edit::Remove,
                        {},
                        0,
                        [](const S& m) {
                            EXPECT_EQ(m.m_sIfType, "");
                            EXPECT_TRUE(m.m_bReachable);
                        }},
                       {"ifType", Edit::Set, kNumber, 0, [](const S& m) { EXPECT_EQ(m.m_sIfType, ""); }},
                       {"status",
                        Edit::Remove,
                        {},
                        1,
                        [](const S& m) {
                            EXPECT_EQ(m.m_sIfName, "en0");
                            EXPECT_EQ(m.m_sIfType, "WIRED");
                        }},
                       {"status", Edit::Set, kText, 1, nullptr},
                   });
}

TEST(AgentControlKeysTest, IsValidStatus)
{
    struct {
        bool success;
        const char* health;
        bool valid;
    } cases[] = {{true, "HEALTHY", true},   {true, "healthy", false}, {true, "PENDING", false},
                 {false, "HEALTHY", false}, {true, "", false},        {true, "HEALTHY ", false}};
    for (const auto& c : cases) {
        CAuthStatusUpdateRequest m;
        m.m_bAuthSuccess = c.success;
        m.m_sHealthStatus = c.health;
        EXPECT_EQ(m.IsValidStatus(), c.valid) << c.success << " " << c.health;
    }
}

TEST(LibraryUpdateKeysTest, RequestAndResponse)
{
    using Q = CAgentLibraryUpdateRequest;
    auto fill = [](Q& m) {
        m.SetLibraryUpdateFilePath("/var/tmp/u.pkg");
        m.SetLibraryUpdateVersion("6.1");
        m.SetCommandArgs("-x");
    };
    RunKeyCases<Q>(fill,
                   {
                       {"Path",
                        Edit::Remove,
                        {},
                        0,
                        [](const Q& m) {
                            EXPECT_EQ(m.GetLibraryUpdateFilePath(), "");
                            EXPECT_EQ(m.GetCommandArgs(), "-x");
                        }},
                       {"Path", Edit::Set, kText, 1, [](const Q& m) { EXPECT_EQ(m.GetCommandArgs(), ""); }},
                       {"CommandArgs", Edit::Set, kNumber, 0,
                        [](const Q& m) {
                            EXPECT_EQ(m.GetCommandArgs(), "");
                            EXPECT_EQ(m.GetLibraryUpdateVersion(), "6.1");
                        }},
                       {"libraryVersion",
                        Edit::Null,
                        {},
                        0,
                        [](const Q& m) {
                            EXPECT_EQ(m.GetLibraryUpdateVersion(), "");
                            EXPECT_EQ(m.GetLibraryUpdateFilePath(), "/var/tmp/u.pkg");
                        }},
                       {"libraryVersion", Edit::Set, kArray, 0,
                        [](const Q& m) { EXPECT_EQ(m.GetLibraryUpdateVersion(), ""); }},
                   });
    Q request;
    fill(request);
    EXPECT_EQ(request.ToString(),
              "AgentLibraryUpdateRequest [FilePath=/var/tmp/u.pkg LibraryVersion=6.1 CommandArgs=-x]");

    using P = CAgentLibraryUpdateResponse;
    auto fillP = [](P& m) {
        m.SetSuccess(true);
        m.SetMessage("done");
    };
    RunKeyCases<P>(
        fillP, {
                   {"Success", Edit::Remove, {}, 1, nullptr},
                   {"Success", Edit::Set, kText, 1, nullptr},
                   {"ErrorMessage",
                    Edit::Remove,
                    {},
                    0,
                    [](const P& m) {
                        EXPECT_TRUE(m.GetSuccess());
                        EXPECT_EQ(m.GetMessage(), "");
                    }},
                   {"ErrorMessage", Edit::Set, kText, 0, [](const P& m) { EXPECT_EQ(m.GetMessage(), ""); }},
               });
    P response;
    fillP(response);
    EXPECT_EQ(response.ToString(), "AgentLibraryUpdateResponse [Success=true Message=done]");
}

TEST(BackendKeysTest, ContentThatIsNoCipherTextFailsEveryClass)
{
    // A content that is not a string, or does not decipher to JSON.
    std::vector<std::unique_ptr<CEncryptedMessage>> messages;
    messages.emplace_back(new CBannerMessage());
    messages.emplace_back(new CHostInfoResponse());
    messages.emplace_back(new CBounceInterfaceRequest());
    messages.emplace_back(new CBounceManagedRequest());
    messages.emplace_back(new CInterfaceUpRequest());
    messages.emplace_back(new CNetworkInterfaceListResponse());
    messages.emplace_back(new CStartManageRequest());
    messages.emplace_back(new CDisplayMessageRequest());
    messages.emplace_back(new CSoHResponse());
    messages.emplace_back(new CProcessSoHRRequest());
    messages.emplace_back(new CProcessSoHRResponse());
    messages.emplace_back(new CReloadSentrelPluginRequest());
    messages.emplace_back(new CUpdateAgentConfRequest());
    messages.emplace_back(new CAuthStatusUpdateRequest());
    messages.emplace_back(new CAuthServerReachableRequest());
    messages.emplace_back(new CAgentLibraryUpdateRequest());
    messages.emplace_back(new CAgentLibraryUpdateResponse());
    for (auto& m : messages) {
        SCOPED_TRACE(m->m_name);
        MessageObj number(Json::Value(5));
        EXPECT_EQ(m->Deserialize(number), 1);
        MessageObj garbage(Json::Value("QUJDREVGR0hJSktMTU5PUA=="));
        EXPECT_EQ(m->Deserialize(garbage), 1);
    }
}
