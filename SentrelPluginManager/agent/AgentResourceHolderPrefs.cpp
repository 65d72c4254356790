// The preferences, the user names and the certificate-warning choices of the
// resource holder.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>

#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/Exceptions.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"

using namespace VELMAR_COMMON;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.AgentResourceHolder");

struct CertChoice {
    ServerCertWarningSelection selection = SERVER_CERT_WARNING_SELECTION_NONE;
    std::string fingerprint;
};

std::mutex g_certMutex;
std::map<std::string, CertChoice> g_certChoices;
// Servers already reported as reached without certificate validation.
std::set<std::string> g_unvalidatedWarned;

CertChoice Choice(const std::string& server)
{
    std::lock_guard<std::mutex> lock(g_certMutex);
    const auto it = g_certChoices.find(server);
    return it == g_certChoices.end() ? CertChoice() : it->second;
}

// The first request of the process that goes to server unvalidated.
void WarnUnvalidatedOnce(const std::wstring& ifName, const std::string& server)
{
    {
        std::lock_guard<std::mutex> lock(g_certMutex);
        if (!g_unvalidatedWarned.insert(server).second)
            return;
    }
    QS_LOG_WARN(s_log, L"GetServerCertValidationAndProceedFlag: '"
                           << ifName << L"': Server - " << Widen(server)
                           << L" is reached without certificate validation");
}

std::string ErrnoText(int error)
{
    return std::string("system:") + std::to_string(error) + " (" + std::strerror(error) + ")";
}

} // namespace

std::string CAgentResourceHolder::LocalSettingsFolder(const wchar_t* caller)
{
    const std::wstring folder = MacAgentSystemInfo::GetLocalSettingsFolder();
    if (folder.empty()) {
        QS_LOG_ERROR(s_log, caller << L": Failed to get name of Local Settings folder.");
        throw BadFileException("Cannot create local settings directory");
    }
    const std::string path = StringUtils::convertWideStringToString(folder);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (!qs_posix::CreateFolders(path, 0700)) {
            const int error = errno;
            QS_LOG_ERROR(s_log, caller << L": Failed to create " << folder << L" folder. Error - "
                                       << Widen(ErrnoText(error)));
            throw BadFileException("Cannot create directory - " + path);
        }
    } else if (!S_ISDIR(st.st_mode)) {
        QS_LOG_ERROR(s_log, caller << L": File with same name as " << folder << L" exists. Error - "
                                   << Widen(ErrnoText(ENOTDIR)));
        throw BadFileException("Cannot create directory - " + path);
    }
    return path;
}

std::wstring CAgentResourceHolder::GetUserSettingsFile()
{
    return StringUtils::convertStringToWideString(LocalSettingsFolder(L"GetUserSettingsFile") + "/" +
                                                  USER_PREFS_PROP_FILENAME);
}

bool CAgentResourceHolder::LoadUserSettings()
{
    m_UserPrefs.m_PropertyMap.clear();
    try {
        const std::string path = StringUtils::convertWideStringToString(GetUserSettingsFile());
        if (path.empty()) {
            QS_LOG_ERROR(s_log, L"LoadUserSettings: Failed to get User Settings file");
            return false;
        }
        QS_LOG_INFO(s_log, L"LoadUserSettings: User Settings file - " << Widen(path));
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
            // None stored yet: the first stored setting writes it.
            QS_LOG_INFO(s_log, L"LoadUserSettings: No user settings stored yet");
            return false;
        }
        m_UserPrefs.load(path);
        return true;
    } catch (const BaseException& e) {
        QS_LOG_ERROR(s_log, L"LoadUserSettings: Exception - " << Widen(e.what()));
        return false;
    }
}

void CAgentResourceHolder::StoreUserSettings(const Properties& prefs)
{
    try {
        const std::string path = StringUtils::convertWideStringToString(GetUserSettingsFile());
        std::ostringstream text;
        prefs.save(text);
        if (!qs_posix::WriteFileAtomic(path, text.str(), {0600, false}))
            throw BadFileException("Cannot open property file " + path);
    } catch (const std::exception&) {
        QS_LOG_ERROR(s_log, L"StoreUserSettings: Storing user settings failed");
    }
}

std::string CAgentResourceHolder::GetUserPref(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_MutexAuthServerList);
    const std::string* value = m_UserPrefs.getProperty(key);
    return value ? *value : std::string();
}

void CAgentResourceHolder::UpdateUserPref(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_MutexAuthServerList);
    m_UserPrefs.m_PropertyMap[key] = value;
    StoreUserSettings(m_UserPrefs);
}

void CAgentResourceHolder::SetNativeCacheEnabled(signed char enabled)
{
    if (SystemUtils::IsAgentServiceMode())
        return;
    UpdateUserPref(CRED_CACHE_ENABLE_PARAM, enabled ? "true" : "false");
}

void CAgentResourceHolder::SetVPNUserName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_MutexUserNames);
    m_sVPNUserName = name;
}

std::string CAgentResourceHolder::GetVPNUserName()
{
    std::lock_guard<std::mutex> lock(m_MutexUserNames);
    return m_sVPNUserName;
}

