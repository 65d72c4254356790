#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/DataKeyFile.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"

using VELMAR_COMMON::Crypto;
using VELMAR_COMMON::SystemUtils;

namespace {

// The shared key set: files and messages written by every deliverable depend on it.
const char kDefaultKeyHex[] = "b5674521fea1f35c32fa75a6bc0f34e27781aa16cfe56c1d";

std::string Hex(const std::string& bytes)
{
    return StringUtils::toHexString(bytes, false);
}

// The blocks after the vector, deciphered by the openssl command with the key.
std::string OpenSslDecrypt(const std::string& cipher, const std::string& keyHex)
{
    qs_test::ScratchDir dir;
    const std::string in = dir.Write("cipher.bin", cipher.substr(8));
    const std::string out = dir / "plain.bin";
    int status = 0;
    qs_test::ShellRun("openssl enc -d -des-ede3-cbc -nopad -K " + keyHex + " -iv " +
                          Hex(cipher.substr(0, 8)) + " -in " + in + " -out " + out + " 2>&1",
                      &status);
    EXPECT_EQ(status, 0);
    return qs_test::ReadFile(out);
}

std::string OpenSslEncrypt(const std::string& plain, const std::string& keyHex, const std::string& ivHex)
{
    qs_test::ScratchDir dir;
    const std::string in = dir.Write("plain.bin", plain);
    const std::string out = dir / "cipher.bin";
    int status = 0;
    qs_test::ShellRun("openssl enc -e -des-ede3-cbc -nopad -K " + keyHex + " -iv " + ivHex + " -in " + in +
                          " -out " + out + " 2>&1",
                      &status);
    EXPECT_EQ(status, 0);
    return qs_test::ReadFile(out);
}

// The text, its terminating zero and the zero fill of the last block.
std::string ZeroFilled(const std::string& text)
{
    return text + std::string((text.size() / 8 + 1) * 8 - text.size(), '\0');
}

int FailingRandom(unsigned char*, int)
{
    return 0;
}

// Applies a key set before the first use and checks the cipher text with it;
// 0 when everything held.
int KeySetChild()
{
    const unsigned char key[Crypto::kKeySetLength] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                      13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    bool ok = Crypto::SetKeySet(key);
    std::string cipher;
    ok = ok && Crypto::Encrypt("under another key", cipher, true);
    ok = ok && OpenSslDecrypt(cipher, Hex(std::string(key, key + Crypto::kKeySetLength))) ==
                   ZeroFilled("under another key");
    qs_test::LogCapture log;
    ok = ok && !Crypto::SetKeySet(key);
    ok = ok && log.Contains(L"SetKeySet: The cipher is already in use");
    return ok ? 0 : 1;
}

const char kFileKeyHex[] = "0123456789abcdeffedcba98765432100011223344556677";
const char* const kKeyFile = "Library/Application Support/QuillgateSentrel/datakey";

// Loads the key set with the root folder at root, then checks which key set
// enciphers; 0 when everything held.
int LoadKeySetChild(const std::string& root, const std::string& keyHex, const std::wstring& logged)
{
    SystemUtils::SetRootFolder(root);
    qs_test::LogCapture log;
    bool ok = VELMAR_COMMON::LoadDataKeySet();
    ok = ok && log.Contains(logged) && !log.Contains(StringUtils::convertStringToWideString(kFileKeyHex));
    std::string cipher;
    ok = ok && Crypto::Encrypt("under the key set in use", cipher, true);
    ok = ok && OpenSslDecrypt(cipher, keyHex) == ZeroFilled("under the key set in use");
    return ok && VELMAR_COMMON::LoadDataKeySet() ? 0 : 1;
}

} // namespace

TEST(CryptoCipher, CipherTextSizesAndForms)
{
    const struct {
        size_t length;
        size_t cipherBytes;
    } cases[] = {{0, 16}, {7, 16}, {8, 24}, {15, 24}, {16, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'x');
        std::string raw, hex, back;
        ASSERT_TRUE(Crypto::Encrypt(text, raw, true));
        ASSERT_TRUE(Crypto::Encrypt(text, hex, false));
        EXPECT_EQ(raw.size(), c.cipherBytes);
        EXPECT_EQ(hex.size(), 2 * c.cipherBytes);
        EXPECT_THAT(hex, ::testing::MatchesRegex("[0-9a-f]*"));
        ASSERT_TRUE(Crypto::Decrypt(raw, back, true));
        EXPECT_EQ(back, text);
        ASSERT_TRUE(Crypto::Decrypt(hex, back, false));
        EXPECT_EQ(back, text);
    }
}

