// How file names compare. The Mac's usual volumes ignore letter case; the
// file systems this platform runs on do not.
#pragma once

namespace qs_platform {

// True when two names that differ only in letter case name two files.
bool FileNamesAreCaseSensitive();

} // namespace qs_platform
