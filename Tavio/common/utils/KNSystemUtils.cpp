/*
 * Draws names for temporary files, opens them, and picks a text encoding for the process. A name
 * is only a proposal: KNCreateTempFile checks the private folder and finds a free name in it, and
 * KNOpenTempFile later creates the file exclusively. A name taken in between therefore fails to
 * open, and the caller has to draw another. The encoding comes from the preferred language first,
 * then from the locale variables.
 */
#include "Tavio/common/utils/KNSystemUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/CFRef.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFPreferences.h"

namespace {

constexpr int kNameAttempts = 16;

// The user's own 0700 temporary folder; empty when it can't be had.
std::string PrivateTempFolder()
{
    const std::string path = VELMAR_COMMON::SystemUtils::GetRootedPath(
        "/var/tmp/tavio-" + std::to_string(static_cast<unsigned long>(geteuid())));
    // An existing entry passes here whatever it is; the lstat below decides whether it can be
    // used.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        TAVIO_LOG(kTavioLogError, "Can't make the temporary folder %s: %s", path.c_str(),
                  std::strerror(errno));
        return std::string();
    }
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link to a folder fails S_ISDIR and is
    // refused.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        TAVIO_LOG(kTavioLogError, "The temporary folder %s is not a folder of this user.", path.c_str());
        return std::string();
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        return std::string();
    return path;
}

bool NamesUtf8(const char* locale)
{
    const char* dot = std::strchr(locale, '.');
    if (dot == nullptr)
        return false;
    std::string codeset(dot + 1);
    // Drops a modifier: "ja_JP.UTF-8@x" gives "UTF-8". Without '@' find returns npos and the whole
    // codeset stays.
    codeset = codeset.substr(0, codeset.find('@'));
    return strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "utf8") == 0;
}

CFStringEncoding SystemDefaultEncoding()
{
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset. The first filled one decides alone, so LC_ALL=C gives
        // Mac Roman even when LANG names UTF-8.
        if (value != nullptr && *value != '\0')
            return NamesUtf8(value) ? kCFStringEncodingUTF8 : kCFStringEncodingMacRoman;
    }
    return kCFStringEncodingUTF8;
}

} // namespace

int KNCreateTempFile(char* buffer, size_t size)
{
    if (buffer == nullptr || size < kKNTempNameLength)
        return -1;
    const std::string folder = PrivateTempFolder();
    if (folder.empty())
        return -1;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        unsigned char random[8];
        if (RAND_bytes(random, sizeof random) != 1)
            return -1;
        char name[2 * sizeof random + 1];
        for (size_t i = 0; i < sizeof random; ++i)
            std::snprintf(name + 2 * i, 3, "%02x", random[i]);
        const std::string path = folder + "/tmp." + name;
        struct stat st {};
        // Only ENOENT shows that the name is free; a hit or another lstat error costs one of the
        // 16 attempts.
        if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT)
            continue;
        // With uid 501 and no root prefix the path has 18 + 5 + 16 = 39 characters, 40 bytes with
        // the terminator. A long root folder can exceed a buffer that passed the first size test.
        if (path.size() + 1 > size)
            return -1;
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        return 0;
    }
    return -1;
}

int KNOpenTempFile(const char* path)
{
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

CFStringEncoding getCurrentSystemEncodingForApp()
{
    auto languages = Tavio::CFRef<CFPropertyListRef>::Adopt(
        CFPreferencesCopyAppValue(CFSTR("AppleLanguages"), kCFPreferencesCurrentApplication));
    if (languages && CFGetTypeID(languages.get()) == CFArrayGetTypeID()) {
        const auto list = static_cast<CFArrayRef>(languages.get());
        if (CFArrayGetCount(list) > 0) {
            CFTypeRef first = CFArrayGetValueAtIndex(list, 0);
            if (first && CFGetTypeID(first) == CFStringGetTypeID() &&
                strcasecmp(Tavio::Utf8Of(static_cast<CFStringRef>(first)).c_str(), "ja") == 0)
                return kCFStringEncodingUTF8;
        }
    }
    return SystemDefaultEncoding();
}
