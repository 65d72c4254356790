/*
 * Checks the triple-DES encipherment of short texts, from its stored form and buffer sizes to the
 * choice of key set. A text with its closing zero is filled up with zeros to whole blocks of 8,
 * enciphered in CBC mode, put behind its random 8-byte vector and written as hex digits. The key
 * set and the random source belong to the whole process. A test that swaps the random source
 * therefore puts it back, and each key-file case runs in a child process.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Tavio/common/utils/KNCrypto.h"
#include "Tavio/common/utils/Message.h"
#include "TavioTestSupport.h"
#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/ScratchDir.h"

using namespace Tavio;
using VELMAR_COMMON::Crypto;
using VELMAR_COMMON::SystemUtils;

namespace {

// 48 digits for 24 key bytes. The owner-only case of the key-file test spells out the same digits,
// so both must change together.
const char kTestKeyHex[] = "0123456789abcdeffedcba9876543210a1b2c3d4e5f60718";

// Takes two digits per key byte, so the text must cover the whole set; std::stoi throws where it
// finds no digit.
Crypto::KeySet KeysOf(const std::string& hex)
{
    Crypto::KeySet keys{};
    for (size_t i = 0; i < sizeof keys.bytes; ++i)
        keys.bytes[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return keys;
}

// Every test of this file but the key-file ones runs under the run's
// throw-away key set.
using KNCryptoTest = ::testing::Test;

// Reports failure and leaves the buffer untouched, so a caller that ignored the result would go on
// with an unset vector.
int FailingRandom(unsigned char*, int)
{
    return 0;
}

// Appends by length, not as a C string, because the deciphered output contains zero bytes. A
// command that cannot be started gives an empty text.
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

// A single digit left over at the end is dropped.
std::string Unhex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace

TEST_F(KNCryptoTest, TextFormLengthsRoundTripAndTheCommandLineToolAgrees)
{
    qs_test::ScratchDir dir;
    // "sevench" and its zero fill one block, so 8 + 8 bytes make 32 digits. "eight ch" needs 9
    // bytes and thus two blocks: 8 + 16 bytes, 48 digits. The last text has 14 bytes in UTF-8,
    // though fewer characters, and also takes two blocks.
    const struct {
        std::string text;
        size_t digits;
    } cases[] = {{"a", 32}, {"sevench", 32}, {"eight ch", 48}, {"p\xc3\xa4ssw\xc3\xb6rd \xe6\x97\xa5", 48}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<std::string> first = encryptedString(c.text);
        const std::optional<std::string> second = encryptedString(c.text);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->size(), c.digits);
        EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_NE(*first, *second); // a fresh vector each time
        EXPECT_EQ(plainString(*first), c.text);
        EXPECT_EQ(decryptUsing3DES(*second), c.text);
        // An odd last digit is ignored.
        EXPECT_EQ(plainString(*first + "7"), c.text);

        // The command-line tool with the key set gives the text, its zero and the zero fill.
        ASSERT_EQ(tavio_test::VPNTestKeyHex().size(), 48u);
        const std::string bytes = Unhex(*first);
        // The tool takes the vector as an argument, so only the blocks behind it go into the file.
        const std::string file = dir.Write("cipher", bytes.substr(8));
        std::string iv;
        // The loop variable is unsigned because a negative char would be widened and printed with
        // more than two digits.
        for (unsigned char b : bytes.substr(0, 8)) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            iv += two;
        }
        // The fill consists of zeros, not the padding the tool expects by default, so -nopad is
        // needed to get the raw blocks.
        const std::string plain = Output("openssl enc -d -des-ede3-cbc -nopad -K " +
                                         tavio_test::VPNTestKeyHex() + " -iv " + iv + " -in '" + file + "'");
        std::string expected = c.text;
        // For "a" this gives 16 - 8 = 8 bytes: the letter and seven zeros.
        expected.resize(bytes.size() - 8, '\0');
        EXPECT_EQ(plain, expected);
    }
}

TEST_F(KNCryptoTest, RefusedInputsAndAFailingRandomSourceGiveNothing)
{
    EXPECT_FALSE(encryptedString(""));
    EXPECT_FALSE(plainString(""));
    EXPECT_FALSE(plainString(std::string(30, 'a'))); // 15 bytes: too short
    EXPECT_FALSE(plainString(std::string(40, 'a'))); // 20 bytes: no multiple of 8
    EXPECT_FALSE(korvelDecryptBufferUsingOpenSSL(nullptr));

    // Deciphered bytes that are no UTF-8 give no text; the plain function still hands them over.
    KNCipherText latin = korvelEncryptBufferUsingOpenSSL("caf\xe9");
    ASSERT_TRUE(latin);
    EXPECT_FALSE(plainString(latin.get()));
    EXPECT_STREQ(korvelDecryptBufferUsingOpenSSL(latin.get()).get(), "caf\xe9");

    // Also when vectors were drawn before.
    ASSERT_TRUE(encryptedString("before"));
    // Swapped only after a successful call, so a vector kept from earlier draws would be noticed
    // if it were used in place of a failure.
    const Crypto::RandomSource previous = Crypto::SetRandomSource(&FailingRandom);
    EXPECT_FALSE(encryptedString("secret"));
    unsigned char out[16];
    // 3 bytes need one block and the vector, exactly the 16 available, so the -1 comes from the
    // random source and not from the size.
    EXPECT_EQ(korvelEncrypt_OpenSSL(reinterpret_cast<const unsigned char*>("abc"), 3, out, sizeof out), -1);
    Crypto::SetRandomSource(previous);
    EXPECT_TRUE(encryptedString("secret"));
}

TEST_F(KNCryptoTest, AForkedChildDrawsVectorsOfItsOwn)
{
    // Makes the parent draw a vector before the fork, so that any state kept for it is there for
    // the child to inherit.
    ASSERT_TRUE(encryptedString("warm up"));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child makes no assertions and leaves through _exit, so it does not run on into the
        // remaining tests. A failed encipherment writes nothing and shows up as a wrong length in
        // the parent.
        const std::string cipher = encryptedString("x").value_or("");
        const ssize_t written = ::write(fds[1], cipher.data(), cipher.size());
        ::_exit(written == static_cast<ssize_t>(cipher.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    // Both processes encipher the same text under the same keys, so only the vector can make a
    // difference.
    const std::string mine = *encryptedString("x");
    char theirs[64] = {};
    // The parent has closed its write end, so a child that wrote nothing gives 0 here instead of
    // blocking the test.
    const ssize_t got = ::read(fds[0], theirs, sizeof theirs);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(got, 32);
    // The first 16 digits are the 8 bytes of the vector.
    EXPECT_NE(std::string(theirs, 16), mine.substr(0, 16));
}

TEST_F(KNCryptoTest, PlainFunctionsCheckTheirSizes)
{
    // The ninth byte is the closing zero of the literal. 9 bytes take two blocks, so with the
    // vector the output needs exactly 24.
    const unsigned char plain[9] = "12345678";
    unsigned char cipher[24];
    EXPECT_EQ(korvelEncrypt_OpenSSL(plain, 0, cipher, sizeof cipher), -1);
    EXPECT_EQ(korvelEncrypt_OpenSSL(plain, 9, cipher, 23), -1);
    ASSERT_EQ(korvelEncrypt_OpenSSL(plain, 9, cipher, 24), 0);
    unsigned char back[16];
    // 8 bytes are a vector without any block, and 20 are no whole number of blocks.
    EXPECT_EQ(korvelDecrypt_OpenSSL(cipher, 8, back, sizeof back), -1);
    EXPECT_EQ(korvelDecrypt_OpenSSL(cipher, 20, back, sizeof back), -1);
    // Whole blocks are written, so 16 bytes are required even though the text has 9.
    EXPECT_EQ(korvelDecrypt_OpenSSL(cipher, 24, back, 15), -1);
    ASSERT_EQ(korvelDecrypt_OpenSSL(cipher, 24, back, 16), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 9), std::string("12345678", 9));

    char hex[5];
    const unsigned char two[] = {0xab, 0x01};
    // Two bytes become four digits and a closing zero, which makes 5 the smallest size.
    EXPECT_EQ(korvelByteToStr_OpenSSL(two, 2, hex, 4), -1);
    ASSERT_EQ(korvelByteToStr_OpenSSL(two, 2, hex, 5), 0);
    EXPECT_STREQ(hex, "ab01");

    // Invalid pairs give the value of their leading digits; signs and spaces are no digits.
    const struct {
        const char* text;
        unsigned char first;
    } pairs[] = {{"ff", 0xff}, {"Ab", 0xab}, {"7g", 0x07}, {"g7", 0x00}, {"-1", 0x00}, {" 5", 0x00}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.text);
        // The filler differs from every expected value, so a byte that was never written is
        // noticed. The second byte must become the zero that closes the output.
        unsigned char bytes[2] = {0x55, 0x55};
        ASSERT_EQ(korvelStrToByte_OpenSSL(p.text, 2, bytes, 2), 0);
        EXPECT_EQ(bytes[0], p.first);
        EXPECT_EQ(bytes[1], 0);
    }
    unsigned char bytes[2];
    // An odd number of digits is refused here, whereas plainString ignores the last one.
    EXPECT_EQ(korvelStrToByte_OpenSSL("a", 1, bytes, 2), -1);
    // Two bytes and the closing zero would need room for three.
    EXPECT_EQ(korvelStrToByte_OpenSSL("abcd", 4, bytes, 2), -1);
}

TEST_F(KNCryptoTest, SecureBusItemsUseTheCipher)
{
    KNStringCipher cipher;
    SetStringCipher(&cipher);
    Message message = Message::messageWithType("VPNConnect");
    ASSERT_TRUE(message.setSecureItem(CFSTR("hunter2"), CFSTR("password")));
    // Reads the item without deciphering it, which shows that the message holds the cipher text;
    // secureItem below gives the clear text back.
    const std::string stored = tavio_test::Text(message.items(), CFSTR("password"));
    EXPECT_EQ(stored.size(), 32u);
    EXPECT_EQ(plainString(stored), "hunter2");
    EXPECT_EQ(Utf8Of(message.secureItem(CFSTR("password")).get()), "hunter2");
    // The registered cipher is a local object, so it has to be withdrawn before it goes out of
    // scope.
    SetStringCipher(nullptr);
}

namespace {

// In a child: the key file under root decides; 0 when the outcome is the
// expected one (expectedHex empty: refused, nothing is enciphered).
int KeyFileChild(const std::string& root, const std::string& expectedHex)
{
    // The root must be set first, because loading looks for the key file beneath it.
    SystemUtils::SetRootFolder(root);
    const bool loaded = LoadVPNKeySet();
    const std::optional<std::string> cipher = encryptedString("abc");
    // With a refused file neither direction may work. The 32 zeros have a valid length, so they
    // are not turned down for their size.
    if (expectedHex.empty())
        return !loaded && !cipher && !plainString(std::string(32, '0')) && !VPNKeySetProtectsSecrets() ? 0
                                                                                                       : 1;
    std::string plain;
    // Deciphers with the expected keys directly. A round trip through plainString would succeed
    // under any key set and could not tell which one was loaded.
    if (!loaded || !cipher || !Crypto::Decrypt(KeysOf(expectedHex), *cipher, plain, false))
        return 2;
    if (plain != "abc")
        return 3;
    // Secrets are stored under the key set of a file only.
    const Crypto::KeySet keys = KeysOf(expectedHex);
    // The development set does encipher, but it must not count as protecting secrets, even though
    // loading it succeeds.
    const bool development = std::memcmp(keys.bytes, kVPNDevelopmentKeySet, sizeof keys.bytes) == 0;
    return VPNKeySetProtectsSecrets() == !development ? 0 : 4;
}

std::string DevelopmentKeyHex()
{
    std::string hex;
    for (unsigned char b : kVPNDevelopmentKeySet) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

} // namespace

TEST(VPNKeyFile, OnlyAnOwnerOnlyFileOfFortyEightDigitsIsUsed)
{
    // In this style every child starts the test program afresh, so no key set loaded earlier is
    // carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string file = "/Library/Application Support/Quillgate Sentrel/vpnkey";
    // A missing file falls back to the development set, but a file that is present and unfit is
    // refused without any fallback. A line end after the 48 digits is accepted.
    const struct {
        const char* name;
        const char* content; // null: no file
        mode_t mode;
        std::string expected;
    } cases[] = {
        {"no file: development key set", nullptr, 0600, DevelopmentKeyHex()},
        {"owner-only file", "0123456789abcdeffedcba9876543210a1b2c3d4e5f60718\n", 0600, kTestKeyHex},
        {"readable by others", "0123456789abcdeffedcba9876543210a1b2c3d4e5f60718", 0644, ""},
        {"short", "0123456789abcdef", 0600, ""},
        {"not hex", "0123456789abcdeffedcba9876543210a1b2c3d4e5f6071z", 0600, ""},
        {"an enciphered text", "00000000000000000000000000000000", 0600, ""},
    };
    // The children decide the key set themselves.
    ASSERT_EQ(::setenv(tavio_test::kVPNKeyUndecided, "1", 1), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::ScratchDir root;
        if (c.content) {
            // The leading slash is dropped to place the file inside the scratch root.
            const std::string path = root.Write(file.substr(1), c.content);
            // Sets the mode explicitly, so the result does not depend on the umask of the run.
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        }
        // The child's result becomes its exit status, and the values 1 to 4 tell which check
        // failed.
        EXPECT_EXIT(std::exit(KeyFileChild(root.Path(), c.expected)), ::testing::ExitedWithCode(0), "");
    }
    ::unsetenv(tavio_test::kVPNKeyUndecided);
}
