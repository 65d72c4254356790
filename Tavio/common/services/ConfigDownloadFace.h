// What the VPN service needs of the gateway client: one blocking download of
// the configuration document through the tunnel, from the controller's
// internal address. The service makes one downloader per refresh through a
// factory, so tests can put a scripted one in its place.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Tavio/common/tavioprofile/AuthProfile.h"
#include "Tavio/common/tavioprofile/Controller.h"
#include "Tavio/common/utils/TavioError.h"

namespace Tavio {

class ConfigDownloadFace {
public:
    virtual ~ConfigDownloadFace() = default;
    // The document's bytes; nothing with errorOut set on failure (code -999
    // when the download was cancelled).
    virtual std::optional<std::string> downloadConfigFromInternalIP(TavioErrorPtr& errorOut) = 0;
};

// A downloader for the controller and authentication profile, without user
// name or password.
using ConfigDownloadFactory =
    std::function<std::unique_ptr<ConfigDownloadFace>(ControllerPtr controller, AuthProfilePtr authProfile)>;

} // namespace Tavio
