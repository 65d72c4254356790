// Temporary file names and the text encoding for the user's language.
#pragma once

#include <cstddef>

#include "platform/CoreFoundation/CFString.h"

// Room a temporary name needs at least (the folder inside the root folder
// comes on top).
constexpr size_t kKNTempNameLength = 64;

// Writes into buffer a path that names no file yet, inside the user's private
// temporary folder "/var/tmp/tavio-<uid>" (in the root folder; made 0700 and
// checked to be the user's own real folder). Creates no file: open the name
// with KNOpenTempFile. 0, or -1 when the folder is unusable, the buffer is
// too small or no name could be drawn.
int KNCreateTempFile(char* buffer, size_t size);
// Creates the named file exclusively (O_EXCL, no link followed, 0600); the
// descriptor, or -1 with errno.
int KNOpenTempFile(const char* path);

// UTF-8 when the first preferred language ("AppleLanguages") is "ja" in any
// case; otherwise the system's default encoding: UTF-8 when the locale of
// LC_ALL, LC_CTYPE or LANG (the first set) names it or none is set, Mac
// Roman for any other locale.
CFStringEncoding getCurrentSystemEncodingForApp();
