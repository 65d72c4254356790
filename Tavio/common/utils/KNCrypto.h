// The VPN client's string cipher: DES-EDE3-CBC under the client's own key set
// (shared with the gateways), an 8-byte random initialisation vector in
// front, the text's bytes and its terminating zero zero-filled to whole
// blocks, written as lower-case hex. A text of n bytes gives
// 16 + 16 * (n / 8 + 1) hex digits. There is no integrity check: a text
// enciphered under other keys deciphers to whatever bytes come out.
//
// Key set: the file of the setting "VPNKeyFile" (48 hex digits, open to its
// owner alone), read once on first use or by LoadVPNKeySet at start; without
// a file the development key set of kVPNDevelopmentKeySet, under which no
// secret is stored (VPNKeySetProtectsSecrets). A refused file leaves the
// cipher failing. The key set is never logged.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Tavio/common/utils/StringCipher.h"

namespace Tavio {

constexpr int kVPNKeySetLength = 24;
// Development default of the key set (K1 | K2 | K3); deployments replace it
// with a key file.
extern const unsigned char kVPNDevelopmentKeySet[kVPNKeySetLength];

// Reads the key file once; false, with an error line, when it is refused
// (then every cipher operation fails). Later calls return the first result.
bool LoadVPNKeySet();
// Fixes the key set before first use (tests, or a key taken from elsewhere);
// false once the key set is decided.
bool SetVPNKeySet(const unsigned char key[kVPNKeySetLength]);
// Whether stored secrets may be enciphered under the key set: false without
// a usable key set and for the development key set. Decides the key set
// when it is not decided yet.
bool VPNKeySetProtectsSecrets();
// The error line of a secret left out because VPNKeySetProtectsSecrets is
// false, naming why.
void LogVPNSecretNotStored();

// The text form of text's UTF-8 bytes (up to a zero byte); nullopt for an
// empty text or on failure.
std::optional<std::string> encryptedString(std::string_view text);
// The deciphered text; nullopt for an empty text, a text under 32 digits or
// whose bytes are no multiple of 8, a deciphered text that is not UTF-8, or
// any failure. The caller wipes a result that holds a secret.
std::optional<std::string> plainString(std::string_view text);
std::optional<std::string> decryptUsing3DES(std::string_view text);

// The bus's cipher of secure items over the functions above.
class KNStringCipher : public StringCipher {
public:
    std::string encryptedString(const std::string& plain) const override;
    std::string plainString(const std::string& enciphered) const override;
};

} // namespace Tavio

// Plain functions: 0 on success, -1 on failure.
// Vector and cipher text of in into out; fails when inLen < 1, outSize <
// 8 + inLen rounded up to 8, or no random vector can be drawn.
int korvelEncrypt_OpenSSL(const unsigned char* in, int inLen, unsigned char* out, int outSize);
// in (vector first) deciphered into out[0..inLen - 8); fails unless inLen is
// at least 16 and a multiple of 8 and outSize >= inLen - 8.
int korvelDecrypt_OpenSSL(const unsigned char* in, int inLen, unsigned char* out, int outSize);
// 2 * count lower-case hex digits and a zero; fails when outSize < 2 * count + 1.
int korvelByteToStr_OpenSSL(const unsigned char* bytes, int count, char* out, int outSize);
// Each pair of characters as one hex number (a pair with an invalid character
// gives the value of its leading hex digits, 0 when none; an odd last
// character is ignored), then a zero byte at out[hexLen / 2]; fails when
// hexLen < 2 or outSize < hexLen / 2 + 1.
int korvelStrToByte_OpenSSL(const char* hex, int hexLen, unsigned char* out, int outSize);

// A zero-terminated text owned by the caller.
using KNCipherText = std::unique_ptr<char[]>;
// The text form of a zero-terminated string; null on failure.
KNCipherText korvelEncryptBufferUsingOpenSSL(const char* text);
// The deciphered zero-terminated string; null for a text under 32 digits,
// bytes no multiple of 8, or a failure. The caller wipes it before release.
KNCipherText korvelDecryptBufferUsingOpenSSL(const char* text);
