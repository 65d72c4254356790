#include <gtest/gtest.h>

#include <memory>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/LoggingRemediationHandlers.h"
#include "SentrelBackendServer/SystemHealthAgent/NetConnHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/VerdictRecords.h"
#include "SentrelBackendServer/tests/ZuvURIRemediate/NetConnWorld.h"
#include "common/SystemUtils/StringUtils.h"
#include "testsupport/LogCapture.h"

using namespace VELMAR_COMMON;
using NetConn = CNetConnHealthClassInfoFactory;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
const std::wstring kHeader = L"\nNetwork Connections Check:\r";
const std::wstring k449 = L"Please disconnect Network Connections not allowed and try again.\r";
const std::wstring k448 = L"Please disconnect other Network Connections and try again.\r";

std::wstring Text(const std::wstring& format, const std::wstring& list)
{
    const std::size_t at = format.find(L"%ls");
    return format.substr(0, at) + list + format.substr(at + 3);
}
std::wstring T453(const std::wstring& l)
{
    return Text(L"List of Network Connections not allowed - [%ls].\r", l);
}
std::wstring T454(const std::wstring& l)
{
    return Text(L"Active Network Connections - [%ls].\r", l);
}
std::wstring T663(const std::wstring& l)
{
    return Text(L"Disconnected following Network Connections - [%ls].\n", l);
}
std::wstring T469(const std::wstring& l)
{
    return Text(L"Only one Network Connection from following type is allowed - [%ls].\r", l);
}
std::wstring T470(const std::wstring& l)
{
    return Text(L"Only one Network Connection from following types is allowed - [%ls].\r", l);
}
std::wstring T471(const std::wstring& l)
{
    return Text(L"Only one Network Connection from following type is allowed with VPN - [%ls].\r", l);
}
std::wstring T472(const std::wstring& l)
{
    return Text(L"Only one Network Connection from following types is allowed with VPN - [%ls].\r", l);
}
std::wstring T473(const std::wstring& l)
{
    return Text(L"Network Connections of only following types are allowed - [%ls].\r", l);
}
std::wstring T474(const std::wstring& l)
{
    return Text(L"Network Connection of only following type is allowed - [%ls].\r", l);
}

std::string Bytes(std::initializer_list<int> codes)
{
    std::string s;
    for (int c : codes)
        s += static_cast<char>(c);
    return s;
}

// A handler that answers DisconnectNetworkConnections from a script and
// records the names it was asked for.
class ScriptedNetConn : public CNetConnRemediationHandler {
public:
    uint32_t DisconnectNetworkConnections(BOOL, std::list<std::wstring> names, std::wstring& disconnected,
                                          std::wstring& notDisconnected) override
    {
        calls.push_back(StringUtils::convertListToString(names, true));
        disconnected = answerDisconnected;
        notDisconnected = answerNotDisconnected;
        return result;
    }
    std::vector<std::wstring> calls;
    uint32_t result = 0;
    std::wstring answerDisconnected;
    std::wstring answerNotDisconnected;
};

class NetConnClassTest : public qs_netconn_test::NetConnWorld {
protected:
    CHealthClassInfo Collect()
    {
        CHealthClassInfo info;
        EXPECT_EQ(m_class.GetHealth(info), 0);
        return info;
    }
    // The usual machine: wireless en0, wired en1 and en2, VPN utun1.
    void Machine()
    {
        Wireless("en0", "192.168.1.20", "a4:83:e7:00:00:01");
        Wired("en1", "10.0.0.5", "00:11:22:33:44:55");
        Wired("en2", "10.0.0.7", "00:11:22:33:44:66");
        Vpn("utun1", "10.8.0.2", "com.example.vpn");
    }
    HRESULT Evaluate(const std::map<UINT16, std::string>& attributes, BOOL remediate,
                     CRemediationHandler& handler, HRESULT status = 1)
    {
        m_messages = std::make_unique<CShaMessages>();
        CHealthClassInfo info = qs_test::VerdictClass(
            15, status, {qs_test::VerdictApp("NetworkConnections", status, attributes)});
        return m_class.ProcessHealthResponse(info, 1, remediate, *m_messages, handler);
    }
    std::vector<std::wstring> Messages()
    {
        const std::list<std::wstring> list = m_messages->GetMessageList();
        return {list.begin(), list.end()};
    }
    Json::Value Result() { return m_class.getLastHealthCheckResult()["network_connections"]; }

