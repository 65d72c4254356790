#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Commom/KorvelCrypto.h"
#include "common/SystemUtils/Crypto.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"

using VELMAR_COMMON::Crypto;

namespace {

const KorvelKeySet kOtherKeys = {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98,
                                  0x76, 0x54, 0x32, 0x10, 0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78}};

std::string Hex(const unsigned char* bytes, size_t count)
{
    std::vector<char> out(count * 2 + 1);
    EXPECT_EQ(korvelByteToStr(bytes, static_cast<int>(count), out.data(), static_cast<int>(out.size())), 0);
    return out.data();
}

std::string Bytes(const std::string& hex)
{
    std::vector<unsigned char> out(hex.size() / 2 + 1);
    EXPECT_EQ(
        korvelStrToByte(hex.c_str(), static_cast<int>(hex.size()), out.data(), static_cast<int>(out.size())),
        0);
    return std::string(reinterpret_cast<const char*>(out.data()), hex.size() / 2);
}

std::string Decrypted(const char* scrambled)
{
    KorvelText plain = korvelDecryptBuffer(scrambled);
    return plain ? std::string(plain.get()) : std::string("<null>");
}

int FailingSource(unsigned char*, int)
{
    return 0;
}

} // namespace

TEST(KorvelScrambling, LengthsFollowTheBlockCountAndRoundTrip)
{
    const struct {
        std::string text;
        size_t hexLength;
    } cases[] = {
        {"", 32},
        {"1234567", 32},
        {"12345678", 48},
        {"p\xc3\xa4ssw\xc3\xb6rd with blanks", 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        KorvelText scrambled = korvelEncryptBuffer(c.text.c_str());
        ASSERT_TRUE(scrambled);
        const std::string hex(scrambled.get());
        EXPECT_EQ(hex.size(), c.hexLength);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(Decrypted(hex.c_str()), c.text);
        // The process-wide data cipher reads it: the same key set.
        std::string plain;
        ASSERT_TRUE(Crypto::Decrypt(hex, plain, false));
        EXPECT_EQ(plain, c.text);
    }
}

TEST(KorvelScrambling, EveryScramblingHasAFreshVector)
{
    KorvelText a = korvelEncryptBuffer("same text");
    KorvelText b = korvelEncryptBuffer("same text");
    ASSERT_TRUE(a && b);
    EXPECT_STRNE(a.get(), b.get());
    EXPECT_EQ(Decrypted(a.get()), "same text");
    EXPECT_EQ(Decrypted(b.get()), "same text");
}

TEST(KorvelScrambling, TheOpensslCommandDecryptsTheBlocks)
{
    const std::string text = "secret of eleven";
    KorvelText scrambled = korvelEncryptBuffer(text.c_str(), kOtherKeys);
    ASSERT_TRUE(scrambled);
    const std::string block = Bytes(scrambled.get());
    ASSERT_EQ(block.size(), 32u);

    qs_test::ScratchDir dir;
    const std::string in = dir.Write("blocks.bin", block.substr(8));
    const std::string out = dir / "plain.bin";
    int status = 0;
    qs_test::ShellRun("openssl enc -d -des-ede3-cbc -nopad -K " +
                          Hex(kOtherKeys.bytes, sizeof kOtherKeys.bytes) + " -iv " +
                          std::string(scrambled.get(), 16) + " -in " + in + " -out " + out + " 2>&1",
                      &status);
    ASSERT_EQ(status, 0);
    // The text, its terminating zero and the zero fill of the last block.
    EXPECT_EQ(qs_test::ReadFile(out), text + std::string(24 - text.size(), '\0'));
}

TEST(KorvelScrambling, MalformedScrambledTextsFail)
{
    const char* cases[] = {
        "000102030405060708090a0b0c0d0e",     // 30 digits: 15 bytes
        "000102030405060708090a0b0c0d0e0f10", // 34 digits: 17 bytes
        "0",                                  // 1 digit
        "",
        nullptr,
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c == nullptr ? "null" : c);
        EXPECT_FALSE(korvelDecryptBuffer(c));
        EXPECT_FALSE(korvelDecryptBuffer(c, kOtherKeys));
    }
}

