// Loggers cache which levels are enabled. Code that changes levels through
// log4cxx itself, not through Logger::SetLevel or Logging::Configure, calls
// LevelsChanged afterwards so that every logger reads them again.
#pragma once

namespace VELMAR_COMMON {
namespace Logging {

void LevelsChanged();

// Whether any line can be written at all (some logger enabled at some level,
// or a capture sink set): one cached check while levels stay the same. Work
// done only for the sake of log lines, such as a context entry, waits for it.
bool AnyEnabled();

} // namespace Logging
} // namespace VELMAR_COMMON