    qs_test::LogCapture m_log;
    CHealthClassInfoConfig m_config{root / "HealthMonitor.info"};
    NetConn m_class{&m_config};
    ScriptedNetConn m_handler;
    std::unique_ptr<CShaMessages> m_messages;
};

std::string Attr(const CApplicationInfo& app, UINT16 id)
{
    auto found = app.m_attributeMap.find(id);
    return found == app.m_attributeMap.end() ? "<none>" : found->second.m_strValue;
}

TEST_F(NetConnClassTest, CollectsOneApplicationPerUsableIPv4Interface)
{
    Wireless("en0", "192.168.1.20", "a4:83:e7:00:00:01");
    ifs.Inet6("en0", "2001:db8::1");
    // Two IPv4 addresses: one connection with the last; two IPv6 addresses
    // follow each other without separator.
    Wired("en1", "10.0.0.5", "00:11:22:33:44:55");
    ifs.Inet("en1", "10.0.0.6").Inet6("en1", "2001:db8::5").Inet6("en1", "2001:db8::66");
    ifs.Link("en3", "00:11:22:33:44:77").Inet6("en3", "2001:db8::7"); // IPv6 only
    ifs.Link("en4", "00:11:22:33:44:88").Inet("en4", "0.0.0.0");
    ifs.Link("en5", "00:11:22:33:44:99").Inet("en5", "169.254.3.4"); // link-local is kept

    const CHealthClassInfo info = Collect();
    EXPECT_EQ(info.m_classId, 15);
    std::vector<std::string> names;
    for (const auto& [name, app] : info.m_applicationMap)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"NetworkConnections", "en0", "en1", "en5"}));
    EXPECT_EQ(Attr(info.m_applicationMap.at("NetworkConnections"), 1), Bytes({3}));

    const CApplicationInfo& en0 = info.m_applicationMap.at("en0");
    EXPECT_EQ(Attr(en0, 2), "en0");
    EXPECT_EQ(Attr(en0, 3), "Wi-Fi");
    EXPECT_EQ(Attr(en0, 4), "a4:83:e7:00:00:01");
    EXPECT_EQ(Attr(en0, 5), Bytes({2}));
    EXPECT_EQ(Attr(en0, 6), "192.168.1.20");
    EXPECT_EQ(Attr(en0, 18), Bytes({0, 11}) + "2001:db8::1");
    EXPECT_EQ(Attr(en0, 8), Bytes({1}));
    EXPECT_EQ(Attr(en0, 7), "<none>");
    EXPECT_EQ(en0.m_attributeMap.at(18).m_usLength, 13);

    const CApplicationInfo& en1 = info.m_applicationMap.at("en1");
    EXPECT_EQ(Attr(en1, 6), "10.0.0.6");
    EXPECT_EQ(Attr(en1, 5), Bytes({1}));
    EXPECT_EQ(Attr(en1, 18), qs_test::Counted("2001:db8::5") + qs_test::Counted("2001:db8::66"));
    EXPECT_EQ(Attr(info.m_applicationMap.at("en5"), 18), "<none>");
    EXPECT_EQ(Attr(info.m_applicationMap.at("en5"), 5), Bytes({4}));
}

TEST_F(NetConnClassTest, CountByteIsTheConnectionCountModulo256)
{
    EXPECT_EQ(Attr(Collect().m_applicationMap.at("NetworkConnections"), 1), Bytes({0}));
    for (int i = 0; i < 256; ++i) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "00:11:22:33:%02x:%02x", i / 256, i % 256);
        ifs.Link("eth" + std::to_string(i), mac)
            .Inet("eth" + std::to_string(i), "10.1." + std::to_string(i) + ".1");
    }
    const CHealthClassInfo info = Collect();
    EXPECT_EQ(info.m_applicationMap.size(), 257u);
    EXPECT_EQ(Attr(info.m_applicationMap.at("NetworkConnections"), 1), Bytes({0}));
}

TEST_F(NetConnClassTest, CollectionOffLeavesTheRecordAlone)
{
    Machine();
    m_class.setEnableCollectHealth(false);
    EXPECT_TRUE(Collect().m_applicationMap.empty());
}