TEST(CryptoCipher, EveryEncryptionHasAFreshVector)
{
    std::string a, b, back;
    ASSERT_TRUE(Crypto::Encrypt("same text", a, true));
    ASSERT_TRUE(Crypto::Encrypt("same text", b, true));
    EXPECT_NE(a.substr(0, 8), b.substr(0, 8));
    EXPECT_NE(a, b);
    for (const std::string* c : {&a, &b}) {
        ASSERT_TRUE(Crypto::Decrypt(*c, back, true));
        EXPECT_EQ(back, "same text");
    }
}

TEST(CryptoCipher, AgreesWithTheOpensslCommandBothWays)
{
    const std::vector<std::string> texts = {"", "seven!!", "eight!!!", "fifteen bytes!!",
                                            std::string(100, 'q') + "\xc3\xa9\x01\xff"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::string cipher;
        ASSERT_TRUE(Crypto::Encrypt(text, cipher, true));
        EXPECT_EQ(OpenSslDecrypt(cipher, kDefaultKeyHex), ZeroFilled(text));
    }

    const std::string iv = "0011223344556677";
    const std::string plain = "sixteen bytes ok";
    const std::string blocks = OpenSslEncrypt(plain, kDefaultKeyHex, iv);
    ASSERT_EQ(blocks.size(), 16u);
    std::string back;
    ASSERT_TRUE(
        Crypto::Decrypt(Hex(std::string("\x00\x11\x22\x33\x44\x55\x66\x77", 8)) + Hex(blocks), back, false));
    EXPECT_EQ(back, plain);
}

TEST(CryptoCipher, DecryptRejectsShortAndMisalignedInput)
{
    const struct {
        std::string input;
        bool raw;
        std::vector<std::wstring> lines;
    } cases[] = {
        {std::string(30, 'a'),
         false,
         {L"DecryptBuffer: Invalid buffer size. inlen - 15 outlen - 9", L"Decrypt: DecryptBuffer failed"}},
        {std::string(12, 'a'), false, {L"Decrypt: Decode Buffer size is 0"}},
        {"a",
         false,
         {L"ConvertStringToByte: Invalid buffer size. inlen - 1 outlen - 1",
          L"Decrypt: ConvertStringToByte failed"}},
        {"", true, {L"Decrypt: Decode Buffer size is 0"}},
        {std::string(8, 'a'),
         true,
         {L"DecryptBuffer: Invalid buffer size. inlen - 8 outlen - 2", L"Decrypt: DecryptBuffer failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        qs_test::LogCapture log;
        std::string plain = "untouched";
        EXPECT_FALSE(Crypto::Decrypt(c.input, plain, c.raw));
        EXPECT_EQ(plain, "untouched");
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].message, c.lines[i]);
            EXPECT_EQ(lines[i].logger, "Common.Crypto");
            EXPECT_EQ(lines[i].level, VELMAR_COMMON::LogLevel::Error);
        }
    }
}

TEST(CryptoCipher, PlainTextEndsAtTheFirstZeroByte)
{
    std::string cipher, back;
    ASSERT_TRUE(Crypto::Encrypt(std::string("ab\0cd", 5), cipher, true));
    ASSERT_TRUE(Crypto::Decrypt(cipher, back, true));
    EXPECT_EQ(back, "ab");
}

TEST(CryptoCipher, UpperCaseHexDecryptsLikeLowerCase)
{
    std::string hex, back;
    ASSERT_TRUE(Crypto::Encrypt("Mixed Case", hex, false));
    std::string upper = hex;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(Crypto::Decrypt(upper, back, false));
    EXPECT_EQ(back, "Mixed Case");
}

