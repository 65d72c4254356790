#include "platform/CoreFoundation/CFBundle.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/StringsFile.h"

using namespace qs_platform::cf;

namespace {

std::atomic<QSCFDiagnosticHandler> g_diagnostics{nullptr};

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A single path component that cannot leave its folder.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string ExecutableFolder()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return "/";
    }
    std::string path(buf, size_t(n));
    const size_t slash = path.rfind('/');
    std::string folder = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    // The program of an application bundle: the bundle is the application.
    static const std::string inBundle = "/Contents/MacOS";
    if (folder.size() > inBundle.size() &&
        folder.compare(folder.size() - inBundle.size(), inBundle.size(), inBundle) == 0) {
        folder.resize(folder.size() - inBundle.size());
    }
    return folder;
}

std::string Normalised(const std::string& tag)
{
    std::string out;
    for (char c : tag) {
        out.push_back(c == '_' ? '-' : (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c);
    }
    return out;
}

std::string LanguageOf(const std::string& normalisedTag)
{
    return normalisedTag.substr(0, normalisedTag.find('-'));
}

// Index into available of the best match, or -1 when available is empty.
long ChooseLocalization(const std::vector<std::string>& available, const std::vector<std::string>& preferred)
{
    std::vector<std::string> norm;
    for (const std::string& a : available) {
        norm.push_back(Normalised(a));
    }
    for (const std::string& p : preferred) {
        const std::string tag = Normalised(p);
        const std::string lang = LanguageOf(tag);
        for (size_t i = 0; i < norm.size(); ++i) {
            if (norm[i] == tag)
                return long(i);
        }
        for (size_t i = 0; i < norm.size(); ++i) {
            if (norm[i] == lang)
                return long(i);
        }
        for (size_t i = 0; i < norm.size(); ++i) {
            if (LanguageOf(norm[i]) == lang)
                return long(i);
        }
    }
    for (size_t i = 0; i < norm.size(); ++i) {
        if (norm[i] == "en" || norm[i] == "english")
            return long(i);
    }
    return norm.empty() ? -1 : 0;
}

struct BundleImpl final : QSCFBundle {
    BundleImpl(std::string p, bool immortal) : QSCFBundle(immortal), path(std::move(p)) {}

    std::string Path() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return path;
    }

    void SetPath(std::string p)
    {
        std::lock_guard<std::mutex> lock(mutex);
        path = std::move(p);
        tables.clear();
    }

    static std::string ResourcesOf(const std::string& root)
    {
        if (IsDirectory(root + "/Contents/Resources"))
            return root + "/Contents/Resources";
        if (IsDirectory(root + "/Resources"))
            return root + "/Resources";
        return root;
    }

    static std::vector<std::string> LocalizationsIn(const std::string& resources)
    {
        std::vector<std::string> codes;
        DIR* dir = ::opendir(resources.c_str());
        if (dir == nullptr) {
            return codes;
        }
        const std::string suffix = ".lproj";
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                IsDirectory(resources + "/" + name)) {
                codes.push_back(name.substr(0, name.size() - suffix.size()));
            }
        }
        ::closedir(dir);
        std::sort(codes.begin(), codes.end());
        return codes;
    }

    std::shared_ptr<const StringsTable> Table(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = tables.find(name);
        if (it != tables.end()) {
            return it->second;
        }
        auto table = std::make_shared<StringsTable>();
        const std::string resources = ResourcesOf(path);
        std::vector<std::string> candidates;
        if (IsPlainName(name + ".strings")) {
            const std::vector<std::string> locs = LocalizationsIn(resources);
            const long pick = ChooseLocalization(locs, PreferredLanguages());
            if (pick >= 0) {
                candidates.push_back(resources + "/" + locs[size_t(pick)] + ".lproj/" + name + ".strings");
            }
            candidates.push_back(resources + "/" + name + ".strings");
        }
        for (const std::string& file : candidates) {
            if (!Exists(file)) {
                continue;
            }
            StringsFileError error;
            if (!IsRegularFile(file)) {
                Diagnose("strings table " + file + " is not a regular file");
            } else if (!ReadStringsFile(file, table.get(), &error)) {
                table->clear();
                Diagnose("strings table " + file + " not read: " +
                         (error.line > 0 ? "line " + std::to_string(error.line) + ", column " +
                                               std::to_string(error.column) + ": "
                                         : std::string()) +
                         error.what);
            }
            break;
        }
        tables.emplace(name, table);
        return table;
    }

    mutable std::mutex mutex;
    std::string path;
    std::map<std::string, std::shared_ptr<const StringsTable>> tables;
    void* executable = nullptr; // dlopen handle, never closed
};

BundleImpl* Impl(CFBundleRef bundle)
{
    return static_cast<BundleImpl*>(bundle);
}

BundleImpl& MainBundle()
{
    static BundleImpl* main = new BundleImpl(ExecutableFolder(), true);
    return *main;
}

CFArrayRef MakeArray(const std::vector<std::string>& items)
{
    std::vector<CFTypeRef> values;
    for (const std::string& item : items) {
        if (CFStringRef s = MakeStringFromUtf8(item)) {
            values.push_back(s);
        }
    }
    CFArrayRef array =
        CFArrayCreate(kCFAllocatorDefault, values.data(), CFIndex(values.size()), &kCFTypeArrayCallBacks);
    for (CFTypeRef v : values) {
        CFRelease(v);
    }
    return array;
}

} // namespace