TEST_F(NetConnClassTest, IPv6ListStopsBeforeTheAttributeLimit)
{
    NetConnInfo info(0, 0, "en9", "", "", "10.0.0.9", std::list<std::string>(7000, "2001:db8::1234"));
    CAttribute attribute;
    NetConn::GetActiveNetConnIPv6Address(info, attribute);
    EXPECT_LE(attribute.m_strValue.size(), 65535u);
    EXPECT_EQ(attribute.m_strValue.size() % 16, 0u);
    EXPECT_EQ(attribute.m_usLength, attribute.m_strValue.size());
    EXPECT_TRUE(m_log.Contains(L"ActiveConnIPv6Address attribute full"));
}

struct EvalCase {
    const char* name;
    std::map<UINT16, std::string> attributes;
    std::vector<std::wstring> calls;     // names the handler was asked to disconnect
    std::vector<std::wstring> messages;  // after the header
    std::vector<std::string> notAllowed; // the failed-check array; {"-"} for no failed checks
    HRESULT result;
    uint32_t handlerResult = 0;
    std::wstring disconnected;
    std::wstring notDisconnected;
};

constexpr UINT16 kAction = 320;
constexpr UINT16 kType = 256;
constexpr UINT16 kList = 257;

TEST_F(NetConnClassTest, AllowedTypeEvaluation)
{
    Machine();
    Collect();
    const std::wstring types = L"Wired, Wireless";
    const std::vector<EvalCase> cases = {
        {"type 2: VPN always allowed, the wireless one dropped",
         {{kAction, Bytes({2})}, {kType, Bytes({2})}, {kList, Bytes({1, 2})}},
         {L"en0"},
         {T472(types), T663(L"en0"), T454(L"en1, en2, utun1"), k449},
         {"-"},
         0,
         0,
         L"en0",
         L""},
        {"type 1, non-zero action: the wired group wins over the wireless",
         {{kAction, Bytes({2})}, {kType, Bytes({1})}, {kList, Bytes({1, 2})}},
         {L"utun1, en0"},
         {T470(types), T663(L"en0, utun1"), T454(L"en1, en2"), k449},
         {"-"},
         0,
         0,
         L"en0, utun1",
         L""},
        {"type 1, action 0: no priority pass",
         {{kAction, Bytes({0})}, {kType, Bytes({1})}, {kList, Bytes({1, 2})}},
         {},
         {T470(types), T453(L"utun1"), T454(L"en0, en1, en2"), k449},
         {"utun1"},
         0,
         0,
         L"",
         L""},
        {"type 3 with Wired: all others dropped, never 454",
         {{kAction, Bytes({2})}, {kType, Bytes({3})}, {kList, Bytes({1})}},
         {L"en0, utun1"},
         {T474(L"Wired"), T663(L"en0, utun1"), k449},
         {"-"},
         0,
         0,
         L"en0, utun1",
         L""},
        {"empty list, type 2: all but VPN dropped",
         {{kAction, Bytes({2})}, {kType, Bytes({2})}, {kList, ""}},
         {L"en0, en1, en2"},
         {T471(L""), T663(L"en0, en1, en2"), k449},
         {"-"},
         0,
         0,
         L"en0, en1, en2",
         L""},
        {"empty list, type 1, action 0: all not allowed",
         {{kAction, Bytes({0})}, {kType, Bytes({1})}, {kList, ""}},
         {},
         {T469(L""), T453(L"en0, en1, en2, utun1"), k449},
         {"en0", "en1", "en2", "utun1"},
         0,
         0,
         L"",
         L""},
        {"duplicate code keeps its group",
         {{kAction, Bytes({2})}, {kType, Bytes({1})}, {kList, Bytes({1, 1, 2})}},
         {L"utun1, en0"},
         {T470(L"Wired, Wired, Wireless"), T663(L"en0, utun1"), T454(L"en1, en2"), k449},
         {"-"},
         0,
         0,
         L"en0, utun1",
         L""},
        {"unknown codes are ignored in names",
         {{kAction, Bytes({0})}, {kType, Bytes({3})}, {kList, Bytes({1, 9, 2, 3, 4})}},
         {},
         {T473(L"Wired, Wireless, VPN, Others"), k449},
         {"-"},
         0,
         0,
         L"",
         L""},
        {"action 2 with nothing to drop: no handler call, success",
         {{kAction, Bytes({2})}, {kType, Bytes({3})}, {kList, Bytes({1, 2, 3})}},
         {},
         {T473(L"Wired, Wireless, VPN"), k449},
         {"-"},
         0,
         0,
         L"",
         L""},
        {"action 1 is not supported",
         {{kAction, Bytes({1})}, {kType, Bytes({3})}, {kList, Bytes({1})}},
         {},
         {T474(L"Wired"), T453(L"en0, utun1"), k449},
         {"en0", "utun1"},
         kFail,
         0,
         L"",
         L""},
        {"unknown action",
         {{kAction, Bytes({7})}, {kType, Bytes({3})}, {kList, Bytes({1})}},
         {},
         {T474(L"Wired"), T453(L"en0, utun1"), k449},
         {"en0", "utun1"},
         kFail,
         0,
         L"",
         L""},
        {"unknown allowed type: invalid-response text, no 454",
         {{kAction, Bytes({0})}, {kType, Bytes({5})}, {kList, Bytes({1, 2, 3})}},
         {},
         {L"Invalid response for Active Network Connection Types received from server. Please try again.\r",
          k449},
         {"-"},
         0,
         0,
         L"",
         L""},
        {"handler result 1: the rest is named and recorded",
         {{kAction, Bytes({2})}, {kType, Bytes({3})}, {kList, Bytes({1})}},
         {L"en0, utun1"},
         {T474(L"Wired"), T663(L"en0"), T453(L"utun1"), k449},
         {"utun1"},
         0,
         1,
         L"en0",
         L"utun1"},
        {"handler failure",
         {{kAction, Bytes({2})}, {kType, Bytes({3})}, {kList, Bytes({1})}},
         {L"en0, utun1"},
         {T474(L"Wired"), T453(L"en0, utun1"), k449},
         {"en0", "utun1"},
         kFail,
         0x80000008u,
         L"",
         L"en0, utun1"},
        {"remediation switched off by the server",
         {{kAction, Bytes({2})}, {kType, Bytes({3})}, {kList, Bytes({1})}, {EnableRemediation, Bytes({0})}},
         {},
         {T474(L"Wired"), k448},
         {"en0", "utun1"},
         0,
         0,
         L"",
         L""},
        {"no action attribute", {{kType, Bytes({3})}, {kList, Bytes({1})}}, {}, {}, {"-"}, 0, 0, L"", L""},
        {"no allowed type", {{kAction, Bytes({2})}, {kList, Bytes({1})}}, {}, {}, {}, kFail, 0, L"", L""},
        {"allowed type 0",
         {{kAction, Bytes({2})}, {kType, Bytes({0})}, {kList, Bytes({1})}},
         {},
         {},
         {},
         kFail,
         0,
         L"",
         L""},
        {"empty allowed type reads 0",
         {{kAction, Bytes({2})}, {kType, ""}, {kList, Bytes({1})}},
         {},
         {},
         {},
         kFail,
         0,
         L"",
         L""},
        {"no type list", {{kAction, Bytes({2})}, {kType, Bytes({1})}}, {}, {}, {}, kFail, 0, L"", L""},
    };
    for (const EvalCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_handler = ScriptedNetConn();
        m_handler.result = c.handlerResult;
        m_handler.answerDisconnected = c.disconnected;
        m_handler.answerNotDisconnected = c.notDisconnected;
        EXPECT_EQ(Evaluate(c.attributes, TRUE, m_handler), c.result);
        EXPECT_EQ(m_handler.calls, c.calls);
        std::vector<std::wstring> want = {kHeader};
        want.insert(want.end(), c.messages.begin(), c.messages.end());
        EXPECT_EQ(Messages(), want);
        const Json::Value result = Result();
        EXPECT_EQ(result["apt"].asString(), "UNHEALTHY");
        const Json::Value& failed = result["failed_checks"];
        if (c.notAllowed == std::vector<std::string>{"-"}) {
            EXPECT_TRUE(failed.isNull()) << failed.toStyledString();
            continue;
        }
        EXPECT_EQ(failed["network_connection_types_check"].asString(), "failed");
        if (c.notAllowed.empty() && c.result == kFail) {
            EXPECT_FALSE(failed.isMember("network_connections_not_allowed"));
            continue;
        }
        std::vector<std::string> got;
        for (const Json::Value& name : failed["network_connections_not_allowed"])
            got.push_back(name.asString());
        EXPECT_EQ(got, c.notAllowed);
    }
}

