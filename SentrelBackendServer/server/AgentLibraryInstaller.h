// Installs an agent library package for the posture service: the package is
// copied into a root-only folder (no link followed), its installer signature
// checked on the copy (the identity of the setting
// "CodeSigningInstallerIdentity"), its version (four numbers) compared with
// the installed one, the agents told to reload, and the copy installed with
// the system installer, whose exit status decides the result.
#pragma once

#include <functional>
#include <string>

namespace MAC_AGENT {

// 0 with "Agent Library update started successfully.", or -1 with "Failed to
// start Agent Library Update.". reload runs just before the installer.
int InstallAgentLibraryPackage(const std::string& packagePath, const std::string& commandArgs,
                               const std::string& libraryVersion, const std::function<void()>& reload,
                               std::string& message);

} // namespace MAC_AGENT
