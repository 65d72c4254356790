#include "Tavio/common/utils/KNCrypto.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include <openssl/crypto.h>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/CFRef.h"
#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/DataKeyFile.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/CoreFoundation/Unicode.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Crypto;

namespace Tavio {

const unsigned char kVPNDevelopmentKeySet[kVPNKeySetLength] = {
    0x3d, 0x91, 0xc4, 0x57, 0x0b, 0xe8, 0x26, 0xaf, 0x74, 0x1c, 0xd9, 0x62,
    0xb3, 0x48, 0xf5, 0x0e, 0x8a, 0x67, 0x2f, 0xd0, 0x15, 0xbc, 0x93, 0x4e,
};

namespace {

constexpr int kBlock = 8;

// Hex digit values by character; -1 for anything else.
struct HexTable {
    signed char value[256];
    constexpr HexTable() : value()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                       : -1);
    }
    int operator()(char c) const { return value[static_cast<unsigned char>(c)]; }
};
constexpr HexTable kHexDigit;

struct KeyState {
    std::mutex mutex; // guards the decision
    bool decided = false;
    // The key set decided is the development one.
    std::atomic<bool> development{false};
    // The prepared schedules once decided; null while undecided or refused.
    std::atomic<const Crypto::KeySchedule*> schedule{nullptr};
};

KeyState& State()
{
    // Never destroyed: threads may still encipher while the process exits.
    static KeyState* state = new KeyState;
    return *state;
}

// Called with the state's lock held; wipes keys.
bool Decide(KeyState& s, Crypto::KeySet& keys)
{
    s.decided = true;
    s.development.store(CRYPTO_memcmp(keys.bytes, kVPNDevelopmentKeySet, kVPNKeySetLength) == 0);
    auto* schedule = new Crypto::KeySchedule(keys);
    OPENSSL_cleanse(keys.bytes, sizeof keys.bytes);
    if (!schedule->Ready()) {
        delete schedule;
        return false;
    }
    s.schedule.store(schedule);
    return true;
}

// Called with the state's lock held.
bool DecideFromFile(KeyState& s)
{
    const std::string path = VELMAR_COMMON::SystemUtils::GetRootedPath(qs_settings::Get("VPNKeyFile"));
    Crypto::KeySet keys{};
    std::string why;
    switch (VELMAR_COMMON::ReadDataKeyFile(path, keys.bytes, why, true)) {
    case VELMAR_COMMON::DataKeyStatus::Absent:
        std::memcpy(keys.bytes, kVPNDevelopmentKeySet, kVPNKeySetLength);
        TAVIO_LOG(kTavioLogWarning,
                  "No VPN key file at %s; the development key set is in use and no VPN secret is stored.",
                  path.c_str());
        break;
    case VELMAR_COMMON::DataKeyStatus::Refused:
        s.decided = true;
        TAVIO_LOG(kTavioLogError, "Refusing the VPN key file %s: %s. Passwords can't be enciphered.",
                  path.c_str(), why.c_str());
        return false;
    case VELMAR_COMMON::DataKeyStatus::Loaded:
        TAVIO_LOG(kTavioLogEvent, "The key set of the VPN key file %s is in use.", path.c_str());
        break;
    }
    return Decide(s, keys);
}

// The key schedules, decided on first use; null when the key file was refused.
const Crypto::KeySchedule* Keys()
{
    KeyState& s = State();
    if (const Crypto::KeySchedule* schedule = s.schedule.load())
        return schedule;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.decided)
        DecideFromFile(s);
    return s.schedule.load();
}

KNCipherText NewText(const std::string& text)
{
    KNCipherText out(new (std::nothrow) char[text.size() + 1]);
    if (out)
        std::memcpy(out.get(), text.c_str(), text.size() + 1);
    return out;
}

void Wipe(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
}

// Zero-filled scratch bytes, on the stack for small texts; wiped at the end.
class Scratch {
public:
    explicit Scratch(size_t size) : m_size(size)
    {
        if (size > sizeof m_small)
            m_large.reset(new (std::nothrow) unsigned char[size]);
        if (data() != nullptr)
            std::memset(data(), 0, size);
    }
    ~Scratch()
    {
        if (data() != nullptr)
            OPENSSL_cleanse(data(), m_size);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    unsigned char* data() { return m_size > sizeof m_small ? m_large.get() : m_small; }

private:
    unsigned char m_small[256];
    std::unique_ptr<unsigned char[]> m_large;
    size_t m_size;
};

// The text form of length bytes of text and a zero byte.
bool Encipher(const char* text, size_t length, std::string& hex)
{
    if (length > static_cast<size_t>(INT_MAX / 2 - 4 * kBlock))
        return false;
    const int size = (static_cast<int>(length) + kBlock) / kBlock * kBlock + kBlock;
    Scratch plain(length + 1);
    Scratch cipher(static_cast<size_t>(size));
    if (plain.data() == nullptr || cipher.data() == nullptr)
        return false;
    std::memcpy(plain.data(), text, length);
    if (korvelEncrypt_OpenSSL(plain.data(), static_cast<int>(length) + 1, cipher.data(), size) != 0)
        return false;
    hex.resize(2 * static_cast<size_t>(size) + 1);
    if (korvelByteToStr_OpenSSL(cipher.data(), size, &hex[0], 2 * size + 1) != 0)
        return false;
    hex.pop_back();
    return true;
}

// The deciphered text of hexLength hex digits, up to its first zero byte.
bool Decipher(const char* hex, size_t hexLength, std::string& plain)
{
    if (hexLength < 4 * static_cast<size_t>(kBlock) || hexLength > static_cast<size_t>(INT_MAX - 2))
        return false;
    const int count = static_cast<int>(hexLength / 2);
    if (count % kBlock != 0)
        return false;
    Scratch bytes(static_cast<size_t>(count) + 1);
    // Two zero bytes more than the plain bytes: the result is always terminated.
    Scratch clear(static_cast<size_t>(count - kBlock + 2));
    if (bytes.data() == nullptr || clear.data() == nullptr ||
        korvelStrToByte_OpenSSL(hex, static_cast<int>(hexLength), bytes.data(), count + 1) != 0 ||
        korvelDecrypt_OpenSSL(bytes.data(), count, clear.data(), count - kBlock) != 0)
        return false;
    plain.assign(reinterpret_cast<const char*>(clear.data()));
    return true;
}

// The text up to its first zero byte.
size_t TextLength(std::string_view text)
{
    return std::min(text.find('\0'), text.size());
}

} // namespace

