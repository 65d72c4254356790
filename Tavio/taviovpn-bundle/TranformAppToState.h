// Changes the kind of the client's process (1 foreground application, 2
// background, 4 user-interface element).
#pragma once

#include <cstdint>

namespace Tavio {

// True only when the process took the kind. A parameter error (-50) is
// quiet; any other failure is logged with its status.
bool TranformAppToState(uint32_t state);

} // namespace Tavio
