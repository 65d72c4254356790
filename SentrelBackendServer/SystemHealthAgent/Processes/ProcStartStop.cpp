// The server's start and stop lists of the processes class: stopping every
// process of a listed name, starting a listed program as the console user,
// and telling the user what was done or is still to do.
#include <csignal>
#include <functional>
#include <set>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "SentrelBackendServer/SystemHealthAgent/Processes/AgentHelperReply.h"
#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcessControl.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SignatureVerifier.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "common/TextStore/TextStore.h"
#include "platform/CodeSignature/CodeSigningSettings.h"

using JSON_WRAPPER::MessageConstants;
using VELMAR_COMMON::CApplicationInfo;
using VELMAR_COMMON::CommandResult;
using VELMAR_COMMON::CTextStore;
using VELMAR_COMMON::TextId;
using VELMAR_COMMON::Logging::LogExcerpt;
using VELMAR_COMMON::Logging::Widen;

namespace {

// What the two lists do differently.
struct ListKind {
    UINT16 attribute;
    const wchar_t* function; // "ProcessStopProcsAttr"
    const wchar_t* attrName; // "StopProcs"
    int parseErrorText;
    int doneOne, doneMany, failedOne, failedMany;
    const std::string* failedKey;
    bool entryUsesName; // entry and array texts from the name (stop) or the command (start)
};

const ListKind kStop{CProcHealthClassInfoFactory::kStopProcs,
                     L"ProcessStopProcsAttr",
                     L"StopProcs",
                     507,
                     512,
                     513,
                     514,
                     515,
                     &MessageConstants::MK_NOT_ALLOWED,
                     true};
const ListKind kStart{CProcHealthClassInfoFactory::kStartProcs,
                      L"ProcessStartProcsAttr",
                      L"StartProcs",
                      506,
                      508,
                      509,
                      510,
                      511,
                      &MessageConstants::MK_NOT_RUNNING,
                      false};

enum class Outcome { Done, Failed, Nothing };

std::wstring Join(const std::set<std::wstring>& entries)
{
    std::wstring joined;
    for (const std::wstring& entry : entries)
        joined += (joined.empty() ? L"" : L", ") + entry;
    return joined;
}

void AddSetText(CShaMessages& collector, const std::set<std::wstring>& entries, int one, int many)
{
    if (entries.empty())
        return;
    const std::wstring joined = Join(entries);
    const int id = entries.size() == 1 ? one : many;
    collector.AddMessage(CTextStore::GetFormattedTextFromResource(static_cast<TextId>(id), joined.c_str()));
}

HRESULT HandleActionList(const ListKind& kind, const CApplicationInfo& app, BOOL remediate,
                         CShaMessages& collector, const std::function<Outcome(const CProcInfo&)>& operation)
{
    const auto& log = CProcHealthClassInfoFactory::logger();
    Json::Value failedArray(Json::arrayValue);
    const auto attribute = app.m_attributeMap.find(kind.attribute);
    if (attribute == app.m_attributeMap.end()) {
        QS_LOG_INFO(log, kind.function << L": Reply from Server does not contain " << kind.attrName
                                       << L" attribute");
        return HEALTH_CLASS_S_OK;
    }
    QS_LOG_INFO(log, kind.function << L": Processing " << kind.attrName << L" attribute");
    std::list<CProcInfo> entries;
    if (CProcHealthClassInfoFactory::ParseProcListStr(attribute->second.m_strValue, entries) < 0) {
        QS_LOG_ERROR(log, kind.function << L": Cannot parse " << kind.attrName << L" attribute");
        collector.AddMessage(CTextStore::GetTextFromResource(static_cast<TextId>(kind.parseErrorText)));
        return HEALTH_CLASS_E_FAIL;
    }
    HRESULT result = HEALTH_CLASS_S_OK;
    std::set<std::wstring> done, failed;
    for (const CProcInfo& entry : entries) {
        const Outcome outcome = remediate ? operation(entry) : Outcome::Failed;
        const std::wstring& subject = kind.entryUsesName ? entry.m_name : entry.m_commandLine;
        const std::wstring text = entry.m_displayName + L" - " + subject;
        if (outcome == Outcome::Done) {
            done.insert(text);
        } else if (outcome == Outcome::Failed) {
            failed.insert(text);
            failedArray.append(StringUtils::convertWideStringToString(subject));
            result = HEALTH_CLASS_E_FAIL;
        }
    }
    AddSetText(collector, done, kind.doneOne, kind.doneMany);
    AddSetText(collector, failed, kind.failedOne, kind.failedMany);
    if (!failedArray.empty())
        collector.AddFailedCheck(*kind.failedKey, failedArray);
    return result;
}

std::string ToolCommand(const char* tool)
{
    return VELMAR_COMMON::ToolPaths::Command(tool);
}

// Runs command as user through the one run-as-user form and logs it.
CommandResult RunAsUser(const std::string& user, const std::string& command,
                        std::chrono::milliseconds timeout)
{
    const std::string line = ExecuteCommandHelper::BuildRunAsUserCommand(user, command);
    const CommandResult result = VELMAR_COMMON::GetCommandRunner().Run(line, timeout, true);
    QS_LOG_INFO(CProcHealthClassInfoFactory::logger(),
                L"StartProc: Command=" << Widen(line) << L" Return Value=" << (result.Succeeded() ? 0 : 1)
                                       << L" Exit Status=" << result.exitStatus
                                       << (result.timedOut ? L" (timed out)" : L""));
    return result;
}

CommandResult RunOpen(const std::string& user, const std::string& command)
{
    return RunAsUser(user,
                     ToolCommand(VELMAR_COMMON::Tool::OPEN) + " " +
                         ExecuteCommandHelper::GetEscapedArgument(command),
                     CProcHealthClassInfoFactory::kOpenTimeout);
}

} // namespace

