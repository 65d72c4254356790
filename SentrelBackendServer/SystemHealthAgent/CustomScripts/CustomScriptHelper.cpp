// Preparation and execution of custom scripts.
#include "SentrelBackendServer/SystemHealthAgent/CustomScripts/CustomScriptHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/thread/exceptions.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "common/HttpClientWrapper/HttpClientWrapper.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/FileTrust.h"
#include "common/SystemUtils/ScriptCommand.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

using JSON_WRAPPER::MessageConstants;

namespace VELMAR_COMMON {

// A script file as a look on descriptors found it: its path, the file opened
// (held, so that its inode is not reused meanwhile), what it showed, and why
// others could change what the path names ("" when nobody but root or this
// process's user can).
struct CheckedScriptFile {
    std::string path;
    qs_posix::UniqueFd fd;
    struct stat st {};
    std::string why;
};

using Logging::LogExcerpt;
using Logging::Widen;

namespace {

constexpr std::chrono::seconds kSettleAfterDownload{2};

std::wstring Wide(const std::string& text)
{
    return StringUtils::convertStringToWideString(text);
}

std::string ErrorText(const std::error_code& ec)
{
    return ec.message() + " (" + ec.category().name() + ":" + std::to_string(ec.value()) + ")";
}

bool IsUserLevel(const CCustomScriptDetails& details)
{
    return StringUtils::caseIgnoreCmp(details.m_executionLevel, MessageConstants::MK_EXECUTION_LEVEL_USER);
}

// Why a folder on a path, as its descriptor shows it, is unfit: "" when it is
// in trusted hands and, with passThrough, other users may pass through it. A
// root-owned sticky folder (such as /tmp) counts as trusted: only an entry's
// owner may move it there.
std::string WhyFolderUnfit(const struct stat& st, bool passThrough)
{
    const std::string why = WhyUntrusted(st);
    if (!why.empty() && !(st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0))
        return why;
    if (passThrough && (st.st_mode & S_IXOTH) == 0)
        return "other users cannot pass through it";
    return std::string();
}

// Opens the folder that holds the last entry of path by walking from the
// root, each folder opened inside the one judged before it without following
// a link, and judged on what was opened. "" with that folder in parent and
// the entry's name in name when every folder on the way is fit
// (WhyFolderUnfit); else why not.
std::string OpenFolderAbove(const std::string& path, bool passThrough, qs_posix::UniqueFd& parent,
                            std::string& name)
{
    const std::filesystem::path target(path);
    if (!target.is_absolute())
        return path + " is not an absolute path";
    std::vector<std::string> parts;
    for (const std::filesystem::path& part : target.relative_path()) {
        if (part.empty() || part == "." || part == "..")
            return path + " is not a plain path";
        parts.push_back(part.string());
    }
    if (parts.empty())
        return path + " names no entry";
    std::string above = "/";
    qs_posix::UniqueFd folder(::open(above.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0;; ++i) {
        struct stat st {};
        if (!folder || ::fstat(folder.Get(), &st) != 0) {
            const int error = errno;
            // A link or a file where a folder should be.
            if (error == ENOTDIR || error == ELOOP)
                return above + " is not a folder";
            return above + " cannot be looked at: " + std::strerror(error);
        }
        if (!S_ISDIR(st.st_mode))
            return above + " is not a folder";
        const std::string why = WhyFolderUnfit(st, passThrough);
        if (!why.empty())
            return above + ": " + why;
        if (i + 1 == parts.size())
            break;
        above = (std::filesystem::path(above) / parts[i]).string();
        folder.Reset(::openat(folder.Get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    parent = std::move(folder);
    name = parts.back();
    return std::string();
}

// "" when every folder above path is a real folder (no link) in trusted
// hands and, with passThrough, one that other users may pass through; else
// why not.
std::string WhyParentsUnfit(const std::string& path, bool passThrough)
{
    qs_posix::UniqueFd parent;
    std::string name;
    return OpenFolderAbove(path, passThrough, parent, name);
}

// Looks at path on descriptors: every folder from the root down (as
// OpenFolderAbove), then the file, opened in the last of them without
// following a link and judged on that descriptor. why is "" when nobody but
// root (or this process's user) can change what path names: such a file may
// be run by its path, any other is checked and run as a private copy. A look
// that fails in any way (an entry missing or moved meanwhile, a link, an
// error) says why, so a path that cannot be looked at counts as changeable.
CheckedScriptFile LookAtScript(const std::string& path)
{
    CheckedScriptFile look;
    look.path = path;
    qs_posix::UniqueFd folder;
    std::string name;
    const std::string above = OpenFolderAbove(path, false, folder, name);
    if (!above.empty()) {
        look.why = "a folder above it: " + above;
        return look;
    }
    look.fd.Reset(::openat(folder.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!look.fd || ::fstat(look.fd.Get(), &look.st) != 0) {
        const int error = errno;
        look.fd.Reset();
        look.why = error == ELOOP ? "it is a symbolic link"
                                  : std::string("it cannot be looked at: ") + std::strerror(error);
        return look;
    }
    look.why = S_ISREG(look.st.st_mode) ? WhyUntrusted(look.st) : "it is not a regular file";
    return look;
}

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// "" when the path of the file judged still names it, in trusted hands and
// unchanged since its look (the same inode, owner, mode, size and times);
// else why not.
std::string WhyNoLongerChecked(const CheckedScriptFile& judged)
{
    const CheckedScriptFile now = LookAtScript(judged.path);
    if (!now.why.empty())
        return judged.path + ": " + now.why;
    const struct stat& a = judged.st;
    const struct stat& b = now.st;
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino)
        return judged.path + " names another file than the one checked";
    if (a.st_uid != b.st_uid || a.st_mode != b.st_mode || a.st_size != b.st_size ||
        !SameTime(a.st_mtim, b.st_mtim) || !SameTime(a.st_ctim, b.st_ctim))
        return judged.path + " changed since it was checked";
    return std::string();
}

// Checks the file of a look (ValidateFileAtPath) against details' digests
// and signers, and then looks again: it passes only when its path still
// names the file the look judged, so what passed is what the look opened. A
// file that others could change fails with why.
bool ValidateJudgedFile(const CheckedScriptFile& judged, const CCustomScriptDetails& details,
                        std::string& fileName, std::string& report, std::error_code& errorCode,
                        std::string& why)
{
    if (!judged.why.empty()) {
        why = judged.path + ": " + judged.why;
        return false;
    }
    if (!SystemUtils::ValidateFileAtPath(judged.path, details.m_sha256, details.m_signerName, fileName,
                                         report, errorCode))
        return false;
    why = WhyNoLongerChecked(judged);
    return why.empty();
}

std::mutex& LookHookMutex()
{
    static auto* mutex = new std::mutex(); // outlives every script thread
    return *mutex;
}

std::function<void(const std::string&)>& LookHook()
{
    static auto* hook = new std::function<void(const std::string&)>();
    return *hook;
}

void RunLookHook(const std::string& path)
{
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(LookHookMutex());
        hook = LookHook();
    }
    if (hook)
        hook(path);
}

// The folder where the runner places the files of a script, made when
// missing: for a script run as the console user the folder of
// "CustomScriptUserFolder" (0711: the user may run a file in it by its path
// but not list or change it), else the private folder (0700). Every folder
// above it must be in trusted hands (and let others pass for the user's). An
// existing folder of this process's user that nobody else can write to gets
// its mode set; any other is refused.
bool EnsureScriptFolder(bool forUser, std::string& folder, std::string& why)
{
    const mode_t mode = forUser ? 0711 : 0700;
    folder = forUser ? CCustomScriptHelper::GetUserScriptFolder() : CCustomScriptHelper::GetScriptFolder();
    if (!qs_posix::CreateFolders(folder, mode)) {
        why = "cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (forUser ? 022 : 077)) != 0) {
        why = folder + (forUser ? " is not a folder of this process's user that only it can change"
                                : " is not a private folder of this process's user");
        return false;
    }
    // Whoever could move a folder above it could put other files in its place.
    why = WhyParentsUnfit(folder, forUser);
    if (!why.empty())
        return false;
    if (!forUser)
        return true;
    if ((st.st_mode & 07777) != mode) {
        if (::chmod(folder.c_str(), mode) != 0) {
            why = "cannot set mode 0711 on " + folder + ": " + std::strerror(errno);
            return false;
        }
        QS_LOG_WARN(CCustomScriptHelper::logger(),
                    L"EnsureScriptFolder: Mode of " << Widen(folder) << L" set to 0711.");
    }
    return true;
}

void RemoveCopy(const std::string& runPath, const std::string& path)
{
    if (runPath.empty() || runPath == path)
        return;
    const std::filesystem::path parent = std::filesystem::path(runPath).parent_path();
    const std::filesystem::path folder = parent.parent_path();
    // Only the per-copy folders that CopyFileForValidation makes are removed.
    if ((folder == CCustomScriptHelper::GetScriptFolder() ||
         folder == CCustomScriptHelper::GetUserScriptFolder()) &&
        parent.filename().string().rfind("copy.", 0) == 0) {
        std::error_code ec;
        std::filesystem::remove_all(parent, ec);
    }
}

// The shell line of details' command with its script word bound to the
// checked file at runPath; false with why when the command would run
// anything else. An empty command stays empty (refused when it is run).
bool CommandForCheckedFile(const CCustomScriptDetails& details, const std::string& runPath, std::string& line,
                           std::string& why)
{
    line.clear();
    if (details.m_command.empty())
        return true;
    std::vector<std::string> words;
    if (!ScriptCommandWords(details.m_command, details.m_path, runPath,
                            qs_settings::Get("AgentScriptInterpreters"), words, why))
        return false;
    line = ShellLine(words);
    return true;
}

} // namespace

const Logger& CCustomScriptHelper::logger()
{
    static const Logger s_logger("ZuvURI.CustomScriptHelper");
    return s_logger;
}

std::string CCustomScriptHelper::GetScriptFolder()
{
    return SystemUtils::GetRootedPath(qs_settings::Get("CustomScriptFolder"));
}

std::string CCustomScriptHelper::GetUserScriptFolder()
{
    return SystemUtils::GetRootedPath(qs_settings::Get("CustomScriptUserFolder"));
}

void CCustomScriptHelper::SetLookHook(std::function<void(const std::string& path)> hook)
{
    std::lock_guard<std::mutex> lock(LookHookMutex());
    LookHook() = std::move(hook);
}

void CCustomScriptHelper::ExpandPaths(CCustomScriptDetails& details)
{
    if (SystemUtils::PathNeedsExpansion(details.m_path)) {
        QS_LOG_INFO(logger(), L"ExpandPaths: Path contains environment variable and needs to be expanded.");
        std::string expanded;
        if (SystemUtils::ExpandPath(details.m_path, expanded)) {
            QS_LOG_INFO(logger(), L"ExpandPaths: Expanded Path - " << Widen(expanded));
            details.m_path = expanded;
        } else {
            QS_LOG_INFO(logger(), L"ExpandPaths: Failed to expand path.");
        }
    }
    if (SystemUtils::PathNeedsExpansion(details.m_command)) {
        QS_LOG_INFO(logger(),
                    L"ExpandPaths: Command contains environment variable and needs to be expanded.");
        std::string expanded;
        if (SystemUtils::ExpandPath(details.m_command, expanded)) {
            QS_LOG_INFO(logger(), L"ExpandPaths: Expanded Command - " << Widen(expanded));
            details.m_command = expanded;
        } else {
            QS_LOG_INFO(logger(), L"ExpandPaths: Failed to expand command.");
        }
    }
}

bool CCustomScriptHelper::ValidateCustomScriptFile(CCustomScriptDetails details, std::string& fileName,
                                                   std::string& report)
{
    std::error_code ec;
    std::string runPath;
    const bool passed = ValidateCustomScriptFile(details, fileName, report, ec, runPath);
    RemoveCopy(runPath, details.m_path);
    return passed;
}

bool CCustomScriptHelper::ValidateCustomScriptFile(const CCustomScriptDetails& details, std::string& fileName,
                                                   std::string& report, std::error_code& errorCode,
                                                   std::string& runPath)
{
    CheckedScriptFile checked;
    const bool passed = CheckScriptFile(details, fileName, report, errorCode, checked);
    runPath = passed ? checked.path : std::string();
    return passed;
}

bool CCustomScriptHelper::CheckScriptFile(const CCustomScriptDetails& details, std::string& fileName,
                                          std::string& report, std::error_code& errorCode,
                                          CheckedScriptFile& checked)
{
    report.clear();
    checked = LookAtScript(details.m_path);
    RunLookHook(details.m_path);
    if (!checked.why.empty()) {
        // Checked and run as a copy that only this process can change; the
        // console user may run a copy of a user-level script.
        const bool forUser = IsUserLevel(details);
        std::string folder;
        std::string copy;
        std::string error;
        QS_LOG_INFO(logger(), L"ValidateCustomScriptFile: Not in trusted hands - "
                                  << Widen(details.m_path) << L" (" << Widen(checked.why)
                                  << L"); checking a private copy.");
        checked = CheckedScriptFile();
        if (!EnsureScriptFolder(forUser, folder, error) ||
            !SystemUtils::CopyFileForValidation(details.m_path, folder, copy, error, forUser)) {
            // Reported as the check reports a file that is there, or is not.
            fileName = std::filesystem::path(details.m_path).filename().string();
            std::error_code status;
            const std::filesystem::file_type type = std::filesystem::status(details.m_path, status).type();
            const bool found =
                type != std::filesystem::file_type::none && type != std::filesystem::file_type::not_found;
            errorCode = found ? std::error_code() : status;
            report = (found ? "File found at path - " + details.m_path
                            : "File does not exists at path - " + details.m_path + ". Error - " +
                                  ErrorText(status)) +
                     "\nCannot make a private copy: " + error + "\n";
            QS_LOG_ERROR(logger(), L"ValidateCustomScriptFile: Cannot make a private copy of "
                                       << Widen(details.m_path) << L" - " << Widen(error));
            return false;
        }
        checked = LookAtScript(copy);
    }
    std::string why;
    if (ValidateJudgedFile(checked, details, fileName, report, errorCode, why)) {
        QS_LOG_INFO(logger(), L"ValidateCustomScriptFile: File exists at path - "
                                  << Widen(details.m_path) << L" File Name - " << Widen(fileName));
        return true;
    }
    if (checked.path != details.m_path)
        RemoveCopy(checked.path, details.m_path);
    checked = CheckedScriptFile();
    if (!why.empty()) {
        report += "The file checked cannot be run: " + why + "\n";
        QS_LOG_ERROR(logger(), L"ValidateCustomScriptFile: The file checked cannot be run - " << Widen(why));
    }
    QS_LOG_ERROR(logger(),
                 L"ValidateCustomScriptFile: Either file does not exists at path or SHA256 does not "
                 L"match or sign verfication failed - "
                     << Widen(details.m_path) << L". Error - " << Widen(ErrorText(errorCode)));
    QS_LOG_INFO(logger(), L"ValidateCustomScriptFile: Results - " << Widen(report));
    if (errorCode == std::errc::permission_denied)
        QS_LOG_INFO(logger(), L"ValidateCustomScriptFile: Error indicate agent do not have permission to "
                              L"access the file at specified path.");
    return false;
}

bool CCustomScriptHelper::DownloadAndValidateCustomScriptFile(CCustomScriptDetails& details,
                                                              std::string& fileName, std::string& report,
                                                              DWORD& exitCode)
{
    std::string runPath;
    const bool passed = DownloadAndValidateCustomScriptFile(details, fileName, report, exitCode, runPath);
    RemoveCopy(runPath, details.m_path);
    return passed;
}

bool CCustomScriptHelper::DownloadAndValidateCustomScriptFile(CCustomScriptDetails& details,
                                                              std::string& fileName, std::string& report,
                                                              DWORD& exitCode, std::string& runPath)
{
    CheckedScriptFile checked;
    const bool passed = DownloadScriptFile(details, fileName, report, exitCode, checked);
    runPath = passed ? checked.path : std::string();
    return passed;
}

bool CCustomScriptHelper::DownloadScriptFile(CCustomScriptDetails& details, std::string& fileName,
                                             std::string& report, DWORD& exitCode, CheckedScriptFile& checked)
{
    report.clear();
    checked = CheckedScriptFile();
    QS_LOG_INFO(logger(),
                L"DownloadAndValidateCustomScriptFile: Download URL - " << Widen(details.m_downloadURL));
    if (details.m_downloadURL.empty()) {
        QS_LOG_INFO(logger(),
                    L"DownloadAndValidateCustomScriptFile: Download URL is not configured and error "
                    L"is NOT 'permission denied'. Do not proceed to execute the script.");
        exitCode = kNoUrl;
        return false;
    }
    if (details.m_sha256.empty() && details.m_signerName.empty()) {
        QS_LOG_ERROR(logger(),
                     L"DownloadAndValidateCustomScriptFile: Neither SHA256 sums nor signer names are "
                     L"configured; nothing to check a download against. Not downloading.");
        exitCode = kDownloadRejected;
        return false;
    }
    QS_LOG_INFO(
        logger(),
        L"DownloadAndValidateCustomScriptFile: Download URL is configured. Will attempt to download file...");
    QS_LOG_INFO(logger(), L"DownloadAndValidateCustomScriptFile: Local Path - " << Widen(details.m_path));
    QS_LOG_INFO(logger(),
                L"DownloadAndValidateCustomScriptFile: Signer Name - " << Widen(details.m_signerName));

    std::error_code ec;
    if (CheckScriptFile(details, fileName, report, ec, checked)) {
        QS_LOG_INFO(logger(),
                    L"DownloadAndValidateCustomScriptFile: File at local path is valid. Will proceed "
                    L"to execute script");
        QS_LOG_INFO(logger(), L"DownloadAndValidateCustomScriptFile: Results - " << Widen(report));
        details.m_localPath = details.m_path;
        return true;
    }
    QS_LOG_INFO(logger(),
                L"DownloadAndValidateCustomScriptFile: File at local path is not valid. Starting file "
                L"download...");
    QS_LOG_INFO(logger(), L"DownloadAndValidateCustomScriptFile: Results - " << Widen(report));

    // Only the file name of the server's path is used, inside our own folder.
    const std::string name = std::filesystem::path(details.m_path).filename().string();
    std::string folder;
    std::string why;
    const bool forUser = IsUserLevel(details);
    if (name.empty() || name == "." || name == ".." || !EnsureScriptFolder(forUser, folder, why)) {
        QS_LOG_ERROR(logger(), L"DownloadAndValidateCustomScriptFile: Failed to download file. Not executing "
                               L"script. Error - "
                                   << (name.empty() || name == "." || name == ".." ? L"the path names no file"
                                                                                   : Widen(why)));
        exitCode = kDownloadFailed;
        return false;
    }
    std::string temp = folder + "/.download.XXXXXX";
    const int fd = ::mkstemp(&temp[0]);
    if (fd < 0) {
        QS_LOG_ERROR(logger(), L"DownloadAndValidateCustomScriptFile: Failed to download file. Not executing "
                               L"script. Error - "
                                   << Widen(std::strerror(errno)));
        exitCode = kDownloadFailed;
        return false;
    }
    ::close(fd);
    auto discard = [&temp] { ::unlink(temp.c_str()); };

    CHttpClientWrapper client;
    const int code = client.DownloadFile(details.m_downloadURL, true, temp);
    if (code != 0) {
        discard();
        QS_LOG_ERROR(
            logger(),
            L"DownloadAndValidateCustomScriptFile: Failed to download file. Not executing script. Error - "
                << code);
        exitCode = kDownloadFailed;
        return false;
    }
    QS_LOG_INFO(logger(),
                L"DownloadAndValidateCustomScriptFile: File downloaded successfully in local folder.");
    try {
        GetClock().Sleep(kSettleAfterDownload);
    } catch (...) {
        discard();
        throw;
    }

    std::string tempName;
    if (!SystemUtils::ValidateFileAtPath(temp, details.m_sha256, details.m_signerName, tempName, report,
                                         ec)) {
        discard();
        QS_LOG_ERROR(
            logger(),
            L"DownloadAndValidateCustomScriptFile: Downloaded file did not passed validation checks");
        QS_LOG_INFO(logger(), L"DownloadAndValidateCustomScriptFile: Results - " << Widen(report));
        exitCode = kDownloadRejected;
        return false;
    }
    const std::string target = folder + "/" + name;
    // Like the checked copies: executable by this process's user only, or
    // also by the console user who runs it (no one else may change it).
    if (::chmod(temp.c_str(), forUser ? 0755 : 0700) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        discard();
        QS_LOG_ERROR(logger(), L"DownloadAndValidateCustomScriptFile: Failed to store the downloaded file as "
                                   << Widen(target) << L". Error - " << Widen(std::strerror(error)));
        exitCode = kDownloadFailed;
        return false;
    }
    // What runs is a copy that no descriptor of this process ever had open
    // for writing (the download's had), checked again.
    std::string copy;
    std::string copyName;
    std::string copyReport;
    why.clear();
    bool copied = SystemUtils::CopyFileForValidation(target, folder, copy, why, forUser);
    if (copied) {
        checked = LookAtScript(copy);
        copied = ValidateJudgedFile(checked, details, copyName, copyReport, ec, why);
    }
    if (!copied) {
        RemoveCopy(copy, details.m_path);
        checked = CheckedScriptFile();
        QS_LOG_ERROR(logger(), L"DownloadAndValidateCustomScriptFile: Cannot make a checked copy of "
                                   << Widen(target) << L" to run. Error - "
                                   << Widen(why.empty() ? copyReport : why));
        exitCode = kDownloadFailed;
        return false;
    }
    fileName = name;
    QS_LOG_INFO(logger(), L"DownloadAndValidateCustomScriptFile: Downloaded file in local folder passed "
                          L"validation checks. Will proceed to execute script");
    QS_LOG_INFO(logger(), L"DownloadAndValidateCustomScriptFile: Results - " << Widen(report));
    details.m_localPath = target;
    return true;
}

bool CCustomScriptHelper::ExecuteCustomScript(CCustomScriptDetails& details, CCustomScriptOutput& output,
                                              bool parse, std::wstring& message, std::wstring& result)
{
    std::string fileName;
    std::string report;
    std::wostringstream text;
    std::wstring commandOutput;
    DWORD exitCode = kNotRun;
    CheckedScriptFile checked;
    bool ran = false;

    ExpandPaths(details);
    std::error_code ec;
    bool prepared = CheckScriptFile(details, fileName, report, ec, checked);
    if (prepared) {
        QS_LOG_INFO(logger(), L"ExecuteCustomScript: File exists at path - "
                                  << Widen(details.m_path) << L" File Name - " << Widen(fileName));
        QS_LOG_INFO(logger(), L"ExecuteCustomScript: Proceeding to execute the script.");
    } else {
        QS_LOG_ERROR(logger(),
                     L"ExecuteCustomScript: Either file does not exists at path or SHA256 does not match - "
                         << Widen(details.m_path) << L". Error - " << Widen(ErrorText(ec)));
        QS_LOG_INFO(logger(), L"ExecuteCustomScript: Results - " << Widen(report));
        if (!ec) {
            text << L"File found at specified path '" << Wide(details.m_path)
                 << L"' but SHA256 sum does not match.";
        } else if (ec == std::errc::permission_denied) {
            QS_LOG_INFO(logger(),
                        L"ExecuteCustomScript: Error indicate agent do not have permission to access "
                        L"the file at specified path.");
        } else {
            text << L"File not found at specified path - " << Wide(details.m_path) << L".";
        }
        prepared = DownloadScriptFile(details, fileName, report, exitCode, checked);
        if (prepared) {
            QS_LOG_INFO(logger(), L"ExecuteCustomScript: Downloaded file in local folder passed validation "
                                  L"checks. Will proceed to execute script");
            QS_LOG_INFO(logger(), L"ExecuteCustomScript: Results - " << Widen(report));
        } else {
            QS_LOG_ERROR(logger(), L"ExecuteCustomScript: Downloaded file did not passed validation checks");
            QS_LOG_INFO(logger(), L"ExecuteCustomScript: Results - " << Widen(report));
            if (exitCode == kNotRun)
                exitCode = kFailed;
            QS_LOG_ERROR(logger(), L"ExecuteCustomScript: Not executing script.");
        }
    }

    const std::string& runPath = checked.path;
    CCustomScriptDetails toRun = details;
    std::string why;
    if (prepared && !CommandForCheckedFile(details, runPath, toRun.m_command, why)) {
        RemoveCopy(runPath, details.m_path);
        QS_LOG_ERROR(logger(),
                     L"ExecuteCustomScript: Command refused - " << Widen(why) << L". Not executing script.");
        text.str(std::wstring());
        text << L"Command refused - " << Wide(why) << L".";
        exitCode = kFailed;
        prepared = false;
    }
    if (prepared) {
        text.str(std::wstring());
        try {
            ran = RunScriptCommand(toRun, commandOutput, exitCode, &checked);
        } catch (...) {
            RemoveCopy(runPath, details.m_path);
            throw;
        }
        RemoveCopy(runPath, details.m_path);
        if (ran) {
            QS_LOG_INFO(logger(), L"ExecuteCustomScript: Custom script command executed successfully. "
                                      << L" Exit Code - " << exitCode << L" Output - "
                                      << LogExcerpt(StringUtils::convertWideStringToString(commandOutput)));
        } else {
            QS_LOG_ERROR(logger(), L"ExecuteCustomScript: Failed to execute custom script command. "
                                       << L" Exit Code - " << exitCode << L" Output - "
                                       << LogExcerpt(StringUtils::convertWideStringToString(commandOutput)));
            if (exitCode == kNotRun)
                exitCode = kFailed;
        }
    }

    const bool succeeded = ran && exitCode == 0;
    if (succeeded) {
        text << L"\nCommand executed successfully - '" << Wide(details.m_command) << L"'.";
        QS_LOG_INFO(logger(), L"ExecuteCustomScript: Custom script executed succesfully - "
                                  << Widen(details.m_command));
        if (!details.m_successMsg.empty())
            message = Wide(details.m_successMsg);
    } else {
        if (ran)
            text << L"\nCommand exited with status " << exitCode << L" - '" << Wide(details.m_command)
                 << L"'.";
        text << L"\nFailed to execute command - '" << Wide(details.m_command) << L"'.";
        QS_LOG_ERROR(logger(),
                     L"ExecuteCustomScript: Failed to execute custom script - " << Widen(details.m_command));
        if (!details.m_failureMsg.empty()) {
            message = Wide(details.m_failureMsg);
            text << L"\n" << message;
        }
    }

    output.commandOutput = StringUtils::convertWideStringToString(commandOutput);
    output.exitCode = static_cast<std::int32_t>(exitCode);
    if (parse) {
        // A script that ran to its end reports its findings whatever its status.
        if (ran && !output.commandOutput.empty()) {
            if (!ParseCommandOutput(details, output))
                QS_LOG_ERROR(logger(), L"ExecuteCustomScript: Failed to parse command output.");
        } else {
            QS_LOG_ERROR(logger(),
                         L"ExecuteCustomScript: Executing command failed or command output is empty. "
                         L"Not parsing command output.");
        }
    }
    result = text.str();
    return succeeded;
}

bool CCustomScriptHelper::ExecuteCustomScriptCommand(CCustomScriptDetails& details,
                                                     std::wstring& commandOutput, DWORD& exitCode)
{
    return RunScriptCommand(details, commandOutput, exitCode, nullptr);
}

bool CCustomScriptHelper::RunScriptCommand(CCustomScriptDetails& details, std::wstring& commandOutput,
                                           DWORD& exitCode, const CheckedScriptFile* checked)
{
    const std::string& command = details.m_command;
    if (command.empty()) {
        QS_LOG_ERROR(logger(), L"ExecuteCustomScriptCommand: Command is empty. Not executing command - '"
                                   << Widen(command) << L"'.");
        return false;
    }
    if (details.m_waitTime > 0) {
        const unsigned long long cap = qs_settings::GetNumber("CustomScriptWaitCapSecs", 3600);
        unsigned long long wait = static_cast<unsigned long long>(details.m_waitTime);
        if (wait > cap) {
            QS_LOG_WARN(logger(), L"ExecuteCustomScriptCommand: Wait of "
                                      << wait << L" seconds passes the cap of " << cap
                                      << L" seconds; waiting " << cap << L" seconds.");
            wait = cap;
        }
        QS_LOG_INFO(logger(), L"ExecuteCustomScriptCommand: Sleeping for "
                                  << wait << L" seconds before executing custom script");
        try {
            GetClock().Sleep(std::chrono::seconds(wait));
        } catch (const boost::thread_interrupted&) {
            QS_LOG_WARN(logger(), L"ExecuteCustomScriptCommand: Thread interrupted");
            throw;
        } catch (const std::exception& e) {
            QS_LOG_WARN(logger(), L"ExecuteCustomScriptCommand: Caught exception -" << Widen(e.what()));
            exitCode = kFailed;
            return false;
        }
    }
    if (checked != nullptr) {
        const std::string why = WhyNoLongerChecked(*checked);
        if (!why.empty()) {
            QS_LOG_ERROR(logger(),
                         L"ExecuteCustomScriptCommand: " << Widen(why) << L". Not executing script.");
            exitCode = kFailed;
            return false;
        }
    }
    int maxWaitSecs = details.m_executionTimeOut;
    if (maxWaitSecs <= 0) {
        maxWaitSecs = kDefaultMaxTimeoutSecs;
        QS_LOG_INFO(logger(),
                    L"ExecuteCustomScriptCommand: Max Wait time not set for script. Setting max wait "
                    L"timeout to "
                        << kDefaultMaxTimeoutSecs << L" seconds.");
    }
    QS_LOG_INFO(logger(), L"ExecuteCustomScriptCommand: Max Wait Timeout - " << maxWaitSecs << L" seconds.");
    const std::chrono::milliseconds timeout(static_cast<std::int64_t>(maxWaitSecs) * 1000);

    CommandResult run;
    const bool userLevel = IsUserLevel(details);
    if (userLevel) {
        QS_LOG_INFO(logger(),
                    L"ExecuteCustomScriptCommand: Executing command as current user - " << Widen(command));
        const std::string user = ExecuteCommandHelper::GetCurrentConsoleUsername();
        if (user.empty()) {
            QS_LOG_ERROR(logger(), L"ExecuteCustomScriptCommand: Failed to execute command for current user. "
                                   L"No active user found.");
            exitCode = kNoConsoleUser;
            return false;
        }
        // The whole command runs in a shell of the user; nothing of it in ours.
        run =
            GetCommandRunner().Run(ExecuteCommandHelper::BuildRunAsUserCommand(user, command), timeout, true);
    } else if (StringUtils::caseIgnoreCmp(details.m_executionLevel,
                                          MessageConstants::MK_EXECUTION_LEVEL_SYSTEM)) {
        QS_LOG_INFO(logger(),
                    L"ExecuteCustomScriptCommand: Executing command as System user - " << Widen(command));
        run = GetCommandRunner().Run(command, timeout, true);
    } else {
        QS_LOG_ERROR(logger(), L"ExecuteCustomScriptCommand: Unknown Execution Level - "
                                   << Widen(details.m_executionLevel));
        exitCode = kUnknownLevel;
        return false;
    }

    const wchar_t* who = userLevel ? L"for current user" : L"as System user";
    if (!run.started) {
        QS_LOG_ERROR(logger(), L"ExecuteCustomScriptCommand: Failed to execute command " << who << L".");
        exitCode = userLevel ? kStartFailedUser : kFailed;
        return false;
    }
    const std::size_t cap =
        static_cast<std::size_t>(qs_settings::GetNumber("CustomScriptOutputCap", 1024 * 1024));
    if (run.output.size() > cap || run.truncated) {
        QS_LOG_WARN(logger(), L"ExecuteCustomScriptCommand: Script output cut to "
                                  << std::min(cap, run.output.size()) << L" bytes.");
        if (run.output.size() > cap)
            run.output.resize(cap);
    }
    commandOutput = StringUtils::convertStringToWideString(run.output);
    if (run.timedOut) {
        QS_LOG_ERROR(logger(), L"ExecuteCustomScriptCommand: Script did not end within "
                                   << maxWaitSecs << L" seconds; its process group was ended - "
                                   << Widen(command));
        exitCode = kFailed;
        return false;
    }
    exitCode = static_cast<DWORD>(run.exitStatus < 0 ? kFailed : run.exitStatus);
    QS_LOG_INFO(logger(), L"ExecuteCustomScriptCommand: Command executed successfully "
                              << who << L". Exit Code - " << exitCode);
    QS_LOG_DEBUG(logger(), L"ExecuteCustomScriptCommand: Command Result - " << LogExcerpt(run.output));
    return true;
}

} // namespace VELMAR_COMMON
