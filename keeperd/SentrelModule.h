// The posture-service library hosted by keeperd: opened once from a folder
// chain in trusted hands, its signature checked over that open file, and that
// same file loaded. Loaded at most once and never unloaded.
#pragma once

#include <functional>
#include <string>

#include "platform/Posix/Posix.h"

namespace keeperd {

// Opens path for loading: a regular file, not a link, which with every folder
// above it up to and including rootFolder belongs to the user the process
// runs as (or root) and is not writable by group or others. False with why
// it was refused.
bool OpenTrustedFile(const std::string& path, const std::string& rootFolder, qs_posix::UniqueFd* fd,
                     std::string* why);

// Opens, checks and loads the library at path signed by signer; the loader's
// handle, or null after the failure lines were written. beforeLoad, when
// given, runs between the signature check and the load.
void* LoadVerifiedLibrary(const std::string& path, const std::string& signer,
                          const std::function<void()>& beforeLoad = {});

// The posture-service library at its place inside the root folder: 0 loaded
// (now or before), 1 failed.
int LoadSentrelModule();
// StartService of the loaded library, or 1 when it has none (or none is loaded).
long StartSentrelModule();
// StopService of the loaded library, or 1 when it has none.
long StopSentrelModule();

} // namespace keeperd