TEST(CryptoCipher, ConvertStringToByteReadsPairsLikeStrtol)
{
    const struct {
        std::string hex;
        std::vector<unsigned char> bytes; // including the terminating zero
    } cases[] = {
        {"1z", {0x01, 0}}, {"zz", {0x00, 0}},         {" f", {0x0f, 0}},  {"-1", {0xff, 0}},
        {"+a", {0x0a, 0}}, {"Ab0F", {0xab, 0x0f, 0}}, {"abc", {0xab, 0}}, // the odd last digit is overwritten
                                                                          // by the terminator
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        std::vector<unsigned char> out(c.bytes.size() + 1, 0xee);
        ASSERT_TRUE(Crypto::ConvertStringToByte(c.hex.data(), static_cast<int>(c.hex.size()), out.data(),
                                                static_cast<int>(out.size())));
        out.pop_back();
        EXPECT_EQ(out, c.bytes);
    }
    unsigned char small[2];
    EXPECT_FALSE(Crypto::ConvertStringToByte("abcd", 4, small, 2));
}

TEST(CryptoCipher, EncryptBufferChecksSizes)
{
    const unsigned char in[9] = {};
    unsigned char out[32];
    qs_test::LogCapture log;
    EXPECT_FALSE(Crypto::EncryptBuffer(in, 0, out, 32));
    EXPECT_FALSE(Crypto::EncryptBuffer(in, 9, out, 23));
    EXPECT_TRUE(log.Contains(L"EncryptBuffer: Invalid buffer size. inlen - 0 outlen - 32"));
    EXPECT_TRUE(log.Contains(L"EncryptBuffer: Invalid buffer size. inlen - 9 outlen - 23"));
    EXPECT_TRUE(Crypto::EncryptBuffer(in, 9, out, 24));
}

TEST(CryptoCipher, RandomSourceFailureFailsTheEncryption)
{
    const Crypto::RandomSource previous = Crypto::SetRandomSource(&FailingRandom);
    qs_test::LogCapture log;
    std::string cipher = "untouched";
    EXPECT_FALSE(Crypto::Encrypt("secret", cipher, true));
    EXPECT_EQ(cipher, "untouched");
    EXPECT_EQ(SystemUtils::EncryptData("secret", false), "");
    Crypto::SetRandomSource(previous);
    EXPECT_EQ(log.Count(L"EncryptBuffer: RAND_bytes failed."), 2u);
    EXPECT_EQ(log.Count(L"Encrypt: Encrypt failed"), 2u);
    ASSERT_TRUE(Crypto::Encrypt("secret", cipher, true));
}

TEST(CryptoCipher, FirstUseFromSeveralThreads)
{
    constexpr int kThreads = 8;
    std::mutex mutex;
    std::condition_variable go;
    bool started = false;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                go.wait(lock, [&] { return started; });
            }
            const std::string text = "thread " + std::to_string(t);
            std::string cipher, back;
            if (Crypto::Encrypt(text, cipher, t % 2 == 0) && Crypto::Decrypt(cipher, back, t % 2 == 0) &&
                back == text)
                ++good;
        });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        started = true;
    }
    go.notify_all();
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(good.load(), kThreads);
}

TEST(CryptoKeySet, AppliedKeySetIsUsedAndFixedAfterFirstUse)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a child process, so that the cipher is unused when the key set is applied.
    EXPECT_EXIT(std::exit(KeySetChild()), ::testing::ExitedWithCode(0), "");
}

