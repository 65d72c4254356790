// The per-interface health record kept by the resource holder, and the stored
// credentials "Sentrel.info" that the plug-in leaves for the headless agent
// service through the posture service.
//
// "Sentrel.info" is read only as a small regular file (no link) owned by
// root, the posture service's user, or by this process's user, and writable
// by nobody else. The plug-in cannot read the file the posture service keeps
// for itself: a clear is sent with the user name and the posture service
// clears only a record of the same user; a reader that can open the file
// applies that rule before it sends.
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <ctime>

#include "JSONWrapper/messaging/backend/SentrelInfo.h"
#include "JSONWrapper/messaging/backend/SentrelInfoDecode.h"
#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/auth/AuthRuntime.h"
#include "SentrelPluginManager/auth/AuthSession.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/Posix/Posix.h"

using VELMAR_COMMON::Logger;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.AuthSession");

constexpr std::size_t kMaxSentrelInfoBytes = 64 * 1024;

void Wipe(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
    text.clear();
}

// "2026-Dec-13 22:39:35": local time with English month names.
std::string HealthyDateTime(std::chrono::system_clock::time_point when)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr)
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%s-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// The file's bytes when it is one the posture service may have written.
bool ReadStoredCredentials(const std::string& path, std::string& data)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        QS_LOG_DEBUG(s_log, L"ReadSentrelInfoFile: Failed to open Sentrel Info file.");
        return false;
    }
    const bool ownerTrusted = st.st_uid == 0 || st.st_uid == ::geteuid();
    if (!S_ISREG(st.st_mode) || !ownerTrusted || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        QS_LOG_ERROR(s_log, L"ReadSentrelInfoFile: Refusing Sentrel Info file: not a regular file of the "
                            L"posture service that only its owner writes.");
        return false;
    }
    if (qs_posix::ReadFileBounded(path, kMaxSentrelInfoBytes, data, true) != qs_posix::ReadStatus::Ok) {
        QS_LOG_DEBUG(s_log, L"ReadSentrelInfoFile: Failed to open Sentrel Info file.");
        data.clear();
        return false;
    }
    return true;
}

} // namespace

bool CAuthSession::UpdateHealthStateInfo(const std::string& opaqueState, bool healthy)
{
    CAgentResourceHolder* resources = CInterfaceManager::GetServices().resources;
    if (!resources) {
        QS_LOG_ERROR(s_log, L"UpdateHealthStateInfo: Failed to get Agent Resource Holder Component Object");
        return false;
    }
    std::string dateTime;
    int64_t time = 0;
    if (healthy) {
        QS_LOG_DEBUG(s_log, L"UpdateHealthStateInfo: Health state - Healthy");
        const auto wall = VELMAR_COMMON::GetClock().Now();
        dateTime = HealthyDateTime(wall);
        time = std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch()).count();
        m_lNextQuietPeriodCheckTime = auth_runtime::SteadySecs() + HCQP_VALIDITY_CHECK_INTERVAL_SECS;
    } else {
        QS_LOG_DEBUG(s_log, L"UpdateHealthStateInfo: Health state - Not Healthy");
        m_lNextQuietPeriodCheckTime = 0;
    }
    int32_t quietPeriod = -1;
    CEnfProfileAttrsSPtr attrs =
        m_spInterfaceState ? m_spInterfaceState->GetEnfAttrs() : CEnfProfileAttrsSPtr();
    if (attrs) {
        quietPeriod = attrs->GetHealthCheckQuietPeriod();
        QS_LOG_DEBUG(s_log, L"UpdateHealthStateInfo: Health Check Quiet Period (Enforcement Profile) - "
                                << quietPeriod);
    }
    const CClientNetworkInterface& nwIf = m_NetworkInterface;
    CNetworkInterfaceHealthInfo record(nwIf.m_wsIfName, nwIf.m_eIfType, nwIf.m_wsDisplayName,
                                       nwIf.m_sMacAddress, nwIf.m_sIpAddress, opaqueState, dateTime,
                                       std::to_string(time), quietPeriod, nwIf.m_bIsIPv6);
    resources->SetNetworkInterfaceHealthState(nwIf.m_wsIfName, record);
    return true;
}

bool CAuthSession::UseSentrelCredentialsInServiceMode()
{
    CAgentSettingsSPtr settings =
        m_spInterfaceState ? m_spInterfaceState->GetSettings() : CAgentSettingsSPtr();
    if (!settings)
        return false;
    const tagModeType mode = CInterfaceManager::GetModeAsEnum(settings->GetMode());
    return settings->GetUseSentrelCredentialsInServiceMode() &&
           (mode == MODE_TYPE_AUTH || mode == MODE_TYPE_BOTH) &&
           settings->GetRunSentrelAsMode() == VELMAR_COMMON::RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT &&
           settings->GetAuthType() == AUTH_TYPE_PASSWORD;
}

