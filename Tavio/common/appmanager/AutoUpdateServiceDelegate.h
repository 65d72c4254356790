// How a software-update service would report to the application manager.
// The client loads no such service; the manager still answers these calls.
#pragma once

#include <string>

#include "Tavio/common/appmanager/UINavigator.h"
#include "Tavio/common/tavioprofile/Controller.h"
#include "Tavio/common/utils/TavioError.h"

namespace Tavio {

class AutoUpdateServiceDelegate {
public:
    virtual ~AutoUpdateServiceDelegate() = default;
    virtual void willCheckAvailableSoftwareUpdateOnController(const std::string& service,
                                                              ControllerPtr controller) = 0;
    virtual void softwareUpdateCheckFinishedWithResult(const std::string& service,
                                                       const std::string& version) = 0;
    virtual void softwareUpdateCheckFailedWithError(const std::string& service, TavioErrorPtr error) = 0;
    virtual void willStartNewSoftwareDownloadFromController(const std::string& service,
                                                            ControllerPtr controller) = 0;
    virtual void softwareDownloadFinishedSuccessfully(const std::string& service,
                                                      const std::string& installerPath) = 0;
    virtual void softwareDownloadFailedWithError(const std::string& service, TavioErrorPtr error) = 0;
    virtual void softwareUpdateNeedUserConfirmation(const std::string& service, const std::string& version,
                                                    DialogCallback callback) = 0;
    virtual void willStartSoftwareUpdateWithInstaller(const std::string& service,
                                                      const std::string& installerPath) = 0;
    virtual void softwareUpdateFailedWithError(const std::string& service, TavioErrorPtr error) = 0;
    virtual void softwareUpdateWasSuccessful(const std::string& service, const std::string& version) = 0;
};

} // namespace Tavio
