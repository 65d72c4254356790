// The agent library update: version checks, the package's checked download
// through the interface's download client, its installer signature, and the
// install by the posture service.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>

#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/auth/AuthSession.h"
#include "SentrelPluginManager/auth/CheckedDownload.h"
#include "SentrelPluginManager/auth/SessionTexts.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/IpAddress.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SignatureVerifier.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/CodeSignature/CodeSigningSettings.h"

using VELMAR_COMMON::Logger;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.AuthSession");

const char* const kPackageFileName = "SentrelAgentLibraryUpdate.pkg";
const char* const kPackagePath = "/agent/installer/mac/QuillgateSentrelLibraryUpdate";
constexpr int kDownloadTries = 2;
constexpr int kInstallTimeoutMs = 360000;

std::string ErrorText(int error)
{
    const std::error_code ec(error, std::generic_category());
    return std::string(ec.category().name()) + ":" + std::to_string(ec.value());
}

} // namespace

bool CAuthSession::IsAgentAutoUpdateRequired()
{
    CAgentSettingsSPtr settings =
        m_spInterfaceState ? m_spInterfaceState->GetSettings() : CAgentSettingsSPtr();
    if (!settings || settings->GetUpgradeAction() != "AutoUpdate")
        return false;
    QS_LOG_DEBUG(s_log, L"IsAgentAutoUpdateRequired: Agent auto update is enabled. ");
    if (SystemUtils::CompareVersions(settings->GetAgentVersion(), AGENT_VERSION) >= 1) {
        QS_LOG_DEBUG(s_log, L"IsAgentAutoUpdateRequired: Current installed Agent version is old.");
        return true;
    }
    return false;
}

std::string CAuthSession::GetAgentLibraryUpdateFilePathAndDownloadURL(std::string& downloadUrl)
{
    downloadUrl.clear();
    const std::string server = m_spInterfaceState ? m_spInterfaceState->GetAuthServer() : std::string();
    const std::string folder =
        StringUtils::convertWideStringToString(VELMAR_COMMON::MacAgentSystemInfo::GetLocalSettingsFolder());
    if (folder.empty()) {
        QS_LOG_ERROR(s_log, L"GetAgentLibraryUpdateFilePathAndDownloadURL: No per-user settings folder.");
        return std::string();
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        if (::mkdir(folder.c_str(), 0700) != 0) {
            QS_LOG_ERROR(s_log, L"GetAgentLibraryUpdateFilePathAndDownloadURL: Failed to create "
                                    << Widen(folder) << L" folder. Error - " << Widen(ErrorText(errno)));
            return std::string();
        }
    } else if (!S_ISDIR(st.st_mode)) {
        QS_LOG_ERROR(s_log, L"GetAgentLibraryUpdateFilePathAndDownloadURL: File with same name as "
                                << Widen(folder) << L" exists. Error - " << Widen(ErrorText(ENOTDIR)));
        return std::string();
    } else if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        QS_LOG_ERROR(s_log, L"GetAgentLibraryUpdateFilePathAndDownloadURL: "
                                << Widen(folder) << L" is not a private folder of this user.");
        return std::string();
    }
    const std::string path = folder + "/" + kPackageFileName;
    QS_LOG_DEBUG(s_log, L"GetAgentLibraryUpdateFilePathAndDownloadURL: Agent Library Update File Path:  "
                            << Widen(path));
    if (!server.empty())
        downloadUrl = "https://" + PolicyServerRequestHost(server) + kPackagePath;
    QS_LOG_DEBUG(s_log, L"GetAgentLibraryUpdateFilePathAndDownloadURL: Agent Library Update Download URL:  "
                            << Widen(downloadUrl));
    return path;
}

