#include <utility>

#include <openssl/crypto.h>

#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/SystemUtils.h"

namespace VELMAR_COMMON {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte as a Base64 digit, -1 for any other byte: one lookup,
// no branches to mispredict on cipher text.
struct Base64Table {
    signed char value[256];
    constexpr Base64Table() : value()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = -1;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<signed char>(i);
    }
};
constexpr Base64Table kBase64Values;

void Wipe(std::string& s)
{
    if (!s.empty())
        OPENSSL_cleanse(&s[0], s.size());
}

} // namespace

std::string SystemUtils::EncryptData(std::string plain, bool raw)
{
    if (plain.empty())
        return std::string();
    return EncryptDataMac(std::move(plain), raw);
}

std::string SystemUtils::DecryptData(std::string cipher, bool raw)
{
    if (cipher.empty())
        return std::string();
    return DecryptDataMac(std::move(cipher), raw);
}

std::string SystemUtils::EncryptDataMac(std::string plain, bool raw)
{
    std::string cipher;
    if (!Crypto::Encrypt(plain, cipher, raw))
        cipher.clear();
    Wipe(plain);
    return cipher;
}

std::string SystemUtils::DecryptDataMac(std::string cipher, bool raw)
{
    if (raw) {
        Crypto::DecryptInPlace(cipher);
        return cipher;
    }
    std::string plain;
    if (!Crypto::Decrypt(cipher, plain, raw))
        plain.clear();
    return plain;
}

bool SystemUtils::GetMD5Sum(const std::string& data, std::string& digest)
{
    return Crypto::CalculateMD5Sum(data, digest);
}

bool SystemUtils::GetSHA256Sum(const std::string& path, std::string& digest)
{
    return Crypto::CalculateSHA256Sum(path, digest);
}

std::string SystemUtils::EncodeBase64(const void* data, uint32_t length)
{
    std::string text;
    if (data == nullptr || length == 0)
        return text;
    const unsigned char* in = static_cast<const unsigned char*>(data);
    text.resize((static_cast<size_t>(length) + 2) / 3 * 4);
    char* out = &text[0];

    uint32_t i = 0;
    for (; length - i >= 3; i += 3) {
        const uint32_t group = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *out++ = kBase64Alphabet[(group >> 18) & 0x3f];
        *out++ = kBase64Alphabet[(group >> 12) & 0x3f];
        *out++ = kBase64Alphabet[(group >> 6) & 0x3f];
        *out++ = kBase64Alphabet[group & 0x3f];
    }
    const uint32_t rest = length - i;
    if (rest > 0) {
        const uint32_t group = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
        *out++ = kBase64Alphabet[(group >> 18) & 0x3f];
        *out++ = kBase64Alphabet[(group >> 12) & 0x3f];
        *out++ = rest == 2 ? kBase64Alphabet[(group >> 6) & 0x3f] : '=';
        *out++ = '=';
    }
    return text;
}

std::string SystemUtils::DecodeBase64(const std::string& text)
{
    return DecodeBase64(text.data(), text.size());
}

std::string SystemUtils::DecodeBase64(const char* text, size_t size)
{
    // Decoding stops at the first byte that is no digit ('=' included).
    std::string bytes(size / 4 * 3 + 2, '\0');
    char* out = &bytes[0];
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    // Whole groups first, four digits at a time.
    for (; size - i >= 4; i += 4) {
        const int a = kBase64Values.value[in[i]];
        const int b = kBase64Values.value[in[i + 1]];
        const int c = kBase64Values.value[in[i + 2]];
        const int d = kBase64Values.value[in[i + 3]];
        if ((a | b | c | d) < 0)
            break;
        const uint32_t group = (static_cast<uint32_t>(a) << 18) | (static_cast<uint32_t>(b) << 12) |
                               (static_cast<uint32_t>(c) << 6) | static_cast<uint32_t>(d);
        *out++ = static_cast<char>((group >> 16) & 0xff);
        *out++ = static_cast<char>((group >> 8) & 0xff);
        *out++ = static_cast<char>(group & 0xff);
    }
    // The rest, up to the first byte that is no digit.
    uint32_t group = 0;
    int count = 0;
    for (; i < size && count < 4; ++i) {
        const int value = kBase64Values.value[in[i]];
        if (value < 0)
            break;
        group = (group << 6) | static_cast<uint32_t>(value);
        ++count;
    }
    if (count == 2) {
        *out++ = static_cast<char>((group >> 4) & 0xff);
    } else if (count == 3) {
        *out++ = static_cast<char>((group >> 10) & 0xff);
        *out++ = static_cast<char>((group >> 2) & 0xff);
    }
    bytes.resize(static_cast<size_t>(out - bytes.data()));
    return bytes;
}

void SystemUtils::SecureClearMemory(void* buffer, int32_t length)
{
    if (buffer != nullptr && length > 0)
        OPENSSL_cleanse(buffer, static_cast<size_t>(length));
}

} // namespace VELMAR_COMMON
