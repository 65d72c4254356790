// The process table of the processes class: two runs of ps (executable names,
// then whole command lines), the executable path of each process, and MD5
// digests computed only for processes that are new or changed.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcessControl.h"
#include "common/Logging/Log.h"
#include "common/Probes/FileCheckHelper.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::CommandResult;
using VELMAR_COMMON::Logging::LogExcerpt;
using VELMAR_COMMON::Logging::Widen;

namespace {

const char* const kNamesLog = "ps_pid_name.log";
const char* const kCommandsLog = "ps_cmd_line.log";

std::string NamesCommand()
{
    return VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::PS) + " ax -c -o pid,command";
}

std::string CommandsCommand()
{
    return VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::PS) + " ax -o pid,command";
}

// One ps run into list; the log texts name what the list holds.
void ReadList(const std::string& command, const wchar_t* what, const wchar_t* mapName,
              CProcHealthClassInfoFactory::ProcessList& list)
{
    const auto& log = CProcHealthClassInfoFactory::logger();
    const CommandResult result =
        VELMAR_COMMON::RunCommand(command, CProcHealthClassInfoFactory::kProcessListTimeout);
    if (!result.Succeeded() || result.output.empty())
        QS_LOG_ERROR(log, L"GetProcessSnapShot: Failed to execute command to read "
                              << what << L" - '" << Widen(command) << L"'. Exit Status=" << result.exitStatus
                              << (result.timedOut ? L" (timed out)" : L"") << L" Command Output=\n"
                              << LogExcerpt(result.output));
    else
        QS_LOG_DEBUG(log, L"GetProcessSnapShot: Command to read " << what << L" '" << Widen(command)
                                                                  << L"' Successful.");
    CProcHealthClassInfoFactory::ParseProcessStatusCommandOutput(result.output, list);
    QS_LOG_INFO(log, L"GetProcessSnapShot: Process " << mapName << L" map size - " << list.size());
    if (list.empty())
        QS_LOG_ERROR(log, L"GetProcessSnapShot: Empty Process " << mapName << L" map. Command="
                                                                << Widen(command) << L" Command Output=\n"
                                                                << LogExcerpt(result.output));
}

} // namespace

void CProcHealthClassInfoFactory::ParseProcessStatusCommandOutput(const std::string& output,
                                                                  ProcessList& list)
{
    std::vector<std::string> lines;
    StringUtils::split(&lines, output, '\n', false);
    for (const std::string& raw : lines) {
        const std::string line = StringUtils::trim(raw, " \t\r\n");
        if (line.empty()) {
            QS_LOG_DEBUG(logger(), L"ParseProcessStatusCommandOutput: empty line - ");
            continue;
        }
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) {
            QS_LOG_DEBUG(logger(),
                         L"ParseProcessStatusCommandOutput: Space not found in line - " << LogExcerpt(line));
            continue;
        }
        // The column titles of ps.
        if (line.compare(0, blank, "PID") == 0) {
            QS_LOG_DEBUG(logger(), L"ParseProcessStatusCommandOutput: header line - " << LogExcerpt(line));
            continue;
        }
        uint64_t pid = 0;
        if (!qs_posix::ParseNumber(std::string_view(line).substr(0, blank), pid) || pid == 0) {
            QS_LOG_ERROR(logger(),
                         L"ParseProcessStatusCommandOutput: Invalid PID in line - " << LogExcerpt(line));
            continue;
        }
        list[pid] = StringUtils::convertStringToWideString(line.substr(blank + 1));
    }
    QS_LOG_DEBUG(logger(),
                 L"ParseProcessStatusCommandOutput: Number of items in process pid map - " << list.size());
    if (list.empty())
        QS_LOG_ERROR(logger(), L"ParseProcessStatusCommandOutput: Empty process pid map for command output - "
                                   << LogExcerpt(output));
}

