// The diagnostic log collection as the application manager starts it: one
// call that collects the logs into an archive and answers once, on any
// thread, with the archive's path or the error.
#pragma once

#include <functional>
#include <string>

#include "Tavio/common/utils/TavioError.h"

namespace Tavio {

class LogCollection {
public:
    // path is empty when error is set.
    using Completion = std::function<void(const std::string& path, TavioErrorPtr error)>;

    virtual ~LogCollection() = default;
    virtual void collectLogs(Completion done) = 0;
};

} // namespace Tavio
