// The daemon's log sink and its logging set-up.
#include <gtest/gtest.h>

#include "Tavio/Mac/UserDefaults.h"
#include "VPNkeeperd/ServiceLogHelper.h"
#include "VPNkeeperdTestSupport.h"

namespace {

using VELMAR_COMMON::LogLevel;

class ServiceLogTest : public vpnkeeperd_test::ScratchRootTest {
protected:
    void TearDown() override
    {
        VELMAR_COMMON::Logging::ConfigureQuiet();
        ScratchRootTest::TearDown();
    }
    std::string QuietConfiguration()
    {
        return root.Write("bundle/tavio_service_log.xml",
                          "<?xml version=\"1.0\"?>\n<log4j:configuration "
                          "xmlns:log4j=\"http://jakarta.apache.org/log4j/\">\n"
                          "<root><priority value=\"off\"/></root>\n</log4j:configuration>\n");
    }
};

TEST_F(ServiceLogTest, SinkMapsLevelsAndKeepsTheBridgeLevel)
{
    const struct {
        int level;
        LogLevel at;
    } cases[] = {{1, LogLevel::Fatal}, {2, LogLevel::Error}, {3, LogLevel::Debug},
                 {4, LogLevel::Info},  {5, LogLevel::Debug}, {6, LogLevel::Debug}};
    set_log_level(6);
    for (const auto& c : cases) {
        log.Clear();
        WriteLogMessage(c.level, "line");
        const auto lines = log.Lines();
        ASSERT_EQ(1u, lines.size()) << c.level;
        EXPECT_EQ(c.at, lines[0].level) << c.level;
        EXPECT_EQ("MacTavioVPNService.VPN", lines[0].logger);
        EXPECT_EQ(L"line", lines[0].message);
    }
    // A level-3 line only with the level at 3 or more.
    set_log_level(2);
    log.Clear();
    WriteLogMessage(3, "dropped");
    EXPECT_TRUE(log.Lines().empty());
    set_log_level(3);
    WriteLogMessage(3, "kept");
    EXPECT_TRUE(log.Contains(L"kept"));
}

TEST_F(ServiceLogTest, LogLevelDefault)
{
    EXPECT_EQ(5, vpnkeeperd::ServiceLogLevel());
    Tavio::UserDefaults defaults;
    defaults.SetString("LogLevel", "");
    ASSERT_TRUE(defaults.Synchronize());
    EXPECT_EQ(5, vpnkeeperd::ServiceLogLevel());
    defaults.SetString("LogLevel", "3");
    ASSERT_TRUE(defaults.Synchronize());
    EXPECT_EQ(3, vpnkeeperd::ServiceLogLevel());

    set_log_level(8);
    vpnkeeperd::ServiceLogHelper::initializeAgentLogger(QuietConfiguration());
    EXPECT_EQ(3, get_log_level());
}

TEST_F(ServiceLogTest, WithoutTheConfigurationOneLineAndTheLevelStays)
{
    set_log_level(8);
    testing::internal::CaptureStderr();
    vpnkeeperd::ServiceLogHelper::initializeAgentLogger(root.Path() + "/none/tavio_service_log.xml");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("Failed to locate " + root.Path() + "/none/tavio_service_log.xml"));
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n'));
    EXPECT_EQ(8, get_log_level());
}

} // namespace