HRESULT CProcHealthClassInfoFactory::ProcessStopProcsAttr(const CApplicationInfo& app, BOOL remediate,
                                                          CShaMessages& collector, NameMap& names)
{
    return HandleActionList(kStop, app, remediate, collector, [&](const CProcInfo& entry) {
        const int stopped = StopProc(entry.m_name, names);
        return stopped == 1 ? Outcome::Done : stopped == 0 ? Outcome::Failed : Outcome::Nothing;
    });
}

HRESULT CProcHealthClassInfoFactory::ProcessStartProcsAttr(const CApplicationInfo& app, BOOL remediate,
                                                           CShaMessages& collector, NameMap& names)
{
    return HandleActionList(kStart, app, remediate, collector, [&](const CProcInfo& entry) {
        return StartProc(entry.m_name, names, entry.m_commandLine) ? Outcome::Done : Outcome::Failed;
    });
}

int CProcHealthClassInfoFactory::StopProc(const std::wstring& name, NameMap& names)
{
    const std::wstring key = StringUtils::toLowerW(name);
    const auto range = names.equal_range(key);
    IProcessControl& control = GetProcessControl();
    bool stopped = false;
    for (auto it = range.first; it != range.second; ++it) {
        const CProcInfo& proc = it->second;
        // The table is from the last collection: the process may have ended
        // and its id been given to another program since. Only the very
        // program the table names is killed.
        std::string path;
        int error = 0;
        if (!control.ExecutablePath(proc.m_processId, path, error) ||
            StringUtils::convertStringToWideString(path) != proc.m_path) {
            QS_LOG_INFO(logger(), L"StopProc: Process " << name << L"(" << proc.m_processId
                                                        << L") no longer runs " << proc.m_path);
            continue;
        }
        error = control.Kill(proc.m_processId, SIGKILL);
        if (error != 0) {
            QS_LOG_ERROR(logger(), L"StopProc: Cannot terminate Process " << name << L"(" << proc.m_processId
                                                                          << L") - " << error);
            return 0;
        }
        QS_LOG_INFO(logger(), L"StopProc: Terminated Process " << name << L"(" << proc.m_processId << L")");
        stopped = true;
    }
    if (!stopped) {
        QS_LOG_INFO(logger(), L"StopProc: Process " << name << L" is not running");
        return -1;
    }
    return 1;
}

BOOL CProcHealthClassInfoFactory::StartProc(const std::wstring& name, NameMap& names,
                                            const std::wstring& command)
{
    const std::string user = VELMAR_COMMON::SystemUtils::GetCurrentConsoleUsername();
    QS_LOG_INFO(logger(), L"StartProc: User Name - " << Widen(user));
    const auto range = names.equal_range(StringUtils::toLowerW(name));
    if (range.first != range.second)
        QS_LOG_INFO(logger(), L"StartProc: Process is running. Comparing command line...");
    for (auto it = range.first; it != range.second; ++it) {
        std::wstring expected = GetFileName(it->second.m_commandLine);
        if (command.find(L'/') == std::wstring::npos) {
            const size_t slash = expected.find_last_of(L'/');
            if (slash != std::wstring::npos)
                expected = expected.substr(slash + 1);
        }
        QS_LOG_DEBUG(logger(), L"StartProc: Comparing with expected cmdLine - '"
                                   << expected << L"' and current cmdLine - '" << command << L"'**");
        if (StringUtils::caseIgnoreCmpW(expected, command)) {
            QS_LOG_INFO(logger(),
                        L"StartProc: Process " << name << L" is already running with cmd - " << expected);
            return TRUE;
        }
    }
    if (user.empty()) {
        QS_LOG_ERROR(logger(), L"StartProc: Cannot start process - " << name << L". Username is empty.");
        return FALSE;
    }
    QS_LOG_INFO(logger(), L"StartProc: Process " << name << L" is not running. Starting Process using cmd - "
                                                 << command);
    const std::string narrow = StringUtils::convertWideStringToString(command);
    const size_t app = narrow.find(".app");
    BOOL started = FALSE;
    if (app != std::string::npos && app + 4 == narrow.size()) {
        started = StartApplication(name, user, narrow);
    } else {
        QS_LOG_INFO(logger(), L"StartProc: Starting process - " << name);
        started = RunOpen(user, narrow).Succeeded();
        if (started)
            QS_LOG_INFO(logger(), L"StartProc: Process " << name << L" started successfully.");
        else
            QS_LOG_ERROR(logger(), L"StartProc: Cannot start process - " << name);
    }
    if (started)
        QS_LOG_INFO(logger(), L"StartProc: Started Process " << command);
    return started;
}

