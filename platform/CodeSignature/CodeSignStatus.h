// Status codes of the code-signature checks, as callers of the platform's
// code-signing and trust services see them: 0 is success, every failure a
// distinct negative value (an error number, when one is returned, is
// positive).
#pragma once

#include <cstdint>

namespace qs_platform {

using CodeSignStatusCode = int32_t;

constexpr CodeSignStatusCode kCodeSignOk = 0;
// The caller named no signer (nothing was checked).
constexpr CodeSignStatusCode kCodeSignNoSignerName = -67655;
// The signing information carries no certificate chain.
constexpr CodeSignStatusCode kCodeSignNoCertificateChain = -25316;
// No file or folder at the path.
constexpr CodeSignStatusCode kCodeSignNotFound = -67068;
// The code carries no signature.
constexpr CodeSignStatusCode kCodeSignUnsigned = -67062;
// The code or its signature changed after signing, or the signature is unusable.
constexpr CodeSignStatusCode kCodeSignModified = -67061;
// The code holds something that cannot be sealed (device, pipe, ...).
constexpr CodeSignStatusCode kCodeSignBadResource = -67054;
// The signature is valid but does not satisfy the requirement: another signer,
// a chain that does not end at the pinned anchor, or no anchor at all.
constexpr CodeSignStatusCode kCodeSignRequirementFailed = -67050;
// The requirement could not be made (an empty signer name).
constexpr CodeSignStatusCode kCodeSignBadRequirement = -67052;
// The signing chain does not evaluate as trusted now (expired or not yet
// valid certificate, unknown anchor).
constexpr CodeSignStatusCode kCodeSignChainNotTrusted = -67808;

} // namespace qs_platform