TEST_F(NetConnClassTest, NotificationOffKeepsMessagesFromTheCallerButRecordsChecks)
{
    Machine();
    Collect();
    EXPECT_EQ(Evaluate({{kAction, Bytes({0})},
                        {kType, Bytes({3})},
                        {kList, Bytes({1})},
                        {EnableNotification, Bytes({0})}},
                       TRUE, m_handler),
              0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Result()["failed_checks"]["network_connections_not_allowed"].size(), 2u);
    EXPECT_EQ(NetConn::logger().Level(), std::optional<LogLevel>(LogLevel::Error));

    Evaluate({{kAction, Bytes({0})}, {kType, Bytes({3})}, {kList, Bytes({1})}}, TRUE, m_handler);
    EXPECT_EQ(Messages().size(), 4u);
    EXPECT_NE(NetConn::logger().Level(), std::optional<LogLevel>(LogLevel::Error));
}

TEST_F(NetConnClassTest, RemediateOffAndMissingInterfaceAndMissingApplication)
{
    Machine();
    Collect();
    const std::map<UINT16, std::string> policy = {
        {kAction, Bytes({2})}, {kType, Bytes({3})}, {kList, Bytes({1})}};

    // Not remediating: the handler is not even looked at.
    CLoggingAVRemediationHandler avOnly;
    EXPECT_EQ(Evaluate(policy, FALSE, avOnly), 0);
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{kHeader, T474(L"Wired"), k448}));

    // Remediating with a handler without the interface: straight to the caller.
    EXPECT_EQ(Evaluate(policy, TRUE, avOnly), kFail);
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{
                              kHeader, L"Failed to start remediation for NetConn. Please try again.\r"}));

    m_messages = std::make_unique<CShaMessages>();
    CHealthClassInfo empty = qs_test::VerdictClass(15, 1, {});
    EXPECT_EQ(m_class.ProcessHealthResponse(empty, 1, TRUE, *m_messages, m_handler), kFail);
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{
                              kHeader, L"Internal Error - Missing WindowsNetConn Application.\r"}));

    EXPECT_EQ(Evaluate(policy, TRUE, m_handler, 0), 0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Result()["apt"].asString(), "HEALTHY");
    EXPECT_TRUE(m_handler.calls.empty());
}

