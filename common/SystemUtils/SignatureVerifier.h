// CSignatureVerifier: code-signature checks of executables, libraries, bundles
// and installer packages.
//
// Code passes only when its signature is valid (platform/CodeSignature: the
// signature verifies over the current content and its chain ends at the
// pinned maker CA) and the signing authority, the leaf certificate's name, is
// exactly one of the signer names given. A name that is only part of the
// authority, or that appears anywhere else in what the tools print (the file's
// own path, for instance), does not count.
//
// Every operation is static and reports failure by its result and a log line
// on "Common.SignatureVerifier"; none throws.
#pragma once

#include <list>
#include <string>

namespace VELMAR_COMMON {

class CSignatureVerifier {
public:
    // The process-wide instance (created on the first call; null when it
    // cannot be created). The checks themselves do not need it.
    static CSignatureVerifier* GetInstance();
    static void FreeInstance();

    // True when every file passes VerifySignatureMac with these signers.
    static bool VerifyBinarySignatures(std::list<std::wstring> filePaths,
                                       std::list<std::wstring> signerNames);
    static bool VerifyBinarySignatureMac(std::list<std::wstring> filePaths,
                                         std::list<std::wstring> signerNames);
    // True when the file's (or bundle folder's) code signature is valid and made
    // by one of the signers.
    static bool VerifySignatureMac(const std::wstring& filePath, const std::list<std::wstring>& signerNames);
    // True when the installer package's signature is valid and made by one of
    // the signers.
    static bool VerifyPKGFileSignature(std::string path, std::list<std::string> signerNames);

    // The leaf signing authority of "codesign --display -vvvv" output: the value
    // of its first "Authority=" line; "" when there is none.
    static std::string ParseLeafAuthority(const std::string& output);
    // Of "pkgutil --check-signature" output: true when its status reports a
    // valid signature; *leaf gets the first certificate of its chain ("" when
    // there is none).
    static bool ParsePackageSignature(const std::string& output, std::string* leaf);

    // The menu-bar application and the root daemon have no logger: their copy
    // writes each line to standard output as "INFO: ", "ERROR: " or "DEBUG: ",
    // the message and a line feed. Set once at start.
    static void SetLogToStandardOutput(bool toStandardOutput);

private:
    CSignatureVerifier() = default;
    static CSignatureVerifier* s_instance;
};

} // namespace VELMAR_COMMON
