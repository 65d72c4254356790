#include "Sentrel/SentrelPlugin/LogUtils.h"

#include <pthread.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <log4cxx/helpers/optionconverter.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/helpers/properties.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/rolling/fixedwindowrollingpolicy.h>
#include <log4cxx/rolling/rollingfileappender.h>
#include <log4cxx/rolling/sizebasedtriggeringpolicy.h>
#include <log4cxx/xml/domconfigurator.h>

#include "Sentrel/SentrelPlugin/Log4cxxConfigParser.h"
#include "Sentrel/SentrelPlugin/SystemLog.h"
#include "common/Logging/Log.h"
#include "common/Logging/LogLevels.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

namespace SentrelPlugin {
namespace {

constexpr unsigned long long kDefaultCap = 1048576;
const char* const kDefaultConversionPattern = "%d [%x] %-5p %c{2} - %m%n";

bool Fail(const std::string& line)
{
    SystemLog(LOG_ERR, line);
    return false;
}

std::string Value(const Log4cxxConfigParser::Appender& appender, const char* key)
{
    auto it = appender.find(key);
    return it != appender.end() ? it->second : std::string();
}

// The platform's leading-integer rule: blanks, a sign, digits; no digits give 0.
long long LeadingInteger(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

long long Number(const Log4cxxConfigParser::Appender& appender, const char* key, long long fallback)
{
    const std::string text = Value(appender, key);
    return text.empty() ? fallback : LeadingInteger(text);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

std::string BundleLogConfigFilePath()
{
    return StringUtils::convertWideStringToString(VELMAR_COMMON::MacAgentSystemInfo::GetMacAgentBaseDir()) +
           "/macsentrelplugin_log.xml";
}

bool LogUtils::initializeLog4cxxWithConfigFile(const std::string& configFile, const std::string& appenderName)
{
    std::string data;
    const auto status = qs_posix::ReadFileBounded(
        configFile, static_cast<std::size_t>(qs_settings::GetNumber("LogConfigCap", kDefaultCap)), data);
    if (status == qs_posix::ReadStatus::NotFound || status == qs_posix::ReadStatus::NotRegular)
        return Fail("Error: Log4cxx config file doesn't exist at - " + configFile);
    if (status != qs_posix::ReadStatus::Ok)
        SystemLog(LOG_ERR, "Error: Log4cxx config file could not be read whole - " + configFile);
    Log4cxxConfigParser parser;
    parser.initProfileData(data);

    if (appenderName.empty())
        return Fail("Error: No appender name provided. Available appenders - " +
                    Log4cxxConfigParser::Describe(parser.appenders()));

    SystemLog(LOG_INFO, "=== Initializing logger for appender - " + appenderName + " ===");
    const Log4cxxConfigParser::Appender* found = parser.appenderAttributesWithName(appenderName);
    if (found == nullptr || found->empty())
        return Fail("Error: Empty appender attributes for " + appenderName);
    const Log4cxxConfigParser::Appender& appender = *found;
    SystemLog(LOG_INFO, "Appender attributes read from xml - " + Log4cxxConfigParser::Describe(appender));

    // log4cxx's strings are UTF-8 here.
    const log4cxx::LogString name = Value(appender, "name");
    if (name.empty())
        return Fail("Error: Empty appender name parsed from log4cxx xml");
    std::string filePattern = Value(appender, "FileNamePattern");
    if (filePattern.empty())
        return Fail("Error: Empty file pattern parsed from log4cxx xml");
    std::string filePath = Value(appender, "file");
    if (filePath.empty()) {
        SystemLog(LOG_ERR, "Error: Empty log file path parsed from log4cxx xml. Taking log file pattern path "
                           "as appender log path");
        if (filePattern.find("%i") == std::string::npos)
            return Fail("Error: Expected %i as format specifier in log file pattern");
        filePath = ReplaceAll(filePattern, "%i", "0");
    }
    std::string conversionPattern = Value(appender, "ConversionPattern");
    if (conversionPattern.empty())
        conversionPattern = kDefaultConversionPattern;
    const long long maxFileSize = Number(appender, "MaxFileSize", 1048576);
    long long minIndex = Number(appender, "MinIndex", 1);
    if (minIndex == 0)
        minIndex = 1;
    const long long maxIndex = Number(appender, "MaxIndex", 6);

    log4cxx::LogString logFile;
    log4cxx::LogString logPattern;
    try {
        log4cxx::helpers::Properties properties;
        logFile = log4cxx::helpers::OptionConverter::substVars(filePath, properties);
        logPattern = log4cxx::helpers::OptionConverter::substVars(filePattern, properties);
    } catch (...) {
        return Fail("Error: Exception: Failed to resolve log file path");
    }

    const std::string ruler(60, '=');
    std::cout << ruler << "\n"
              << "Appender name: " << Value(appender, "name") << "\n"
              << "Log file path: " << logFile << "\n"
              << "Log file pattern: " << logPattern << "\n"
              << "Conversion pattern: " << conversionPattern << "\n"
              << "Max file size: " << maxFileSize << "\n"
              << "Min index: " << minIndex << "\n"
              << "Max index: " << maxIndex << "\n"
              << ruler << std::endl;

    try {
        log4cxx::helpers::Pool pool;
        log4cxx::LayoutPtr layout(new log4cxx::PatternLayout(conversionPattern));
        log4cxx::rolling::RollingFileAppenderPtr fileAppender(new log4cxx::rolling::RollingFileAppender());
        fileAppender->setName(name);
        fileAppender->setFile(logFile);
        fileAppender->setAppend(true);
        fileAppender->setLayout(layout);

        log4cxx::rolling::SizeBasedTriggeringPolicyPtr trigger(
            new log4cxx::rolling::SizeBasedTriggeringPolicy());
        trigger->setMaxFileSize(static_cast<size_t>(maxFileSize < 0 ? 0 : maxFileSize));
        trigger->activateOptions(pool);
        fileAppender->setTriggeringPolicy(trigger);

        log4cxx::rolling::FixedWindowRollingPolicyPtr rolling(
            new log4cxx::rolling::FixedWindowRollingPolicy());
        rolling->setMinIndex(static_cast<int>(minIndex));
        rolling->setMaxIndex(static_cast<int>(maxIndex));
        rolling->setFileNamePattern(logPattern);
        rolling->activateOptions(pool);
        fileAppender->setRollingPolicy(rolling);
        // The policies are in place before the file is opened.
        fileAppender->activateOptions(pool);

        log4cxx::Logger::getRootLogger()->addAppender(fileAppender);
    } catch (const std::exception& e) {
        return Fail(std::string("Error: Exception: Failed to build the appender - ") + e.what());
    }
    return true;
}

void InitializeLogger()
{
    const std::string path = BundleLogConfigFilePath();
    std::string data;
    // Only a readable file of bounded size reaches the configurator.
    if (qs_posix::ReadFileBounded(
            path, static_cast<std::size_t>(qs_settings::GetNumber("LogConfigCap", kDefaultCap)), data) ==
        qs_posix::ReadStatus::Ok) {
        try {
            log4cxx::xml::DOMConfigurator::configure(path);
        } catch (...) {
            // The outcome is not examined; the process keeps what it has.
        }
        VELMAR_COMMON::Logging::LevelsChanged();
    }
    char thread[64];
    std::snprintf(thread, sizeof thread, "Th %p", reinterpret_cast<void*>(pthread_self()));
    VELMAR_COMMON::Logging::PushContext(thread);
    static const VELMAR_COMMON::Logger s_log("SentrelPlugin");
    QS_LOG_INFO(s_log, L"InitializeLogger: SentrelPlugin");
}

} // namespace SentrelPlugin