TEST(DataKeyFile, OnlyFortyEightHexDigitsInTrustedHandsAreRead)
{
    const std::string hex = kFileKeyHex;
    struct Case {
        std::string content;
        mode_t mode;
        uid_t owner; // 0: as created
        bool loaded;
        const char* why;
    };
    const Case cases[] = {
        {hex, 0600, 0, true, ""},
        {hex + "\n", 0644, 0, true, ""},
        {"0123456789ABCDEFFEDCBA98765432100011223344556677", 0400, 0, true, ""},
        {hex.substr(1), 0600, 0, false, "48 hex digits"},
        {hex + "0", 0600, 0, false, "48 hex digits"},
        {hex + "\r\n", 0600, 0, false, "48 hex digits"},
        {hex + "\n\n", 0600, 0, false, "48 hex digits"},
        {hex + " ", 0600, 0, false, "48 hex digits"},
        {"g" + hex.substr(1), 0600, 0, false, "48 hex digits"},
        {"", 0600, 0, false, "48 hex digits"},
        {hex, 0620, 0, false, "writable by group or others"},
        {hex, 0602, 0, false, "writable by group or others"},
        {hex, 0600, 12345, false, "owned by uid 12345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content + " " + std::to_string(c.mode));
        if (c.owner != 0 && geteuid() != 0)
            continue; // only root can give a file away
        qs_test::ScratchDir dir;
        const std::string path = dir.Write("datakey", c.content);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        if (c.owner != 0) {
            ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
        }
        unsigned char key[Crypto::kKeySetLength] = {};
        std::string why;
        const VELMAR_COMMON::DataKeyStatus status = VELMAR_COMMON::ReadDataKeyFile(path, key, why);
        EXPECT_EQ(status,
                  c.loaded ? VELMAR_COMMON::DataKeyStatus::Loaded : VELMAR_COMMON::DataKeyStatus::Refused);
        EXPECT_THAT(why, ::testing::HasSubstr(c.why));
        if (c.loaded) {
            EXPECT_EQ(Hex(std::string(key, key + sizeof key)), hex);
        }
    }

    qs_test::ScratchDir dir;
    unsigned char key[Crypto::kKeySetLength] = {};
    std::string why;
    EXPECT_EQ(VELMAR_COMMON::ReadDataKeyFile(dir / "none", key, why), VELMAR_COMMON::DataKeyStatus::Absent);
    const std::string real = dir.Write("real", hex);
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(real.c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(VELMAR_COMMON::ReadDataKeyFile(dir / "link", key, why), VELMAR_COMMON::DataKeyStatus::Refused);
    EXPECT_EQ(why, "it is a symbolic link");
    EXPECT_EQ(VELMAR_COMMON::ReadDataKeyFile(dir.Path(), key, why), VELMAR_COMMON::DataKeyStatus::Refused);
    EXPECT_EQ(why, "it is not a regular file");
}

TEST(DataKeyFile, StartUpAppliesTheKeyFileOrKeepsTheBuiltInKeySet)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    qs_test::ScratchDir root;
    const std::string path = root.Write(kKeyFile, std::string(kFileKeyHex) + "\n");

    // A key file that others could change is refused and nothing is applied.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    SystemUtils::SetRootFolder(root.Path());
    {
        qs_test::LogCapture log;
        EXPECT_FALSE(VELMAR_COMMON::LoadDataKeySet());
        EXPECT_TRUE(log.Contains(L"LoadDataKeySet: Refusing the key file " +
                                 StringUtils::convertStringToWideString(path) +
                                 L": it is writable by group or others (mode 0666)."));
    }
    SystemUtils::SetRootFolder("");

    // In child processes, so that the cipher is unused when the key set is applied.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EXIT(std::exit(LoadKeySetChild(root.Path(), kFileKeyHex,
                                          L"LoadDataKeySet: The key set of the key file " +
                                              StringUtils::convertStringToWideString(path) + L" is in use.")),
                ::testing::ExitedWithCode(0), "");
    qs_test::ScratchDir empty;
    EXPECT_EXIT(std::exit(LoadKeySetChild(empty.Path(), kDefaultKeyHex, L"the built-in key set is in use.")),
                ::testing::ExitedWithCode(0), "");
}

TEST(SystemUtilsCipher, EncryptDataAndDecryptDataRoundTrip)
{
    for (bool raw : {true, false}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(SystemUtils::EncryptData("", raw), "");
        EXPECT_EQ(SystemUtils::DecryptData("", raw), "");
        const std::string cipher = SystemUtils::EncryptData("{\"password\":\"p\"}", raw);
        EXPECT_EQ(cipher.size(), raw ? 32u : 64u);
        EXPECT_EQ(SystemUtils::DecryptData(cipher, raw), "{\"password\":\"p\"}");
    }
}

TEST(SystemUtilsCipher, TextThatIsNoCipherTextGivesAnEmptyResult)
{
    for (const std::string text : {"plain text, never encrypted", "abcdef", "0123456789abcdef01"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SystemUtils::DecryptData(text, false), "");
        EXPECT_EQ(SystemUtils::DecryptData(text, true), "");
    }
}

TEST(SystemUtilsCipher, SecureClearMemoryWipes)
{
    std::string secret = "hunter2";
    SystemUtils::SecureClearMemory(&secret[0], static_cast<int32_t>(secret.size()));
    EXPECT_EQ(secret, std::string(7, '\0'));
    SystemUtils::SecureClearMemory(nullptr, 5);
    SystemUtils::SecureClearMemory(&secret[0], -1);
}
