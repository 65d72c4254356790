#include "common/SystemUtils/MacServiceManager.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/exceptions.hpp>

#include "common/Logging/Log.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/PListParser.h"
#include "common/SystemUtils/SHVException.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"

namespace VELMAR_COMMON {

namespace {

// A job property list is a few kilobytes; anything far larger is not one.
const std::streamsize kMaxJobPlistBytes = 1024 * 1024;

std::string Narrow(const std::wstring& w)
{
    return StringUtils::convertWideStringToString(w);
}

int RawStatus(const CommandResult& r)
{
    return r.started ? (r.exitStatus & 0xFF) << 8 : -1;
}

int ExitByte(const CommandResult& r)
{
    return r.started ? (r.exitStatus & 0xFF) : 0xFF;
}

// Names of the "*.plist" files of a folder in the shell's glob order (byte
// order, no hidden files), regular files only.
std::vector<std::string> PlistFilesIn(const std::string& dir)
{
    std::vector<std::string> paths;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return paths;
    while (struct dirent* entry = readdir(d)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.' || !StringUtils::endsWith(name, ".plist"))
            continue;
        paths.push_back(dir + name);
    }
    closedir(d);
    std::sort(paths.begin(), paths.end());
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                               [](const std::string& p) {
                                   struct stat st;
                                   return stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode);
                               }),
                paths.end());
    return paths;
}

// The "Label" of a job property list; false when the file is not a readable
// XML property list with a text label.
bool ReadJobLabel(const std::string& path, std::string& label)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string text(static_cast<size_t>(kMaxJobPlistBytes) + 1, '\0');
    in.read(&text[0], kMaxJobPlistBytes + 1);
    const std::streamsize got = in.gcount();
    if (got > kMaxJobPlistBytes)
        return false;
    text.resize(static_cast<size_t>(got));

    CPListParser parser;
    const XMLNodeElement root = parser.ParsePlistBuffer(text);
    if (root.m_NodeType != XMLNodeValueType_Dictionary)
        return false;
    XMLNodeDictionary dict;
    if (!CPListParser::GetNodeValueAsMap(root, dict))
        return false;
    auto it = dict.find("Label");
    return it != dict.end() && CPListParser::GetNodeValueAsString(it->second, label);
}

} // namespace

Logger& MacServiceManager::logger()
{
    static Logger s_logger("Common.MacServiceManager");
    return s_logger;
}

MacServiceManager::MacServiceManager()
{
    PopulatePListSearchPathList();
}

MacServiceManager::~MacServiceManager() = default;

void MacServiceManager::PopulatePListSearchPathList()
{
    const std::string home = Narrow(MacAgentSystemInfo::GetCurrentUserHomeDir());
    // Without a home folder the first entry equals the second.
    m_PListSearchPathList.push_back(home.empty() ? SystemUtils::GetRootedPath("/Library/LaunchAgents/")
                                                 : home + "/Library/LaunchAgents/");
    for (const char* dir : {"/Library/LaunchAgents/", "/Library/LaunchDaemons/",
                            "/System/Library/LaunchAgents/", "/System/Library/LaunchDaemons/"})
        m_PListSearchPathList.push_back(SystemUtils::GetRootedPath(dir));
}

MacServiceManager::DWORD MacServiceManager::GetServiceState(const std::wstring& name)
{
    try {
        const std::string command = ToolPaths::Command(Tool::LAUNCHCTL) + " list " +
                                    ExecuteCommandHelper::GetEscapedArgument(Narrow(name)) +
                                    " >/dev/null 2>&1";
        const CommandResult r = GetCommandRunner().Run(command, std::chrono::milliseconds(0), false);
        QS_LOG_DEBUG(logger(), L"GetServiceState: Command=" << Logging::Widen(command) << L" Return Value="
                                                            << RawStatus(r) << L" Exit Status="
                                                            << ExitByte(r));
        return r.Succeeded() ? SERVICE_RUNNING : SERVICE_STOPPED;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(logger(), L"GetServiceState: Error getting Service State: " << name << L" Exception - "
                                                                                 << Logging::Widen(e.what()));
        return SERVICE_STOPPED;
    }
}

