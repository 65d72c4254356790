// Crypto: the data cipher shared by every deliverable, and the MD5 and SHA-256
// digests.
//
// Cipher text: an 8-byte random initialisation vector, then DES-EDE3-CBC of the
// plain bytes with a last partial block filled up with zero bytes. There is no
// length field: after decryption the fill cannot be told from the data, so
// texts are enciphered with their terminating zero byte and cut at the first
// zero byte when deciphered.
//
// Key set: three 8-byte DES keys (K1, K2, K3, in this order). Every deliverable
// must hold the same keys, since each reads the cipher texts of the others.
// Without a call to SetKeySet the built-in default is used. A deliverable that
// takes its key set from elsewhere calls SetKeySet once at start, before the
// first encryption or decryption; from that first use on the key set is fixed
// for the life of the process (ResetForTests aside).
//
// Every operation may run on any thread; none throws. Failures are reported by
// the result and one error line on the logger "Common.Crypto".
#pragma once

#include <cstddef>
#include <string>

namespace VELMAR_COMMON {

class Crypto {
public:
    static constexpr int kKeySetLength = 24;

    virtual ~Crypto() = default;

    // Another key set (K1 | K2 | K3) for the overloads below that take one:
    // keyed for each call alone, never the process-wide one. The holder wipes
    // it after use.
    struct KeySet {
        unsigned char bytes[kKeySetLength];
    };

    // The key schedules of a key set, prepared once by their holder and kept:
    // the overloads below that take one skip the key set-up of each call, and
    // draw their vectors from the random source a batch at a time per thread
    // (dropped on a fork and when the random source changes). Read-only once
    // made; usable from any thread.
    class KeySchedule {
    public:
        explicit KeySchedule(const KeySet& keys);
        ~KeySchedule();
        KeySchedule(const KeySchedule&) = delete;
        KeySchedule& operator=(const KeySchedule&) = delete;
        // False when the schedules could not be prepared (every use fails).
        bool Ready() const;

    private:
        friend class Crypto;
        struct Contexts;
        Contexts* m_contexts;
    };

    // Replaces the key set (K1 | K2 | K3, used unchanged, parity not checked).
    // False, with an error line, once the cipher has been used in this process.
    static bool SetKeySet(const unsigned char key[kKeySetLength]);

    // Back to the built-in key set, unused, as at the start of the process
    // (tests). Calls under way on other threads finish with the key set they
    // started with.
    static void ResetForTests();

    // The random source of the initialisation vectors (RAND_bytes by default;
    // tests replace it). It returns 1 on success. Returns the previous source.
    using RandomSource = int (*)(unsigned char* buf, int num);
    static RandomSource SetRandomSource(RandomSource source);

    // in[0..inLen) to out: 8 + 8 * ceil(inLen / 8) bytes. False when inLen < 1,
    // outLen is too small or no random vector could be drawn.
    static bool EncryptBuffer(const unsigned char* in, int inLen, unsigned char* out, int outLen);
    static bool EncryptBuffer(const KeySet& keys, const unsigned char* in, int inLen, unsigned char* out,
                              int outLen);
    static bool EncryptBuffer(const KeySchedule& keys, const unsigned char* in, int inLen, unsigned char* out,
                              int outLen);
    // in[0..inLen) (vector and blocks) to out[0..inLen - 8). False when inLen is
    // under 16 or no multiple of 8, or outLen < inLen - 8. A wrong key or
    // damaged data is not detected.
    static bool DecryptBuffer(const unsigned char* in, int inLen, unsigned char* out, int outLen);
    static bool DecryptBuffer(const KeySet& keys, const unsigned char* in, int inLen, unsigned char* out,
                              int outLen);
    static bool DecryptBuffer(const KeySchedule& keys, const unsigned char* in, int inLen, unsigned char* out,
                              int outLen);

    // The bytes of plain and a terminating zero byte; cipher gets the raw cipher
    // bytes (raw) or their lower-case hex text.
    static bool Encrypt(const std::string& plain, std::string& cipher, bool raw);
    static bool Encrypt(const KeySet& keys, const std::string& plain, std::string& cipher, bool raw);
    // cipher given as raw bytes (raw) or hex text; plain gets the deciphered
    // bytes up to the first zero byte.
    static bool Decrypt(const std::string& cipher, std::string& plain, bool raw);
    static bool Decrypt(const KeySet& keys, const std::string& cipher, std::string& plain, bool raw);
    // The same for raw cipher bytes, deciphered where they are: data becomes
    // the plain text (empty, and false, when it does not decipher). A large
    // message needs no second buffer.
    static bool DecryptInPlace(std::string& data);

    // Pairs of hex digits read from the start into out (a last odd digit alone),
    // then out[hexLen / 2] = 0. False when hexLen <= 1 or hexLen / 2 >= outLen.
    static bool ConvertStringToByte(const char* hex, int hexLen, unsigned char* out, int outLen);

    // MD5 of the bytes of data as 32 lower-case hex digits; false for empty data.
    static bool CalculateMD5Sum(const std::string& data, std::string& digest);
    // SHA-256 of the content of the file at path as 64 lower-case hex digits.
    static bool CalculateSHA256Sum(const std::string& path, std::string& digest);
    // SHA-256 of the bytes of data; the empty text for empty data or a failure.
    static std::string CalculateDataSHA256Sum(const std::string& data);
};

} // namespace VELMAR_COMMON