TEST(NetConnHelpers, TypesAddressesAndBits)
{
    EXPECT_FALSE(NetConn::IsValidIP("0.0.0.0"));
    EXPECT_FALSE(NetConn::IsValidIP("127.0.0.5"));
    EXPECT_TRUE(NetConn::IsValidIP("127.1.0.1"));
    EXPECT_TRUE(NetConn::IsValidIP("169.254.1.1"));
    EXPECT_EQ(NetConn::GetNetworkInterfaceTypeFromString("wired"), 1u);
    EXPECT_EQ(NetConn::GetNetworkInterfaceTypeFromString("Wireless"), 2u);
    EXPECT_EQ(NetConn::GetNetworkInterfaceTypeFromString("VPN"), 3u);
    EXPECT_EQ(NetConn::GetNetworkInterfaceTypeFromString("PPP"), 4u);

    const unsigned char mac[] = {0, 26, 43};
    EXPECT_EQ(NetConn::GetPhysicalMACAddress(mac, 3), "00:1A:2B");

    NetConn::ConnectionMap map;
    map["en0"] = NetConnInfo(0, 0, "en0", "", "", "", {});
    map["en0"].m_interfaceType = 2;
    map["en1"] = NetConnInfo(0, 0, "en1", "", "", "", {});
    map["en1"].m_interfaceType = 1;
    std::list<std::wstring> out;
    NetConn::GetNotAllowedConnectionList(0, Bytes({1}), map, out);
    EXPECT_EQ(out, (std::list<std::wstring>{L"en0"}));

    signed char v8 = 0;
    BitSet8(v8, 7, true);
    EXPECT_TRUE(BitTest8(v8, 7));
    BitSet8(v8, 8, true);
    EXPECT_FALSE(BitTest8(v8, 8));
    BitFlip8(v8, 7);
    EXPECT_EQ(v8, 0);
    short v16 = 0;
    BitSet16(v16, 15, true);
    EXPECT_TRUE(BitTest16(v16, 15));
    BitFlip16(v16, 16);
    EXPECT_TRUE(BitTest16(v16, 15));
    int v32 = 5;
    BitSet32(v32, 0, false);
    EXPECT_EQ(v32, 4);
    BitFlip32(v32, 31);
    EXPECT_TRUE(BitTest32(v32, 31));
    EXPECT_FALSE(BitTest32(v32, 32));
}

} // namespace
