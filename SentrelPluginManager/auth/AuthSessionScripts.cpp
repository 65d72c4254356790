// The session's custom scripts: the platform check, the local file check,
// a checked download when the file fails, and the run through the posture
// service.
#include <boost/thread/exceptions.hpp>

#include <exception>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "SentrelPluginManager/auth/AuthSession.h"
#include "SentrelPluginManager/auth/CheckedDownload.h"
#include "SentrelPluginManager/auth/ServerWait.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logger;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.AuthSession");

constexpr unsigned long kNotRun = 256;
constexpr unsigned long kNotSent = 259;
constexpr unsigned long kLocalCheckFailed = 260;
constexpr unsigned long kDownloadCheckFailed = 261;
constexpr unsigned long kDownloadFailed = 262;
constexpr unsigned long kOtherPlatform = 265;

std::string ScriptFolder()
{
    return SystemUtils::GetRootedPath(qs_settings::Get("CustomScriptFolder"));
}

// Expands text in place when it names a variable; the expansion's outcome is
// logged under the words of what.
void Expand(std::string& text, const wchar_t* what, const wchar_t* capital)
{
    if (!SystemUtils::PathNeedsExpansion(text))
        return;
    QS_LOG_DEBUG(s_log, L"ExecuteCustomScript: "
                            << capital << L" contains environment variable and needs to be expanded.");
    std::string expanded;
    if (SystemUtils::ExpandPath(text, expanded)) {
        QS_LOG_DEBUG(s_log, L"ExecuteCustomScript: Expanded " << capital << L" - " << Widen(expanded));
        text = expanded;
    } else {
        QS_LOG_ERROR(s_log, L"ExecuteCustomScript: Failed to expand " << what << L".");
    }
}

} // namespace

bool CAuthSession::ValidateFile(const std::string& path, const std::string& sha256List,
                                const std::string& signerNames, std::string& fileName, std::string& results,
                                std::error_code& error)
{
    return SystemUtils::ValidateFileAtPath(path, sha256List, signerNames, fileName, results, error);
}

unsigned long CAuthSession::DownloadCheckedScript(JSON_WRAPPER::CAgentScriptRequest& request)
{
    const std::string folder = ScriptFolder();
    std::string why;
    // The path is checked before the folder is made and again once it exists.
    if (!checked_download::IsPlainPathInside(request.m_path, folder, why) ||
        !checked_download::MakePrivateFolder(folder, why) ||
        !checked_download::IsPlainPathInside(request.m_path, folder, why)) {
        QS_LOG_ERROR(s_log, L"ExecuteCustomScript: Refused to download the script - " << Widen(why));
        return kDownloadFailed;
    }
    if (!request.m_validateURLCert)
        QS_LOG_WARN(s_log,
                    L"ExecuteCustomScript: validateUrlCert is false; the download verifies the server's "
                    L"certificate all the same.");
    // A signer is checked on the detached signature beside the file.
    const bool withSignature = !request.m_signerName.empty();
    const std::string url = request.m_downloadURL;
    const auto fetch = [&](const std::string& temporary) {
        if (!DownloadFile(url, true, temporary))
            return false;
        return !withSignature || DownloadFile(url + ".sig", true, temporary + ".sig");
    };
    std::string results;
    const auto check = [&](const std::string& temporary) {
        std::string fileName;
        std::error_code error;
        return ValidateFile(temporary, request.m_sha256, request.m_signerName, fileName, results, error);
    };
    QS_LOG_DEBUG(s_log, L"ExecuteCustomScript: Starting file download...");
    const checked_download::Result result = checked_download::FetchCheckAndPlace(
        request.m_path, withSignature ? std::vector<std::string>{".sig"} : std::vector<std::string>{}, fetch,
        check, why);
    switch (result) {
    case checked_download::Result::Placed:
        QS_LOG_DEBUG(s_log, L"ExecuteCustomScript: File downloaded successfully.");
        QS_LOG_DEBUG(s_log, L"ExecuteCustomScript: Downloaded file in local folder passed validation checks. "
                            L"Will proceed to execute script");
        QS_LOG_DEBUG(s_log, L"ExecuteCustomScript: Results - " << Widen(results));
        return 0;
    case checked_download::Result::CheckFailed:
        QS_LOG_ERROR(s_log, L"ExecuteCustomScript: Downloaded file did not passed validation checks");
        QS_LOG_ERROR(s_log, L"ExecuteCustomScript: Results - " << Widen(results));
        return kDownloadCheckFailed;
    default:
        QS_LOG_ERROR(s_log,
                     L"ExecuteCustomScript: Failed to download file. Not executing script - " << Widen(why));
        return kDownloadFailed;
    }
}

