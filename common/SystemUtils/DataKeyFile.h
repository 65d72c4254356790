// The key file of the data cipher: the setting "DataKeyFile", a path inside
// the root folder. It holds the key set (K1 | K2 | K3, 24 bytes) as 48 hex
// digits with an optional line end, and is owned by root (or by the user the
// process runs as, when that is not root) and writable by nobody else.
#pragma once

#include <string>

#include "common/SystemUtils/Crypto.h"

namespace VELMAR_COMMON {

enum class DataKeyStatus {
    Absent,  // no file at the path: the built-in key set stays
    Loaded,  // key holds the key set
    Refused, // anything else; why says what was wrong
};

// Reads the key file at path (a link is refused, not followed). key is
// written only for Loaded; the caller wipes it after use. With ownerOnly the
// file must also give group and others no access at all.
DataKeyStatus ReadDataKeyFile(const std::string& path, unsigned char key[Crypto::kKeySetLength],
                              std::string& why, bool ownerOnly = false);

// For a deliverable's start, before anything is enciphered: applies the key
// set of the key file when there is one, else keeps the built-in one, and
// logs which is in use (never the key). False, with an error line, when the
// key file is refused or cannot be applied: the deliverable must not start.
// The first call that succeeds decides for the life of the process; later
// calls return true at once.
bool LoadDataKeySet();

} // namespace VELMAR_COMMON
