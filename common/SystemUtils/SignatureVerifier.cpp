#include "common/SystemUtils/SignatureVerifier.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <new>
#include <sstream>

#include "common/Logging/Log.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/CodeSignature/CodeSignature.h"

namespace VELMAR_COMMON {

namespace {

Logger s_log("Common.SignatureVerifier");
std::atomic<bool> s_toStandardOutput{false};

void WriteLine(const char* prefix, const std::wstring& message)
{
    const std::string line = prefix + StringUtils::convertWideStringToString(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace

// Every line goes to the logger or, in the copies without one, to standard output.
#define SV_LOG(level, prefix, expr)                                                                          \
    do {                                                                                                     \
        if (s_toStandardOutput.load()) {                                                                     \
            std::wostringstream sv_stream_;                                                                  \
            sv_stream_ << expr;                                                                              \
            WriteLine(prefix, sv_stream_.str());                                                             \
        } else {                                                                                             \
            QS_LOG(s_log, level, expr);                                                                      \
        }                                                                                                    \
    } while (0)
#define SV_INFO(expr) SV_LOG(LogLevel::Info, "INFO: ", expr)
#define SV_ERROR(expr) SV_LOG(LogLevel::Error, "ERROR: ", expr)
#define SV_DEBUG(expr) SV_LOG(LogLevel::Debug, "DEBUG: ", expr)

namespace {

std::list<std::string> Lines(const std::string& output)
{
    std::list<std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string LeftTrimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t");
    return first == std::string::npos ? "" : s.substr(first);
}

// True when a non-empty signer name equals the authority exactly.
bool MatchesSigner(const std::string& authority, const std::list<std::string>& signers)
{
    if (authority.empty())
        return false;
    for (const std::string& signer : signers)
        if (!signer.empty() && signer == authority)
            return true;
    return false;
}

} // namespace

CSignatureVerifier* CSignatureVerifier::s_instance = nullptr;

CSignatureVerifier* CSignatureVerifier::GetInstance()
{
    if (s_instance == nullptr) {
        try {
            s_instance = new CSignatureVerifier();
        } catch (const std::exception& e) {
            SV_ERROR(L"GetInstance: Cannot create CSignatureVerifier object. Error - "
                     << Logging::Widen(e.what()));
            s_instance = nullptr;
        }
    }
    return s_instance;
}

void CSignatureVerifier::FreeInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

void CSignatureVerifier::SetLogToStandardOutput(bool toStandardOutput)
{
    s_toStandardOutput.store(toStandardOutput);
}

bool CSignatureVerifier::VerifyBinarySignatures(std::list<std::wstring> filePaths,
                                                std::list<std::wstring> signerNames)
{
    return VerifyBinarySignatureMac(std::move(filePaths), std::move(signerNames));
}

bool CSignatureVerifier::VerifyBinarySignatureMac(std::list<std::wstring> filePaths,
                                                  std::list<std::wstring> signerNames)
{
    if (filePaths.empty()) {
        SV_ERROR(L"VerifyBinarySignatureMac: List of File path is empty.");
        return false;
    }
    if (signerNames.empty()) {
        SV_ERROR(L"VerifyBinarySignatureMac: List of signer names is empty.");
        return false;
    }
    for (const std::wstring& path : filePaths) {
        if (!VerifySignatureMac(path, signerNames)) {
            SV_DEBUG(L"VerifyBinarySignatureMac: Signature verification failed for " << path);
            return false;
        }
    }
    return true;
}

std::string CSignatureVerifier::ParseLeafAuthority(const std::string& output)
{
    static const std::string key = "Authority=";
    for (const std::string& line : Lines(output))
        if (line.compare(0, key.size(), key) == 0)
            return line.substr(key.size());
    return "";
}

bool CSignatureVerifier::ParsePackageSignature(const std::string& output, std::string* leaf)
{
    leaf->clear();
    bool statusValid = false;
    bool sawStatus = false;
    bool inChain = false;
    for (const std::string& raw : Lines(output)) {
        const std::string line = LeftTrimmed(raw);
        if (!sawStatus && line.compare(0, 7, "Status:") == 0) {
            sawStatus = true;
            const std::string status = LeftTrimmed(line.substr(7));
            statusValid = StringUtils::beginsWith(status, "signed by a certificate trusted by") ||
                          StringUtils::beginsWith(status, "signed by a developer certificate issued by");
        } else if (sawStatus && line == "Certificate Chain:") {
            inChain = true;
        } else if (inChain && line.compare(0, 3, "1. ") == 0) {
            *leaf = line.substr(3);
            break;
        }
    }
    return statusValid && !leaf->empty();
}

bool CSignatureVerifier::VerifySignatureMac(const std::wstring& filePath,
                                            const std::list<std::wstring>& signerNames)
{
    const std::string path = StringUtils::convertWideStringToString(filePath);
    SV_INFO(L"VerifySignatureMac: Verifying code signing of given file - " << Logging::Widen(path));

    const std::string command = ToolPaths::Command(Tool::CODESIGN) + " --display -vvvv " +
                                ExecuteCommandHelper::GetEscapedArgument(path) + " 2>&1";
    std::string output;
    if (!SystemUtils::ExecuteCommand(command, output) || output.empty()) {
        SV_ERROR(L"VerifySignatureMac: Failed to execute command - "
                 << Logging::Widen(command) << L"result of cmd" << Logging::Widen(output));
        return false;
    }

    qs_platform::CodeSigningInfo info;
    const qs_platform::CodeStatus status = qs_platform::StaticCodeCheckValidity(path, &info);
    if (status != qs_platform::CodeStatus::Valid) {
        SV_ERROR(L"VerifySignatureMac: Code signature is not valid - "
                 << qs_platform::CodeStatusText(status) << L" " << Logging::Widen(info.detail));
        SV_ERROR(L"VerifySignatureMac: Signature verification failed for " << filePath);
        return false;
    }
    const std::string authority = ParseLeafAuthority(output);
    if (authority != info.authorities.front()) {
        SV_ERROR(L"VerifySignatureMac: Signing authority reported by codesign - "
                 << Logging::Widen(authority) << L" differs from the signature's - "
                 << Logging::Widen(info.authorities.front()));
        SV_ERROR(L"VerifySignatureMac: Signature verification failed for " << filePath);
        return false;
    }
    std::list<std::string> signers;
    for (const std::wstring& s : signerNames)
        signers.push_back(StringUtils::convertWideStringToString(s));
    if (MatchesSigner(authority, signers)) {
        SV_DEBUG(L"VerifySignatureMac: Signature verification succeeded for " << filePath);
        return true;
    }
    SV_ERROR(L"VerifySignatureMac: Signature verification failed for " << filePath);
    return false;
}

bool CSignatureVerifier::VerifyPKGFileSignature(std::string path, std::list<std::string> signerNames)
{
    if (path.empty()) {
        SV_ERROR(L"VerifyPKGFileSignature: PKG File path is empty.");
        return false;
    }
    if (signerNames.empty()) {
        SV_ERROR(L"VerifyPKGFileSignature: List of signer names is empty.");
        return false;
    }
    SV_INFO(L"VerifyPKGFileSignature: Verifying code signing of pkg file - " << Logging::Widen(path));

    const std::string command = ToolPaths::Command(Tool::PKGUTIL) + " --check-signature " +
                                ExecuteCommandHelper::GetEscapedArgument(path);
    std::string output;
    if (!SystemUtils::ExecuteCommand(command, output) || output.empty()) {
        SV_ERROR(L"VerifyPKGFileSignature: Failed to execute command - " << Logging::Widen(command));
        return false;
    }

    std::string leaf;
    const bool reportedValid = ParsePackageSignature(output, &leaf);
    qs_platform::CodeSigningInfo info;
    const qs_platform::CodeStatus status = qs_platform::StaticCodeCheckValidity(path, &info);
    if (!reportedValid || status != qs_platform::CodeStatus::Valid) {
        SV_ERROR(L"VerifyPKGFileSignature: Package signature is not valid - "
                 << qs_platform::CodeStatusText(status) << L" " << Logging::Widen(info.detail));
        SV_ERROR(L"VerifyPKGFileSignature: Signature verification failed for " << Logging::Widen(path));
        return false;
    }
    if (leaf != info.authorities.front()) {
        SV_ERROR(L"VerifyPKGFileSignature: Signer reported by pkgutil - "
                 << Logging::Widen(leaf) << L" differs from the signature's - "
                 << Logging::Widen(info.authorities.front()));
        SV_ERROR(L"VerifyPKGFileSignature: Signature verification failed for " << Logging::Widen(path));
        return false;
    }
    if (MatchesSigner(leaf, signerNames)) {
        SV_DEBUG(L"VerifyPKGFileSignature: Signature verification succeeded for " << Logging::Widen(path));
        return true;
    }
    SV_ERROR(L"VerifyPKGFileSignature: Signature verification failed for " << Logging::Widen(path));
    return false;
}

} // namespace VELMAR_COMMON