bool CAuthSession::ExecuteCustomScript(JSON_WRAPPER::CAgentScriptRequest& request, int timeout,
                                       std::wstring& message, unsigned long& exitCode, std::wstring& output)
{
    exitCode = kNotRun;
    if (!StringUtils::caseIgnoreCmp(request.m_osType, JSON_WRAPPER::MessageConstants::MAC_AGENT_OS)) {
        QS_LOG_ERROR(s_log, L"ExecuteCustomScript: Invalid OS Type. OS Type " << Widen(request.m_osType));
        exitCode = kOtherPlatform;
        return false;
    }
    Expand(request.m_path, L"path", L"Path");
    Expand(request.m_command, L"command", L"Command");

    std::string fileName;
    std::string results;
    std::error_code error;
    bool run = false;
    if (ValidateFile(request.m_path, request.m_sha256, request.m_signerName, fileName, results, error)) {
        QS_LOG_DEBUG(s_log, L"ExecuteCustomScript: File exists at path - "
                                << Widen(request.m_path) << L" File Name - " << Widen(fileName));
        QS_LOG_DEBUG(s_log, L"ExecuteCustomScript: Results - " << Widen(results));
        QS_LOG_DEBUG(s_log, L"ExecuteCustomScript: Proceeding to execute the script.");
        run = true;
    } else {
        QS_LOG_ERROR(s_log,
                     L"ExecuteCustomScript: Either file does not exists at path or SHA256 does not match - "
                         << Widen(request.m_path) << L". Error - " << Widen(error.message()) << L" ("
                         << Widen(error.category().name()) << L":" << error.value() << L")");
        QS_LOG_ERROR(s_log, L"ExecuteCustomScript: Results - " << Widen(results));
        const bool denied = error == std::errc::permission_denied;
        if (denied)
            QS_LOG_ERROR(s_log,
                         L"ExecuteCustomScript: Error indicate agent do not have permission to access the "
                         L"file at specified path.");
        QS_LOG_DEBUG(s_log, L"ExecuteCustomScript: Download URL - " << Widen(request.m_downloadURL));
        if (request.m_downloadURL.empty() && denied) {
            QS_LOG_DEBUG(s_log,
                         L"ExecuteCustomScript: Download URL is not configured and error is 'permission "
                         L"denied'. Proceeding to execute the script.");
            run = true;
        } else if (request.m_downloadURL.empty()) {
            QS_LOG_DEBUG(s_log, L"ExecuteCustomScript: Download URL is not configured and error is NOT "
                                L"'permission denied'. Do not proceed to execute the script.");
            exitCode = kLocalCheckFailed;
        } else {
            QS_LOG_DEBUG(
                s_log, L"ExecuteCustomScript: Download URL is configured. Will attempt to download file...");
            QS_LOG_DEBUG(s_log, L"ExecuteCustomScript: Download path - " << Widen(request.m_path));
            const unsigned long failure = DownloadCheckedScript(request);
            if (failure == 0)
                run = true;
            else
                exitCode = failure;
        }
    }

    bool passed = false;
    if (run) {
        QS_LOG_DEBUG(s_log, L"ExecuteCustomScript: Executing script...");
        bool waited = false;
        try {
            if (request.m_waitTime > 0)
                QS_LOG_DEBUG(s_log, L"ExecuteCustomScript: Sleeping for "
                                        << request.m_waitTime << L" seconds before executing custom script");
            waited = server_wait::Sleep(request.m_waitTime, L"ExecuteCustomScript");
        } catch (const boost::thread_interrupted&) {
            QS_LOG_WARN(s_log, L"ExecuteCustomScript: Thread interrupted");
            throw;
        } catch (const std::exception& e) {
            QS_LOG_WARN(s_log, L"ExecuteCustomScript: Caught exception -" << Widen(e.what()));
            exitCode = kNotSent;
            return false;
        }
        if (!waited) {
            exitCode = kNotSent;
        } else {
            QS_LOG_DEBUG(s_log, L"ExecuteCustomScript: Executing command - " << Widen(request.m_command));
            bool success = false;
            uint64_t code = exitCode;
            std::string scriptOutput;
            const bool sent = m_pClientInfoCollector && m_pClientInfoCollector->ExecuteCustomScript(
                                                            request, timeout, success, code, scriptOutput);
            exitCode = static_cast<unsigned long>(code);
            if (!sent) {
                QS_LOG_ERROR(s_log,
                             L"ExecuteCustomScript: Failed to send ExecuteCustomScript command to backend.");
                if (exitCode == kNotRun)
                    exitCode = kNotSent;
            } else {
                output = StringUtils::convertStringToWideString(scriptOutput, false);
                QS_LOG_DEBUG(s_log,
                             L"ExecuteCustomScript: ExecuteCustomScript command sent to backend. Success - "
                                 << success << L" Exit Code - " << exitCode << L" Output - " << output);
                passed = success;
            }
        }
    } else {
        QS_LOG_ERROR(s_log, L"ExecuteCustomScript: Not executing script.");
    }
    if (passed) {
        QS_LOG_DEBUG(s_log, L"ExecuteCustomScript: Custom script executed succesfully - "
                                << Widen(request.m_command));
        if (!request.m_successMsg.empty())
            message = StringUtils::convertStringToWideString(request.m_successMsg, false);
        return true;
    }
    QS_LOG_ERROR(s_log,
                 L"ExecuteCustomScript: Failed to execute custom script - " << Widen(request.m_command));
    if (!request.m_failureMsg.empty())
        message = StringUtils::convertStringToWideString(request.m_failureMsg, false);
    return false;
}
