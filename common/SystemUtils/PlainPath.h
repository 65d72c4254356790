// Paths that code of the agent writes to or runs from: absolute, plain (no
// empty, "." or ".." component) and below a folder of the agent's own, with
// no link on the way from that folder down.
#pragma once

#include <string>

namespace VELMAR_COMMON {

// True when path is such a path below folder; otherwise false with why.
// Components that do not exist yet are not looked at.
bool IsPlainPathInside(const std::string& path, const std::string& folder, std::string& why);

} // namespace VELMAR_COMMON
