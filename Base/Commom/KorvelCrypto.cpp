#include "Base/Commom/KorvelCrypto.h"

#include <climits>
#include <cstring>
#include <string>

#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"

using VELMAR_COMMON::Crypto;

namespace {

// A text copied into a new caller-owned buffer.
KorvelText NewText(const std::string& text)
{
    KorvelText out(new char[text.size() + 1]);
    std::memcpy(out.get(), text.c_str(), text.size() + 1);
    return out;
}

void Wipe(std::string& text)
{
    if (!text.empty())
        VELMAR_COMMON::SystemUtils::SecureClearMemory(&text[0], static_cast<int32_t>(text.size()));
}

KorvelText Encrypt(const char* text, const KorvelKeySet* keys)
{
    if (text == nullptr)
        return nullptr;
    std::string hex;
    const std::string plain(text);
    const bool ok =
        keys != nullptr ? Crypto::Encrypt(*keys, plain, hex, false) : Crypto::Encrypt(plain, hex, false);
    return ok ? NewText(hex) : nullptr;
}

KorvelText Decrypt(const char* scrambled, const KorvelKeySet* keys)
{
    if (scrambled == nullptr)
        return nullptr;
    std::string plain;
    const std::string hex(scrambled);
    const bool ok =
        keys != nullptr ? Crypto::Decrypt(*keys, hex, plain, false) : Crypto::Decrypt(hex, plain, false);
    if (!ok)
        return nullptr;
    KorvelText out = NewText(plain);
    Wipe(plain);
    return out;
}

} // namespace

KorvelText korvelEncryptBuffer(const char* text)
{
    return Encrypt(text, nullptr);
}

KorvelText korvelEncryptBuffer(const char* text, const KorvelKeySet& keys)
{
    return Encrypt(text, &keys);
}

KorvelText korvelDecryptBuffer(const char* scrambled)
{
    return Decrypt(scrambled, nullptr);
}

KorvelText korvelDecryptBuffer(const char* scrambled, const KorvelKeySet& keys)
{
    return Decrypt(scrambled, &keys);
}

int korvelEncrypt(const unsigned char* in, int inLen, unsigned char* out, int outSize)
{
    return Crypto::EncryptBuffer(in, inLen, out, outSize) ? 0 : -1;
}

int korvelEncrypt(const unsigned char* in, int inLen, unsigned char* out, int outSize,
                  const KorvelKeySet& keys)
{
    return Crypto::EncryptBuffer(keys, in, inLen, out, outSize) ? 0 : -1;
}

int korvelDecrypt(const unsigned char* in, int inLen, unsigned char* out, int outSize)
{
    return Crypto::DecryptBuffer(in, inLen, out, outSize) ? 0 : -1;
}

int korvelDecrypt(const unsigned char* in, int inLen, unsigned char* out, int outSize,
                  const KorvelKeySet& keys)
{
    return Crypto::DecryptBuffer(keys, in, inLen, out, outSize) ? 0 : -1;
}

int korvelByteToStr(const unsigned char* bytes, int count, char* out, int outSize)
{
    return StringUtils::toHexBuffer(bytes, count, out, outSize) ? 0 : -1;
}

int korvelStrToByte(const char* hex, int hexLen, unsigned char* out, int outSize)
{
    return Crypto::ConvertStringToByte(hex, hexLen, out, outSize) ? 0 : -1;
}
