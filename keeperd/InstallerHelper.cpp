#include "keeperd/InstallerHelper.h"

#include <strings.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/LogBridge/KNLogBridge.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/UIMessages/UIMessages.h"
#include "keeperd/BackendDownloadManagerDelegateImpl.h"
#include "keeperd/DownloadManager.h"
#include "keeperd/ProcessStarter.h"
#include "platform/CoreFoundation/CFString.h"
#include "platform/Settings/Settings.h"

namespace keeperd {
namespace fs = std::filesystem;

namespace {

constexpr int64_t kTypeInstall = 16;
constexpr int64_t kTypeDownload = 17;
constexpr const char* kInstallerExecutable = "/Contents/MacOS/InstallerHelper";

const char* Show(const std::optional<std::string>& text)
{
    return text ? text->c_str() : "(null)";
}

// The text under key; none when it is missing or not a text.
std::optional<std::string> TextOf(CFDictionaryRef message, CFStringRef key)
{
    const void* value = CFDictionaryGetValue(message, key);
    if (value == nullptr || CFGetTypeID(static_cast<CFTypeRef>(value)) != CFStringGetTypeID())
        return std::nullopt;
    bool ok = true;
    std::string text = C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(value), ok);
    if (!ok && !text.empty())
        return std::nullopt;
    return text;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::timed_mutex& UpdateGuard()
{
    static std::timed_mutex guard;
    return guard;
}

} // namespace

std::string DownloadFolderPath()
{
    return qs_settings::RootedPath("/var/tmp/QuillgateSentrel");
}

std::string InstallerImagePath()
{
    return DownloadFolderPath() + "/QuillgateSentrel.dmg";
}

InstallerHelper::InstallerHelper() : m_manager(&DownloadManager::getInstance()) {}

void InstallerHelper::Initialize()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_version.reset();
}

std::optional<std::string> InstallerHelper::InstallerVersion() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_version;
}

bool InstallerHelper::HandleAutoUpdateMsg(CFDictionaryRef message)
{
    int64_t type = 0;
    const bool read = message != nullptr && CFQDictionaryGetNumber(message, kUIKeyMessageType, &type);
    KNLOG(5, "InstallerHelper::HandleAutoUpdateMsg is called message - %i",
          read ? static_cast<int>(type) : 0);
    if (!read)
        return false;

    if (type == kTypeDownload) {
        const std::optional<std::string> url = TextOf(message, kUIKeyMessageURL);
        const std::optional<std::string> version = TextOf(message, kUIKeyInstallerVersion);
        if (!url || !version) {
            KNLOG(2,
                  "InstallerHelper::HandleAutoUpdateMsg - download message without URL or version; dropped");
            return true;
        }
        if (!ShouldDownloadInstaller(version))
            return true;
        // The version is stored only once the download runs, so a refused
        // request leaves the version of the download under way.
        std::optional<std::string> previous = InstallerVersion();
        SetCurrentInstallerVersion(version);
        if (!m_manager->Download(*url, InstallerImagePath(), kUINotificationAutoUpdate,
                                 &BackendDownloadManagerDelegateImpl::getInstance())) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_version == version)
                m_version = previous;
        }
    } else if (type == kTypeInstall) {
        const std::optional<std::string> path = TextOf(message, kUIKeyMessageURL);
        if (!path) {
            KNLOG(2, "InstallerHelper::HandleAutoUpdateMsg - install message without image path; dropped");
            return true;
        }
        if (*path != InstallerImagePath()) {
            KNLOG(2, "InstallerHelper::HandleAutoUpdateMsg - install refused: %s is not the downloaded image",
                  path->c_str());
            return true;
        }
        if (Exists(*path) && !VerifiedByApplicationIdentity(*path)) {
            KNLOG(2, "InstallerHelper::HandleAutoUpdateMsg - install refused: %s is not verified",
                  path->c_str());
            return true;
        }
        StartAutoUpdate(path);
    }
    return true;
}

bool InstallerHelper::ShouldDownloadInstaller(const std::optional<std::string>& version)
{
    bool result;
    if (!Exists(InstallerImagePath())) {
        result = true;
    } else if (!version) {
        result = false;
    } else {
        std::lock_guard<std::mutex> lock(m_mutex);
        result = !m_version || strcasecmp(m_version->c_str(), version->c_str()) != 0;
    }
    KNLOG(5, "InstallerHelper::ShouldDownloadInstaller: Return Value - %i", result ? 1 : 0);
    return result;
}

