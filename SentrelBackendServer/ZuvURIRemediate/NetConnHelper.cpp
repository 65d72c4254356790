#include "SentrelBackendServer/ZuvURIRemediate/NetConnHelper.h"

#include <atomic>
#include <chrono>
#include <sstream>
#include <vector>

#include "common/Logging/Log.h"
#include "common/NetworkUtils/KNNotificationCenter.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"

using VELMAR_COMMON::NetworkIfHelper;
using VELMAR_COMMON::ToolPaths;
using VELMAR_COMMON::Logging::Widen;
namespace Tool = VELMAR_COMMON::Tool;

namespace {

VELMAR_COMMON::Logger s_log("ZuvURIRemediate.NetConnHelper");
std::atomic<CNetConnHelper*> g_installed{nullptr};

constexpr std::chrono::seconds kVpnClientTimeout(30);
constexpr std::chrono::seconds kLaunchctlTimeout(30);
constexpr std::chrono::seconds kPsTimeout(15);

const char* const kOwnClient = "korvel";
const char* const kAnyConnect = "cisco.anyconnect";
const char* const kGlobalProtect = "gpd.pan";
const char* const kComponent = "QuillgateSentrel";
const char* const kGpAgents[] = {"/Library/LaunchAgents/com.paloaltonetworks.gp.pangpa.plist",
                                 "/Library/LaunchAgents/com.paloaltonetworks.gp.pangps.plist"};
const wchar_t* const kGpLog = L"ChangeGlobalProtectNetworkInterfaceStatus: ";

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// One bounded command, with the switching mutex held while it runs.
bool Run(std::mutex& mutex, const std::string& command, std::chrono::milliseconds timeout)
{
    VELMAR_COMMON::CommandResult result;
    {
        std::lock_guard<std::mutex> lock(mutex);
        result = VELMAR_COMMON::GetCommandRunner().Run(command, timeout, false);
    }
    QS_LOG_DEBUG(s_log, L"Run: " << Widen(command) << L" exit status " << result.exitStatus
                                 << (result.timedOut ? L" (timed out)" : L""));
    return result.Succeeded();
}

} // namespace

CNetConnHelper* CNetConnHelper::GetInstance()
{
    if (CNetConnHelper* helper = g_installed.load())
        return helper;
    static CNetConnHelper own;
    return &own;
}

void CNetConnHelper::SetInstance(CNetConnHelper* helper)
{
    g_installed.store(helper);
}

bool CNetConnHelper::ChangeNetworkInterfaceStatus(const VELMAR_COMMON::NwIfInfo& record,
                                                  const VELMAR_COMMON::SCNetworkIfInfo& service, bool enable)
{
    const std::wstring name = Widen(record.m_szIfName);
    if (record.m_szIfName.empty()) {
        QS_LOG_ERROR(s_log, L"ChangeNetworkInterfaceStatus: Empty Interface Name");
        return false;
    }
    if (record.m_szType != NetworkIfHelper::AT_VPN) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return NetworkIfHelper::ChangeNetworkIfStatus(record, enable);
    }

    const std::string subType = StringUtils::toLower(service.m_szSubType);
    if (Contains(subType, kOwnClient)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return KNExternalVPNConnectDisconnect(kComponent);
    }
    if (Contains(subType, kAnyConnect)) {
        if (enable) {
            QS_LOG_INFO(s_log,
                        L"ChangeNetworkInterfaceStatus: Connecting Cisco AnyConnect VPN is not supported - "
                            << name);
            return false;
        }
        // Both streams to /dev/null by plain redirections: sh runs "&>" as
        // a background job, whose status would always read as success.
        return Run(m_mutex, ToolPaths::Command(Tool::ANYCONNECT_VPN) + " disconnect > /dev/null 2>&1",
                   kVpnClientTimeout);
    }
    if (Contains(subType, kGlobalProtect))
        return ChangeGlobalProtectNetworkInterfaceStatus(record, service, enable);
    QS_LOG_ERROR(s_log, L"ChangeNetworkInterfaceStatus: Failed to " << (enable ? L"enable" : L"disable")
                                                                    << L" VPN Network interface " << name
                                                                    << L". Not supported.");
    return false;
}