TEST(KorvelScrambling, UpperCaseDigitsReadLikeLowerCase)
{
    KorvelText scrambled = korvelEncryptBuffer("Mixed Case");
    ASSERT_TRUE(scrambled);
    std::string upper(scrambled.get());
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Decrypted(upper.c_str()), "Mixed Case");
}

TEST(KorvelScrambling, AnotherKeySetGivesOtherBytesWithoutError)
{
    KorvelText ours = korvelEncryptBuffer("under the shared keys");
    ASSERT_TRUE(ours);
    KorvelText theirs = korvelDecryptBuffer(ours.get(), kOtherKeys);
    ASSERT_TRUE(theirs);
    EXPECT_STRNE(theirs.get(), "under the shared keys");

    KorvelText other = korvelEncryptBuffer("under other keys", kOtherKeys);
    ASSERT_TRUE(other);
    KorvelText back = korvelDecryptBuffer(other.get(), kOtherKeys);
    ASSERT_TRUE(back);
    EXPECT_STREQ(back.get(), "under other keys");
    EXPECT_NE(Decrypted(other.get()), "under other keys");
}

TEST(KorvelScrambling, AFailingRandomSourceFailsTheScrambling)
{
    const Crypto::RandomSource previous = Crypto::SetRandomSource(&FailingSource);
    unsigned char out[16];
    const unsigned char in[8] = {'a'};
    EXPECT_FALSE(korvelEncryptBuffer("text"));
    EXPECT_FALSE(korvelEncryptBuffer("text", kOtherKeys));
    EXPECT_EQ(korvelEncrypt(in, 8, out, sizeof out), -1);
    Crypto::SetRandomSource(previous);
    EXPECT_EQ(korvelEncrypt(in, 8, out, sizeof out), 0);
}

TEST(KorvelScrambling, BufferFunctionsRefuseSizesThatDoNotFit)
{
    unsigned char bytes[24] = {};
    char text[8];
    EXPECT_EQ(korvelEncrypt(bytes, 0, bytes, 24), -1);  // nothing to encrypt
    EXPECT_EQ(korvelEncrypt(bytes, 9, bytes, 23), -1);  // needs 24
    EXPECT_EQ(korvelDecrypt(bytes, 24, bytes, 15), -1); // needs 16
    EXPECT_EQ(korvelDecrypt(bytes, 12, bytes, 24), -1); // no multiple of 8
    EXPECT_EQ(korvelByteToStr(bytes, 4, text, 8), -1);  // needs 9
    EXPECT_EQ(korvelByteToStr(bytes, 3, text, 7), 0);
    EXPECT_STREQ(text, "000000");
    EXPECT_EQ(korvelStrToByte("0a0b", 4, bytes, 2), -1); // needs 3
    EXPECT_EQ(korvelStrToByte("a", 1, bytes, 8), -1);
}

TEST(KorvelScrambling, StrToByteReadsOddAndNonHexTextsWithinTheBuffer)
{
    const struct {
        const char* hex;
        std::vector<int> bytes; // then the zero at hexLen / 2
    } cases[] = {
        {"0aFf", {0x0a, 0xff}},
        {"0a1", {0x0a}},        // the lone last digit is overwritten by the zero
        {"g1z9", {0x00, 0x00}}, // no valid beginning
        {"1g", {0x01}},         // the valid beginning of the pair
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const int length = static_cast<int>(std::strlen(c.hex));
        std::vector<unsigned char> out(static_cast<size_t>(length / 2 + 1), 0xee);
        ASSERT_EQ(korvelStrToByte(c.hex, length, out.data(), static_cast<int>(out.size())), 0);
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(out[i], c.bytes[i]) << i;
        EXPECT_EQ(out.back(), 0);
    }
}

TEST(KorvelScrambling, AHugeScrambledTextDecryptsWithoutOverrun)
{
    std::string huge;
    for (int i = 0; i < (1 << 19); ++i)
        huge += "a5";
    KorvelText plain = korvelDecryptBuffer(huge.c_str());
    ASSERT_TRUE(plain);
    EXPECT_LE(std::strlen(plain.get()), huge.size() / 2 - 8);
}