bool LoadVPNKeySet()
{
    KeyState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.decided ? s.schedule.load() != nullptr : DecideFromFile(s);
}

bool SetVPNKeySet(const unsigned char key[kVPNKeySetLength])
{
    KeyState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (key == nullptr || s.decided)
        return false;
    Crypto::KeySet keys{};
    std::memcpy(keys.bytes, key, kVPNKeySetLength);
    return Decide(s, keys);
}

bool VPNKeySetProtectsSecrets()
{
    return Keys() != nullptr && !State().development.load();
}

void LogVPNSecretNotStored()
{
    // LoadVPNKeySet gives the decision already made: false for a refused file.
    TAVIO_LOG(kTavioLogError, "VPN secret not stored: %s",
              LoadVPNKeySet() ? "no VPN key file; the development key set must not protect secrets"
                              : "the VPN key file was refused");
}

std::optional<std::string> encryptedString(std::string_view text)
{
    std::string hex;
    if (text.empty() || !Encipher(text.data(), TextLength(text), hex))
        return std::nullopt;
    return hex;
}

std::optional<std::string> plainString(std::string_view text)
{
    std::string plain;
    if (text.empty() || !Decipher(text.data(), TextLength(text), plain))
        return std::nullopt;
    std::u32string scalars;
    size_t badOffset = 0;
    if (!qs_platform::cf::DecodeUtf8(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), &scalars,
                                     &badOffset)) {
        Wipe(plain);
        return std::nullopt;
    }
    return plain;
}

std::optional<std::string> decryptUsing3DES(std::string_view text)
{
    return plainString(text);
}

std::string KNStringCipher::encryptedString(const std::string& plain) const
{
    return Tavio::encryptedString(plain).value_or(std::string());
}

std::string KNStringCipher::plainString(const std::string& enciphered) const
{
    return Tavio::plainString(enciphered).value_or(std::string());
}

} // namespace Tavio

int korvelEncrypt_OpenSSL(const unsigned char* in, int inLen, unsigned char* out, int outSize)
{
    const Crypto::KeySchedule* keys = Tavio::Keys();
    return keys && Crypto::EncryptBuffer(*keys, in, inLen, out, outSize) ? 0 : -1;
}

int korvelDecrypt_OpenSSL(const unsigned char* in, int inLen, unsigned char* out, int outSize)
{
    const Crypto::KeySchedule* keys = Tavio::Keys();
    return keys && Crypto::DecryptBuffer(*keys, in, inLen, out, outSize) ? 0 : -1;
}

int korvelByteToStr_OpenSSL(const unsigned char* bytes, int count, char* out, int outSize)
{
    return StringUtils::toHexBuffer(bytes, count, out, outSize) ? 0 : -1;
}

int korvelStrToByte_OpenSSL(const char* hex, int hexLen, unsigned char* out, int outSize)
{
    if (hex == nullptr || out == nullptr || hexLen < 2 || outSize < hexLen / 2 + 1)
        return -1;
    const int count = hexLen / 2;
    for (int i = 0; i < count; ++i) {
        const int high = Tavio::kHexDigit(hex[2 * i]);
        const int low = high < 0 ? -1 : Tavio::kHexDigit(hex[2 * i + 1]);
        out[i] = static_cast<unsigned char>(high < 0 ? 0 : low < 0 ? high : high << 4 | low);
    }
    out[count] = 0;
    return 0;
}

KNCipherText korvelEncryptBufferUsingOpenSSL(const char* text)
{
    std::string hex;
    if (text == nullptr || !Tavio::Encipher(text, std::strlen(text), hex))
        return nullptr;
    return Tavio::NewText(hex);
}

KNCipherText korvelDecryptBufferUsingOpenSSL(const char* text)
{
    std::string plain;
    if (text == nullptr || !Tavio::Decipher(text, std::strlen(text), plain))
        return nullptr;
    KNCipherText result = Tavio::NewText(plain);
    Tavio::Wipe(plain);
    return result;
}