std::string CNetConnHelper::FindLoginWindowPid(const std::string& psOutput, uid_t uid)
{
    const std::string owner = std::to_string(uid);
    std::vector<std::string> pids;
    std::istringstream lines(psOutput);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string pid;
        std::string processUid;
        if (!(fields >> pid >> processUid))
            continue;
        std::string command;
        std::getline(fields, command);
        command = StringUtils::trim(command, " \t\r\n");
        const std::size_t slash = command.rfind('/');
        const std::string name = slash == std::string::npos ? command : command.substr(slash + 1);
        if (processUid != owner || name != "loginwindow")
            continue;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pids.push_back(pid);
    }
    return pids.size() == 1 ? pids.front() : std::string();
}

bool CNetConnHelper::UserId(const std::string& user, uid_t& uid)
{
    return VELMAR_COMMON::SystemUtils::GetUserId(user, uid);
}

bool CNetConnHelper::ChangeGlobalProtectNetworkInterfaceStatus(const VELMAR_COMMON::NwIfInfo& record,
                                                               const VELMAR_COMMON::SCNetworkIfInfo& service,
                                                               bool enable)
{
    const std::wstring name = Widen(record.m_szIfName);
    const std::wstring failed = L"Failed to change status of Network interface " + name;
    if (record.m_szIfName.empty()) {
        QS_LOG_ERROR(s_log, kGpLog << L"Empty Interface Name");
        return false;
    }
    if (record.m_szType != NetworkIfHelper::AT_VPN ||
        !Contains(StringUtils::toLower(service.m_szSubType), kGlobalProtect)) {
        QS_LOG_ERROR(s_log, kGpLog << failed << L". Interface is not Global Protect VPN.");
        return false;
    }
    const std::string user = ExecuteCommandHelper::GetCurrentConsoleUsername();
    if (user.empty()) {
        QS_LOG_ERROR(s_log, kGpLog << failed << L". User name is empty.");
        return false;
    }
    uid_t uid = 0;
    if (!UserId(user, uid)) {
        QS_LOG_ERROR(s_log, kGpLog << failed << L". User " << Widen(user) << L" is unknown.");
        return false;
    }
    VELMAR_COMMON::CommandResult ps;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ps = VELMAR_COMMON::RunCommand(ToolPaths::Command(Tool::PS) + " axo pid=,uid=,comm=", kPsTimeout);
    }
    if (!ps.Succeeded() || ps.output.empty()) {
        QS_LOG_ERROR(s_log, kGpLog << failed << L". Command to read process id failed.");
        return false;
    }
    const std::string pid = FindLoginWindowPid(ps.output, uid);
    if (pid.empty()) {
        QS_LOG_ERROR(s_log, kGpLog << failed << L". Process id is empty.");
        return false;
    }
    const std::string launchctl = ToolPaths::Command(Tool::LAUNCHCTL);
    const std::string verb = enable ? " load " : " unload ";
    static const wchar_t* const kFailures[2][2] = {
        {L"Failed to stop GlobalProtect PA process.", L"Failed to stop GlobalProtect PS process."},
        {L"Failed to start GlobalProtect PA process.", L"Failed to start GlobalProtect PS process."}};
    bool any = false;
    for (int i = 0; i < 2; ++i) {
        const std::string command = launchctl + " bsexec " + ExecuteCommandHelper::GetEscapedArgument(pid) +
                                    " " + launchctl + verb +
                                    ExecuteCommandHelper::GetEscapedArgument(
                                        VELMAR_COMMON::SystemUtils::GetRootedPath(std::string(kGpAgents[i])));
        if (Run(m_mutex, command, kLaunchctlTimeout))
            any = true;
        else
            QS_LOG_ERROR(s_log, kGpLog << kFailures[enable ? 1 : 0][i]);
    }
    return any;
}
