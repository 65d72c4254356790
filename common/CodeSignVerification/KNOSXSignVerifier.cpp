/*
 * Checks the signature of a file and turns the platform's result into one status code, 0 for
 * success. The path form opens the file and passes the descriptor on, so that the signature,
 * signer and chain checks all look at the same open file. When both the requirement and the chain
 * are asked for, one pass over the content answers both; otherwise the validity check runs first
 * and the chain check follows only if it succeeded.
 */
#include "common/CodeSignVerification/KNOSXSignVerifier.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/CodeSignature/CodeSignature.h"
#include "platform/CodeSignature/CodeSigningSettings.h"

namespace VELMAR_COMMON {

namespace {

using qs_platform::CodeStatus;

// Several results share a code, so the caller cannot tell a malformed signature from modified
// content. There is no default case: a read error, like a value outside the list, ends at EIO.
CodeSignStatusCode FromCodeStatus(CodeStatus status)
{
    switch (status) {
    case CodeStatus::Valid:
        return qs_platform::kCodeSignOk;
    case CodeStatus::NotFound:
        return qs_platform::kCodeSignNotFound;
    case CodeStatus::Unsigned:
        return qs_platform::kCodeSignUnsigned;
    case CodeStatus::Malformed:
    case CodeStatus::Modified:
        return qs_platform::kCodeSignModified;
    case CodeStatus::BadResource:
        return qs_platform::kCodeSignBadResource;
    // Within a validity check a failure of trust means that the anchor part of the requirement was
    // not met. The chain check gives these three results a code of its own before it comes here.
    case CodeStatus::Untrusted:
    case CodeStatus::NotForCode:
    case CodeStatus::NoAnchor:
        return qs_platform::kCodeSignRequirementFailed;
    case CodeStatus::IoError:
        break;
    }
    return EIO;
}

// The validity check against the requirement (or none). With chainNow the
// same pass over the content also evaluates the chain with its dates, as the
// chain check would: *chainNow is its status once the validity holds.
CodeSignStatusCode Validity(const KNStaticCode& code, const KNCodeRequirement* requirement,
                            CodeSignStatusCode* chainNow = nullptr)
{
    qs_platform::CodeCheckOptions options;
    options.anchored = requirement != nullptr;
    // An expired certificate does not fail the validity; its dates matter only to the chain
    // status.
    options.checkTime = false;
    options.reportChainNow = chainNow != nullptr && options.anchored;
    qs_platform::CodeSigningInfo info;
    const CodeStatus status = qs_platform::StaticCodeCheckValidityOfFile(
        code.fd.Get(), qs_platform::CodeSigningAnchorFile(), options, &info);
    // Every early return leaves *chainNow untouched, so it may be read only after kCodeSignOk.
    if (status != CodeStatus::Valid)
        return FromCodeStatus(status);
    // The platform check covers the content and the anchor; the signer's name is compared here,
    // exactly and with case.
    if (requirement && info.signer != requirement->signer)
        return qs_platform::kCodeSignRequirementFailed;
    if (options.reportChainNow)
        *chainNow = info.chainNow == CodeStatus::Valid ? qs_platform::kCodeSignOk
                                                       : qs_platform::kCodeSignChainNotTrusted;
    return qs_platform::kCodeSignOk;
}

} // namespace

CodeSignStatusCode GetCodeRequirement(const std::string& signer, KNCodeRequirement* requirement)
{
    if (signer.empty() || !requirement)
        return qs_platform::kCodeSignBadRequirement;
    // Written only on success; after a refusal the caller's requirement is unchanged.
    requirement->signer = signer;
    return qs_platform::kCodeSignOk;
}

// Reads the whole signature again with the default options. Content that no longer matches fails
// here too, with the code from FromCodeStatus, so success means more than a good chain.
CodeSignStatusCode CheckKorvelSigningCertChain(const KNStaticCode& code)
{
    qs_platform::CodeSigningInfo info;
    const CodeStatus status = qs_platform::StaticCodeCheckValidityOfFile(
        code.fd.Get(), qs_platform::CodeSigningAnchorFile(), qs_platform::CodeCheckOptions(), &info);
    switch (status) {
    case CodeStatus::Valid:
        return qs_platform::kCodeSignOk;
    case CodeStatus::Unsigned:
        return qs_platform::kCodeSignNoCertificateChain;
    case CodeStatus::Untrusted:
    case CodeStatus::NotForCode:
    case CodeStatus::NoAnchor:
        return qs_platform::kCodeSignChainNotTrusted;
    default:
        return FromCodeStatus(status);
    }
}

CodeSignStatusCode CheckCodeSignWithLeafValidity(const KNStaticCode& code, const std::string& signer,
                                                 bool useRequirement, bool checkChain)
{
    // The name is demanded even when useRequirement is false and it will not be compared.
    if (signer.empty())
        return qs_platform::kCodeSignNoSignerName;
    if (!code.fd)
        return EBADF;
    KNCodeRequirement requirement;
    if (useRequirement) {
        const CodeSignStatusCode compiled = GetCodeRequirement(signer, &requirement);
        if (compiled != qs_platform::kCodeSignOk)
            return compiled;
    }
    if (useRequirement && checkChain) {
        // The anchored validity has read the signature and the content: the
        // chain's dates are checked in that pass, not in a second read.
        CodeSignStatusCode chain = qs_platform::kCodeSignChainNotTrusted;
        const CodeSignStatusCode validity = Validity(code, &requirement, &chain);
        // A validity failure wins over the chain status: a wrong signer with an expired chain
        // reports kCodeSignRequirementFailed.
        return validity == qs_platform::kCodeSignOk ? chain : validity;
    }
    const CodeSignStatusCode validity = Validity(code, useRequirement ? &requirement : nullptr);
    // Reached with checkChain only when useRequirement is false, so no anchored pass has been made
    // and the chain needs its own read.
    if (validity == qs_platform::kCodeSignOk && checkChain)
        return CheckKorvelSigningCertChain(code);
    return validity;
}

CodeSignStatusCode CheckCodeSignWithLeafValidity(const std::string& path, const std::string& signer,
                                                 bool useRequirement, bool checkChain)
{
    if (signer.empty())
        return qs_platform::kCodeSignNoSignerName;
    if (path.empty())
        return EINVAL;
    KNStaticCode code;
    code.path = path;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; O_CLOEXEC keeps
    // the descriptor out of programs started meanwhile.
    code.fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // A missing file and a path through a non-directory both count as not found; other failures
    // return errno itself, such as EACCES.
    if (!code.fd)
        return errno == ENOENT || errno == ENOTDIR ? qs_platform::kCodeSignNotFound : errno;
    return CheckCodeSignWithLeafValidity(code, signer, useRequirement, checkChain);
}

} // namespace VELMAR_COMMON