void CAuthSession::UpdateSentrelInfo(bool save)
{
    if (!UseSentrelCredentialsInServiceMode() || !m_pClientInfoCollector || !m_spSessionHelper ||
        !m_spInterfaceState) {
        QS_LOG_ERROR(s_log,
                     L"UpdateSentrelInfo: Failed to save Sentrel info as client info collector is null.");
        return;
    }
    const std::string user = m_spSessionHelper->GetUsernameForRequest(
        m_spInterfaceState->GetSettings(), m_spInterfaceState->GetAuthInfo().GetUsername());
    std::string password;
    if (save) {
        QS_LOG_DEBUG(s_log, L"UpdateSentrelInfo: Updating Sentrel info. Username - " << Widen(user));
        password = m_spInterfaceState->GetAuthInfo().GetPassword();
    } else {
        std::string storedUser;
        std::string storedPassword;
        const std::string path = VELMAR_COMMON::MacAgentSystemInfo::GetSentrelInfoFile();
        const bool readable = ::access(path.c_str(), R_OK) == 0;
        const bool read = readable && ReadSentrelInfoFile(storedUser, storedPassword);
        Wipe(storedPassword);
        if (readable && !(read && StringUtils::caseIgnoreCmp(storedUser, user))) {
            QS_LOG_DEBUG(s_log, L"UpdateSentrelInfo: Not updating Sentrel info as for Username - "
                                    << Widen(user) << L"as info for another user is saved - "
                                    << Widen(storedUser));
            return;
        }
        QS_LOG_DEBUG(s_log, L"UpdateSentrelInfo: Clearing Sentrel info for user - " << Widen(user));
    }
    if (user.empty()) {
        QS_LOG_ERROR(s_log, L"UpdateSentrelInfo: User name is empty. Not updating Sentrel info.");
        Wipe(password);
        return;
    }
    std::string storedPassword;
    std::string hash;
    if (!password.empty()) {
        std::string hex = SystemUtils::EncryptData(password, false);
        Wipe(password);
        if (hex.empty()) {
            QS_LOG_ERROR(s_log,
                         L"UpdateSentrelInfo: Failed to encrypt the password. Not updating Sentrel info.");
            return;
        }
        storedPassword = SystemUtils::EncodeBase64(hex.data(), static_cast<uint32_t>(hex.size()));
        Wipe(hex);
        hash = VELMAR_COMMON::Crypto::CalculateDataSHA256Sum(storedPassword);
    }
    m_pClientInfoCollector->UpdateSentrelCredentials(user, storedPassword, hash);
    Wipe(storedPassword);
}

bool CAuthSession::ReadSentrelInfoFile(std::string& user, std::string& password)
{
    user.clear();
    password.clear();
    std::string data;
    if (!ReadStoredCredentials(VELMAR_COMMON::MacAgentSystemInfo::GetSentrelInfoFile(), data))
        return false;
    JSON_WRAPPER::CSentrelInfo info;
    const JSON_WRAPPER::SentrelInfoDecodeResult result = JSON_WRAPPER::DecodeSentrelInfo(data, info);
    Wipe(data);
    switch (result) {
    case JSON_WRAPPER::SentrelInfoDecodeResult::Ok:
        break;
    case JSON_WRAPPER::SentrelInfoDecodeResult::EmptyFile:
        QS_LOG_ERROR(s_log, L"ReadSentrelInfoFile: File data is empty.");
        return false;
    case JSON_WRAPPER::SentrelInfoDecodeResult::EmptyData:
        QS_LOG_ERROR(s_log, L"ReadSentrelInfoFile: Empty data.");
        return false;
    case JSON_WRAPPER::SentrelInfoDecodeResult::ParseFailed:
        QS_LOG_ERROR(s_log, L"ReadSentrelInfoFile: Failed to parse Sentrel Info.");
        return false;
    case JSON_WRAPPER::SentrelInfoDecodeResult::ValidateFailed:
        QS_LOG_ERROR(s_log, L"ReadSentrelInfoFile: Failed to validate Sentrel Info.");
        return false;
    }
    user = info.m_sUserName;
    password = info.m_sPassword;
    if (user.empty() || password.empty())
        return false;
    QS_LOG_DEBUG(s_log,
                 L"ReadSentrelInfoFile: Read credentials from Sentrel Info - " << Widen(info.ToString()));
    return true;
}
