#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <log4cxx/appender.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/rolling/fixedwindowrollingpolicy.h>
#include <log4cxx/rolling/rollingfileappender.h>
#include <log4cxx/rolling/sizebasedtriggeringpolicy.h>

#include "Sentrel/SentrelPlugin/Log4cxxConfigParser.h"
#include "Sentrel/SentrelPlugin/LogUtils.h"
#include "Sentrel/SentrelPlugin/SystemLog.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/ScratchDir.h"

using SentrelPlugin::Log4cxxConfigParser;
using SentrelPlugin::LogUtils;

// Debian's log4cxx 1.0 deletes a fixed-window rolling policy's private part
// through its base type; glibc's allocator ignores the size, so this test
// program leaves that one check off.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

namespace {

// System-log lines of one test.
struct SystemLogCapture {
    std::vector<std::string> lines;
    SystemLogCapture()
    {
        SentrelPlugin::SetSystemLogSink([this](int, const std::string& line) { lines.push_back(line); });
    }
    ~SystemLogCapture() { SentrelPlugin::SetSystemLogSink(nullptr); }
    bool Has(const std::string& line) const
    {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }
};

std::string Document(const std::string& appenders)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">\n" +
           appenders + "</log4j:configuration>\n";
}

std::string Appender(const std::string& name, const std::string& params, const std::string& pattern)
{
    return "<appender name=\"" + name + "\" class=\"org.apache.log4j.rolling.RollingFileAppender\">" +
           params +
           "<rollingPolicy class=\"org.apache.log4j.rolling.FixedWindowRollingPolicy\">"
           "<param name=\"FileNamePattern\" value=\"" +
           pattern + "\"/></rollingPolicy></appender>\n";
}

void Write(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// Removes what a test added to the root logger.
struct RootAppenders {
    log4cxx::AppenderList before = log4cxx::Logger::getRootLogger()->getAllAppenders();
    ~RootAppenders()
    {
        auto root = log4cxx::Logger::getRootLogger();
        for (const auto& appender : root->getAllAppenders()) {
            bool old = false;
            for (const auto& b : before)
                old = old || b == appender;
            if (!old) {
                root->removeAppender(appender);
                appender->close();
            }
        }
    }
};

std::shared_ptr<log4cxx::rolling::RollingFileAppender> Added(const std::string& name)
{
    return log4cxx::cast<log4cxx::rolling::RollingFileAppender>(
        log4cxx::Logger::getRootLogger()->getAppender(name));
}

} // namespace

