// The logging bridge: the line layout, the level map and the length cap.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/LogBridge/KNLogBridge.h"

namespace {

struct Written {
    int level;
    std::string text;
};
std::vector<Written> g_written;

} // namespace

// This executable's sink.
void WriteLogMessage(int level, const char* text)
{
    g_written.push_back({level, text});
}

namespace {

class KNLogBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { g_written.clear(); }
};

TEST_F(KNLogBridgeTest, FormatsFileFunctionLineAndMessage)
{
    KNPrintLogMsgA(4, 1 << 25, "/src/Base/Foo.mm", "f", 12, "%s", "x");
    KNPrintLogMsgA(4, 1 << 26, "Bar.tar.gz", "g", 3, "n=%d", 5);
    KNPrintLogMsgA(4, 0, "/src/Makefile", "h", 1, "plain");
    ASSERT_EQ(3u, g_written.size());
    EXPECT_EQ("Foo:f:12 x", g_written[0].text);
    EXPECT_EQ("Bar.tar:g:3 n=5", g_written[1].text);
    EXPECT_EQ("Makefile:h:1 plain", g_written[2].text);
}

TEST_F(KNLogBridgeTest, MapsCallerLevelsToSystemLogLevels)
{
    const int expected[][2] = {{0, 7}, {1, 2}, {2, 3}, {3, 4}, {4, 6}, {5, 7}, {6, 7}, {-1, 7}};
    for (const auto& e : expected) {
        EXPECT_EQ(e[1], VELMAR_COMMON::MapKNLogLevelToMacSysLogLevel(e[0])) << e[0];
        KNPrintLogMsgA(e[0], 0, "a.c", "f", 1, "m");
        EXPECT_EQ(e[1], g_written.back().level) << e[0];
    }
}

TEST_F(KNLogBridgeTest, CutsLongNamesAndLines)
{
    const std::string name40(40, 'n');
    char out[64];
    VELMAR_COMMON::KNLogSourceName(("/x/" + name40 + ".cpp").c_str(), out, sizeof out);
    EXPECT_EQ(std::string(30, 'n'), out);
    VELMAR_COMMON::KNLogSourceName(("/x/" + name40).c_str(), out, sizeof out);
    EXPECT_EQ(std::string(29, 'n'), out);

    const std::string longMessage(5000, 'm');
    KNPrintLogMsgA(5, 0, "/src/Foo.mm", "f", 12, "%s", longMessage.c_str());
    ASSERT_EQ(1u, g_written.size());
    EXPECT_EQ(VELMAR_COMMON::kKNLogLineMax, g_written[0].text.size());
    EXPECT_EQ(0u, g_written[0].text.find("Foo:f:12 mmm"));
}

} // namespace
