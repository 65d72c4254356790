// The process's one installer helper: downloads and starts agent installers.
// It holds the installer version it last stored (none yet). Once created it
// lives until the process exits, so work still running at SIGTERM never sees
// it freed.
#pragma once

#include <string>

namespace keeperd {

class InstallerHelper {
public:
    InstallerHelper() = default;
    InstallerHelper(const InstallerHelper&) = delete;
    InstallerHelper& operator=(const InstallerHelper&) = delete;

    const std::string* InstallerVersion() const { return m_hasVersion ? &m_version : nullptr; }

private:
    bool m_hasVersion = false;
    std::string m_version;
};

// Set first thing at start; never freed.
extern InstallerHelper* installerHelper_g;

} // namespace keeperd
