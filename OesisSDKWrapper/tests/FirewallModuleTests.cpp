#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OesisSDKWrapper/OesisV4/FWOesisV4Impl.h"
#include "ReplyText.h"
#include "SdkWorld.h"
#include "testsupport/LogCapture.h"

namespace {

class FirewallModuleTest : public qs_test::SdkWorld {
protected:
    static OesisProductInfo Wall()
    {
        OesisProductInfo product;
        product.m_signature = 3;
        product.m_productName = "Wall";
        return product;
    }
};

TEST_F(FirewallModuleTest, SwitchSendsTheOperationAndTheStateFollows)
{
    Start(R"({"products": [{"signature": 3, "enabled": true}]})");
    CFWOesisV4Impl firewall;
    OesisAppStatus status;

    EXPECT_EQ(firewall.SetFirewallStatus(Wall(), false), 0);
    EXPECT_EQ(LastRequest(), R"({"input":{"method":1015,"operation":"disable","signature":3}})");
    ASSERT_EQ(firewall.GetFirewallStatus(Wall(), status), 0);
    EXPECT_EQ(LastRequest(), R"({"input":{"method":1007,"signature":3}})");
    EXPECT_FALSE(status.m_enabled);
    EXPECT_EQ(status.m_statusKind, OesisAppStatus::KIND_ENABLED);

    EXPECT_EQ(firewall.SetFirewallStatus(Wall(), true), 0);
    EXPECT_EQ(LastRequest(), R"({"input":{"method":1015,"operation":"enable","signature":3}})");
    ASSERT_EQ(firewall.GetFirewallStatus(Wall(), status), 0);
    EXPECT_TRUE(status.m_enabled);
    EXPECT_EQ(Outstanding(), 0u);
}

TEST_F(FirewallModuleTest, StateRepliesFillTheStatusOnlyOnSuccess)
{
    struct Case {
        const char* answer;
        int result;
        bool filled;
    };
    const std::vector<Case> cases = {
        {R"({"code": 2, "result": {"enabled": true, "running": true, "state": true}})", 2, true},
        {R"({"code": -4, "result": {"enabled": true}})", -4, false},
        {R"({"status": -9})", -9, false},
        {R"({"raw": "{\"other\": 1}"})", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TearDown();
        SetUp();
        Start(std::string(R"({"products": [{"signature": 3}], "answers": {"1007": )") + c.answer + "}}");
        CFWOesisV4Impl firewall;
        OesisAppStatus status;
        status.m_signature = 99;
        qs_test::LogCapture log;
        EXPECT_EQ(firewall.GetFirewallStatus(Wall(), status), c.result);
        if (c.filled) {
            EXPECT_EQ(status.m_signature, 3);
            EXPECT_TRUE(status.m_enabled);
            EXPECT_TRUE(status.m_running);
            EXPECT_TRUE(status.m_scanState);
            EXPECT_EQ(status.m_statusKind, OesisAppStatus::KIND_SCAN_STATE);
        } else {
            EXPECT_EQ(status.m_signature, 99);
            EXPECT_EQ(status.m_statusKind, OesisAppStatus::KIND_NONE);
            EXPECT_TRUE(
                log.Contains(L"GetFirewallStatus: Failed to read firewall status of 'Wall'. Error - " +
                             std::to_wstring(c.result)));
        }
    }
}

TEST_F(FirewallModuleTest, SwitchFailuresAndUnknownMethods)
{
    Start(R"({"products": [{"signature": 3}], "answers": {"1015": [{"code": -2}, {"raw": "{}"}]}})");
    CFWOesisV4Impl firewall;
    EXPECT_EQ(firewall.SetFirewallStatus(Wall(), true), -2);
    EXPECT_EQ(firewall.SetFirewallStatus(Wall(), true), -1);

    COesisInput input;
    input.SetMethodId(1009);
    COesisOutput output;
    EXPECT_EQ(firewall.ProcessResult(
                  input, StringUtils::convertStringToWideString(qs_test::ReplyWith("", 1009)), &output),
              -1);
    EXPECT_EQ(output.GetMethodId(), -1);
}

} // namespace
