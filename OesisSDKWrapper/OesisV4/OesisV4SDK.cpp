#include "OesisSDKWrapper/OesisV4/OesisV4SDK.h"

#include <sys/stat.h>

#include <list>

#include "OesisSDKWrapper/OesisV4/OesisV4LibraryWrapper.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/FileTrust.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SignatureVerifier.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.OesisV4SDK");

// "" when the path (not followed) is in trusted hands, else why not.
std::string WhyUntrustedPath(const std::wstring& path)
{
    const std::string file = StringUtils::convertWideStringToString(path);
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0)
        return file + " cannot be read";
    if (S_ISLNK(st.st_mode))
        return file + " is a link";
    const std::string why = VELMAR_COMMON::WhyUntrusted(st);
    return why.empty() ? why : file + ": " + why;
}

} // namespace

std::wstring COesisV4SDK::GetOesisV4LibraryFolderPath()
{
    const std::wstring folder = VELMAR_COMMON::MacAgentSystemInfo::GetOesisSDKDir();
    QS_LOG_INFO(s_log, L"GetOesisV4LibraryFolderPath: Folder Path - " << folder);
    return folder;
}

std::wstring COesisV4SDK::GetOesisV4LibraryFullFilePath()
{
    const std::wstring path = GetOesisV4LibraryFolderPath() + L"/" + kMainLibrary;
    QS_LOG_INFO(s_log, L"GetOesisV4LibraryFullFilePath: Full File Path - " << path);
    return path;
}

bool COesisV4SDK::VerifyOesisSDKBinarySignature()
{
    const std::wstring folder = GetOesisV4LibraryFolderPath();
    std::list<std::wstring> files{folder + L"/" + kMainLibrary};
    for (const wchar_t* name : kCompanionLibraries)
        files.push_back(folder + L"/" + name);

    bool verified = true;
    for (const std::wstring& path : std::list<std::wstring>{folder}) {
        const std::string why = WhyUntrustedPath(path);
        if (!why.empty()) {
            QS_LOG_ERROR(s_log, L"VerifyOesisSDKBinarySignature: " << Widen(why));
            verified = false;
        }
    }
    for (auto it = files.begin(); verified && it != files.end(); ++it) {
        const std::string why = WhyUntrustedPath(*it);
        if (!why.empty()) {
            QS_LOG_ERROR(s_log, L"VerifyOesisSDKBinarySignature: " << Widen(why));
            verified = false;
        }
    }
    verified = verified && VELMAR_COMMON::CSignatureVerifier::VerifyBinarySignatures(
                               files, COesisV4LibraryWrapper::AcceptedSigners());
    if (verified)
        QS_LOG_INFO(s_log, L"VerifyOesisSDKBinarySignature: Binary signature verification succeeded ");
    else
        QS_LOG_ERROR(s_log, L"VerifyOesisSDKBinarySignature: Binary signature verification failed");
    return verified;
}
