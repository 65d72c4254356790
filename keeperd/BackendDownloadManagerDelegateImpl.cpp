#include "keeperd/BackendDownloadManagerDelegateImpl.h"

#include "keeperd/InstallerHelper.h"

namespace keeperd {

BackendDownloadManagerDelegateImpl& BackendDownloadManagerDelegateImpl::getInstance()
{
    static BackendDownloadManagerDelegateImpl instance;
    return instance;
}

void BackendDownloadManagerDelegateImpl::DownloadDidStart(DownloadManager& manager)
{
    if (installerHelper_g)
        installerHelper_g->DownloadStarted(manager.DownloadURL());
}

void BackendDownloadManagerDelegateImpl::DownloadDidFinish(DownloadManager& manager)
{
    if (installerHelper_g)
        installerHelper_g->DownloadSuccessful(manager.DownloadSaveLocation());
}

void BackendDownloadManagerDelegateImpl::DownloadDidFail(DownloadManager& manager)
{
    if (installerHelper_g)
        installerHelper_g->DownloadFailed(manager.DownloadURL());
}

} // namespace keeperd
