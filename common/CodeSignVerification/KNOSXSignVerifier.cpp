#include "common/CodeSignVerification/KNOSXSignVerifier.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/CodeSignature/CodeSignature.h"
#include "platform/CodeSignature/CodeSigningSettings.h"

namespace VELMAR_COMMON {

namespace {

using qs_platform::CodeStatus;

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
    case CodeStatus::Untrusted:
    case CodeStatus::NotForCode:
    case CodeStatus::NoAnchor:
        return qs_platform::kCodeSignRequirementFailed;
    case CodeStatus::IoError:
        break;
    }
    return EIO;
}

CodeSignStatusCode Validity(const KNStaticCode& code, const KNCodeRequirement* requirement)
{
    qs_platform::CodeCheckOptions options;
    options.anchored = requirement != nullptr;
    options.checkTime = false;
    qs_platform::CodeSigningInfo info;
    const CodeStatus status = qs_platform::StaticCodeCheckValidityOfFile(
        code.fd.Get(), qs_platform::CodeSigningAnchorFile(), options, &info);
    if (status != CodeStatus::Valid)
        return FromCodeStatus(status);
    if (requirement && info.signer != requirement->signer)
        return qs_platform::kCodeSignRequirementFailed;
    return qs_platform::kCodeSignOk;
}

} // namespace

CodeSignStatusCode GetCodeRequirement(const std::string& signer, KNCodeRequirement* requirement)
{
    if (signer.empty() || !requirement)
        return qs_platform::kCodeSignBadRequirement;
    requirement->signer = signer;
    return qs_platform::kCodeSignOk;
}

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
    const CodeSignStatusCode validity = Validity(code, useRequirement ? &requirement : nullptr);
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
    code.fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!code.fd)
        return errno == ENOENT || errno == ENOTDIR ? qs_platform::kCodeSignNotFound : errno;
    return CheckCodeSignWithLeafValidity(code, signer, useRequirement, checkChain);
}

} // namespace VELMAR_COMMON
