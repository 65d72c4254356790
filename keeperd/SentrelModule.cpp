#include "keeperd/SentrelModule.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/CodeSignVerification/KNOSXSignVerifier.h"
#include "common/LogBridge/KNLogBridge.h"
#include "common/SystemUtils/FileTrust.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/CodeSignature/CodeSignature.h"
#include "platform/CodeSignature/CodeSigningSettings.h"

namespace keeperd {

namespace {

typedef int (*EntryPoint)();

void* SentrelModule = nullptr;

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string Parent(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

const char* LoaderError()
{
    const char* text = dlerror();
    return text ? text : "unknown error";
}

} // namespace

bool OpenTrustedFile(const std::string& path, const std::string& rootFolder, qs_posix::UniqueFd* fd,
                     std::string* why)
{
    std::string root = rootFolder.empty() ? "/" : rootFolder;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    const std::string prefix = root == "/" ? "/" : root + "/";
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) {
        *why = "it is not inside the root folder " + root;
        return false;
    }
    fd->Reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!*fd) {
        *why = errno == ELOOP ? "it is a link" : std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd->Get(), &st) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        return false;
    }
    std::string untrusted = VELMAR_COMMON::WhyUntrusted(st);
    if (!untrusted.empty()) {
        *why = untrusted;
        return false;
    }
    // Every folder above it, links included, up to the root folder itself.
    for (std::string folder = Parent(path); !folder.empty(); folder = Parent(folder)) {
        const bool isRoot = folder == root;
        struct stat fst {};
        if ((isRoot ? ::stat(folder.c_str(), &fst) : ::lstat(folder.c_str(), &fst)) != 0) {
            *why = folder + ": " + std::strerror(errno);
            return false;
        }
        if (!S_ISDIR(fst.st_mode)) {
            *why = folder + " is not a folder";
            return false;
        }
        untrusted = VELMAR_COMMON::WhyUntrusted(fst);
        if (!untrusted.empty()) {
            *why = folder + ": " + untrusted;
            return false;
        }
        if (isRoot)
            break;
    }
    return true;
}

void* LoadVerifiedLibrary(const std::string& path, const std::string& signer,
                          const std::function<void()>& beforeLoad)
{
    VELMAR_COMMON::KNStaticCode code;
    code.path = path;
    std::string why;
    if (!OpenTrustedFile(path, VELMAR_COMMON::SystemUtils::GetRootFolder(), &code.fd, &why)) {
        KNLOG(2, "LoadSentrelModule: Not loading %s: %s", path.c_str(), why.c_str());
        std::fprintf(stderr, "Not loading %s: %s\n", path.c_str(), why.c_str());
        return nullptr;
    }
    const int status = VELMAR_COMMON::CheckCodeSignWithLeafValidity(code, signer, true, true);
    if (status != 0) {
        KNLOG(2, "Failed to load %s signing error = %d\n", path.c_str(), status);
        std::fprintf(stderr, "Failed to load %s signing error = %d\n", path.c_str(), status);
        // A maker CA that cannot serve is no fault of the library: named.
        const std::string anchor = qs_platform::CodeSigningAnchorFile();
        const std::string problem = qs_platform::AnchorFileProblem(anchor);
        if (!problem.empty()) {
            KNLOG(2,
                  "LoadSentrelModule: The maker CA \"%s\" (setting CodeSigningAnchorFile) %s: no signature "
                  "can be checked, so the posture service is not loaded",
                  anchor.c_str(), problem.c_str());
        }
        return nullptr;
    }
    if (beforeLoad)
        beforeLoad();
    // What is loaded is the file that was checked, through its descriptor. A
    // path that names another file by now is a swap: nothing is loaded.
    struct stat opened {};
    struct stat named {};
    if (::fstat(code.fd.Get(), &opened) != 0 || ::lstat(path.c_str(), &named) != 0 ||
        !SameFile(opened, named)) {
        KNLOG(2, "LoadSentrelModule: %s changed while it was checked", path.c_str());
        std::fprintf(stderr, "Not loading %s: it changed while it was checked\n", path.c_str());
        return nullptr;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(code.fd.Get());
    void* handle = dlopen(self.c_str(), RTLD_NOW | RTLD_NODELETE);
    if (!handle) {
        const std::string error = LoaderError();
        KNLOG(2, "LoadSentrelModule: Couldn't open libQuillgateSentrelservice: %s\n", error.c_str());
        std::fprintf(stderr, "Couldn't open libQuillgateSentrelservice: %s\n", error.c_str());
        return nullptr;
    }
    // The loader knows the library by its descriptor's name: the descriptor
    // stays open, so that name never comes to mean another file.
    code.fd.Release();
    return handle;
}

int LoadSentrelModule()
{
    if (SentrelModule)
        return 0;
    const std::string path = VELMAR_COMMON::MacAgentSystemInfo::GetQuillgateServiceLibFilePath();
    if (path.empty()) {
        KNLOG(2, "LoadSentrelModule: Failed to convert ServiceLib path to CFString");
        std::fprintf(stderr, "LoadSentrelModule: Failed to convert ServiceLib path to CFString\n");
        return 1;
    }
    void* handle = LoadVerifiedLibrary(path, qs_platform::CodeSigningApplicationIdentity());
    if (!handle)
        return 1;
    SentrelModule = handle;
    return 0;
}

long StartSentrelModule()
{
    dlerror();
    auto start = SentrelModule ? reinterpret_cast<EntryPoint>(dlsym(SentrelModule, "StartService")) : nullptr;
    if (!start) {
        const std::string error = SentrelModule ? LoaderError() : "no library loaded";
        KNLOG(2, "StartSentrelModule: Couldn't get StartService symbol  %s\n", error.c_str());
        std::fprintf(stderr, "Couldn't get StartService symbol  %s\n", error.c_str());
        return 1;
    }
    return start();
}

long StopSentrelModule()
{
    dlerror();
    auto stop = SentrelModule ? reinterpret_cast<EntryPoint>(dlsym(SentrelModule, "StopService")) : nullptr;
    if (!stop) {
        const std::string error = SentrelModule ? LoaderError() : "no library loaded";
        std::fprintf(stderr, "Couldn't get StopService symbol  %s\n", error.c_str());
        return 1;
    }
    return stop();
}

} // namespace keeperd
