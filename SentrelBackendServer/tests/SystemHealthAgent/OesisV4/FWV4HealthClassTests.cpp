#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <map>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/OesisV4/FWV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/VerdictRecords.h"
#include "testsupport/ManualClock.h"
#include "testsupport/backendfakes/RecordingRemediationHandler.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

using namespace VELMAR_COMMON;
using namespace std::string_literals;
using qs_test::VerdictApp;
using qs_test::VerdictClass;
using FW = CFirewallV4HealthClassInfoFactory;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
const std::wstring kHeader = L"\nFirewall Check:\r";

class FWClassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OesisProductInfo product;
        product.m_productName = "Wall";
        product.m_version = "2.0";
        product.m_vendorName = "Maker";
        product.m_signature = 77;
        Script().products[7] = {product};
    }
    qs_test::FakeSdkScript& Script() { return *m_sdk.script; }
    std::map<UINT16, std::string> Attributes(FW& fw)
    {
        CHealthClassInfo record;
        EXPECT_EQ(0, fw.GetHealth(record));
        EXPECT_EQ(HEALTH_CLASS_FIREWALL, record.m_classId);
        std::map<UINT16, std::string> attributes;
        auto app = record.m_applicationMap.find("Wall");
        if (app == record.m_applicationMap.end())
            return attributes;
        for (const auto& [id, attribute] : app->second.m_attributeMap)
            attributes[id] = attribute.m_strValue;
        return attributes;
    }

    qs_test::FakeSdkInstall m_sdk;
    qs_test::ManualClock m_clock;
};

TEST_F(FWClassTest, ReportsVersionVendorAndWhetherTheFirewallIsOn)
{
    for (bool enabled : {true, false}) {
        OesisAppStatus status;
        status.m_enabled = enabled;
        Script().appStatus["Wall"] = status;
        FW fw(nullptr);
        EXPECT_EQ((std::map<UINT16, std::string>{{1, "2.0"}, {2, "Maker"}, {4, enabled ? "\x01"s : "\x00"s}}),
                  Attributes(fw));
    }
}

TEST_F(FWClassTest, AProductWhoseStatusFailsIsLeftOutOnceThenReportedAgain)
{
    FW fw(nullptr);
    EXPECT_EQ(3u, Attributes(fw).size());
    Script().results["GetFirewallStatus"] = -9;
    m_clock.Advance(std::chrono::seconds(60));
    EXPECT_TRUE(Attributes(fw).empty());
    m_clock.Advance(std::chrono::seconds(60));
    EXPECT_EQ((std::map<UINT16, std::string>{{1, "2.0"}, {2, "Maker"}}), Attributes(fw));
}

TEST_F(FWClassTest, UpdateStatusByValueAllowedAndResult)
{
    struct Case {
        const char* name;
        std::string value;
        BOOL remediate;
        int64_t result;
        std::vector<std::string> calls;
        std::wstring text; // empty: none
        bool statusCheck;
        HRESULT rc;
    } cases[] = {
        {"on done",
         "\x01",
         TRUE,
         0,
         {"SetFirewallStatusV4(Wall,1,1)"},
         L"Enabled Wall application.\r",
         false,
         0},
        {"off done",
         "\x00"s,
         TRUE,
         2,
         {"SetFirewallStatusV4(Wall,1,0)"},
         L"Disabled Wall application.\r",
         false,
         0},
        {"other byte is off",
         "\x05",
         TRUE,
         0,
         {"SetFirewallStatusV4(Wall,1,0)"},
         L"Disabled Wall application.\r",
         false,
         0},
        {"on refused", "\x01", TRUE, -5, {"SetFirewallStatusV4(Wall,1,1)"}, L"Enable Wall.\r", true, kFail},
        {"off refused",
         "\x00"s,
         TRUE,
         static_cast<int64_t>(0x80000003u),
         {"SetFirewallStatusV4(Wall,1,0)"},
         L"Disable Wall.\r",
         true,
         kFail},
        {"on not allowed", "\x01", FALSE, 0, {}, L"Enable Wall.\r", true, kFail},
        {"off not allowed", "\x00"s, FALSE, 0, {}, L"Disable Wall.\r", true, kFail},
        // Read as "not 1" it would turn the firewall off: refused.
        {"empty value", "", TRUE, 0, {}, L"", false, kFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::RecordingRemediationHandler handler;
        handler.Script("SetFirewallStatusV4", c.result);
        FW fw(nullptr);
        CShaMessages messages;
        CHealthClassInfo evaluation =
            VerdictClass(2, 1, {VerdictApp("Wall", 1, {{FirewallUpdateStatus, c.value}})});
        EXPECT_EQ(c.rc, fw.ProcessHealthResponse(evaluation, 1, c.remediate, messages, handler));
        EXPECT_EQ(c.calls, handler.Calls());
        // No text, no header either.
        std::list<std::wstring> want;
        if (!c.text.empty())
            want = {kHeader, c.text};
        EXPECT_EQ(want, messages.GetMessageList());
        const Json::Value checks = fw.getLastHealthCheckResult()["firewall"]["Wall"]["failed_checks"];
        EXPECT_EQ(c.statusCheck, checks.isMember("status_check"));
    }
}

TEST_F(FWClassTest, MissingValueCodesAndWithoutTheFirewallInterface)
{
    FW fw(nullptr);
    CShaMessages messages;
    qs_test::RecordingRemediationHandler handler;
    CHealthClassInfo evaluation = VerdictClass(2, 1,
                                               {VerdictApp("A", 1, {{FirewallMissingAttr, "\x04"}}),
                                                VerdictApp("B", 1, {{FirewallMissingAttr, "\x01\x00"s}}),
                                                VerdictApp("C", 1, {{FirewallMissingAttr, "\x03"}})});
    EXPECT_EQ(kFail, fw.ProcessHealthResponse(evaluation, 1, TRUE, messages, handler));
    EXPECT_EQ((std::list<std::wstring>{kHeader, L"Cannot determine Status of A application.\r",
                                       L"Cannot determine Product Version of B application.\r", L""}),
              messages.GetMessageList());

    // A handler without the firewall interface stops before any application.
    class OnlyRoot : public CRemediationHandler {
    } none;
    CShaMessages quiet;
    CHealthClassInfo wanted = VerdictClass(2, 1, {VerdictApp("Wall", 1, {{FirewallUpdateStatus, "\x01"}})});
    EXPECT_EQ(kFail, fw.ProcessHealthResponse(wanted, 1, TRUE, quiet, none));
    EXPECT_TRUE(quiet.GetMessageList().empty());
}

} // namespace
