#include "Tavio/common/utils/KNCrypto.h"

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
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Crypto;

namespace Tavio {

const unsigned char kVPNDevelopmentKeySet[kVPNKeySetLength] = {
    0x3d, 0x91, 0xc4, 0x57, 0x0b, 0xe8, 0x26, 0xaf, 0x74, 0x1c, 0xd9, 0x62,
    0xb3, 0x48, 0xf5, 0x0e, 0x8a, 0x67, 0x2f, 0xd0, 0x15, 0xbc, 0x93, 0x4e,
};

namespace {

constexpr int kBlock = 8;

struct KeyState {
    std::mutex mutex;
    bool decided = false;
    bool usable = false;
    Crypto::KeySet keys{};
};

KeyState& State()
{
    // Never destroyed: threads may still encipher while the process exits.
    static KeyState* state = new KeyState;
    return *state;
}

// Called with the state's lock held.
bool DecideFromFile(KeyState& s)
{
    const std::string path = VELMAR_COMMON::SystemUtils::GetRootedPath(qs_settings::Get("VPNKeyFile"));
    std::string why;
    switch (VELMAR_COMMON::ReadDataKeyFile(path, s.keys.bytes, why, true)) {
    case VELMAR_COMMON::DataKeyStatus::Absent:
        std::memcpy(s.keys.bytes, kVPNDevelopmentKeySet, kVPNKeySetLength);
        s.usable = true;
        TAVIO_LOG(kTavioLogWarning, "No VPN key file at %s; the development key set is in use.",
                  path.c_str());
        break;
    case VELMAR_COMMON::DataKeyStatus::Refused:
        s.usable = false;
        TAVIO_LOG(kTavioLogError, "Refusing the VPN key file %s: %s. Passwords can't be enciphered.",
                  path.c_str(), why.c_str());
        break;
    case VELMAR_COMMON::DataKeyStatus::Loaded:
        s.usable = true;
        TAVIO_LOG(kTavioLogEvent, "The key set of the VPN key file %s is in use.", path.c_str());
        break;
    }
    s.decided = true;
    return s.usable;
}

// The key set, decided on first use; null when the key file was refused.
const Crypto::KeySet* Keys()
{
    KeyState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.decided)
        DecideFromFile(s);
    return s.usable ? &s.keys : nullptr;
}

void Wipe(std::vector<unsigned char>& bytes)
{
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
}

KNCipherText NewText(const char* text, size_t length)
{
    KNCipherText out(new (std::nothrow) char[length + 1]);
    if (out) {
        std::memcpy(out.get(), text, length);
        out[length] = '\0';
    }
    return out;
}

} // namespace

bool LoadVPNKeySet()
{
    KeyState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.decided ? s.usable : DecideFromFile(s);
}

bool SetVPNKeySet(const unsigned char key[kVPNKeySetLength])
{
    KeyState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (key == nullptr || s.decided)
        return false;
    std::memcpy(s.keys.bytes, key, kVPNKeySetLength);
    s.decided = s.usable = true;
    return true;
}

std::optional<std::string> encryptedString(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    const std::string copy(text);
    KNCipherText cipher = korvelEncryptBufferUsingOpenSSL(copy.c_str());
    if (!cipher)
        return std::nullopt;
    return std::string(cipher.get());
}

std::optional<std::string> plainString(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    const std::string copy(text);
    KNCipherText plain = korvelDecryptBufferUsingOpenSSL(copy.c_str());
    if (!plain)
        return std::nullopt;
    const size_t length = std::strlen(plain.get());
    std::optional<std::string> result;
    if (StringOf(plain.get()))
        result.emplace(plain.get(), length);
    OPENSSL_cleanse(plain.get(), length);
    return result;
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

using Tavio::kBlock;
using Tavio::Wipe;

int korvelEncrypt_OpenSSL(const unsigned char* in, int inLen, unsigned char* out, int outSize)
{
    const Crypto::KeySet* keys = Tavio::Keys();
    return keys && Crypto::EncryptBuffer(*keys, in, inLen, out, outSize) ? 0 : -1;
}

int korvelDecrypt_OpenSSL(const unsigned char* in, int inLen, unsigned char* out, int outSize)
{
    const Crypto::KeySet* keys = Tavio::Keys();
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
        const int high = StringUtils::hexDigitValue(hex[2 * i]);
        const int low = high < 0 ? -1 : StringUtils::hexDigitValue(hex[2 * i + 1]);
        out[i] = static_cast<unsigned char>(high < 0 ? 0 : low < 0 ? high : high << 4 | low);
    }
    out[count] = 0;
    return 0;
}

KNCipherText korvelEncryptBufferUsingOpenSSL(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = std::strlen(text);
    if (length > static_cast<size_t>(INT_MAX / 2 - 4 * kBlock))
        return nullptr;
    const int size = (static_cast<int>(length) + kBlock) / kBlock * kBlock + kBlock;
    std::vector<unsigned char> cipher(static_cast<size_t>(size), 0);
    if (korvelEncrypt_OpenSSL(reinterpret_cast<const unsigned char*>(text), static_cast<int>(length) + 1,
                              cipher.data(), size) != 0)
        return nullptr;
    KNCipherText hex(new (std::nothrow) char[2 * static_cast<size_t>(size) + 1]);
    if (!hex || korvelByteToStr_OpenSSL(cipher.data(), size, hex.get(), 2 * size + 1) != 0)
        return nullptr;
    return hex;
}

KNCipherText korvelDecryptBufferUsingOpenSSL(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t hexLength = std::strlen(text);
    if (hexLength < 4 * static_cast<size_t>(kBlock) || hexLength > static_cast<size_t>(INT_MAX - 2))
        return nullptr;
    const int count = static_cast<int>(hexLength / 2);
    if (count % kBlock != 0)
        return nullptr;
    std::vector<unsigned char> bytes(static_cast<size_t>(count) + 1, 0);
    if (korvelStrToByte_OpenSSL(text, static_cast<int>(hexLength), bytes.data(), count + 1) != 0)
        return nullptr;
    // Two zero bytes more than the plain bytes: the result is always terminated.
    std::vector<unsigned char> plain(static_cast<size_t>(count - kBlock + 2), 0);
    const bool ok = korvelDecrypt_OpenSSL(bytes.data(), count, plain.data(), count - kBlock) == 0;
    KNCipherText result;
    if (ok) {
        const char* start = reinterpret_cast<const char*>(plain.data());
        result = Tavio::NewText(start, std::strlen(start));
    }
    Wipe(plain);
    return result;
}
