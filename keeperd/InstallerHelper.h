// The process's one installer helper: decides on installer downloads, and
// copies and starts the installer application on a downloaded disk image.
// It holds the installer version of the download last started (none yet).
// Once created it lives until the process exits, so work still running at
// SIGTERM never sees it freed.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/CoreFoundation/CFDictionary.h"

namespace keeperd {

class DownloadManager;

// "/var/tmp/QuillgateSentrel" under the root folder, and the image in it.
std::string DownloadFolderPath();
std::string InstallerImagePath();

class InstallerHelper {
public:
    // Over the process's download manager.
    InstallerHelper();
    explicit InstallerHelper(DownloadManager& manager) : m_manager(&manager) {}
    InstallerHelper(const InstallerHelper&) = delete;
    InstallerHelper& operator=(const InstallerHelper&) = delete;

    void Initialize();
    // True when "MessageType" is a number. Type 17 downloads, type 16
    // installs; a message without the texts its type needs is dropped.
    bool HandleAutoUpdateMsg(CFDictionaryRef message);
    bool ShouldDownloadInstaller(const std::optional<std::string>& version);
    void SetCurrentInstallerVersion(const std::optional<std::string>& version);
    std::optional<std::string> InstallerVersion() const;

    // The install step, one at a time: a request while one runs is dropped.
    void StartAutoUpdate(const std::optional<std::string>& dmgPath);
    void PerformAutoUpdate(const std::optional<std::string>& dmgPath);

    void DownloadStarted(const std::string& url);
    void DownloadSuccessful(const std::optional<std::string>& path);
    void DownloadFailed(const std::string& url);

private:
    DownloadManager* m_manager;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_version;
};

// Set first thing at start; never freed.
extern InstallerHelper* installerHelper_g;

} // namespace keeperd
