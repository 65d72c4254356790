#include "SentrelBackendServer/server/AgentScriptRunner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "JSONWrapper/messaging/backend/CustomScriptDetails.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/PlainPath.h"
#include "common/SystemUtils/ScriptCommand.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logging::Widen;

namespace MAC_AGENT {

namespace {

VELMAR_COMMON::Logger s_log("SentrelBackendServer.AgentScriptMessageHandler");

constexpr int kDefaultTimeoutSeconds = 120;
constexpr int kTimedOutExitCode = 124;
constexpr int kNotStartedExitCode = 64;
constexpr int kNoConsoleUserExitCode = 263;
const char* const kCutMark = "\n[output cut]";

std::string AgentFolder()
{
    return StringUtils::convertWideStringToString(VELMAR_COMMON::MacAgentSystemInfo::GetMacAgentBaseDir());
}

// The service's own folder for checked copies (made when missing).
bool CopiesFolder(std::string& folder, std::string& why)
{
    folder = AgentFolder() + "/.scripts";
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        why = "cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void RemoveCopy(const std::string& copy)
{
    if (copy.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(copy).parent_path(), ec);
}

// A checked copy of the file at path, or "" with error set as
// ValidateFileAtPath sets it (non-zero: the file could not be examined).
std::string CheckedCopy(const std::string& path, const CCustomScriptDetails& script, std::error_code& error)
{
    error.clear();
    std::string folder;
    std::string copy;
    std::string why;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        error = std::error_code(errno, std::generic_category());
        QS_LOG_ERROR(s_log, L"ExecuteScript: Either file does not exists at path or SHA256 does not match - "
                                << Widen(path) << L". Error - " << error.value());
        return std::string();
    }
    if (!CopiesFolder(folder, why) ||
        !VELMAR_COMMON::SystemUtils::CopyFileForValidation(path, folder, copy, why)) {
        error = std::make_error_code(std::errc::permission_denied);
        QS_LOG_ERROR(s_log, L"ExecuteScript: Cannot take a copy of " << Widen(path) << L" - " << Widen(why));
        return std::string();
    }
    std::string fileName;
    std::string results;
    std::error_code checkError;
    if (!VELMAR_COMMON::SystemUtils::ValidateFileAtPath(copy, script.m_sha256, script.m_signerName, fileName,
                                                        results, checkError)) {
        QS_LOG_ERROR(s_log, L"ExecuteScript: Either file does not exists at path or SHA256 does not match - "
                                << Widen(path) << L". Error - " << checkError.value());
        QS_LOG_ERROR(s_log, Widen(results));
        error = checkError;
        RemoveCopy(copy);
        return std::string();
    }
    QS_LOG_DEBUG(s_log, L"ExecuteScript: File exists at path - " << Widen(path) << L" File Name - "
                                                                 << Widen(fileName));
    QS_LOG_DEBUG(s_log, Widen(results));
    return copy;
}

// Places the checked copy at path (its folder made one level deep when
// missing); false with the message's line otherwise.
bool PlaceAtPath(const std::string& copy, const std::string& path, std::ostringstream& message)
{
    const std::string dir = std::filesystem::path(path).parent_path().string();
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        if (::mkdir(dir.c_str(), 0755) != 0) {
            QS_LOG_ERROR(s_log, L"ExecuteScript: Failed to create " << Widen(dir) << L" folder. Error - "
                                                                    << Widen(std::strerror(errno)));
            message << "\nFailed to create path - '" << dir << "'.";
            QS_LOG_DEBUG(s_log, L"ExecuteScript: Path '" << Widen(dir) << L"' not found.");
            return false;
        }
        QS_LOG_DEBUG(s_log, L"ExecuteScript: Created folder " << Widen(dir) << L".");
    } else if (!S_ISDIR(st.st_mode)) {
        QS_LOG_ERROR(s_log, L"ExecuteScript: File with same name as " << Widen(dir) << L" exists. Error - "
                                                                      << Widen(std::strerror(ENOTDIR)));
        message << "\nFile with same name as " << dir << " already exists.";
        QS_LOG_DEBUG(s_log, L"ExecuteScript: Path '" << Widen(dir) << L"' not found.");
        return false;
    } else {
        QS_LOG_DEBUG(s_log, L"ExecuteScript: Folder " << Widen(dir) << L" already exists.");
    }
    std::string data;
    const unsigned long long cap = qs_settings::GetNumber("DownloadCap", 1073741824);
    qs_posix::AtomicWriteOptions options;
    options.mode = 0755;
    if (qs_posix::ReadFileBounded(copy, cap, data, true) != qs_posix::ReadStatus::Ok ||
        !qs_posix::WriteFileAtomic(path, data, options)) {
        QS_LOG_DEBUG(s_log, L"ExecuteScript: Failed to copy file from local path to actual path.");
        message << "\nFailed to copy file to '" << dir << "'.";
        return false;
    }
    QS_LOG_DEBUG(s_log, L"ExecuteScript: File copied from local path to actual path.");
    return true;
}

std::string CutOutput(std::string output, bool truncated)
{
    const unsigned long long cap = qs_settings::GetNumber("AgentScriptOutputCap", 1048576);
    if (output.size() > cap) {
        output.resize(static_cast<std::size_t>(cap));
        truncated = true;
    }
    if (truncated)
        output += kCutMark;
    return output;
}

} // namespace