TEST(LogUtils, AppenderSetUpFollowsTheTable)
{
    qs_test::ScratchDir dir;
    const std::string d = dir.Path();
    struct Case {
        const char* what;
        std::string document;
        bool ok;
        std::string message = {}; // a system-log line the case must give
        std::string file = {};    // with ok: the appender's file
        int minIndex = 1, maxIndex = 6;
        long long maxSize = 1048576;
    };
    const std::string pattern = d + "/a.%i.log";
    const Case cases[] = {
        {"no file param: the pattern with 0", Document(Appender("A", "", pattern)), true,
         "Error: Empty log file path parsed from log4cxx xml. Taking log file pattern path as appender log "
         "path",
         d + "/a.0.log"},
        {"no file param and no %i", Document(Appender("A", "", d + "/a.log")), false,
         "Error: Expected %i as format specifier in log file pattern"},
        {"numbers and their defaults",
         Document(Appender("A",
                           "<param name=\"file\" value=\"" + d +
                               "/b.log\"/><param name=\"MinIndex\" value=\"0\"/>"
                               "<param name=\"MaxFileSize\" value=\"2kb\"/>",
                           pattern)),
         true, "", d + "/b.log", 1, 6, 2},
        {"the first of two appenders of one name",
         Document(Appender("A", "<param name=\"file\" value=\"" + d + "/first.log\"/>", pattern) +
                  Appender("A", "<param name=\"file\" value=\"" + d + "/second.log\"/>", pattern)),
         true, "", d + "/first.log"},
        {"value written first is the key, one attribute is skipped",
         Document(Appender("A",
                           "<param value=\"MaxIndex\" name=\"9\"/><param name=\"MinIndex\"/>"
                           "<param name=\"file\" value=\"" +
                               d + "/c.log\"/>",
                           pattern)),
         true, "", d + "/c.log", 1, 9},
        {"malformed XML", "<log4j:configuration><appender name=\"A\">", false,
         "Error: Empty appender attributes for A"},
        {"empty file pattern", Document(Appender("A", "", "")), false,
         "Error: Empty file pattern parsed from log4cxx xml"},
        {"environment reference",
         Document(Appender("A", "<param name=\"file\" value=\"${HOME}/x.log\"/>", pattern)), true, "",
         std::string(std::getenv("HOME")) + "/x.log"},
        {"malformed reference",
         Document(Appender("A", "<param name=\"file\" value=\"${HOME/x.log\"/>", pattern)), false,
         "Error: Exception: Failed to resolve log file path"},
        {"document type declaration",
         "<!DOCTYPE x [<!ENTITY e \"A\">]>" + Document(Appender("A", "", pattern)), false,
         "Error: Empty appender attributes for A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RootAppenders restore;
        SystemLogCapture log;
        const auto config = dir / "config.xml";
        Write(config, c.document);
        EXPECT_EQ(LogUtils::initializeLog4cxxWithConfigFile(config, "A"), c.ok);
        if (!c.message.empty()) {
            EXPECT_TRUE(log.Has(c.message)) << ::testing::PrintToString(log.lines);
        }
        auto appender = Added("A");
        ASSERT_EQ(appender != nullptr, c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(appender->getFile(), c.file);
        auto rolling =
            log4cxx::cast<log4cxx::rolling::FixedWindowRollingPolicy>(appender->getRollingPolicy());
        ASSERT_NE(rolling, nullptr);
        EXPECT_EQ(rolling->getMinIndex(), c.minIndex);
        EXPECT_EQ(rolling->getMaxIndex(), c.maxIndex);
        auto layout = log4cxx::cast<log4cxx::PatternLayout>(appender->getLayout());
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->getConversionPattern(), "%d [%x] %-5p %c{2} - %m%n");
        auto trigger =
            log4cxx::cast<log4cxx::rolling::SizeBasedTriggeringPolicy>(appender->getTriggeringPolicy());
        ASSERT_NE(trigger, nullptr);
        EXPECT_EQ(static_cast<long long>(trigger->getMaxFileSize()), c.maxSize);
    }
}

TEST(LogUtils, MissingFileAndEmptyNameFailWithTheirLines)
{
    qs_test::ScratchDir dir;
    SystemLogCapture log;
    const std::string missing = (dir / "none.xml");
    EXPECT_FALSE(LogUtils::initializeLog4cxxWithConfigFile(missing, "A"));
    EXPECT_TRUE(log.Has("Error: Log4cxx config file doesn't exist at - " + missing));

    const auto config = dir / "config.xml";
    Write(config, Document(Appender("A", "", (dir / "a.%i.log"))));
    EXPECT_FALSE(LogUtils::initializeLog4cxxWithConfigFile(config, ""));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().rfind("Error: No appender name provided. Available appenders - (", 0), 0u);
    EXPECT_NE(log.lines.back().find("name = \"A\""), std::string::npos);
}