namespace qs_platform {
namespace cf {
void Diagnose(const std::string& message)
{
    const std::string line = "CoreFoundation: " + message;
    if (QSCFDiagnosticHandler handler = g_diagnostics.load()) {
        handler(line.c_str());
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}
} // namespace cf
} // namespace qs_platform

CFTypeID CFBundleGetTypeID()
{
    return kQSCFTypeBundle;
}

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL)
{
    if (bundleURL == nullptr) {
        return nullptr;
    }
    Owned<CFStringRef> path(CFURLCopyFileSystemPath(bundleURL, kCFURLPOSIXPathStyle));
    if (!path) {
        return nullptr;
    }
    std::string p = StringUtf8(path.get());
    if (!IsDirectory(p)) {
        return nullptr;
    }
    return new BundleImpl(std::move(p), false);
}

CFBundleRef CFBundleGetMainBundle()
{
    return &MainBundle();
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle)
{
    if (bundle == nullptr) {
        return nullptr;
    }
    Owned<CFStringRef> path(MakeStringFromUtf8(Impl(bundle)->Path()));
    return CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path.get(), kCFURLPOSIXPathStyle, true);
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName)
{
    if (bundle == nullptr || resourceName == nullptr) {
        return nullptr;
    }
    std::string name = StringUtf8(resourceName);
    if (resourceType != nullptr && CFStringGetLength(resourceType) > 0) {
        name += "." + StringUtf8(resourceType);
    }
    if (!IsPlainName(name)) {
        return nullptr;
    }
    std::string path = BundleImpl::ResourcesOf(Impl(bundle)->Path());
    if (subDirName != nullptr && CFStringGetLength(subDirName) > 0) {
        const std::string sub = StringUtf8(subDirName);
        if (!IsPlainName(sub)) {
            return nullptr;
        }
        path += "/" + sub;
    }
    path += "/" + name;
    if (!Exists(path)) {
        return nullptr;
    }
    Owned<CFStringRef> p(MakeStringFromUtf8(path));
    return CFURLCreateWithFileSystemPath(kCFAllocatorDefault, p.get(), kCFURLPOSIXPathStyle,
                                         IsDirectory(path));
}

CFArrayRef CFBundleCopyBundleLocalizations(CFBundleRef bundle)
{
    if (bundle == nullptr) {
        return nullptr;
    }
    return MakeArray(BundleImpl::LocalizationsIn(BundleImpl::ResourcesOf(Impl(bundle)->Path())));
}

CFArrayRef CFBundleCopyPreferredLocalizationsFromArray(CFArrayRef locArray)
{
    if (locArray == nullptr) {
        return nullptr;
    }
    std::vector<std::string> available;
    for (CFIndex i = 0; i < CFArrayGetCount(locArray); ++i) {
        CFTypeRef item = CFArrayGetValueAtIndex(locArray, i);
        if (CFGetTypeID(item) == CFStringGetTypeID()) {
            available.push_back(StringUtf8(static_cast<CFStringRef>(item)));
        }
    }
    const long pick = ChooseLocalization(available, PreferredLanguages());
    std::vector<std::string> chosen;
    if (pick >= 0) {
        chosen.push_back(available[size_t(pick)]);
    }
    return MakeArray(chosen);
}

CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value,
                                        CFStringRef tableName)
{
    const bool haveValue = value != nullptr && CFStringGetLength(value) > 0;
    if (key == nullptr) {
        return haveValue ? static_cast<CFStringRef>(CFRetain(value)) : MakeString(U"");
    }
    if (bundle != nullptr) {
        const std::string table = tableName != nullptr && CFStringGetLength(tableName) > 0
                                      ? StringUtf8(tableName)
                                      : std::string("Localizable");
        std::shared_ptr<const StringsTable> t = Impl(bundle)->Table(table);
        auto it = t->find(StringChars(key));
        if (it != t->end()) {
            return MakeString(it->second);
        }
    }
    return static_cast<CFStringRef>(CFRetain(haveValue ? value : key));
}

void QSCFBundleSetMainBundlePath(const char* path)
{
    MainBundle().SetPath(path == nullptr ? ExecutableFolder() : std::string(path));
}

void QSCFSetDiagnosticHandler(QSCFDiagnosticHandler handler)
{
    g_diagnostics.store(handler);
}

Boolean CFBundleLoadExecutable(CFBundleRef bundle)
{
    if (bundle == nullptr) {
        return false;
    }
    BundleImpl* impl = Impl(bundle);
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (impl->executable != nullptr) {
        return true;
    }
    const std::string& root = impl->path;
    std::string name = root.substr(root.rfind('/') + 1);
    name = name.substr(0, name.find('.'));
    if (!IsPlainName(name)) {
        return false;
    }
    for (const std::string& file : {root + "/" + name, root + "/Contents/MacOS/" + name}) {
        if (!IsRegularFile(file)) {
            continue;
        }
        impl->executable = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (impl->executable == nullptr) {
            const char* why = ::dlerror();
            Diagnose("bundle executable " + file +
                     " not loaded: " + (why != nullptr ? why : "unknown error"));
        }
        return impl->executable != nullptr;
    }
    return false;
}

Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle)
{
    if (bundle == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(Impl(bundle)->mutex);
    return Impl(bundle)->executable != nullptr;
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName)
{
    if (bundle == nullptr || functionName == nullptr) {
        return nullptr;
    }
    void* handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(Impl(bundle)->mutex);
        handle = Impl(bundle)->executable;
    }
    return handle == nullptr ? nullptr : ::dlsym(handle, StringUtf8(functionName).c_str());
}
