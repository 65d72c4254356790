// The start of the bundle: the client's screen factory becomes the shared
// one and the principal view's shared instance the application manager's
// navigator.
#pragma once

namespace Tavio {

void StartTavioBundle();

} // namespace Tavio
