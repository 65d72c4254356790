// Settings of code-signature checks: the pinned maker CA (the one anchor a
// signature's chain must end at) and the maker's signing identities (the
// common names that a leaf certificate must carry, compared exactly).
//
// Rows of the table of settings (platform/Settings): a value given to a Set
// function wins; the identities are also read from their environment
// variables, the anchor from its variable at a program's start only
// (qs_settings::ReadInheritedSettings). The stand-in tools (codesign, pkgutil)
// run as child processes and get the anchor through their environment.
#pragma once

#include <string>
#include <vector>

namespace qs_platform {

// QS_CODESIGN_ANCHOR_FILE: a PEM file with the pinned CA certificate(s). An
// empty or unreadable setting lets no signature pass.
std::string CodeSigningAnchorFile();
void CodeSigningSetAnchorFile(const std::string& path);

// QS_CODESIGN_APPLICATION_IDENTITY: the identity of the maker's application
// signing certificate (executables, libraries, bundles).
std::string CodeSigningApplicationIdentity();
void CodeSigningSetApplicationIdentity(const std::string& identity);

// QS_CODESIGN_TEST_IDENTITY: an identity whose signed programs servers take
// as peers beside the application identity's (the build's test programs);
// empty: none.
std::string CodeSigningTestIdentity();
void CodeSigningSetTestIdentity(const std::string& identity);
// The identities a peer's executable may be signed by: the application
// identity and, when set, the test identity.
std::vector<std::string> CodeSigningPeerIdentities();

// QS_CODESIGN_INSTALLER_IDENTITY: the identity of the maker's installer
// signing certificate (installer packages).
std::string CodeSigningInstallerIdentity();
void CodeSigningSetInstallerIdentity(const std::string& identity);

} // namespace qs_platform
