// Code signatures: a detached CMS signature (DER) beside the signed code, in
// "<file>.sig" for a file and "<folder>.sig" for a folder (a bundle). A file's
// signature covers its bytes; a folder's covers the manifest of everything in
// it (see CodeManifest.h). The path of the code is resolved through the file
// it opens, so a link or "/proc/<pid>/exe" is checked as the file it names,
// with the signature beside that file.
//
// Static validation accepts code only when the signature verifies over the
// current content, it has exactly one signer, the signer's chain ends at a
// pinned anchor (CodeSigningAnchorFile(); nothing else is trusted) and the
// signer's certificate allows code signing. Which identity must have signed
// is the caller's decision: the leaf's common name comes back as the first
// authority.
#pragma once

#include <openssl/types.h>

#include <string>
#include <vector>

namespace qs_platform {

enum class CodeStatus {
    Valid = 0,
    NotFound,    // no file or folder at the path
    Unsigned,    // no signature beside the code
    Malformed,   // the signature file is not a usable CMS signature
    Modified,    // the content does not match the signature
    Untrusted,   // the signer's chain does not end at a pinned anchor, or has expired
    NotForCode,  // the signer's certificate does not allow code signing
    NoAnchor,    // the anchor setting names no readable certificate
    BadResource, // a folder holds something that cannot be sealed (device, pipe, ...)
    IoError,
};

const char* CodeStatusText(CodeStatus status);

struct CodeSigningInfo {
    std::string path;          // the code checked, links resolved
    std::string signaturePath; // where its signature lives
    bool isFolder = false;
    size_t sealedEntries = 0;  // folder: entries of the manifest
    std::string contentDigest; // SHA-256 (hex) of the signed content: file bytes or manifest
    size_t signatureSize = 0;
    // Valid code: the common names of the chain, leaf first, anchor last, with
    // each certificate's SHA-256 fingerprint (upper-case hex) and end of validity
    // ("YYYY-MM-DD HH:MM:SS +0000").
    std::vector<std::string> authorities;
    std::vector<std::string> fingerprints;
    std::vector<std::string> notAfter;
    // The leaf's common name, set once the signature verifies over the
    // content, whether or not its chain was checked.
    std::string signer;
    // With CodeCheckOptions::reportChainNow: Valid when the chain also holds
    // with the dates of its certificates checked now, else Untrusted.
    CodeStatus chainNow = CodeStatus::Untrusted;
    std::string detail; // what was wrong, for logs
};

// What a check asks of the signer beyond a signature over the content.
struct CodeCheckOptions {
    // The signer's chain must end at a pinned anchor and the signer's
    // certificate must allow code signing.
    bool anchored = true;
    // ... with every certificate of the chain valid now (anchored only).
    bool checkTime = true;
    // Anchored without checkTime: the chain that passed is evaluated once
    // more with the dates (CodeSigningInfo::chainNow), so one pass over the
    // content answers both questions.
    bool reportChainNow = false;
};

// Checks the code at path against the pinned anchors of the settings.
CodeStatus StaticCodeCheckValidity(const std::string& path, CodeSigningInfo* info);
// The same against the certificates of anchorFile.
CodeStatus StaticCodeCheckValidityWithAnchors(const std::string& path, const std::string& anchorFile,
                                              CodeSigningInfo* info);

// The same with options: unanchored, any signer whose signature verifies over
// the content passes (it comes back in info->signer).
CodeStatus StaticCodeCheckValidityWithOptions(const std::string& path, const std::string& anchorFile,
                                              const CodeCheckOptions& options, CodeSigningInfo* info);
// The check of the file open at fd (which stays the caller's): its content is
// what is checked, its signature is the one beside the file it names.
CodeStatus StaticCodeCheckValidityOfFile(int fd, const std::string& anchorFile,
                                         const CodeCheckOptions& options, CodeSigningInfo* info);

// Signs the code at path with signer and key, adding chain (the issuers to
// ship with the signature). The signature replaces any earlier one atomically.
bool SignCode(const std::string& path, X509* signer, EVP_PKEY* key, const std::vector<X509*>& chain,
              std::string* error);

// Why the pinned anchors of anchorFile cannot serve a check, for a message
// that names the file: "is not set", "cannot be read: <reason>", "holds no
// certificate"; "" when it holds at least one.
std::string AnchorFileProblem(const std::string& anchorFile);

// Where the signature of the code at path lives ("" when path names nothing).
std::string CodeSignaturePath(const std::string& path);
// The same for code whose real path (every link resolved) is known already.
std::string CodeSignaturePathOfRealPath(const std::string& realPath);

} // namespace qs_platform