BOOL CProcHealthClassInfoFactory::StartApplication(const std::wstring& name, const std::string& user,
                                                   const std::string& command)
{
    QS_LOG_INFO(logger(),
                L"StartProc: Process " << name << L" is Application. Starting Process using open command. ");
    if (RunOpen(user, command).Succeeded()) {
        QS_LOG_INFO(logger(), L"StartProc: Application " << name << L" started successfully.");
        return TRUE;
    }
    QS_LOG_ERROR(logger(), L"StartProc: Failed to  start process - "
                               << name << L" using open command. Trying to start process using Agent Helper");
    // The helper's path as one word of its own, never the double-quoted form
    // made for appending to a command line.
    const std::string helper =
        StringUtils::trim(VELMAR_COMMON::MacAgentSystemInfo::GetQuillgateAgentHelperFilePath(), " \"");
    QS_LOG_INFO(logger(), L"StartProc: QuillgateAgentHelper path - " << Widen(helper));
    const std::list<std::wstring> signers{Widen(qs_platform::CodeSigningApplicationIdentity())};
    if (!VELMAR_COMMON::CSignatureVerifier::VerifySignatureMac(Widen(helper), signers)) {
        QS_LOG_ERROR(logger(), L"StartProc: QuillgateAgentHelper is not run: its code signature does not "
                               L"verify - "
                                   << Widen(helper));
        return FALSE;
    }
    const std::string helperCommand = ExecuteCommandHelper::GetEscapedArgument(helper) +
                                      " LaunchApplication " +
                                      ExecuteCommandHelper::GetEscapedArgument(command);
    QS_LOG_INFO(logger(), L"StartProc: Open Command - " << Widen(helperCommand));
    const CommandResult result = RunAsUser(user, helperCommand, kHelperTimeout);
    const bool ran = result.started && !result.timedOut;
    QS_LOG_INFO(logger(), L"StartProc: QuillgateAgentHelper exit status - " << (ran ? 1 : 0) << L" ("
                                                                            << result.exitStatus << L")");
    QS_LOG_INFO(logger(), L"StartProc: QuillgateAgentHelper output - " << LogExcerpt(result.output));
    if (!ran || result.output.empty()) {
        QS_LOG_ERROR(logger(), L"StartProc: QuillgateAgentHelper process failed to launch the app");
        return FALSE;
    }
    AgentHelperReply reply;
    std::string errorText;
    bool decoded = false;
    try {
        decoded = GetAgentHelperReplyDecoder().Decode(result.output, reply, errorText);
    } catch (const std::exception& e) {
        errorText = e.what();
    } catch (...) {
        errorText = "unknown failure";
    }
    if (!decoded) {
        QS_LOG_ERROR(logger(), L"StartProc: Caught Exception - " << Widen(errorText));
        reply = AgentHelperReply();
    }
    if (reply.success) {
        QS_LOG_INFO(logger(), L"StartProc: Agent Helper started application " << name << L" successfully.");
        return TRUE;
    }
    QS_LOG_ERROR(logger(), L"StartProc: Agent Helper failed to start application " << name << L". Error - "
                                                                                   << reply.errorCode);
    return FALSE;
}

std::wstring CProcHealthClassInfoFactory::GetFileName(const std::wstring& commandLine)
{
    if (!commandLine.empty() && commandLine[0] == L'"') {
        const size_t end = commandLine.find(L'"', 1);
        return end == std::wstring::npos ? commandLine.substr(1) : commandLine.substr(1, end - 1);
    }
    const size_t blank = commandLine.find(L' ');
    return blank == std::wstring::npos ? commandLine : commandLine.substr(0, blank);
}
