#include "common/SystemUtils/DataKeyFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "common/Logging/Log.h"
#include "common/SystemUtils/FileTrust.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logging::Widen;

namespace VELMAR_COMMON {

namespace {

Logger s_log("Common.Crypto");

const size_t kHexDigits = 2 * Crypto::kKeySetLength;

// The key set of text (48 hex digits, then at most one '\n').
bool DecodeKeySet(const char* text, size_t length, unsigned char key[Crypto::kKeySetLength])
{
    if (length != kHexDigits && !(length == kHexDigits + 1 && text[kHexDigits] == '\n'))
        return false;
    for (size_t i = 0; i < kHexDigits; i += 2) {
        const int high = StringUtils::hexDigitValue(text[i]);
        const int low = StringUtils::hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        key[i / 2] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

} // namespace

DataKeyStatus ReadDataKeyFile(const std::string& path, unsigned char key[Crypto::kKeySetLength],
                              std::string& why, bool ownerOnly)
{
    why.clear();
    qs_posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT && !path.empty())
            return DataKeyStatus::Absent;
        why = errno == ELOOP ? "it is a symbolic link"
                             : std::string("it cannot be opened: ") + std::strerror(errno);
        return DataKeyStatus::Refused;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        return DataKeyStatus::Refused;
    }
    why = WhyUntrusted(st);
    if (why.empty() && ownerOnly && (st.st_mode & 077) != 0)
        why = "group or others may access it";
    if (!why.empty())
        return DataKeyStatus::Refused;
    char text[kHexDigits + 2];
    size_t length = 0;
    for (;;) {
        const ssize_t got = ::read(fd.Get(), text + length, sizeof text - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = std::string("it cannot be read: ") + std::strerror(errno);
            OPENSSL_cleanse(text, sizeof text);
            return DataKeyStatus::Refused;
        }
        length += static_cast<size_t>(got);
        if (got == 0 || length == sizeof text)
            break;
    }
    const bool ok = DecodeKeySet(text, length, key);
    OPENSSL_cleanse(text, sizeof text);
    if (!ok) {
        OPENSSL_cleanse(key, Crypto::kKeySetLength);
        why = "it does not hold 48 hex digits and at most one line end";
        return DataKeyStatus::Refused;
    }
    return DataKeyStatus::Loaded;
}

bool LoadDataKeySet()
{
    static std::mutex mutex;
    static bool decided = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (decided)
        return true;
    const std::string path = SystemUtils::GetRootedPath(qs_settings::Get("DataKeyFile"));
    unsigned char key[Crypto::kKeySetLength];
    std::string why;
    switch (ReadDataKeyFile(path, key, why)) {
    case DataKeyStatus::Absent:
        QS_LOG_INFO(s_log, L"LoadDataKeySet: No key file at " << Widen(path)
                                                              << L"; the built-in key set is in use.");
        decided = true;
        return true;
    case DataKeyStatus::Refused:
        QS_LOG_ERROR(s_log,
                     L"LoadDataKeySet: Refusing the key file " << Widen(path) << L": " << Widen(why) << L".");
        return false;
    case DataKeyStatus::Loaded:
        break;
    }
    const bool applied = Crypto::SetKeySet(key);
    OPENSSL_cleanse(key, sizeof key);
    if (!applied) {
        QS_LOG_ERROR(s_log, L"LoadDataKeySet: The key set of " << Widen(path) << L" could not be applied.");
        return false;
    }
    QS_LOG_INFO(s_log, L"LoadDataKeySet: The key set of the key file " << Widen(path) << L" is in use.");
    decided = true;
    return true;
}

} // namespace VELMAR_COMMON