std::list<std::string> MacServiceManager::GetServicePListPath(const std::wstring& name)
{
    // The name is compared with each job's own label as a whole, never used
    // as a pattern over the file text: one service's name must not select
    // another service's job.
    const std::string label = Narrow(name);
    std::list<std::string> result;
    for (const std::string& dir : m_PListSearchPathList) {
        bool found = false;
        for (const std::string& path : PlistFilesIn(dir)) {
            std::string jobLabel;
            if (!ReadJobLabel(path, jobLabel)) {
                QS_LOG_DEBUG(logger(), L"GetServicePListPath: Not a readable job property list '"
                                           << Logging::Widen(path) << L"'");
                continue;
            }
            if (jobLabel != label)
                continue;
            QS_LOG_DEBUG(logger(), L"GetServicePListPath: Found path '" << Logging::Widen(path));
            result.push_back(path);
            found = true;
        }
        if (!found)
            QS_LOG_ERROR(logger(), L"GetServicePListPath: No property list labelled '"
                                       << name << L"' under " << Logging::Widen(dir));
    }
    return result;
}

bool MacServiceManager::ChangeServiceState(const std::wstring& name, bool start)
{
    const std::list<std::string> paths = GetServicePListPath(name);
    QS_LOG_DEBUG(logger(),
                 L"ChangeServiceState: PList Path List size for " << name << L" - " << paths.size());
    if (paths.empty()) {
        if (!start) {
            QS_LOG_DEBUG(logger(), L"ChangeServiceState: PList Path not found for "
                                       << name
                                       << L" service while stopping it. Assuming service is not running. "
                                          L"Returning success.");
            return true;
        }
        QS_LOG_ERROR(logger(), L"ChangeServiceState: PList Path not found for "
                                   << name << L" service. Failed to Start service.");
        return false;
    }

    bool changed = false;
    try {
        for (const std::string& path : paths) {
            if (path.empty()) {
                QS_LOG_ERROR(logger(), L"ChangeServiceState: Found empty Service PList Path for "
                                           << name << L" service.");
                continue;
            }
            const std::string command = ToolPaths::Command(Tool::LAUNCHCTL) +
                                        (start ? " load " : " unload ") +
                                        ExecuteCommandHelper::GetEscapedArgument(path);
            const CommandResult r = GetCommandRunner().Run(command, std::chrono::milliseconds(0), false);
            QS_LOG_DEBUG(logger(), L"ChangeServiceState: Command=" << Logging::Widen(command)
                                                                   << L" Return Value=" << RawStatus(r)
                                                                   << L" Exit Status=" << ExitByte(r));
            if (r.Succeeded()) {
                QS_LOG_DEBUG(logger(), L"ChangeServiceState: " << name << L" service successfully "
                                                               << (start ? L"started." : L"stopped."));
                changed = true;
            } else {
                QS_LOG_DEBUG(logger(), L"ChangeServiceState: Failed to "
                                           << (start ? L"start " : L"stop ") << name
                                           << L" service using plist file - " << Logging::Widen(path));
            }
            if (start && changed)
                break; // the first job property list that loads wins
        }
    } catch (const std::exception& e) {
        QS_LOG_ERROR(logger(), L"ChangeServiceState: Error " << (start ? L"starting " : L"stopping ") << name
                                                             << L" service. Exception - "
                                                             << Logging::Widen(e.what()));
    }
    if (changed) {
        QS_LOG_DEBUG(logger(), L"ChangeServiceState: Successfully changed status of "
                                   << name << L" service to " << (start ? L"start" : L"stop"));
        return true;
    }
    QS_LOG_DEBUG(logger(), L"ChangeServiceState: Failed to change status of "
                               << name << L" service to " << (start ? L"start" : L"stop"));
    return false;
}

