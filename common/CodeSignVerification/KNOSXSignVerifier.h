// Code-signature verification with leaf validity: a file carries a valid
// signature over its content, its signing certificate (the leaf) names the
// expected signer, and its signing chain evaluates as trusted now.
//
// Statuses are those of platform/CodeSignature/CodeSignStatus.h: 0 success,
// otherwise the failing code. Nothing here logs; callers decide.
#pragma once

#include <string>

#include "platform/CodeSignature/CodeSignStatus.h"
#include "platform/Posix/Posix.h"

namespace VELMAR_COMMON {

using qs_platform::CodeSignStatusCode;

// An opened piece of code: the file whose content is checked.
struct KNStaticCode {
    qs_posix::UniqueFd fd;
    std::string path; // for logs
};

// What a signature must satisfy: the leaf's common name equals signer exactly
// and the chain ends at the pinned anchor (validity dates not checked).
struct KNCodeRequirement {
    std::string signer;
};

// The requirement for signer: kCodeSignBadRequirement for an empty name.
CodeSignStatusCode GetCodeRequirement(const std::string& signer, KNCodeRequirement* requirement);

// The chain of the code's signing certificate, evaluated against the pinned
// anchor with its validity dates: 0, kCodeSignNoCertificateChain for code
// without a signature, kCodeSignChainNotTrusted, or the status of reading it.
CodeSignStatusCode CheckKorvelSigningCertChain(const KNStaticCode& code);

// The code at path. No signer name: kCodeSignNoSignerName, nothing checked.
// With useRequirement the signer and anchor must match (a failure there is
// returned without looking at the chain's dates); with checkChain the chain
// must be trusted now. With both off any validly signed file passes.
CodeSignStatusCode CheckCodeSignWithLeafValidity(const std::string& path, const std::string& signer,
                                                 bool useRequirement, bool checkChain);
// The same for a file already open: what is checked is that file.
CodeSignStatusCode CheckCodeSignWithLeafValidity(const KNStaticCode& code, const std::string& signer,
                                                 bool useRequirement, bool checkChain);

} // namespace VELMAR_COMMON
