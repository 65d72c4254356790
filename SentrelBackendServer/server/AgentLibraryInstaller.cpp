#include "SentrelBackendServer/server/AgentLibraryInstaller.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <system_error>

#include "common/Logging/Log.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SignatureVerifier.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/CodeSignature/CodeSigningSettings.h"

using VELMAR_COMMON::Logging::Widen;
namespace Tool = VELMAR_COMMON::Tool;
using VELMAR_COMMON::ToolPaths;

namespace MAC_AGENT {

namespace {

VELMAR_COMMON::Logger s_log("SentrelBackendServer.BackendServerCore");

const char* const kStarted = "Agent Library update started successfully.";
const char* const kFailed = "Failed to start Agent Library Update.";

int Fail(std::string& message)
{
    message = kFailed;
    return -1;
}

// The root-only folder that holds package copies while they are checked.
bool UpdatesFolder(std::string& folder)
{
    folder = StringUtils::convertWideStringToString(VELMAR_COMMON::MacAgentSystemInfo::GetMacAgentConfDir()) +
             "/.updates";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return ::chmod(folder.c_str(), 0700) == 0;
}

} // namespace

int InstallAgentLibraryPackage(const std::string& packagePath, const std::string& commandArgs,
                               const std::string& libraryVersion, const std::function<void()>& reload,
                               std::string& message)
{
    QS_LOG_INFO(s_log, L"InstallAgentLibraryUpdate: Agent Library Update file - "
                           << Widen(packagePath) << L" Command args - " << Widen(commandArgs));
    QS_LOG_INFO(s_log, L"InstallAgentLibraryUpdate: Agent Library version - " << Widen(libraryVersion));
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(packagePath, error);
    if (!error && status.type() == std::filesystem::file_type::not_found)
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    if (error) {
        QS_LOG_ERROR(s_log,
                     L"InstallAgentLibraryUpdate: Agent Library Update file not found at specified path. "
                     L"Error - "
                         << Widen(error.message()) << L" (" << Widen(error.category().name()) << L":"
                         << error.value() << L")");
        return Fail(message);
    }
    QS_LOG_DEBUG(s_log, L"InstallAgentLibraryUpdate: Agent Library Update file found at specified path.");
    if (libraryVersion.empty()) {
        QS_LOG_ERROR(s_log, L"InstallAgentLibraryUpdate: Agent Library version is empty.");
        return Fail(message);
    }
    static const std::regex kFourNumbers("[0-9]{1,9}\\.[0-9]{1,9}\\.[0-9]{1,9}\\.[0-9]{1,9}");
    if (!std::regex_match(libraryVersion, kFourNumbers)) {
        QS_LOG_ERROR(s_log, L"InstallAgentLibraryUpdate: Agent Library version is not four numbers - "
                                << Widen(libraryVersion.substr(0, 64)));
        return Fail(message);
    }

    std::string folder;
    std::string copy;
    std::string why;
    if (!UpdatesFolder(folder) ||
        !VELMAR_COMMON::SystemUtils::CopyFileForValidation(packagePath, folder, copy, why)) {
        QS_LOG_ERROR(s_log,
                     L"InstallAgentLibraryUpdate: Cannot take a copy of the Agent Library Update file - "
                         << Widen(why.empty() ? std::string(std::strerror(errno)) : why));
        return Fail(message);
    }
    struct CopyRemover {
        std::string copy;
        ~CopyRemover()
        {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::path(copy).parent_path(), ec);
        }
    } remover{copy};

    if (!VELMAR_COMMON::CSignatureVerifier::VerifyPKGFileSignature(
            copy, {qs_platform::CodeSigningInstallerIdentity()})) {
        QS_LOG_ERROR(
            s_log,
            L"InstallAgentLibraryUpdate: Signature verification failed for Agent Library Udpate file.");
        return Fail(message);
    }
    QS_LOG_INFO(
        s_log,
        L"InstallAgentLibraryUpdate: Signature verification of Agent Library Update file is successful.");

    const std::string installed = VELMAR_COMMON::SystemUtils::GetAgentLibraryVersion();
    if (installed.empty()) {
        QS_LOG_DEBUG(s_log,
                     L"InstallAgentLibraryUpdate: Failed to read current Agent Library version. Proceeding "
                     L"with update.");
    } else if (VELMAR_COMMON::SystemUtils::CompareVersions(libraryVersion, installed) <= 0) {
        QS_LOG_DEBUG(s_log,
                     L"InstallAgentLibraryUpdate: Current installed Agent Library version is newer than "
                     L"version on Server. Not installing Agent Library update.");
        return Fail(message);
    } else {
        QS_LOG_DEBUG(s_log,
                     L"InstallAgentLibraryUpdate: Current installed Agent Library version is old. Will "
                     L"proceed to install Agent Library update.");
    }

    if (reload) {
        QS_LOG_INFO(s_log,
                    L"InstallAgentLibraryUpdate:: Sending ReloadSentrelPlugin message to all connected "
                    L"clients.");
        reload();
    }
    // The service runs as root: the tools are run directly.
    const std::string launchctl = ToolPaths::Command(Tool::LAUNCHCTL);
    const std::string command = launchctl + " setenv AUTOUPDATE 1 && " + ToolPaths::Command(Tool::INSTALLER) +
                                " -pkg " + ExecuteCommandHelper::QuoteShellWord(copy) + " -target / && " +
                                launchctl + " unsetenv AUTOUPDATE";
    QS_LOG_INFO(s_log, L"InstallAgentLibraryUpdate: Executing Update command - " << Widen(command));
    const VELMAR_COMMON::CommandResult result = VELMAR_COMMON::RunCommand(command);
    if (!result.Succeeded()) {
        QS_LOG_ERROR(s_log, L"InstallAgentLibraryUpdate: Failed to execute command. Exit status - "
                                << result.exitStatus << (result.timedOut ? L" (timed out)" : L"")
                                << L". Command output - " << Widen(result.output));
        return Fail(message);
    }
    QS_LOG_DEBUG(s_log, L"InstallAgentLibraryUpdate: Command executed successfully.");
    QS_LOG_DEBUG(s_log, L"InstallAgentLibraryUpdate: Command Result - " << Widen(result.output));
    message = kStarted;
    return 0;
}

} // namespace MAC_AGENT
