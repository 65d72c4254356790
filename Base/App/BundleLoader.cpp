#include "Base/App/BundleLoader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>

#include "common/CodeSignVerification/KNOSXSignVerifier.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/LogBridge/KNLogBridge.h"
#include "platform/CodeSignature/CodeManifest.h"
#include "platform/CodeSignature/CodeSignature.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/CoreFoundation/CFBundle.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFPropertyList.h"
#include "platform/CoreFoundation/CFURL.h"
#include "platform/Posix/Posix.h"

namespace {

using qs_posix::UniqueFd;

constexpr size_t kMaxInfoPlist = 1 << 20;

// A path component below dirFd, links refused.
UniqueFd OpenBelow(int dirFd, const char* name, int flags)
{
    return UniqueFd(::openat(dirFd, name, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
}

std::string Hex(const unsigned char* bytes, unsigned int len)
{
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < len; ++i) {
        hex.push_back(kHex[bytes[i] >> 4]);
        hex.push_back(kHex[bytes[i] & 15]);
    }
    return hex;
}

// SHA-256 of the whole open file, in lower-case hex.
bool DigestOf(int fd, std::string* hex)
{
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        return false;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = EVP_DigestUpdate(ctx, buffer, static_cast<size_t>(n)) == 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, digest, &len) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) {
        return false;
    }
    *hex = Hex(digest, len);
    return true;
}

std::string DigestOfText(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr) != 1) {
        return std::string();
    }
    return Hex(digest, len);
}

// True when the manifest lists a file at relative path with that digest.
bool ManifestListsFile(const std::string& manifest, const std::string& relative, const std::string& digest)
{
    const std::string line = "f " + digest + " ";
    const std::string tail = " " + std::to_string(relative.size()) + ":" + relative + "\n";
    for (size_t at = manifest.find(line); at != std::string::npos; at = manifest.find(line, at + 1)) {
        if (at != 0 && manifest[at - 1] != '\n') {
            continue;
        }
        // "f <digest> <x or -> <len>:<path>\n"
        const size_t rest = at + line.size() + 1;
        if (manifest.compare(rest, tail.size(), tail) == 0) {
            return true;
        }
    }
    return false;
}

// Reads the open file whole (at most limit bytes).
bool ReadAll(int fd, size_t limit, std::string* out)
{
    out->clear();
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        out->append(buffer, static_cast<size_t>(n));
        if (out->size() > limit) {
            return false;
        }
    }
}

// The principal class named by the Info.plist bytes; empty when there is none.
bool PrincipalClassOf(const std::string& plist, std::string* principal, bool* malformed)
{
    *malformed = true;
    const CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(plist.data()),
                                        static_cast<CFIndex>(plist.size()));
    if (data == nullptr) {
        return false;
    }
    const CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
    CFRelease(data);
    if (list == nullptr) {
        return false;
    }
    bool found = false;
    if (CFGetTypeID(list) == CFDictionaryGetTypeID()) {
        *malformed = false;
        const CFStringRef key = CFSTR("NSPrincipalClass");
        const auto value =
            static_cast<CFTypeRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(list), key));
        if (value != nullptr && CFGetTypeID(value) == CFStringGetTypeID()) {
            bool ok = true;
            *principal = C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(value), ok);
            found = ok && !principal->empty();
        }
    }
    CFRelease(list);
    return found;
}

bool IsClassName(const std::string& name)
{
    if (name.empty() || name.size() > 128) {
        return false;
    }
    for (const char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

CFBundleRef CreateBundle(const std::string& path)
{
    bool ok = true;
    const CFStringRef text = C_STLCFAdapter::stringToCFString(path, ok);
    if (text == nullptr) {
        return nullptr;
    }
    const CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, text, kCFURLPOSIXPathStyle, true);
    CFRelease(text);
    if (url == nullptr) {
        return nullptr;
    }
    const CFBundleRef bundle = CFBundleCreate(nullptr, url);
    CFRelease(url);
    return bundle;
}

// The bundle as opened: the folder, its Contents, the executable and the
// bytes of Info.plist.
struct OpenedBundle {
    VELMAR_COMMON::KNStaticCode folder;
    UniqueFd contents;
    UniqueFd library;
    std::string info;
    bool hasInfo = false;
};

// The folder's signature with both checks, then the signed manifest: it must
// be the folder's now and list the opened executable's and Info.plist's
// bytes. 0, or the failing status.
int Verify(const OpenedBundle& opened, const std::string& identity, const std::string& executable)
{
    const int status = VELMAR_COMMON::CheckCodeSignWithLeafValidity(opened.folder, identity, true, true);
    if (status != 0) {
        return status;
    }
    qs_platform::CodeSigningInfo signedInfo;
    std::string manifest;
    size_t entries = 0;
    std::string error;
    if (qs_platform::StaticCodeCheckValidityOfFile(
            opened.folder.fd.Get(), qs_platform::CodeSigningAnchorFile(), qs_platform::CodeCheckOptions(),
            &signedInfo) != qs_platform::CodeStatus::Valid ||
        signedInfo.signer != identity ||
        qs_platform::BuildFolderManifest(opened.folder.fd.Get(), &manifest, &entries, &error) !=
            qs_platform::ManifestResult::Ok ||
        DigestOfText(manifest) != signedInfo.contentDigest) {
        return qs_platform::kCodeSignModified;
    }
    std::string libraryDigest;
    if (opened.library && (!DigestOf(opened.library.Get(), &libraryDigest) ||
                           !ManifestListsFile(manifest, "Contents/MacOS/" + executable, libraryDigest))) {
        return qs_platform::kCodeSignModified;
    }
    if (opened.hasInfo && !ManifestListsFile(manifest, "Contents/Info.plist", DigestOfText(opened.info))) {
        return qs_platform::kCodeSignModified;
    }
    return 0;
}

} // namespace

