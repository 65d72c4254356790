#include <gtest/gtest.h>

#include "Tavio/common/services/ReachabilityDetails.h"
#include "testsupport/tavio/RecordingLogSink.h"

namespace {

TEST(ReachabilityDetails, TypeTextsAndCodes)
{
    struct Case {
        int type;
        const char* text;
        int code;
    } cases[] = {{0, "Unknown Network Type", 8},   {1, "Trusted Network Type", 6},
                 {2, "Untrusted Network Type", 7}, {3, "Captive Portal Network Type", -17},
                 {4, "Unknown Network Type", 8},   {-1, "Unknown Network Type", 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(Tavio::GetNetworkTypeString(c.type), c.text) << c.type;
        EXPECT_EQ(Tavio::GetNetworkTypeMSG(c.type), c.code) << c.type;
    }
    EXPECT_TRUE(qs_tavio::Logged("Failed to get string type. Invalid network type - 4"));
}

TEST(ReachabilityDetails, RecordCopiesShareTheController)
{
    Tavio::ReachabilityDetails fresh;
    EXPECT_EQ(fresh.networkType, Tavio::NetworkTypeUnknown);
    EXPECT_FALSE(fresh.controller);
    EXPECT_FALSE(fresh.externalNetworkReachable || fresh.internalNetworkReachable);

    Tavio::ReachabilityRecord record;
    auto controller = std::make_shared<Tavio::Controller>("vpn.example.com", "10.0.0.1", "Corp");
    record.setController(controller);
    record.setPortResults(true, false);
    record.setNetworkType(Tavio::NetworkTypeTrusted);
    Tavio::ReachabilityDetails copy = record.copy();
    record.setNetworkType(Tavio::NetworkTypeUntrusted);
    EXPECT_EQ(copy.networkType, Tavio::NetworkTypeTrusted);
    EXPECT_EQ(copy.controller.get(), controller.get());
    EXPECT_EQ(
        Tavio::DescribeReachabilityDetails(copy).substr(Tavio::DescribeReachabilityDetails(copy).find('\n')),
        "\nExternal Reachable - 1\nInternal Reachable - 0\nNetwork Type - 1");
}

} // namespace
