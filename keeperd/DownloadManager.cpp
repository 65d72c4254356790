#include "keeperd/DownloadManager.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>

#include "common/HttpClientWrapper/HttpClientWrapper.h"
#include "common/LogBridge/KNLogBridge.h"
#include "common/UIMessages/UIMessagePoster.h"
#include "common/UIMessages/UIMessages.h"
#include "platform/CodeSignature/CodeSignature.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/Posix/Posix.h"

namespace keeperd {
namespace {

constexpr const char* kSignatureSuffix = ".sig";

class HttpsTransport : public IImageTransport {
public:
    int Fetch(const std::string& url, const std::string& path, const ChunkCallback& onChunk) override
    {
        try {
            VELMAR_COMMON::CHttpClientWrapper client;
            client.SetDownloadChunkCB(onChunk);
            return client.DownloadFile(url, true, path);
        } catch (const std::exception& e) {
            KNLOG(2, "DownloadManager: transfer failed - %s", e.what());
            return -1;
        }
    }
};

bool IsHttpsUrl(const std::string& url)
{
    static const std::string scheme = "https://";
    if (url.size() <= scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

DownloadError TransferError(int code)
{
    DownloadError e;
    e.code = code;
    e.texts = {"The installer could not be downloaded.", "Transfer error " + std::to_string(code) + "."};
    return e;
}

DownloadError SaveError()
{
    DownloadError e;
    e.code = kFileWriteError;
    e.texts = {"The file couldn't be saved."};
    return e;
}

void RemoveDownload(const std::string& tempPath)
{
    if (tempPath.empty())
        return;
    unlink(tempPath.c_str());
    unlink((tempPath + kSignatureSuffix).c_str());
}

} // namespace

IImageTransport& HttpsImageTransport()
{
    static HttpsTransport transport;
    return transport;
}

bool PrepareDownloadFolder(const std::string& folder)
{
    if (!qs_posix::CreateFolders(folder, 0700)) {
        KNLOG(2, "DownloadManager: cannot create download folder %s - %s", folder.c_str(),
              std::strerror(errno));
        return false;
    }
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        KNLOG(2, "DownloadManager: download folder %s is not a folder; refused", folder.c_str());
        return false;
    }
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        KNLOG(2, "DownloadManager: download folder %s has another owner or wider rights; refused",
              folder.c_str());
        return false;
    }
    return true;
}

namespace {

bool VerifiedBy(const std::string& path, const std::vector<std::string>& identities, const char* what)
{
    qs_platform::CodeSigningInfo info;
    const qs_platform::CodeStatus status = qs_platform::StaticCodeCheckValidity(path, &info);
    if (status != qs_platform::CodeStatus::Valid) {
        KNLOG(2, "Signature of %s not valid - %s", path.c_str(), qs_platform::CodeStatusText(status));
        return false;
    }
    for (const std::string& identity : identities)
        if (info.signer == identity)
            return true;
    KNLOG(2, "Signature of %s is not by %s", path.c_str(), what);
    return false;
}

} // namespace

bool VerifiedByApplicationIdentity(const std::string& path)
{
    return VerifiedBy(path, {qs_platform::CodeSigningApplicationIdentity()}, "the application identity");
}

bool VerifiedAsPeer(const std::string& path)
{
    return VerifiedBy(path, qs_platform::CodeSigningPeerIdentities(), "an identity of peers");
}

DownloadManager& DownloadManager::getInstance()
{
    static CUIMessagePoster poster(nullptr);
    static DownloadManager* manager = new DownloadManager(HttpsImageTransport(), poster);
    return *manager;
}

DownloadManager::DownloadManager(IImageTransport& transport, IUIMessagePoster& poster)
    : m_transport(transport), m_poster(poster)
{
}

DownloadManager::~DownloadManager()
{
    WaitIdle();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_worker.joinable())
        m_worker.join();
}

std::string DownloadManager::DownloadURL() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_url;
}

std::string DownloadManager::DownloadSaveLocation() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_saveLocation;
}

DownloadError DownloadManager::ErrorInfo() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errorDict;
}

bool DownloadManager::Download(const std::string& url, const std::string& saveLocation,
                               const std::string& notificationName, IDownloadManagerDelegate* delegate)
{
    KNLOG(5, "DownloadManager::downloadInstaller: Download request received - %s", url.c_str());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running.load()) {
            KNLOG(5,
                  "DownloadManager::downloadInstaller: Download already in progress, ignoring last request");
            return false;
        }
        if (m_worker.joinable())
            m_worker.join(); // the last worker has finished its work already
        m_running = true;
        m_url = url;
        m_saveLocation = saveLocation;
        m_notificationName = notificationName;
        m_delegate = delegate;
        m_errorDict = DownloadError();
        m_progress = 0;
        KNLOG(5, "DownloadManager::downloadInstaller: Downloading Installer from %s", url.c_str());
        m_worker = std::thread(&DownloadManager::Run, this, url, saveLocation);
    }
    if (delegate)
        delegate->DownloadDidStart(*this);
    return true;
}