bool CAuthSession::DownloadFile(std::string url, bool verifyServerCertificate, std::string localPath)
{
    QS_LOG_DEBUG(s_log, L"DownloadFile: Downloading file from - " << Widen(url));
    QS_LOG_DEBUG(s_log, L"DownloadFile: Local file path - " << Widen(localPath));
    std::lock_guard<std::mutex> lock(m_DownloadMutex);
    if (url.empty() || localPath.empty()) {
        QS_LOG_ERROR(s_log, L"DownloadFile: Invalid arguements. Either URL or file path is empty");
        return false;
    }
    try {
        const std::string server = m_spInterfaceState ? m_spInterfaceState->GetAuthServer() : std::string();
        if (server.empty()) {
            QS_LOG_ERROR(s_log, L"DownloadFile: Host HTTP Client object not created.");
            return false;
        }
        // Bound to the interface's current address and server.
        const VELMAR_COMMON::IpAddress local(m_NetworkInterface.m_sIpAddress);
        if (!m_pHostHttpConnClient)
            m_pHostHttpConnClient.reset(new CHostHttpConnClient(server, true, local));
        m_pHostHttpConnClient->SetHost(server);
        m_pHostHttpConnClient->SetLocalAddress(local);
        const int result =
            m_pHostHttpConnClient->DownloadFile(url, verifyServerCertificate, localPath, kDownloadTries);
        if (result != 0) {
            QS_LOG_ERROR(s_log, L"DownloadFile: Failed to download file. Error - " << result);
            return false;
        }
        QS_LOG_DEBUG(s_log, L"DownloadFile: File downloaded successfully.");
        return true;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"DownloadFile: Failed to downloadFile. Exception - " << Widen(e.what()));
        return false;
    }
}

bool CAuthSession::InstallAgentLibraryUpdate(bool& libraryVersionChanged)
{
    libraryVersionChanged = false;
    const std::wstring name = GetName();
    const std::string before = SystemUtils::GetAgentLibraryVersion();
    CAgentSettingsSPtr settings =
        m_spInterfaceState ? m_spInterfaceState->GetSettings() : CAgentSettingsSPtr();
    CEnfProfileAttrsSPtr attrs =
        m_spInterfaceState ? m_spInterfaceState->GetEnfAttrs() : CEnfProfileAttrsSPtr();
    const std::string offered = settings ? settings->GetAgentLibraryVersion() : std::string();
    bool result = true;
    if (before.empty()) {
        QS_LOG_ERROR(s_log, L"InstallAgentLibraryUpdate: Agent Library installed version is empty");
    } else if (!attrs || !attrs->GetAutoUpdateAgentLibrary()) {
        QS_LOG_INFO(s_log,
                    L"InstallAgentLibraryUpdate: Auto Update Agent Library is not enabled in enforcement "
                    L"profile.");
    } else if (offered.empty()) {
        QS_LOG_ERROR(s_log, L"InstallAgentLibraryUpdate: Agent Library version on server is empty");
    } else if (SystemUtils::CompareVersions(offered, before) < 1) {
        QS_LOG_DEBUG(s_log, L"InstallAgentLibraryUpdate: Agent Library Update not required. Agent Library "
                            L"Version installed on client - "
                                << Widen(before) << L". Agent Library Version on Server - "
                                << Widen(offered));
    } else {
        QS_LOG_DEBUG(s_log,
                     L"InstallAgentLibraryUpdate: Agent Library Update required as Agent Library Version "
                     L"installed on client ("
                         << Widen(before) << L") is older than version on Server - " << Widen(offered));
        Diagnostic(DIAG_LOG_LEVEL_INFO,
                   VELMAR_COMMON::CTextStore::GetFormattedTextFromResource(
                       static_cast<VELMAR_COMMON::TextId>(session_texts::TEXT_AGENT_LIBRARY_UPDATE_START),
                       name.c_str(), Widen(before).c_str(), Widen(offered).c_str()));
        result = DownloadAndInstallLibrary(offered);
    }

    const std::string after = SystemUtils::GetAgentLibraryVersion();
    QS_LOG_DEBUG(s_log, L"InstallAgentLibraryUpdate: Agent Library Version on client after update - "
                            << Widen(after));
    if (!before.empty() && !after.empty() && before != after) {
        Diagnostic(DIAG_LOG_LEVEL_INFO,
                   VELMAR_COMMON::CTextStore::GetFormattedTextFromResource(
                       static_cast<VELMAR_COMMON::TextId>(session_texts::TEXT_AGENT_LIBRARY_UPDATE_SUCCESS),
                       Widen(after).c_str()));
        QS_LOG_DEBUG(s_log, L"InstallAgentLibraryUpdate: Agent Library version has changed after installing "
                            L"update. New Agent Library version - "
                                << Widen(after));
        libraryVersionChanged = true;
    } else {
        QS_LOG_DEBUG(s_log, L"InstallAgentLibraryUpdate: Installed Agent Library version is same as previous "
                            L"version.");
    }
    if (!result)
        Diagnostic(DIAG_LOG_LEVEL_INFO,
                   VELMAR_COMMON::CTextStore::GetFormattedTextFromResource(
                       static_cast<VELMAR_COMMON::TextId>(session_texts::TEXT_AGENT_LIBRARY_UPDATE_FAILED),
                       name.c_str(), Widen(offered).c_str()));
    return result;
}