std::shared_ptr<ComponentBaseViewController> BundleLoader::loadPlugIn(const std::string& bundleName,
                                                                      const std::string& nibName,
                                                                      const std::shared_ptr<NSWindow>& window)
{
    const std::string path = QSBundlePath(CFBundleGetMainBundle()) + "/Contents/PlugIns/" + bundleName;
    return loadBundleAtPath(path, bundleName, nibName, window);
}

std::shared_ptr<ComponentBaseViewController>
BundleLoader::loadBundleAtPath(const std::string& path, const std::string& bundleName,
                               const std::string& nibName, const std::shared_ptr<NSWindow>& window,
                               const std::function<void()>& afterOpen)
{
    const std::string identity = qs_platform::CodeSigningApplicationIdentity();
    // The executable is named after the bundle without its extension.
    const size_t dot = bundleName.rfind('.');
    const std::string executable = dot == std::string::npos ? bundleName : bundleName.substr(0, dot);

    OpenedBundle opened;
    opened.folder.path = path;
    opened.folder.fd.Reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const int openError = errno;
    if (opened.folder.fd) {
        opened.contents = OpenBelow(opened.folder.fd.Get(), "Contents", O_RDONLY | O_DIRECTORY);
    }
    if (opened.contents) {
        const UniqueFd macos = OpenBelow(opened.contents.Get(), "MacOS", O_RDONLY | O_DIRECTORY);
        opened.library = macos ? OpenBelow(macos.Get(), executable.c_str(), O_RDONLY) : UniqueFd();
        const UniqueFd info = OpenBelow(opened.contents.Get(), "Info.plist", O_RDONLY);
        opened.hasInfo = info && ReadAll(info.Get(), kMaxInfoPlist, &opened.info);
    }
    if (afterOpen) {
        afterOpen();
    }

    const int status = opened.folder.fd ? Verify(opened, identity, executable)
                                        : (openError == ENOENT ? qs_platform::kCodeSignNotFound : openError);
    if (status != 0) {
        KNLOG(2, "Signing failed bundle = %s error = %d", path.c_str(), status);
        return nullptr;
    }

    std::string principal;
    bool malformed = true;
    if (!opened.hasInfo) {
        KNLOG(2, "Failed to load bundle %s: no readable Info.plist", bundleName.c_str());
        return nullptr;
    }
    const bool named = PrincipalClassOf(opened.info, &principal, &malformed);
    if (malformed) {
        KNLOG(2, "Failed to load bundle %s: malformed Info.plist", bundleName.c_str());
        return nullptr;
    }
    UniqueFd& library = opened.library;
    if (!library) {
        KNLOG(2, "Failed to load bundle %s", bundleName.c_str());
        return nullptr;
    }
    // What is loaded is the file that was checked, through its descriptor.
    // The loader knows a library by that name: a loaded one keeps its
    // descriptor open for good, so no later bundle gets the same name.
    const std::string self = "/proc/self/fd/" + std::to_string(library.Get());
    void* handle = dlopen(self.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        KNLOG(2, "Failed to load bundle %s (%s)", bundleName.c_str(), why ? why : "unknown error");
        return nullptr;
    }
    PrincipalFactory factory = nullptr;
    if (named && IsClassName(principal)) {
        factory = reinterpret_cast<PrincipalFactory>(dlsym(handle, (kFactoryPrefix + principal).c_str()));
    }
    if (factory == nullptr) {
        KNLOG(2, "Failed to load principal class %s", bundleName.c_str());
        dlclose(handle);
        return nullptr;
    }
    const CFBundleRef bundle = CreateBundle(path);
    ComponentBaseViewController* made = factory(nibName.c_str(), bundle, &window);
    if (bundle != nullptr) {
        CFRelease(bundle);
    }
    if (made == nullptr) {
        KNLOG(2, "Failed to create object %s", principal.c_str());
        dlclose(handle);
        return nullptr;
    }
    library.Release();
    return std::shared_ptr<ComponentBaseViewController>(made);
}
