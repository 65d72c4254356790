// Loggers cache which levels are enabled. Code that changes levels through
// log4cxx itself, not through Logger::SetLevel or Logging::Configure, calls
// LevelsChanged afterwards so that every logger reads them again.
#pragma once

namespace VELMAR_COMMON {
namespace Logging {

void LevelsChanged();

} // namespace Logging
} // namespace VELMAR_COMMON