unsigned long MacServiceManager::WaitForServiceStateChange(const std::wstring& name,
                                                           unsigned long desiredState, unsigned long maxPolls)
{
    unsigned long state = GetServiceState(name);
    if (state == desiredState)
        return desiredState;
    unsigned long polls = 0;
    try {
        for (;;) {
            SystemUtils::SleepFor(boost::posix_time::seconds(1));
            state = GetServiceState(name);
            ++polls;
            if (polls > maxPolls || state == desiredState)
                return state;
        }
    } catch (const boost::thread_interrupted&) {
        return state;
    }
}

bool MacServiceManager::StartService(const std::wstring& name, bool wait)
{
    if (name.empty()) {
        QS_LOG_ERROR(logger(), L"StartService: Service Name is empty " << name);
        return false;
    }
    if (GetServiceState(name) == SERVICE_RUNNING) {
        QS_LOG_INFO(logger(), L"StartService: Service - " << name << L" already started");
        return true;
    }
    if (!ChangeServiceState(name, true)) {
        const std::wstring message = L"StartService of " + name + L" failed.";
        QS_LOG_ERROR(logger(), L"StartService: " << message);
        m_strLastError = Narrow(message);
        throw SHVException(m_strLastError);
    }
    if (!wait) {
        QS_LOG_INFO(logger(), L"StartService: Service - " << name << L" started/resumed");
        return true;
    }
    QS_LOG_INFO(logger(), L"StartService: Service - " << name << L" start/resume pending...");
    const unsigned long state = WaitForServiceStateChange(name, SERVICE_RUNNING, MAX_STATE_POLLS);
    if (state == SERVICE_RUNNING) {
        QS_LOG_INFO(logger(), L"StartService: Service " << name << L" started/resumed successfully.");
        return true;
    }
    QS_LOG_ERROR(logger(),
                 L"StartService: Service " << name << L" did not start/resume. Current State: " << state);
    return false;
}

bool MacServiceManager::StopService(const std::wstring& name, bool /*wait*/)
{
    if (name.empty()) {
        QS_LOG_ERROR(logger(), L"StopService: Service Name is empty " << name);
        return false;
    }
    if (GetServiceState(name) == SERVICE_STOPPED) {
        QS_LOG_INFO(logger(), L"StopService: Service - " << name << L" already stopped");
        return true;
    }
    if (!ChangeServiceState(name, false)) {
        const std::wstring message = L"StopService of " + name + L" failed";
        QS_LOG_ERROR(logger(), L"StopService: " << message);
        m_strLastError = Narrow(message);
        throw SHVException(m_strLastError);
    }
    QS_LOG_INFO(logger(), L"StopService: Service - " << name << L" stop pending...");
    const unsigned long state = WaitForServiceStateChange(name, SERVICE_STOPPED, MAX_STATE_POLLS);
    if (state == SERVICE_STOPPED) {
        QS_LOG_INFO(logger(), L"StopService: Service " << name << L" stopped successfully.");
        return true;
    }
    QS_LOG_ERROR(logger(), L"StopService: Service " << name << L" not stopped. Current State: " << state);
    return false;
}

bool MacServiceManager::RestartService(const std::wstring& name, bool wait)
{
    if (name.empty()) {
        QS_LOG_ERROR(logger(), L"RestartService: Service Name is empty " << name);
        return false;
    }
    try {
        if (!StopService(name, false)) {
            QS_LOG_ERROR(logger(), L"RestartService: Failed to stop service - "
                                       << name << L". Error - " << Logging::Widen(m_strLastError));
            return false;
        }
        if (StartService(name, wait))
            return true;
        QS_LOG_ERROR(logger(), L"RestartService: Failed to start service - "
                                   << name << L". Error - " << Logging::Widen(m_strLastError));
        return false;
    } catch (const SHVException& e) {
        QS_LOG_ERROR(logger(), L"RestartService: Failed to restart service - " << name << L". Exception - "
                                                                               << Logging::Widen(e.what()));
        return false;
    }
}

} // namespace VELMAR_COMMON
