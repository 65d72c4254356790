// The code-signature check of a bundle with an alert for the user.
#pragma once

#include <string>

namespace Tavio {

// Verifies the code at path against the signer with the requirement and the
// certificate chain checked: 0 at once when it is valid; otherwise the status,
// after a log line and an alert naming applicationName that the user closed.
int VerifyCodeSignedAndShowError(const std::string& path, const std::string& signer,
                                 const std::string& applicationName);

} // namespace Tavio