void CProcHealthClassInfoFactory::AppendDiagnosticCopy(const std::string& command,
                                                       const std::string& fileName)
{
    const std::string folder =
        StringUtils::convertWideStringToString(VELMAR_COMMON::MacAgentSystemInfo::GetMacAgentLogDir());
    const std::string path = folder + "/" + fileName;
    const CommandResult result = VELMAR_COMMON::RunCommand(command, kProcessListTimeout);
    QS_LOG_INFO(logger(), L"GetProcessSnapShot: Command='" << Widen(command) << L" >> " << Widen(path)
                                                           << L"' Exit Status=" << result.exitStatus);
    if (!result.Succeeded())
        QS_LOG_ERROR(logger(), L"GetProcessSnapShot: Cannot execute command - " << Widen(command));
    else
        QS_LOG_INFO(logger(),
                    L"GetProcessSnapShot: Command " << Widen(command) << L" executed successfully.");

    const size_t cap = static_cast<size_t>(qs_settings::GetNumber("ProcessListLogCap", 1048576));
    std::string copy = "# " + VELMAR_COMMON::SystemUtils::GetCurrentDateTimeAsString() + " " + command +
                       " exit " + std::to_string(result.exitStatus) + "\n" + result.output;
    if (!copy.empty() && copy.back() != '\n')
        copy += '\n';
    if (copy.size() > cap)
        copy.resize(cap);
    if (copy.empty() || !qs_posix::CreateFolders(folder, 0755)) {
        QS_LOG_ERROR(logger(), L"GetProcessSnapShot: Cannot write the diagnostic copy " << Widen(path));
        return;
    }
    // Command lines may hold what only root should read: the file is 0600,
    // and a link in its place is refused.
    qs_posix::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        QS_LOG_ERROR(logger(), L"GetProcessSnapShot: Cannot open the diagnostic copy "
                                   << Widen(path) << L": " << Widen(std::strerror(errno)));
        return;
    }
    // A copy that would pass the cap starts the file afresh.
    if (static_cast<size_t>(st.st_size) + copy.size() > cap && ::ftruncate(fd.Get(), 0) != 0) {
        QS_LOG_ERROR(logger(), L"GetProcessSnapShot: Cannot trim the diagnostic copy " << Widen(path));
        return;
    }
    if (!qs_posix::WriteAll(fd.Get(), copy))
        QS_LOG_ERROR(logger(), L"GetProcessSnapShot: Cannot write the diagnostic copy " << Widen(path));
}

BOOL CProcHealthClassInfoFactory::GetProcessSnapShot(ProcessList& names, ProcessList& commands)
{
    try {
        ReadList(NamesCommand(), L"process names", L"Name", names);
        ReadList(CommandsCommand(), L"process command line", L"command line", commands);
    } catch (const std::exception& e) {
        QS_LOG_ERROR(logger(),
                     L"GetProcessSnapShot: Failed to execute commands to get Process Name and Command "
                     L"Line. Error - "
                         << Widen(e.what()));
    }
    if (names.empty()) {
        QS_LOG_ERROR(logger(),
                     L"GetProcessSnapShot: Process Name map is empty. Executing command using system.");
        AppendDiagnosticCopy(NamesCommand(), kNamesLog);
    }
    if (commands.empty()) {
        QS_LOG_ERROR(logger(),
                     L"GetProcessSnapShot: Process Command Line map is empty. Executing command using "
                     L"system.");
        AppendDiagnosticCopy(CommandsCommand(), kCommandsLog);
    }
    if (names.empty() || commands.empty()) {
        QS_LOG_ERROR(logger(), L"GetProcessSnapShot: Process Name or Command Line map is empty. Returning "
                               L"failure.");
        return FALSE;
    }
    return TRUE;
}

