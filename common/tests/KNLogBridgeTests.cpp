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

#include <dlfcn.h>

namespace {

// A bundle that carries its own bridge, built with hidden symbols, in a
// process that keeps the system-log rules: each line reaches its own sink
// under its own rules.
TEST_F(KNLogBridgeTest, BundleWithItsOwnBridgeKeepsItsRulesAndSink)
{
    void* bundle = dlopen(QS_TAVIO_LOG_BUNDLE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, bundle) << dlerror();
    auto start = reinterpret_cast<bool (*)(int)>(dlsym(bundle, "LogBundleStart"));
    auto write = reinterpret_cast<void (*)(int, const char*)>(dlsym(bundle, "LogBundleWrite"));
    auto lines = reinterpret_cast<void (*)(char*, std::size_t)>(dlsym(bundle, "LogBundleLines"));
    ASSERT_TRUE(start && write && lines);
    // Nothing but the entry points is visible.
    EXPECT_EQ(nullptr, dlsym(bundle, "KNPrintLogMsgA"));
    EXPECT_EQ(nullptr, dlsym(bundle, "WriteLogMessage"));

    EXPECT_TRUE(start(5));
    write(6, "filtered");
    write(5, "kept");
    KNPrintLogMsgA(6, 0, "/src/Base/Host.mm", "host", 3, "host line");

    char text[4096];
    lines(text, sizeof text);
    EXPECT_EQ("5 Bundle:write:9 kept\n", std::string(text));
    ASSERT_EQ(1u, g_written.size());
    EXPECT_EQ(7, g_written[0].level);
    EXPECT_EQ("Host:host:3 host line", g_written[0].text);
    EXPECT_FALSE(VELMAR_COMMON::KNLogRulesInUse().filterByLevel);
    dlclose(bundle);
}

} // namespace
