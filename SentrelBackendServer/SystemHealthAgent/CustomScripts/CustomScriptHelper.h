// The custom-script runner: makes sure the file of a server-defined script is
// the expected one (SHA-256 digest or code signer, never neither), downloads it
// over verified HTTPS when it is not, runs the checked file as the console user
// or as the service's own user with a time-out, and parses what it prints.
//
// A script's path is judged on descriptors: every folder from the root down,
// then the file, each opened inside the one judged before it without
// following a link. A file whose whole path is in trusted hands (root's or
// this process's user's, writable by nobody else) is checked and run by its
// path, once its path is seen to name the file judged, unchanged, after the
// check and again after the wait before the run. Any other, and any path that
// cannot be looked at (an entry missing or moved meanwhile, a link, an error),
// counts as one that others can change.
//
// Files the runner places itself live in the folder of the setting
// "CustomScriptFolder" (0700, every folder above it in trusted hands): a
// download goes to a temporary file there, is checked and only then renamed
// to the file name of the script's path, and runs as a checked copy made
// there; a script that others can change, directly or through a folder or
// link above it, is checked and run as a private copy made there. The copies
// are never open for writing in this process. For a script run as the console user they live in the folder of
// "CustomScriptUserFolder" instead (0711, every folder above it in trusted
// hands), as files of mode 0755 (copies in folders of 0711) that the user may
// run but nobody else may change.
//
// The command must name the script's path as its first word, or as the word
// after an interpreter of the setting "AgentScriptInterpreters", with no shell
// operators (ScriptCommand.h); that word becomes the checked file and every
// word is quoted. Any other command is refused and nothing runs (259).
//
// Exit codes: the script's own status (0..255, 128 + signal) once it ran to its
// end; otherwise 64 (user-level shell not started), 259 (not run or ended at
// its time-out), 260 (no URL and the file failed its check), 261 (the
// downloaded file failed its check, or nothing to check it against), 262 (the
// download failed), 263 (nobody at the console), 264 (unknown level).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include <json/value.h>

#include "JSONWrapper/messaging/backend/CustomScriptDetails.h"
#include "common/Logging/Log.h"

namespace VELMAR_COMMON {

// A file that passed its check, held until it runs (CustomScriptHelper.cpp).
struct CheckedScriptFile;

// The result of one run.
class CCustomScriptOutput {
public:
    static constexpr std::int32_t kNotRun = 256;

    CCustomScriptOutput() = default;
    CCustomScriptOutput(const CCustomScriptOutput&) = default;
    CCustomScriptOutput& operator=(const CCustomScriptOutput&) = default;

    // "exitCode=0 outputValues=[(a=1), (b=x)] commandOutput=..."
    std::string ToString() const;

    std::int32_t exitCode = kNotRun;
    std::map<std::string, Json::Value> outputValues;
    std::string commandOutput;
};

class CCustomScriptHelper {
public:
    using DWORD = unsigned long;

    static constexpr DWORD kNotRun = 256;
    static constexpr DWORD kStartFailedUser = 64;
    static constexpr DWORD kFailed = 259;
    static constexpr DWORD kNoUrl = 260;
    static constexpr DWORD kDownloadRejected = 261;
    static constexpr DWORD kDownloadFailed = 262;
    static constexpr DWORD kNoConsoleUser = 263;
    static constexpr DWORD kUnknownLevel = 264;
    static constexpr DWORD kOtherOS = 265;
    static constexpr int kDefaultMaxTimeoutSecs = 120;

    CCustomScriptHelper() = default;
    virtual ~CCustomScriptHelper() = default;

    // ---- Preparation ----

    // Logs references to environment variables in path and command; they are
    // used literally.
    static void ExpandPaths(CCustomScriptDetails& details);
    // Checks the file at path; true when it passes.
    static bool ValidateCustomScriptFile(CCustomScriptDetails details, std::string& fileName,
                                         std::string& report);
    // The same; errorCode gets the status lookup's error and runPath the file
    // to run (a private copy when others can change the file at path).
    static bool ValidateCustomScriptFile(const CCustomScriptDetails& details, std::string& fileName,
                                         std::string& report, std::error_code& errorCode,
                                         std::string& runPath);
    // With a URL: checks the local file, else downloads and checks the
    // download; sets localPath to the file that passed. False with exitCode
    // 260, 261 or 262 when the script may not run.
    static bool DownloadAndValidateCustomScriptFile(CCustomScriptDetails& details, std::string& fileName,
                                                    std::string& report, DWORD& exitCode);
    static bool DownloadAndValidateCustomScriptFile(CCustomScriptDetails& details, std::string& fileName,
                                                    std::string& report, DWORD& exitCode,
                                                    std::string& runPath);

    // ---- Execution ----

    // Prepares and runs the script; true when it ran to its end with status 0.
    // With parse, output of a script that ran to its end is parsed into
    // output.outputValues. message gets successMsg or failureMsg when set;
    // result a short text of what happened.
    static bool ExecuteCustomScript(CCustomScriptDetails& details, CCustomScriptOutput& output, bool parse,
                                    std::wstring& message, std::wstring& result);
    // Waits, selects the user and runs details' command; true when it ran to
    // its end (exitCode then holds its status).
    static bool ExecuteCustomScriptCommand(CCustomScriptDetails& details, std::wstring& commandOutput,
                                           DWORD& exitCode);

    // ---- Output ----

    static bool ParseCommandOutput(CCustomScriptDetails details, CCustomScriptOutput& output);
    // key=value lines: values are taken literally; the first of a key wins.
    static bool ParseKeyValueOutput(const std::set<std::string>& keys, const std::string& text,
                                    std::map<std::string, Json::Value>& values);
    // One JSON object; arrays and objects are kept as their text form.
    static bool ParseJsonOutput(const std::set<std::string>& keys, const std::string& text,
                                std::map<std::string, Json::Value>& values);
    // {"ExitCode":<code>,"output":{...}} and a line feed.
    static std::string GetOuputAsJsonString(CCustomScriptOutput output);
    // The same within maxBytes: output values that would not fit are left out
    // (logged); "ExitCode" stays.
    static std::string GetOuputAsJsonString(const CCustomScriptOutput& output, std::size_t maxBytes);

    // The folder of the setting "CustomScriptFolder" inside the root folder.
    static std::string GetScriptFolder();
    // The folder of the setting "CustomScriptUserFolder" inside the root
    // folder.
    static std::string GetUserScriptFolder();

    static const Logger& logger();

    // Called with a script's path right after the check has looked at it and
    // before it acts on what it saw, so tests can move the file at that
    // moment; none by default.
    static void SetLookHook(std::function<void(const std::string& path)> hook);

private:
    static bool CheckScriptFile(const CCustomScriptDetails& details, std::string& fileName,
                                std::string& report, std::error_code& errorCode, CheckedScriptFile& checked);
    static bool DownloadScriptFile(CCustomScriptDetails& details, std::string& fileName, std::string& report,
                                   DWORD& exitCode, CheckedScriptFile& checked);
    // The command step; with checked, nothing runs unless the file checked is
    // still what its path names once the wait is over.
    static bool RunScriptCommand(CCustomScriptDetails& details, std::wstring& commandOutput, DWORD& exitCode,
                                 const CheckedScriptFile* checked);
};

} // namespace VELMAR_COMMON
