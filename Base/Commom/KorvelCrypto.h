// String scrambling: a text becomes the lower-case hex form of an 8-byte
// random initialisation vector followed by the DES-EDE3-CBC encryption of the
// text and its terminating zero (a last partial block zero-filled), and back.
// A text of n bytes gives 16 * (n / 8 + 2) hex characters.
//
// The forms without a key set use the data cipher's key set of the process
// (VELMAR_COMMON::Crypto, prepared once on first use); the forms taking a
// KorvelKeySet use that key set for the call alone. Nothing here logs a key
// or a text. Nothing checks integrity: data scrambled under other keys
// unscrambles to whatever bytes come out.
#pragma once

#include <cstddef>
#include <memory>

#include "common/SystemUtils/Crypto.h"

using KorvelKeySet = VELMAR_COMMON::Crypto::KeySet;

// A zero-terminated text owned by the caller; a plain text that held a secret
// is wiped by its holder (SystemUtils::SecureClearMemory) before release.
using KorvelText = std::unique_ptr<char[]>;

// The scrambled text of text (read up to its first zero byte); null on
// failure (a null text, a failing random source).
KorvelText korvelEncryptBuffer(const char* text);
KorvelText korvelEncryptBuffer(const char* text, const KorvelKeySet& keys);

// The plain text of a scrambled text (hex digits of either case); null when
// it is shorter than 32 digits, its bytes are no multiple of 8, or it is null.
KorvelText korvelDecryptBuffer(const char* scrambled);
KorvelText korvelDecryptBuffer(const char* scrambled, const KorvelKeySet& keys);

// in[0..inLen) to out: the vector, then the blocks (inLen rounded up to a
// multiple of 8, plus 8 bytes). 0, or -1 when inLen < 1, outSize is too small
// or no random vector could be drawn.
int korvelEncrypt(const unsigned char* in, int inLen, unsigned char* out, int outSize);
int korvelEncrypt(const unsigned char* in, int inLen, unsigned char* out, int outSize,
                  const KorvelKeySet& keys);

// A block (vector and ciphertext) of inLen bytes to out[0..inLen - 8). 0, or
// -1 when inLen is under 16 or no multiple of 8, or outSize < inLen - 8.
int korvelDecrypt(const unsigned char* in, int inLen, unsigned char* out, int outSize);
int korvelDecrypt(const unsigned char* in, int inLen, unsigned char* out, int outSize,
                  const KorvelKeySet& keys);

// count bytes as 2 * count lower-case hex digits and a zero; 0, or -1 when
// outSize < 2 * count + 1.
int korvelByteToStr(const unsigned char* bytes, int count, char* out, int outSize);

// Pairs of hex digits from the start (a pair that is not two digits gives the
// value of its valid beginning, or 0; a last odd digit stands alone), then a
// zero byte at out[hexLen / 2]. 0, or -1 when hexLen < 2 or hexLen / 2 >=
// outSize.
int korvelStrToByte(const char* hex, int hexLen, unsigned char* out, int outSize);
