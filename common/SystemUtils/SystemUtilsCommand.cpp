#include "common/SystemUtils/SystemUtils.h"

#include <unistd.h>

#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/ToolPaths.h"

namespace VELMAR_COMMON {

bool SystemUtils::ExecuteCommand(std::string command, std::string& output)
{
    return ExecuteCommandHelper::ExecuteCommand(std::move(command), output);
}

std::string SystemUtils::GetCurrentConsoleUsername()
{
    return ExecuteCommandHelper::GetCurrentConsoleUsername();
}

std::string SystemUtils::GetCurrentProcessUsername()
{
    return GetCurrentProcessUsernameMac();
}

std::string SystemUtils::GetCurrentProcessUsernameMac()
{
    const std::string command = ToolPaths::Command(Tool::PS) + " -o user -p " + std::to_string(getpid()) +
                                " | " + ToolPaths::Command(Tool::SED) + " -n 2p";
    std::string output;
    if (!ExecuteCommandHelper::ExecuteCommand(command, output))
        return "";
    return StringUtils::trim(output, " \t\r\n");
}

bool SystemUtils::IsCurrentProcessUserActive(std::string& consoleUser, std::string& processUser)
{
    consoleUser = GetCurrentConsoleUsername();
    processUser = GetCurrentProcessUsername();
    return StringUtils::caseIgnoreCmp(consoleUser, processUser);
}

bool SystemUtils::ExecuteCommandAsCurrentActiveUser(std::wstring command, int timeOut, std::wstring& output,
                                                    std::string& user, std::string& errorText,
                                                    unsigned long& code)
{
    return ExecuteCommandHelper::ExecuteCommandAsCurrentActiveUser(std::move(command), timeOut, output, user,
                                                                   errorText, code);
}

bool SystemUtils::LaunchProcessAsCurrentActiveUser(std::string command, std::string& user, long& exitStatus)
{
    return LaunchProcessAsCurrentActiveUserMac(std::move(command), user, exitStatus);
}

bool SystemUtils::LaunchProcessAsCurrentActiveUserMac(std::string command, std::string& user,
                                                      long& exitStatus)
{
    user = GetCurrentConsoleUsername();
    if (user.empty()) {
        exitStatus = -10;
        return false;
    }
    CommandResult result = GetCommandRunner().Run(ExecuteCommandHelper::BuildRunAsUserCommand(user, command),
                                                  std::chrono::milliseconds(0), false);
    if (!result.started || result.exitStatus < 0) {
        exitStatus = 255;
        return false;
    }
    // A shell ended by a signal reports 128 + the signal, never 0.
    exitStatus = result.exitStatus;
    return exitStatus == 0 && !result.timedOut;
}

} // namespace VELMAR_COMMON