void InstallerHelper::SetCurrentInstallerVersion(const std::optional<std::string>& version)
{
    KNLOG(5, "InstallerHelper::SetCurrentInstallerVersion - %s", Show(version));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_version = version;
}

void InstallerHelper::StartAutoUpdate(const std::optional<std::string>& dmgPath)
{
    KNLOG(5, "InstallerHelper::StartAutoUpdate: AutoUpdate request received");
    std::unique_lock<std::timed_mutex> lock(UpdateGuard(), std::try_to_lock);
    if (!lock.owns_lock()) {
        KNLOG(
            5,
            "InstallerHelper::StartAutoUpdate: Warning : Attempt to start new AutoUpdate command, when Auto "
            "Update already in progress!");
        return;
    }
    KNLOG(5, "InstallerHelper::StartAutoUpdate: Aquired Lock");
    PerformAutoUpdate(dmgPath);
    KNLOG(5, "InstallerHelper::StartAutoUpdate: Lock Released");
}

void InstallerHelper::PerformAutoUpdate(const std::optional<std::string>& dmgPath)
{
    if (!dmgPath) {
        KNLOG(5, "InstallerHelper::PerformAutoUpdate - Invalid installer DMG path provided for auto update");
        return;
    }
    const std::string installer = VELMAR_COMMON::MacAgentSystemInfo::GetQuillgateInstallerHelperFilePath();
    if (!Exists(*dmgPath)) {
        KNLOG(5, "InstallerHelper::PerformAutoUpdate - Unable to locate %s file", dmgPath->c_str());
        return;
    }
    const std::string folder = DownloadFolderPath();
    if (!PrepareDownloadFolder(folder))
        return;
    const std::string destination = folder + "/" + fs::path(installer).filename().string();
    std::error_code ec;
    if (Exists(destination)) {
        KNLOG(5, "InstallerHelper::PerformAutoUpdate -Overriding existing InstallHelper file at %s",
              destination.c_str());
        fs::remove_all(destination, ec);
        if (ec)
            KNLOG(5, "InstallerHelper::PerformAutoUpdate - Unable to delete old installer file - %s",
                  destination.c_str());
    }
    fs::remove(destination + ".sig", ec);
    ec.clear();
    fs::copy(installer, destination, fs::copy_options::recursive, ec);
    if (!ec)
        fs::copy_file(installer + ".sig", destination + ".sig", fs::copy_options::overwrite_existing, ec);
    if (ec) {
        KNLOG(5,
              "InstallerHelper::PerformAutoUpdate - Unable to copy Installer to %s. Error Description : %s",
              destination.c_str(), ec.message().c_str());
        return;
    }
    if (!VerifiedByApplicationIdentity(destination)) {
        KNLOG(2, "InstallerHelper::PerformAutoUpdate - Installer copy at %s is not verified; not started",
              destination.c_str());
        return;
    }
    KNLOG(5, "InstallerHelper::PerformAutoUpdate - Launching InstallerHelper executable");
    const std::vector<std::string> argv = {destination + kInstallerExecutable,
                                           "-dmgPath",
                                           *dmgPath,
                                           "-pkgName",
                                           "QuillgateSentrel.pkg",
                                           "-targetVolume",
                                           "/",
                                           "-appType",
                                           "SentrelAgent"};
    if (!GetProcessStarter().StartDetached(argv))
        KNLOG(2, "InstallerHelper::PerformAutoUpdate - Failed to start %s", argv[0].c_str());
}

void InstallerHelper::DownloadStarted(const std::string& url)
{
    KNLOG(5, "InstallerHelper::DownloadStarted - %s", url.c_str());
}

void InstallerHelper::DownloadSuccessful(const std::optional<std::string>& path)
{
    KNLOG(5, "InstallerHelper::DownloadSuccessful - %s", Show(path));
    if (path)
        StartAutoUpdate(path);
}

void InstallerHelper::DownloadFailed(const std::string& url)
{
    KNLOG(5, "InstallerHelper::DownloadFailed - %s", url.c_str());
    SetCurrentInstallerVersion(std::nullopt);
}

} // namespace keeperd
