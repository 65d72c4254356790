#include "common/SystemUtils/SystemUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/Properties.h"
#include "common/SystemUtils/StringUtils.h"

namespace VELMAR_COMMON {

namespace {

const char* const kLibraryVersionKey = "AGENT_LIBRARY_VERSION";

struct Choice {
    const char* text;
    int value;
};

// Loads agent.conf into props; false on any failure.
bool LoadAgentConf(Properties& props)
{
    try {
        props.load(SystemUtils::GetAgentConfFileFullPath());
        return true;
    } catch (...) {
        return false;
    }
}

// The table lookup shared by the enumerated readers.
template <size_t N>
int ReadChoice(const char* key, const Choice (&choices)[N], int onFailure, int onAbsent, bool emptyFileFails)
{
    Properties props;
    if (!LoadAgentConf(props) || (emptyFileFails && props.m_PropertyMap.empty()))
        return onFailure;
    const std::string* value = props.getProperty(key);
    if (!value || value->empty())
        return onAbsent;
    for (const Choice& c : choices)
        if (StringUtils::caseIgnoreCmp(*value, c.text))
            return c.value;
    return 0;
}

std::string ConfDirFile(const char* name)
{
    return StringUtils::convertWideStringToString(MacAgentSystemInfo::GetMacAgentConfDir()) + "/" + name;
}

// The per-user copy of the library version file; "" without a per-user log
// folder (HOME not set), so that nothing is written at the top of the root.
std::string PerUserVersionFile()
{
    const std::wstring dir = MacAgentSystemInfo::GetCurrentUserLogDir();
    if (dir.empty())
        return "";
    return StringUtils::convertWideStringToString(dir) + "/" + SystemUtils::AGENT_LIBRARY_VERSION_FILE_NAME;
}

} // namespace

std::string SystemUtils::GetAgentConfFileFullPath()
{
    return ConfDirFile(AGENT_CONF_FILE_NAME);
}

ApplicationMode SystemUtils::GetSentrelApplicationMode()
{
    static const Choice choices[] = {{"true", 3}, {"false", 2}};
    return static_cast<ApplicationMode>(ReadChoice("InstallVPNComponent", choices, 1, 2, true));
}

std::string SystemUtils::GetAgentConfProblem()
{
    const std::string path = GetAgentConfFileFullPath();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "is missing" : std::string("cannot be read: ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "is a folder";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    ::close(fd);
    Properties props;
    try {
        props.load(path);
    } catch (const std::exception& e) {
        const std::string what = e.what();
        const size_t at = what.find("Line no=");
        return "is malformed (" + (at == std::string::npos ? what : what.substr(at)) + ")";
    }
    return props.m_PropertyMap.empty() ? "holds no setting" : "";
}

ApplicationRunTypeMode SystemUtils::GetSentrelAgentRunTypeMode()
{
    static const Choice choices[] = {{"Agent", 1}, {"Service", 2}, {"BothServiceAndAgent", 3}};
    return static_cast<ApplicationRunTypeMode>(ReadChoice("RunSentrelAs", choices, 1, 1, false));
}

ServerCertValidationAction SystemUtils::GetServerCertValidationAction()
{
    static const Choice choices[] = {{"Skip", 1}, {"WarnAndProceed", 2}, {"Required", 3}};
    // A file that cannot be read never relaxes verification.
    return static_cast<ServerCertValidationAction>(
        ReadChoice("ServerCertificateValidation", choices, SERVER_CERT_VALIDATION_REQUIRED, 0, false));
}

ServerCommunicationModeType SystemUtils::GetServerCommunicationMode()
{
    static const Choice choices[] = {{"IP", 1}, {"HostName", 2}, {"FQDN", 3}};
    return static_cast<ServerCommunicationModeType>(
        ReadChoice("ServerCommunicationMode", choices, 1, 1, false));
}

IPVersion SystemUtils::GetIpVersion()
{
    static const Choice choices[] = {
        {"IPv4Only", 1}, {"IPv6Only", 2}, {"dualPreferIPv4", 3}, {"dualPreferIPv6", 4}, {"dualBoth", 5}};
    return static_cast<IPVersion>(ReadChoice("IPVersionSentrel", choices, 1, 1, false));
}

std::list<std::string> SystemUtils::GetVPNDeviceNamesList()
{
    std::list<std::string> names;
    Properties props;
    if (!LoadAgentConf(props))
        return names;
    const std::string* value = props.getProperty("VPNDeviceNamesMacOS");
    if (!value || value->empty())
        return names;
    StringUtils::split(&names, StringUtils::toLower(*value), ',', true);
    return names;
}

std::string SystemUtils::GetSentrelAgentRunTypeModeAsString(ApplicationRunTypeMode mode)
{
    switch (mode) {
    case 1:
        return "Agent";
    case 2:
        return "Service";
    case 3:
        return "BothServiceAndAgent";
    default:
        return "Unknown";
    }
}

std::string SystemUtils::GetServerCertValidationActionAsString(ServerCertValidationAction action)
{
    switch (action) {
    case 1:
        return "Ignore";
    case 2:
        return "Warning";
    case 3:
        return "NoHealthChecks";
    default:
        return "Unknown";
    }
}

std::string SystemUtils::GetServerCommunicationModeAsString(ServerCommunicationModeType mode)
{
    switch (mode) {
    case 1:
        return "IP";
    case 2:
        return "HostName";
    case 3:
        return "FQDN";
    default:
        return "Unknown";
    }
}

bool SystemUtils::CheckAgentConfData(const Properties& props, std::string key)
{
    const std::string* value = props.getProperty(key);
    return value && !value->empty();
}

bool SystemUtils::GetDisableBounceAfterWakeupValue(unsigned long& out)
{
    struct stat st {};
    out = lstat(ConfDirFile(".disableBounceAfterWakeup").c_str(), &st) == 0 ? 1 : 0;
    return true;
}

std::string SystemUtils::GetAgentLibraryVersion()
{
    return GetAgentLibraryVersionMac();
}

std::string SystemUtils::GetAgentLibraryVersionMac()
{
    try {
        Properties props;
        props.load(ConfDirFile(AGENT_LIBRARY_VERSION_FILE_NAME));
        const std::string* value = props.getProperty(kLibraryVersionKey);
        return value ? *value : std::string();
    } catch (...) {
        return "";
    }
}

bool SystemUtils::SaveAgentLibraryVersionForCurrentUser()
{
    return SaveAgentLibraryVersionForCurrentUserMac();
}

bool SystemUtils::SaveAgentLibraryVersionForCurrentUserMac()
{
    const std::string version = GetAgentLibraryVersion();
    const std::string path = PerUserVersionFile();
    if (version.empty() || path.empty())
        return false;
    try {
        Properties props;
        props.m_PropertyMap[kLibraryVersionKey] = version;
        props.store(path);
        return true;
    } catch (...) {
        return false;
    }
}

std::string SystemUtils::GetAgentLibraryVersionForCurrentUser(bool remove)
{
    return GetAgentLibraryVersionForCurrentUserMac(remove);
}

std::string SystemUtils::GetAgentLibraryVersionForCurrentUserMac(bool remove)
{
    const std::string path = PerUserVersionFile();
    if (path.empty())
        return "";
    Properties props;
    try {
        props.load(path);
    } catch (...) {
        return "";
    }
    const std::string* value = props.getProperty(kLibraryVersionKey);
    const std::string version = value ? *value : std::string();
    struct stat st {};
    if (remove && stat(path.c_str(), &st) == 0)
        unlink(path.c_str());
    return version;
}

std::string SystemUtils::GetWebAgentParamsConfFileFullPath()
{
    return "";
}

int SystemUtils::GetReloadSentrelPluginValue()
{
    return 0;
}

int SystemUtils::ResetReloadSentrelPluginValue()
{
    return 0;
}

} // namespace VELMAR_COMMON