void DownloadManager::Run(std::string url, std::string saveLocation)
{
    int code = -1;
    std::string temp;
    try {
        const std::string folder = FolderOf(saveLocation);
        if (!IsHttpsUrl(url)) {
            KNLOG(2, "DownloadManager: installer URL is not https; refused");
        } else if (PrepareDownloadFolder(folder)) {
            std::string pattern = folder + "/.download.XXXXXX";
            const int fd = mkstemp(pattern.data());
            if (fd < 0) {
                KNLOG(2, "DownloadManager: cannot create a temporary file in %s - %s", folder.c_str(),
                      std::strerror(errno));
            } else {
                close(fd);
                temp = pattern;
                auto onChunk = [this](uint64_t chunk, uint64_t total, int64_t expected) {
                    UpdateDownloadProgress(chunk, total, expected);
                };
                code = m_transport.Fetch(url, temp, onChunk);
                if (code == 0)
                    code = m_transport.Fetch(url + kSignatureSuffix, temp + kSignatureSuffix, nullptr);
            }
        }
    } catch (const std::exception& e) {
        KNLOG(2, "DownloadManager: download failed - %s", e.what());
        code = -1;
    }
    DownloadOperationFinished(code, temp);
}

void DownloadManager::UpdateDownloadProgress(uint64_t chunk, uint64_t totalRead, int64_t expected)
{
    (void)chunk;
    if (expected <= 0)
        return;
    const long long percent = static_cast<long long>(
        std::floor(static_cast<double>(totalRead) / static_cast<double>(expected) * 100.0));
    if (percent == 0)
        return;
    const long long last = m_progress.load();
    if (std::llabs(percent - last) % 5 != 0)
        return;
    KNLOG(5, "DownloadManager::updateDownloadProgress: Download Progress - %ld", static_cast<long>(percent));
    m_progress = static_cast<unsigned>(percent);
    IDownloadManagerDelegate* delegate;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        delegate = m_delegate;
    }
    if (delegate)
        delegate->DownloadDidUpdate(*this);
    UIMessages::Built message = UIMessages::DownloadProgress(percent);
    PostNotificationToUI(message.get());
}

void DownloadManager::DownloadOperationFinished(int transferCode, const std::string& tempPath)
{
    DownloadError error;
    bool ok = false;
    if (transferCode != 0) {
        error = TransferError(transferCode);
    } else if (!VerifiedByApplicationIdentity(tempPath)) {
        error = TransferError(transferCode);
        error.texts = {"The installer could not be verified."};
    } else {
        std::string location;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            location = m_saveLocation;
        }
        ok = SaveDownloadedData(tempPath, location, &error);
        if (!ok)
            KNLOG(5, "DownloadManager::downloadOperationFinished: Unable to save downloaded data");
    }
    if (!ok)
        RemoveDownload(tempPath);

    IDownloadManagerDelegate* delegate;
    std::string location;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        delegate = m_delegate;
        location = m_saveLocation;
        if (!ok)
            m_errorDict = error;
    }
    if (ok) {
        UIMessages::Built message = UIMessages::DownloadFinished(location);
        PostNotificationToUI(message.get());
        if (delegate)
            delegate->DownloadDidFinish(*this);
    } else {
        KNLOG(5, "DownloadManager::downloadOperationFinished: Download finished with an error - %s",
              error.texts.empty() ? "" : error.texts[0].c_str());
        std::vector<UIText> texts(error.texts.begin(), error.texts.end());
        UIMessages::Built message = UIMessages::DownloadFailed(texts);
        PostNotificationToUI(message.get());
        if (delegate)
            delegate->DownloadDidFail(*this);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    m_idle.notify_all();
}

bool DownloadManager::SaveDownloadedData(const std::string& tempPath, const std::string& location,
                                         DownloadError* error)
{
    bool saved = false;
    if (tempPath.empty() || location.empty()) {
        KNLOG(5, "DownloadManager::saveDownloadedData - Invalid Data or Location");
    } else if (rename((tempPath + kSignatureSuffix).c_str(), (location + kSignatureSuffix).c_str()) != 0 ||
               rename(tempPath.c_str(), location.c_str()) != 0) {
        KNLOG(5, "DownloadManager::saveDownloadedData - Failed to write data. Error - %s",
              std::strerror(errno));
    } else {
        saved = true;
    }
    if (saved)
        return true;
    if (error)
        *error = SaveError();
    KNLOG(5, "DownloadManager::saveDownloadedData - Unable to save dmg installer to path - %s",
          location.c_str());
    return false;
}

void DownloadManager::PostNotificationToUI(const C_Message* message)
{
    std::string name;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        name = m_notificationName;
    }
    if (!name.empty())
        m_poster.Post(name, message);
}

void DownloadManager::WaitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_running.load(); });
}

} // namespace keeperd