TEST(LogUtils, TheBuiltAppenderLogsAndRolls)
{
    qs_test::ScratchDir dir;
    RootAppenders restore;
    SystemLogCapture log;
    auto root = log4cxx::Logger::getRootLogger();
    const log4cxx::LevelPtr level = root->getLevel();
    const size_t others = root->getAllAppenders().size();
    root->setLevel(log4cxx::Level::getInfo());
    const std::string base = (dir / "roll");
    const auto config = dir / "config.xml";
    Write(config,
          Document(Appender("R",
                            "<param name=\"file\" value=\"" + base +
                                ".log\"/><triggeringPolicy><param name=\"MaxFileSize\" "
                                "value=\"200\"/></triggeringPolicy><param name=\"MaxIndex\" value=\"2\"/>",
                            base + ".%i.log")));
    ASSERT_TRUE(LogUtils::initializeLog4cxxWithConfigFile(config, "R"));
    EXPECT_EQ(root->getLevel(), log4cxx::Level::getInfo());
    EXPECT_EQ(root->getAllAppenders().size(), others + 1);

    auto logger = log4cxx::Logger::getLogger("SentrelPlugin.RollTest");
    for (int i = 0; i < 40; ++i)
        LOG4CXX_INFO(logger, "line " << i << " with some text to fill the file");
    EXPECT_TRUE(std::filesystem::exists(base + ".log"));
    EXPECT_TRUE(std::filesystem::exists(base + ".1.log"));
    EXPECT_TRUE(std::filesystem::exists(base + ".2.log"));
    EXPECT_FALSE(std::filesystem::exists(base + ".3.log"));
    std::ifstream in(base + ".log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("line 39 with some text"), std::string::npos);
    EXPECT_LE(text.size(), 400u);
    root->setLevel(level);
}

TEST(Log4cxxConfigParser, QueriesAndAccessors)
{
    Log4cxxConfigParser parser;
    // A root without the namespace declaration is matched by its literal name.
    parser.initProfileData("<log4j:configuration><appender name=\"A\" x=\"1\"><param name=\"k\" value=\"v\"/>"
                           "</appender><note>text</note></log4j:configuration>");
    ASSERT_TRUE(parser.appenders().has_value());
    ASSERT_EQ(parser.appenders()->size(), 1u);
    EXPECT_EQ(parser.appenders()->front().at("k"), "v");
    EXPECT_EQ(parser.appenders()->front().at("x"), "1");
    EXPECT_EQ(parser.appenderAttributesWithName(""), nullptr);
    EXPECT_EQ(parser.appenderAttributesWithName("a"), nullptr);
    EXPECT_EQ(parser.getNodeValueForPath("/log4j:configuration/note"), "text");
    EXPECT_EQ(parser.getNodeValueForPath("/log4j:configuration/none", "dflt"), "dflt");
    auto* appender = parser.getNode("/log4j:configuration/appender");
    ASSERT_NE(appender, nullptr);
    EXPECT_EQ(parser.getSubNodeValue("param/@value", appender), "v");
    EXPECT_EQ(parser.getAttributesOfNode(appender)->size(), 2u);
    std::string error = "stale";
    EXPECT_EQ(parser.getNode("/log4j:configuration/[", &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error, "stale");
    parser.getNode("/log4j:configuration", &error);
    EXPECT_TRUE(error.empty());
}

TEST(InitializeLogger, ConfiguresFromTheBundleFileOrKeepsTheLogging)
{
    qs_test::ScratchDir dir;
    const std::string rootBefore = VELMAR_COMMON::SystemUtils::GetRootFolder();
    VELMAR_COMMON::SystemUtils::SetRootFolder(dir.Path());
    auto root = log4cxx::Logger::getRootLogger();
    const log4cxx::LevelPtr level = root->getLevel();
    root->setLevel(log4cxx::Level::getWarn());

    // Missing, then broken: nothing thrown, the root level as it was.
    VELMAR_COMMON::Logging::ClearContext();
    SentrelPlugin::InitializeLogger();
    const std::string path = SentrelPlugin::BundleLogConfigFilePath();
    EXPECT_EQ(path, dir.Path() + "/Library/Application Support/QuillgateSentrel/macsentrelplugin_log.xml");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    Write(path, "<log4j:configuration><root>");
    SentrelPlugin::InitializeLogger();
    EXPECT_EQ(root->getLevel(), log4cxx::Level::getWarn());
    EXPECT_EQ(VELMAR_COMMON::Logging::PeekContext().rfind("Th 0x", 0), 0u);

    const std::string logFile = (dir / "plugin.log");
    Write(path,
          "<?xml version=\"1.0\"?>\n<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">"
          "<appender name=\"F\" class=\"org.apache.log4j.FileAppender\"><param name=\"File\" value=\"" +
              logFile +
              "\"/><layout class=\"org.apache.log4j.PatternLayout\"><param name=\"ConversionPattern\" "
              "value=\"%-5p %c - %m%n\"/></layout></appender><root><priority value=\"debug\"/>"
              "<appender-ref ref=\"F\"/></root></log4j:configuration>");
    SentrelPlugin::InitializeLogger();
    EXPECT_EQ(root->getLevel(), log4cxx::Level::getDebug());
    std::ifstream in(logFile);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("INFO  SentrelPlugin - InitializeLogger: SentrelPlugin"), std::string::npos) << text;

    root->removeAllAppenders();
    root->setLevel(level);
    VELMAR_COMMON::Logging::ClearContext();
    VELMAR_COMMON::SystemUtils::SetRootFolder(rootBefore);
}
