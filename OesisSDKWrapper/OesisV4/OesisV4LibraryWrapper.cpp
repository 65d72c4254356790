#include "OesisSDKWrapper/OesisV4/OesisV4LibraryWrapper.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <map>
#include <utility>

#include "common/Logging/Log.h"
#include "common/SystemUtils/FileTrust.h"
#include "common/SystemUtils/SignatureVerifier.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/Posix/Posix.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.OesisV4LibraryWrapper");

// Descriptors of the images the loader mapped through "/proc/self/fd/N", by
// file identity. The loader knows an image by that name, so the descriptor
// stays open as long as the image (for the life of the process): the number
// is never reused for another file, and the file's identity stays unique. A
// file mapped before is loaded again under its first name.
std::mutex s_imageFdsMutex;
std::map<std::pair<dev_t, ino_t>, int> s_imageFds;

// "" when the file at path and its folder are in trusted hands, else why not.
std::string WhyUntrustedFile(const std::string& path, int fd)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return path + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return path + " is not a regular file";
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
        return path + " changed while it was opened";
    std::string why = VELMAR_COMMON::WhyUntrusted(opened);
    if (!why.empty())
        return path + ": " + why;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    struct stat dir {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
        return folder + " is not a folder";
    why = VELMAR_COMMON::WhyUntrusted(dir);
    return why.empty() ? std::string() : folder + ": " + why;
}

} // namespace

COesisV4LibraryWrapper* COesisV4LibraryWrapper::m_pInstance = nullptr;
std::mutex COesisV4LibraryWrapper::s_instanceMutex;

COesisV4LibraryWrapper* COesisV4LibraryWrapper::GetInstance()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (m_pInstance == nullptr) {
        try {
            m_pInstance = new COesisV4LibraryWrapper();
        } catch (const char* message) {
            QS_LOG_ERROR(s_log, L"COesisV4LibraryWrapper: Cannot create Oesis V4 Library Wrapper object - "
                                    << Widen(message));
            m_pInstance = nullptr;
        } catch (const std::exception& e) {
            QS_LOG_ERROR(s_log, L"COesisV4LibraryWrapper: Cannot create Oesis V4 Library Wrapper object - "
                                    << Widen(e.what()));
            m_pInstance = nullptr;
        }
    }
    return m_pInstance;
}

void COesisV4LibraryWrapper::FreeInstance()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    QS_LOG_DEBUG(s_log, L"FreeInstance: deleting singleton object.");
    delete m_pInstance;
    m_pInstance = nullptr;
}

std::list<std::wstring> COesisV4LibraryWrapper::AcceptedSigners()
{
    return {StringUtils::convertStringToWideString(qs_platform::CodeSigningApplicationIdentity()),
            L"OPSWAT, Inc."};
}

COesisV4LibraryWrapper::COesisV4LibraryWrapper()
{
    QS_LOG_DEBUG(s_log, L"COesisV4LibraryWrapper: Creating object.");
}

COesisV4LibraryWrapper::~COesisV4LibraryWrapper()
{
    QS_LOG_DEBUG(s_log, L"~COesisV4LibraryWrapper: Deleting object.");
    UnloadV4Library();
}

