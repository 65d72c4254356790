// One installer download at a time. The image is streamed into a fresh
// temporary file of the download folder together with its detached signature
// (the URL plus ".sig"); only an image whose signature verifies against the
// application identity is renamed to the save location. Progress, success and
// failure go to the user interface as numbered messages.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/CoreFoundationUtils/Message.h"

class IUIMessagePoster;

namespace keeperd {

class DownloadManager;

class IDownloadManagerDelegate {
public:
    virtual ~IDownloadManagerDelegate() = default;
    virtual void DownloadDidStart(DownloadManager&) {}
    virtual void DownloadDidFinish(DownloadManager&) {}
    virtual void DownloadDidFail(DownloadManager&) {}
    virtual void DownloadDidUpdate(DownloadManager&) {}
};

// The transfer: streams url to path, reporting every chunk saved. 0 when
// saved, otherwise the client's error code (nothing is left at path then).
class IImageTransport {
public:
    using ChunkCallback = std::function<void(uint64_t chunk, uint64_t total, int64_t expected)>;
    virtual ~IImageTransport() = default;
    virtual int Fetch(const std::string& url, const std::string& path, const ChunkCallback& onChunk) = 0;
};

// The transfer of this system: the HTTPS client, server certificate verified.
IImageTransport& HttpsImageTransport();

// A failure: its code and its texts in order (description, failure reason,
// recovery), as many as the error has.
struct DownloadError {
    int code = 0;
    std::vector<std::string> texts;
};

// The file-write error a failed save reports.
constexpr int kFileWriteError = 512;

class DownloadManager {
public:
    // The process's manager, over the HTTPS client and the notification center.
    static DownloadManager& getInstance();

    DownloadManager(IImageTransport& transport, IUIMessagePoster& poster);
    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // Starts the download on a worker thread; false (and nothing changes) when
    // one is running.
    bool Download(const std::string& url, const std::string& saveLocation,
                  const std::string& notificationName, IDownloadManagerDelegate* delegate);

    bool IsDownloadInProgress() const { return m_running.load(); }
    std::string DownloadURL() const;
    std::string DownloadSaveLocation() const;
    DownloadError ErrorInfo() const;
    unsigned DownloadProgress() const { return m_progress.load(); }

    // Per chunk: reports the whole percent when it differs from the last one
    // reported by a multiple of 5 (0 included) and is not 0. Nothing without
    // a known length.
    void UpdateDownloadProgress(uint64_t chunk, uint64_t totalRead, int64_t expected);

    // The end of a transfer: 0 and the downloaded image and signature in
    // tempPath and tempPath + ".sig", or the transfer's error code.
    void DownloadOperationFinished(int transferCode, const std::string& tempPath);

    // Moves a verified image (and its signature) to location; false with the
    // file-write error in error otherwise.
    static bool SaveDownloadedData(const std::string& tempPath, const std::string& location,
                                   DownloadError* error);

    // Posts message under the notification name, when one is set.
    void PostNotificationToUI(const C_Message* message);

    // Waits until no download runs. For tests and shutdown.
    void WaitIdle();

private:
    void Run(std::string url, std::string saveLocation);
    void Fail(const DownloadError& error);

    IImageTransport& m_transport;
    IUIMessagePoster& m_poster;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::atomic<bool> m_running{false};
    std::atomic<unsigned> m_progress{0};
    std::string m_url;
    std::string m_saveLocation;
    std::string m_notificationName;
    IDownloadManagerDelegate* m_delegate = nullptr;
    DownloadError m_errorDict;
    std::thread m_worker;
};

// The download folder: created 0700 for the process's user when missing; an
// existing one must be a real folder of that user that nobody else may use.
// False (with a log line) otherwise.
bool PrepareDownloadFolder(const std::string& folder);

// True when the file at path carries a valid signature by the application
// identity (the "<path>.sig" beside it).
bool VerifiedByApplicationIdentity(const std::string& path);
// The same for the program of a peer: by the application identity or, where a
// test says so, the test identity (CodeSigningPeerIdentities).
bool VerifiedAsPeer(const std::string& path);

} // namespace keeperd
