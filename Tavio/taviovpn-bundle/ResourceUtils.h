// Images of the main bundle's resources.
#pragma once

#include <memory>
#include <string>

#include "platform/AppKit/NSControls.h"

namespace Tavio {

class ResourceUtils {
public:
    ResourceUtils() = delete;
    // The resource <name>.png of the main bundle; null when there is none.
    static std::shared_ptr<NSImage> imageWithName(const std::string& name);
    // An image of the file; null when it can't be read.
    static std::shared_ptr<NSImage> imageWithPath(const std::string& path);
};

} // namespace Tavio
