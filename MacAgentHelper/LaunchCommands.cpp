// The two commands that start applications: "LaunchApplication" through the
// menu-bar application's launch requests, "RelaunchSentrel" through the
// osascript and open tools.
#include <cctype>
#include <chrono>
#include <climits>

#include "MacAgentHelper/AppLaunchHelper.h"
#include "MacAgentHelper/CommandHandler.h"
#include "MacAgentHelper/CommandReply.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/Settings/Settings.h"

using agent_helper::CommandLog;
using VELMAR_COMMON::Logging::Widen;

namespace {

const int32_t kDefaultRelaunchDelay = 30;
const unsigned long long kRelaunchDelayCapFallback = 300;
// The quit waits up to 20 s for the application to end.
const std::chrono::milliseconds kToolTimeout(60000);

// The status of a shell run as the runner reports it; a run that could not
// start or timed out is never 0.
int32_t StatusOf(const VELMAR_COMMON::CommandResult& result)
{
    if (result.Succeeded())
        return 0;
    return result.exitStatus != 0 ? result.exitStatus : -1;
}

// The leading decimal integer of text: white space and one sign allowed,
// reading stops at the first non-digit, no digits give 0. Saturates.
long long LeadingInteger(const char* text)
{
    const char* p = text;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value < LLONG_MAX / 10)
            value = value * 10 + (*p - '0');
    }
    return negative ? -value : value;
}

} // namespace

std::string CCommandHandler::ProcessLaunchApplication(int argc, char** argv)
{
    QS_LOG_DEBUG(CommandLog(), L"ProcessLaunchApplication: Processing Launch Application");
    std::string path;
    for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
        QS_LOG_DEBUG(CommandLog(), L"ProcessLaunchApplication: arg at " << i << L":" << Widen(argv[i]));
        if (!path.empty())
            path += ' ';
        path += argv[i];
    }
    QS_LOG_DEBUG(CommandLog(), L"ProcessLaunchApplication: App Path to open - " << Widen(path));
    bool launched = false;
    {
        AppLaunchHelper helper;
        std::string description;
        launched = helper.launchApp(path, &description);
    }
    const std::string reply = agent_helper::WriteReply(CAgentHelperResponse(launched, launched ? 0 : -1),
                                                       L"ProcessLaunchApplication", m_beforeReply);
    QS_LOG_DEBUG(CommandLog(), L"ProcessLaunchApplication: Result - " << Widen(reply));
    return reply;
}

int32_t CCommandHandler::RelaunchDelay(const char* text)
{
    if (text == nullptr || *text == '\0')
        return kDefaultRelaunchDelay;
    const long long value = LeadingInteger(text);
    const unsigned long long cap =
        qs_settings::GetNumber("HelperRelaunchDelayCap", kRelaunchDelayCapFallback);
    if (value <= 0 || static_cast<unsigned long long>(value) > cap || value > INT32_MAX) {
        QS_LOG_DEBUG(CommandLog(),
                     L"ProcessRelaunchSentrel: Invalid relaunch delay. Setting to default 30 seconds.");
        return kDefaultRelaunchDelay;
    }
    return static_cast<int32_t>(value);
}

std::string CCommandHandler::ProcessRelaunchSentrel(int argc, char** argv)
{
    QS_LOG_DEBUG(CommandLog(), L"ProcessRelaunchSentrel: Processing Relaunch Sentrel");
    const char* text = nullptr;
    if (argc > 1 && argv != nullptr && argv[1] != nullptr) {
        QS_LOG_DEBUG(CommandLog(), L"ProcessRelaunchSentrel: arg at 1:" << Widen(argv[1]));
        text = argv[1];
    }
    const int32_t delay = RelaunchDelay(text);
    QS_LOG_DEBUG(CommandLog(), L"ProcessRelaunchSentrel: Relaunch delay (seconds) - " << delay);
    const int32_t result = RelaunchApp(delay);
    const std::string reply = agent_helper::WriteReply(CAgentHelperResponse(result == 0, result),
                                                       L"ProcessRelaunchSentrel", m_beforeReply);
    QS_LOG_DEBUG(CommandLog(), L"ProcessRelaunchSentrel: Result - " << Widen(reply));
    return reply;
}

int32_t CCommandHandler::RelaunchApp(int32_t delay)
{
    using VELMAR_COMMON::ToolPaths;
    namespace Tool = VELMAR_COMMON::Tool;

    const std::string statement =
        "tell application \"" + VELMAR_COMMON::SystemUtils::GetAgentFullName() + "\" to quit";
    const std::string quit =
        ToolPaths::Command(Tool::OSASCRIPT) + " -e " + ExecuteCommandHelper::GetEscapedArgument(statement);
    const int32_t quitStatus = StatusOf(VELMAR_COMMON::RunCommand(quit, kToolTimeout));
    QS_LOG_DEBUG(CommandLog(), L"Command Result - " << quitStatus);
    if (quitStatus != 0)
        QS_LOG_DEBUG(CommandLog(), L"Failed to quit agent. Manually relaunch the agent");
    else
        QS_LOG_DEBUG(CommandLog(), L"Agent quit successfully.");

    const std::string path = VELMAR_COMMON::MacAgentSystemInfo::GetAgentExecutableFilePath();
    QS_LOG_DEBUG(CommandLog(), L"Application Path - " << Widen(path));
    if (delay < 1)
        delay = kDefaultRelaunchDelay;
    QS_LOG_DEBUG(CommandLog(), L"Waiting for " << delay << L" seconds");
    VELMAR_COMMON::GetClock().Sleep(std::chrono::seconds(delay));

    if (path.empty()) {
        QS_LOG_DEBUG(CommandLog(), L"Can't launch agent. Empty agent path");
        return -1;
    }
    QS_LOG_DEBUG(CommandLog(), L"Trying to launch using open command");
    const std::string open =
        ToolPaths::Command(Tool::OPEN) + " " + ExecuteCommandHelper::GetEscapedArgument(path);
    QS_LOG_DEBUG(CommandLog(), L"Open command - " << Widen(open));
    const int32_t openStatus = StatusOf(VELMAR_COMMON::RunCommand(open, kToolTimeout));
    QS_LOG_DEBUG(CommandLog(), L"Open command result - " << openStatus);
    if (openStatus != 0) {
        QS_LOG_ERROR(CommandLog(), L"Failed to launch agent using open command. Launch agent manually.");
        return openStatus;
    }
    QS_LOG_DEBUG(CommandLog(), L"Agent launched successfully using open command");
    return 0;
}