bool COesisV4LibraryWrapper::LoadV4Library(const std::wstring& path)
{
    QS_LOG_INFO(s_log, L"LoadV4Library: Loading Library - " << path);
    if (path.empty()) {
        QS_LOG_ERROR(s_log, L"LoadV4Library: Library path is empty.");
        return false;
    }
    if (m_handle != nullptr && !m_libraryPath.empty()) {
        if (StringUtils::caseIgnoreCmpW(m_libraryPath, path)) {
            QS_LOG_INFO(s_log,
                        L"LoadV4Library: Library already loaded. Path of loaded library - " << m_libraryPath);
            return true;
        }
    }
    if (m_handle != nullptr) {
        QS_LOG_INFO(s_log, L"LoadV4Library: Unloading previously loaded library as path is different. Path "
                           L"of new library - "
                               << path);
        UnloadV4Library();
    }

    m_libraryPath.clear();
    const std::string file = StringUtils::convertWideStringToString(path, true, '?');
    qs_posix::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        const std::string error = std::strerror(errno);
        QS_LOG_ERROR(s_log, L"LoadV4Library: Failed to load library. Path - '" << path << L"'.");
        QS_LOG_ERROR(s_log, L"LoadV4Library: Error - " << Widen(error));
        return false;
    }
    const std::string untrusted = WhyUntrustedFile(file, fd.Get());
    if (!untrusted.empty()) {
        QS_LOG_ERROR(s_log, L"LoadV4Library: Failed to load library. Path - '" << path << L"'.");
        QS_LOG_ERROR(s_log, L"LoadV4Library: Error - " << Widen(untrusted));
        return false;
    }
    // The signature is checked over the open file, which is then what loads.
    const std::string opened = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd.Get());
    if (!VELMAR_COMMON::CSignatureVerifier::VerifyBinarySignatures(
            {StringUtils::convertStringToWideString(opened)}, AcceptedSigners())) {
        QS_LOG_ERROR(s_log, L"LoadV4Library: Failed to load library. Path - '" << path << L"'.");
        QS_LOG_ERROR(s_log, L"LoadV4Library: Error - code signature verification failed");
        return false;
    }
    void* handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_imageFdsMutex);
        struct stat st {};
        ::fstat(fd.Get(), &st);
        const std::pair<dev_t, ino_t> id(st.st_dev, st.st_ino);
        const auto mapped = s_imageFds.find(id);
        const int imageFd = mapped != s_imageFds.end() ? mapped->second : fd.Get();
        const std::string image = "/proc/self/fd/" + std::to_string(imageFd);
        handle = ::dlopen(image.c_str(), RTLD_LAZY);
        if (handle != nullptr && mapped == s_imageFds.end())
            s_imageFds.emplace(id, fd.Release());
    }
    if (handle == nullptr) {
        const char* error = ::dlerror();
        QS_LOG_ERROR(s_log, L"LoadV4Library: Failed to load library. Path - '" << path << L"'.");
        QS_LOG_ERROR(s_log, L"LoadV4Library: Error - " << Widen(error ? error : ""));
        return false;
    }
    m_handle = handle;

    struct Entry {
        const char* name;
        void** slot;
    };
    const Entry entries[] = {
        {"wa_api_setup", reinterpret_cast<void**>(&m_pSetup)},
        {"wa_api_teardown", reinterpret_cast<void**>(&m_pTeardown)},
        {"wa_api_invoke", reinterpret_cast<void**>(&m_pInvoke)},
        {"wa_api_free", reinterpret_cast<void**>(&m_pFree)},
    };
    for (const Entry& entry : entries) {
        *entry.slot = ::dlsym(handle, entry.name);
        if (*entry.slot == nullptr) {
            QS_LOG_ERROR(s_log,
                         L"LoadV4Library: Cannot get the address of" << Widen(entry.name) << L" function.");
            UnloadV4Library();
            return false;
        }
    }
    m_libraryPath = path;
    QS_LOG_INFO(s_log, L"LoadV4Library: Successfully loaded - " << m_libraryPath);
    return true;
}

bool COesisV4LibraryWrapper::UnloadV4Library()
{
    QS_LOG_INFO(s_log, L"UnloadV4Library: Unloading libarary - " << m_libraryPath);
    m_handle = nullptr;
    m_pSetup = nullptr;
    m_pInvoke = nullptr;
    m_pFree = nullptr;
    m_pTeardown = nullptr;
    QS_LOG_INFO(s_log, L"UnloadV4Library: Libarary unloaded.");
    return true;
}

int32_t COesisV4LibraryWrapper::CallWithReply(const char* name, wa_api_invoke_fn entry,
                                              const std::wstring& input, std::wstring& reply)
{
    if (entry == nullptr) {
        QS_LOG_ERROR(s_log, Widen(name) << L": " << Widen(name) << L" function is null.");
        return kNotResolved;
    }
    wa_wchar* out = nullptr;
    const int32_t status = entry(input.c_str(), &out);
    if (out != nullptr) {
        const size_t length = ::wcsnlen(out, kMaxReplyChars + 1);
        if (length > kMaxReplyChars) {
            QS_LOG_ERROR(s_log, Widen(name)
                                    << L": Reply dropped: longer than " << kMaxReplyChars << L" characters.");
            reply.clear();
        } else {
            reply.assign(out, length);
        }
        WAAPIFree(out);
    }
    return status;
}

int32_t COesisV4LibraryWrapper::WAAPISetup(const std::wstring& config, std::wstring& reply)
{
    return CallWithReply("WAAPISetup", m_pSetup, config, reply);
}

int32_t COesisV4LibraryWrapper::WAAPIInvoke(const std::wstring& request, std::wstring& reply)
{
    return CallWithReply("WAAPIInvoke", m_pInvoke, request, reply);
}

int32_t COesisV4LibraryWrapper::WAAPIFree(wa_wchar* text)
{
    if (m_pFree == nullptr) {
        QS_LOG_ERROR(s_log, L"WAAPIFree: WAAPIFree function is null.");
        return kNotResolved;
    }
    return m_pFree(text);
}

int32_t COesisV4LibraryWrapper::WAAPITearDown()
{
    if (m_pTeardown == nullptr) {
        QS_LOG_ERROR(s_log, L"WAAPITeardown: WAAPITeardown function is null.");
        return kNotResolved;
    }
    return m_pTeardown();
}