void CAgentResourceHolder::SetHealthOnlyModeUserName(const std::string& name)
{
    {
        std::lock_guard<std::mutex> lock(m_MutexUserNames);
        m_sHealthOnlyModeUserName = name;
    }
    QS_LOG_INFO(s_log, L"SetHealthOnlyModeUserName:Health only mode username set to:" << Widen(name));
}

std::string CAgentResourceHolder::GetHealthOnlyModeUserName()
{
    std::lock_guard<std::mutex> lock(m_MutexUserNames);
    return m_sHealthOnlyModeUserName;
}

void CAgentResourceHolder::SetServerCertWarningUserSelection(const std::string& server,
                                                             ServerCertWarningSelection selection,
                                                             const std::string& certFingerprint)
{
    if (SystemUtils::IsAgentServiceMode())
        return;
    QS_LOG_DEBUG(s_log, L"SetServerCertWarningUserSelection: Setting warning selection for "
                            << Widen(server) << L" to - " << static_cast<int>(selection));
    std::lock_guard<std::mutex> lock(g_certMutex);
    g_certChoices[server] = CertChoice{selection, certFingerprint};
}

ServerCertWarningSelection CAgentResourceHolder::GetServerCertWarningUserSelection(const std::string& server)
{
    const ServerCertWarningSelection selection = Choice(server).selection;
    QS_LOG_DEBUG(s_log, L"GetServerCertWarningUserSelection: Returning warning selection for "
                            << Widen(server) << L" - " << static_cast<int>(selection));
    return selection;
}

std::string CAgentResourceHolder::GetServerCertWarningFingerprint(const std::string& server)
{
    return Choice(server).fingerprint;
}

void CAgentResourceHolder::ClearServerCertWarningUserSelection()
{
    QS_LOG_DEBUG(s_log, L"ClearServerCertWarningUserSelection: Clearing warning selections.");
    std::lock_guard<std::mutex> lock(g_certMutex);
    g_certChoices.clear();
}

bool CAgentResourceHolder::GetServerCertValidationAndProceedFlag(const std::wstring& ifName,
                                                                 const std::string& server, bool& validate,
                                                                 std::string* pinnedFingerprint)
{
    if (pinnedFingerprint)
        pinnedFingerprint->clear();
    if (SystemUtils::IsAgentServiceMode()) {
        validate = true;
        return true;
    }
    const ServerCertValidationAction action = SystemUtils::GetServerCertValidationAction();
    const std::wstring actionText = Widen(SystemUtils::GetServerCertValidationActionAsString(action));
    const std::wstring head = L"GetServerCertValidationAndProceedFlag: '" + ifName + L"': ";
    QS_LOG_DEBUG(s_log, head << L"Server - " << Widen(server) << L", Server Cert Validation Action - "
                             << actionText);

    bool proceed = true;
    const CertChoice choice = Choice(server);
    switch (action) {
    case SERVER_CERT_VALIDATION_REQUIRED:
        QS_LOG_DEBUG(s_log,
                     head << L"NoHealthChecks - Enabling Server Cert validation for " << Widen(server));
        validate = true;
        break;
    case SERVER_CERT_VALIDATION_WARN_AND_PROCEED:
        if (choice.selection == SERVER_CERT_WARNING_PROCEED && !choice.fingerprint.empty()) {
            QS_LOG_DEBUG(s_log,
                         head << L"Warning - User selected to ignore validation errors and proceed for "
                              << Widen(server));
            validate = false;
            if (pinnedFingerprint)
                *pinnedFingerprint = choice.fingerprint;
            WarnUnvalidatedOnce(ifName, server);
        } else if (choice.selection == SERVER_CERT_WARNING_DO_NOT_PROCEED) {
            QS_LOG_DEBUG(s_log, head << L"Warning - User selected not to proceed for " << Widen(server));
            proceed = false;
        } else {
            // No choice, or a choice to proceed without the accepted certificate.
            QS_LOG_DEBUG(s_log, head << L"Warning - User selection not found for " << Widen(server));
            validate = true;
        }
        break;
    case SERVER_CERT_VALIDATION_SKIP:
        if (ifName.empty()) {
            QS_LOG_DEBUG(s_log, head << actionText << L" - Skip: Disabling Server Cert Validation for "
                                     << Widen(server));
            validate = false;
        } else if (choice.selection == SERVER_CERT_WARNING_SELECTION_NONE) {
            QS_LOG_DEBUG(s_log, head << actionText << L" - First time. Enabling Server Cert Validation for "
                                     << Widen(server));
            validate = true;
        } else {
            QS_LOG_DEBUG(s_log,
                         head << actionText << L" - Disabling Server Cert Validation for " << Widen(server));
            validate = false;
        }
        if (!validate)
            WarnUnvalidatedOnce(ifName, server);
        break;
    default:
        validate = true;
        break;
    }
    QS_LOG_DEBUG(s_log, head << L"Server - " << Widen(server) << L", Server Cert Validation flag - "
                             << (validate ? 1 : 0) << L", Proceed flag - " << (proceed ? 1 : 0));
    return proceed;
}