AgentScriptOutcome AgentScriptRunner::Run(const CCustomScriptDetails& script, const std::string& results,
                                          const VELMAR_COMMON::CommandStop* stop)
{
    AgentScriptOutcome outcome;
    std::ostringstream message;
    std::string copy;
    auto finish = [&](bool success) {
        RemoveCopy(copy);
        outcome.success = success;
        outcome.message = message.str();
        return outcome;
    };
    const std::string& path = script.m_path;
    const std::string folder = AgentFolder();
    std::string why;
    if (!VELMAR_COMMON::IsPlainPathInside(path, folder, why) ||
        (!script.m_localPath.empty() && !VELMAR_COMMON::IsPlainPathInside(script.m_localPath, folder, why))) {
        QS_LOG_ERROR(s_log, L"ExecuteScript: Refused script path - " << Widen(why));
        message << "Script path refused - " << why << ".";
        return finish(false);
    }

    std::error_code error;
    copy = CheckedCopy(path, script, error);
    if (copy.empty()) {
        if (error)
            message << "File not found at specified path - " << path << ".";
        else
            message << "File found at specified path but SHA256 sum does not match.";
        if (script.m_localPath.empty()) {
            QS_LOG_ERROR(s_log,
                         L"ExecuteScript: File not found at local and actual path. Not executing script.");
            return finish(false);
        }
        QS_LOG_DEBUG(s_log, L"ExecuteScript: Checking file at local path - " << Widen(script.m_localPath));
        std::error_code localError;
        copy = CheckedCopy(script.m_localPath, script, localError);
        if (copy.empty() || !PlaceAtPath(copy, path, message)) {
            QS_LOG_ERROR(s_log,
                         L"ExecuteScript: File not found at local and actual path. Not executing script.");
            return finish(false);
        }
        message.str("");
    }

    std::string command = script.m_command;
    if (command.empty()) {
        QS_LOG_ERROR(s_log, L"ExecuteScript: Command is empty. Not executing command - '" << Widen(command)
                                                                                          << L"'.");
        message << "Command is empty - " << command;
        return finish(false);
    }
    if (script.m_passResults) {
        QS_LOG_DEBUG(s_log, L"ExecuteScript: Appending health check results to command - '" << Widen(results)
                                                                                            << L"'.");
        if (!results.empty())
            command += " posture_eval_results=" + results;
    }
    std::vector<std::string> words;
    if (!VELMAR_COMMON::ScriptCommandWords(script.m_command, path, copy,
                                           qs_settings::Get("AgentScriptInterpreters"), words, why)) {
        QS_LOG_ERROR(s_log, L"ExecuteScript: Command refused - " << Widen(why));
        message << "Command refused - " << why << ".";
        return finish(false);
    }
    if (script.m_passResults && !results.empty())
        words.push_back("posture_eval_results=" + results);

    int timeoutSeconds = script.m_executionTimeOut;
    if (timeoutSeconds < 1) {
        timeoutSeconds = kDefaultTimeoutSeconds;
        QS_LOG_ERROR(s_log, L"ExecuteScript: Max Wait time not set for script. Setting max wait timeout to "
                                << timeoutSeconds << L" seconds.");
    }
    const unsigned long long timeoutCap = qs_settings::GetNumber("AgentScriptTimeoutCap", 3600);
    if (static_cast<unsigned long long>(timeoutSeconds) > timeoutCap) {
        QS_LOG_ERROR(s_log, L"ExecuteScript: Max Wait Timeout of " << timeoutSeconds
                                                                   << L" seconds is longer than the cap.");
        message << "Max wait timeout of " << timeoutSeconds << " seconds is longer than the allowed "
                << timeoutCap << " seconds.";
        return finish(false);
    }
    QS_LOG_INFO(s_log, L"ExecuteScript: Max Wait Timeout - " << timeoutSeconds << L" seconds.");

    const bool asUser = StringUtils::caseIgnoreCmp(script.m_executionLevel, "User");
    if (!asUser && !StringUtils::caseIgnoreCmp(script.m_executionLevel, "System")) {
        QS_LOG_ERROR(s_log, L"ExecuteScript: Unknown Execution Level - " << Widen(script.m_executionLevel));
        message << "Failed to execute following command - " << command
                << "\nError - Unknown Execution Level.";
        return finish(false);
    }
    std::string line = VELMAR_COMMON::ShellLine(words);

    std::string user;
    const std::string who = asUser ? "for current user" : "as System user";
    if (asUser) {
        user = VELMAR_COMMON::SystemUtils::GetCurrentConsoleUsername();
        if (user.empty()) {
            QS_LOG_ERROR(s_log, L"ExecuteScript: Failed to execute command for current user.");
            outcome.exitCode = kNoConsoleUserExitCode;
            message << "Failed to execute following command for current user - '' - " << command
                    << "\nError - No active user found.";
            return finish(false);
        }
        // The user reads and runs the copy; nobody may change it.
        const std::string copyFolder = std::filesystem::path(copy).parent_path().string();
        if (::chmod(copyFolder.c_str(), 0755) != 0 || ::chmod(copy.c_str(), 0555) != 0) {
            QS_LOG_ERROR(s_log, L"ExecuteScript: Cannot open the copy to the console user.");
            message << "Failed to execute following command for current user - '" << user << "' - " << command
                    << "\n";
            return finish(false);
        }
        QS_LOG_INFO(s_log, L"ExecuteScript: Executing command as current user - " << Widen(command));
        line = ExecuteCommandHelper::BuildRunAsUserCommand(user, line);
    } else {
        QS_LOG_INFO(s_log, L"ExecuteScript: Executing command as System user- " << Widen(command));
    }
    const std::string userPart = asUser ? " - '" + user + "'" : "";

    VELMAR_COMMON::ICommandRunner& runner = VELMAR_COMMON::GetCommandRunner();
    const std::chrono::seconds timeout(timeoutSeconds);
    VELMAR_COMMON::CommandResult result =
        stop ? runner.RunStoppable(line, timeout, true, *stop) : runner.Run(line, timeout, true);
    outcome.output = CutOutput(result.output, result.truncated);
    if (!result.started) {
        QS_LOG_ERROR(s_log, L"ExecuteScript: Failed to execute command.");
        outcome.exitCode = kNotStartedExitCode;
        message << "Failed to execute following command " << who << userPart << " - " << command
                << "\nError - Failed to execute command.";
        return finish(false);
    }
    if (result.stopped) {
        QS_LOG_ERROR(s_log, L"ExecuteScript: Command ended as the service stops.");
        outcome.exitCode = kTimedOutExitCode;
        message << "Command ended as the service stops.";
        return finish(false);
    }
    if (result.timedOut) {
        QS_LOG_ERROR(s_log, L"ExecuteScript: Command timed out after " << timeoutSeconds << L" seconds.");
        outcome.exitCode = kTimedOutExitCode;
        message << "Command timed out after " << timeoutSeconds << " seconds.";
        return finish(false);
    }
    outcome.exitCode = result.exitStatus;
    if (result.exitStatus != 0) {
        QS_LOG_ERROR(s_log, L"ExecuteScript: Command " << Widen(who) << L" exited with status "
                                                       << result.exitStatus);
        message << "Failed to execute following command " << who << userPart << " - " << command
                << "\nError - Exit Code - " << result.exitStatus;
        return finish(false);
    }
    QS_LOG_DEBUG(s_log, L"ExecuteScript: Command executed successfully " << Widen(who) << L". Exit Code - "
                                                                         << result.exitStatus);
    QS_LOG_DEBUG(s_log, L"ExecuteScript: Command Result - " << Widen(outcome.output));
    message << "Successfully executed following command " << who << userPart << " - " << command
            << ". Command Result - " << outcome.output << ". Exit Code - " << result.exitStatus;
    return finish(true);
}

} // namespace MAC_AGENT