BOOL CProcHealthClassInfoFactory::UpdateProcessMap()
{
    ProcessList names, commands;
    for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
        const BOOL ok = GetProcessSnapShot(names, commands);
        QS_LOG_INFO(logger(), L"UpdateProcessMap: Retry count - "
                                  << attempt << L". GetProcessSnapShot returned " << (ok ? L"True" : L"False")
                                  << L", names " << names.size() << L", command lines " << commands.size());
        if (ok && !names.empty() && !commands.empty()) {
            QS_LOG_INFO(logger(),
                        L"UpdateProcessMap: Retry count - " << attempt << L". GetProcessSnapShot succeeded.");
            break;
        }
        QS_LOG_ERROR(logger(), L"UpdateProcessMap: Retry count - "
                                   << attempt << L".  GetProcessSnapShot failed. Will retry again after "
                                   << kSnapshotRetryDelay.count() << L" seconds");
        // The clock's sleep is an interruption point: stopping the health
        // processor ends the wait.
        VELMAR_COMMON::GetClock().Sleep(kSnapshotRetryDelay);
    }

    ProcessTable table;
    IProcessControl& control = GetProcessControl();
    size_t withoutPath = 0;
    for (const auto& entry : commands) {
        const uint64_t pid = entry.first;
        std::string narrowPath;
        int error = 0;
        if (!control.ExecutablePath(pid, narrowPath, error) || narrowPath.empty()) {
            ++withoutPath;
            QS_LOG_DEBUG(logger(), L"UpdateProcessMap: Failed to get path for Process ID - "
                                       << pid << L". Error - " << Widen(std::strerror(error)));
            continue;
        }
        const std::wstring path = StringUtils::convertStringToWideString(narrowPath);
        std::wstring name;
        const auto named = names.find(pid);
        if (named != names.end()) {
            name = named->second;
        } else {
            QS_LOG_DEBUG(logger(), L"UpdateProcessMap: Could not find Process ID - "
                                       << pid << L" in Process Name Map.");
            const size_t slash = path.find_last_of(L'/');
            name = slash == std::wstring::npos ? path : path.substr(slash + 1);
        }
        name = StringUtils::toLowerW(name);

        const auto known = m_processTable.find(pid);
        if (known != m_processTable.end() && known->second.m_name == name &&
            known->second.m_commandLine == entry.second) {
            table.emplace(pid, known->second);
            continue;
        }
        CProcInfo proc;
        proc.m_processId = pid;
        proc.m_name = name;
        proc.m_commandLine = entry.second;
        proc.m_path = path;
        if (!proc.m_commandLine.empty()) {
            ++m_digestsComputed;
            GetMD5Checksum(path, proc.m_md5);
        }
        QS_LOG_DEBUG(logger(), L"UpdateProcessMap: Add Process Name - " << name << L", Process ID - " << pid
                                                                        << L", command line - "
                                                                        << proc.m_commandLine);
        table.emplace(pid, std::move(proc));
    }

    // Kernel threads have no executable: one line for all of them.
    if (withoutPath > 0)
        QS_LOG_INFO(logger(),
                    L"UpdateProcessMap: Processes without an executable path left out - " << withoutPath);
    QS_LOG_INFO(logger(), L"UpdateProcessMap: Current process map size - "
                              << m_processTable.size() << L", local process map size - " << table.size());
    if (table.empty()) {
        QS_LOG_ERROR(logger(),
                     L"UpdateProcessMap: Local Process map is empty. Not updating member process map.");
        return TRUE;
    }
    if (logger().IsEnabled(VELMAR_COMMON::LogLevel::Debug)) {
        QS_LOG_DEBUG(logger(), L"UpdateProcessMap: Printing local process map:");
        PrintProcessSnapShotMap(table);
    }
    QS_LOG_INFO(logger(), L"UpdateProcessMap: Updating member process map using local process map.");
    m_processTable = std::move(table);
    return TRUE;
}

BOOL CProcHealthClassInfoFactory::GetMD5Checksum(const std::wstring& path, std::string& digest)
{
    return VELMAR_COMMON::CFileCheckHelper::DigestRegularFile(
               StringUtils::convertWideStringToString(path), digest, logger(), VELMAR_COMMON::LogLevel::Debug)
               ? TRUE
               : FALSE;
}

void CProcHealthClassInfoFactory::PrintProcessSnapShotMap(ProcessTable table)
{
    QS_LOG_DEBUG(logger(), L"PrintProcessSnapShotMap: Process Map count - " << table.size());
    for (const auto& entry : table)
        QS_LOG_DEBUG(logger(), L"PrintProcessSnapShotMap: Id=" << entry.first << L" ProcInfo=["
                                                               << entry.second.ToString() << L"]");
}