bool CAuthSession::DownloadAndInstallLibrary(const std::string& offered)
{
    std::string url;
    const std::string path = GetAgentLibraryUpdateFilePathAndDownloadURL(url);
    if (path.empty()) {
        QS_LOG_ERROR(s_log, L"InstallAgentLibraryUpdate: Failed to get Agent Library Update file path.");
        return false;
    }
    if (url.empty()) {
        QS_LOG_ERROR(s_log, L"InstallAgentLibraryUpdate: Failed to get Agent Library Update download URL.");
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        QS_LOG_DEBUG(s_log,
                     L"InstallAgentLibraryUpdate: Previous Agent Library Update file found. Deleting it. ");
        if (::unlink(path.c_str()) != 0)
            QS_LOG_ERROR(s_log,
                         L"InstallAgentLibraryUpdate: Caught Exception while checking presence of previous "
                         L"Agent Library Update file - "
                             << Widen(std::strerror(errno)));
        ::unlink((path + ".sig").c_str());
    }
    QS_LOG_DEBUG(s_log, L"InstallAgentLibraryUpdate: Downloading Agent Library Update from Server to "
                            << Widen(path));
    // The package and its detached signature go to a temporary name, and are
    // placed only once the installer signature is verified.
    const auto fetch = [&](const std::string& temporary) {
        return DownloadFile(url, true, temporary) && DownloadFile(url + ".sig", true, temporary + ".sig");
    };
    const auto check = [&](const std::string& temporary) {
        QS_LOG_DEBUG(s_log,
                     L"InstallAgentLibraryUpdate: Successfully downloaded Agent Library Update from Server.");
        return VELMAR_COMMON::CSignatureVerifier::VerifyPKGFileSignature(
            temporary, {qs_platform::CodeSigningInstallerIdentity()});
    };
    std::string why;
    switch (checked_download::FetchCheckAndPlace(path, {".sig"}, fetch, check, why)) {
    case checked_download::Result::Placed:
        break;
    case checked_download::Result::CheckFailed:
        QS_LOG_ERROR(s_log,
                     L"InstallAgentLibraryUpdate: Signature verification failed for Agent Library Udpate "
                     L"file.");
        return false;
    default:
        QS_LOG_ERROR(s_log,
                     L"InstallAgentLibraryUpdate: Failed to download Agent Library Update from Server. "
                         << Widen(why));
        return false;
    }
    QS_LOG_INFO(s_log, L"InstallAgentLibraryUpdate: Signature verification of Agent Library update file is "
                       L"successful.");
    if (!m_pClientInfoCollector) {
        QS_LOG_ERROR(s_log,
                     L"InstallAgentLibraryUpdate: Failed to install Agent Library Udpate as CIC object is "
                     L"Null.");
        return false;
    }
    bool reported = false;
    if (!m_pClientInfoCollector->InstallAgentLibraryUpdate(path, offered, std::string(), kInstallTimeoutMs,
                                                           reported)) {
        QS_LOG_ERROR(s_log, L"InstallAgentLibraryUpdate: Failed to install Agent Library update.");
        return false;
    }
    QS_LOG_DEBUG(s_log, L"InstallAgentLibraryUpdate: Install Agent Library Update result - " << reported);
    return reported;
}
