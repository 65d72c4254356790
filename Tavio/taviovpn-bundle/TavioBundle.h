// The start of the bundle: the client's screens are registered by class
// name, its screen factory becomes the shared one and the principal view's
// shared instance the application manager's navigator.
#pragma once

namespace Tavio {

void RegisterTavioScreens();
void StartTavioBundle();

} // namespace Tavio
