// Hands the download manager's start, finish and failure to the process's
// installer helper (nothing while there is none).
#pragma once

#include "keeperd/DownloadManager.h"

namespace keeperd {

class BackendDownloadManagerDelegateImpl : public IDownloadManagerDelegate {
public:
    static BackendDownloadManagerDelegateImpl& getInstance();

    void DownloadDidStart(DownloadManager& manager) override;
    void DownloadDidFinish(DownloadManager& manager) override;
    void DownloadDidFail(DownloadManager& manager) override;
};

} // namespace keeperd
