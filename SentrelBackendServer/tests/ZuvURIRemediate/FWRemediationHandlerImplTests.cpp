#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SentrelBackendServer/ZuvURIRemediate/FWRemediationHandlerImpl.h"
#include "common/Logging/Log.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

namespace {

constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80000003u);

OesisProductInfo Wall(const std::string& name, int64_t signature)
{
    OesisProductInfo product;
    product.m_productName = name;
    product.m_signature = signature;
    return product;
}

class FWRemediationTest : public ::testing::Test {
protected:
    void SetUp() override { Script().products[7] = {Wall("Wall", 1), Wall("wall", 2), Wall(" Other", 3)}; }
    qs_test::FakeSdkScript& Script() { return *m_sdk.script; }

    qs_test::FakeSdkInstall m_sdk;
    CFWRemediationHandlerImpl m_handler;
};

TEST_F(FWRemediationTest, NamesMatchIgnoringCaseFirstOfEqualNamesWithoutTrimming)
{
    EXPECT_EQ(1, CFWRemediationHandlerImpl::GetProductInfoV4(L"WALL", 7).m_signature);
    EXPECT_EQ(3, CFWRemediationHandlerImpl::GetProductInfoV4(L" other", 7).m_signature);
    EXPECT_EQ(-1, CFWRemediationHandlerImpl::GetProductInfoV4(L"Other", 7).m_signature);
    EXPECT_EQ(-1, CFWRemediationHandlerImpl::GetProductInfoV4(L"Wall ", 7).m_signature);
}

TEST_F(FWRemediationTest, ResultsByNameDetectionAndSdk)
{
    EXPECT_EQ(-3, m_handler.SetFirewallStatusV4("", TRUE, TRUE));
    EXPECT_EQ(0u, Script().Calls("DetectProducts"));
    EXPECT_EQ(kInvalidArgument, m_handler.SetFirewallStatusV4("Missing", TRUE, TRUE));
    Script().results["DetectProducts"] = -5;
    EXPECT_EQ(kInvalidArgument, m_handler.SetFirewallStatusV4("Wall", TRUE, TRUE)); // not the detection code
    Script().results["DetectProducts"] = 0;
    Script().results["SetFirewallStatus"] = 4;
    EXPECT_EQ(4, m_handler.SetFirewallStatusV4("wall", TRUE, TRUE));
    Script().results["SetFirewallStatus"] = -21;
    EXPECT_EQ(-21, m_handler.SetFirewallStatusV4("wall", TRUE, FALSE));
    EXPECT_EQ(2u, Script().Calls("SetFirewallStatus"));
}

// The on/off flag as the SDK sees it: a facade that records it.
class FlagRecorder : public qs_test::FakeOesisSDKWrapper {
public:
    using FakeOesisSDKWrapper::FakeOesisSDKWrapper;
    int32_t SetFirewallStatus(OesisProductInfo product, bool enable) override
    {
        flags().push_back(enable);
        return FakeOesisSDKWrapper::SetFirewallStatus(product, enable);
    }
    static std::vector<bool>& flags()
    {
        static std::vector<bool> s_flags;
        return s_flags;
    }
};

TEST_F(FWRemediationTest, ZeroIsOffAnyOtherValueOnAndTheLoggerLevelComesBack)
{
    COesisSDKWrapper::FreeInstance();
    auto script = m_sdk.script;
    COesisSDKWrapper::SetInstanceFactory([script] { return new FlagRecorder(script); });
    FlagRecorder::flags().clear();
    const VELMAR_COMMON::Logger& log = CFWRemediationHandlerImpl::logger();
    log.SetLevel(VELMAR_COMMON::LogLevel::Debug);
    for (BOOL flag : {BOOL(0), BOOL(1), BOOL(-1), BOOL(7)})
        m_handler.SetFirewallStatusV4("Wall", FALSE, flag);
    EXPECT_EQ((std::vector<bool>{false, true, true, true}), FlagRecorder::flags());
    // Quiet calls on every path: the level set before is back afterwards.
    for (const char* name : {"", "Missing", "Wall"}) {
        m_handler.SetFirewallStatusV4(name, FALSE, TRUE);
        EXPECT_EQ(VELMAR_COMMON::LogLevel::Debug, log.Level()) << name;
    }
    log.SetLevel(std::nullopt);
    m_handler.SetFirewallStatusV4("Wall", FALSE, TRUE);
    EXPECT_EQ(std::nullopt, log.Level());
    COesisSDKWrapper::FreeInstance();
}

} // namespace
