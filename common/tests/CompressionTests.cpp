#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <zlib.h>

#include "common/SoHFactory/CompressUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/SoHTestUtil.h"

using namespace VELMAR_COMMON;

namespace {

const BYTE* B(const std::string& s)
{
    return reinterpret_cast<const BYTE*>(s.data());
}

// Barely compressible bytes, so that stream sizes stay close to their input.
std::string Noise(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string s(n, 0);
    for (auto& c : s)
        c = static_cast<char>(rng());
    return s;
}

// A stream that expands to n bytes (reference zlib, not the code under test).
std::string StreamOf(size_t n)
{
    const std::string plain(n, 'a');
    uLongf size = compressBound(plain.size());
    std::string out(size, 0);
    EXPECT_EQ(::compress(reinterpret_cast<Bytef*>(&out[0]), &size, B(plain), plain.size()), Z_OK);
    out.resize(size);
    return out;
}

std::string Compress(const std::string& plain)
{
    const unsigned long bound = CompressUtils::compressUpperBound(B(plain), UINT16(plain.size()));
    EXPECT_GT(bound, 0u);
    std::vector<BYTE> out(bound);
    const int n = CompressUtils::compress(B(plain), UINT16(plain.size()), out.data(), UINT16(bound));
    EXPECT_GT(n, 0);
    return std::string(out.begin(), out.begin() + (n > 0 ? n : 0));
}

} // namespace

TEST(Compression, StreamInflatesWithOutsideTool)
{
    for (const std::string& plain :
         {std::string("hello hello hello hello"), Noise(30000, 1), std::string()}) {
        const std::string stream = Compress(plain);
        EXPECT_EQ(static_cast<unsigned char>(stream[0]), 0x78); // zlib header, deflate, 32K window
        EXPECT_EQ(qs_test::InflateWithTool(stream), plain);
    }
}

TEST(Compression, UpperBoundIsEnoughAndSmallerBufferFails)
{
    const std::string plain = Noise(60000, 2);
    const unsigned long bound = CompressUtils::compressUpperBound(B(plain), UINT16(plain.size()));
    ASSERT_LE(bound, 0xFFFFu);
    std::vector<BYTE> out(bound);
    const int n = CompressUtils::compress(B(plain), UINT16(plain.size()), out.data(), UINT16(bound));
    ASSERT_GT(n, 0);

    qs_test::LogCapture logs;
    EXPECT_EQ(CompressUtils::compress(B(plain), UINT16(plain.size()), out.data(), 100), -1);
    EXPECT_TRUE(logs.Contains(L"compress: Can not compress. Error "));
}

TEST(Compression, OneCallUncompress)
{
    const std::string plain = Noise(5000, 3);
    const std::string stream = Compress(plain);
    std::vector<BYTE> out(6000);
    EXPECT_EQ(CompressUtils::uncompress(B(stream), UINT16(stream.size()), out.data(), UINT16(out.size())),
              5000);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 5000), plain);
    qs_test::LogCapture logs;
    EXPECT_EQ(CompressUtils::uncompress(B(stream), UINT16(stream.size()), out.data(), 4999), -1);
    EXPECT_TRUE(logs.Contains(L"uncompress: Can not uncompress. Error "));
}

TEST(Compression, GrowingBufferAttempts)
{
    struct Case {
        size_t size;
        size_t retries; // "Trying with New Buffer Size" lines
    } cases[] = {{0, 0}, {8000, 0}, {8192, 0}, {9000, 1}, {65535, 7}};
    for (const auto& c : cases) {
        qs_test::LogCapture logs;
        const std::string stream = StreamOf(c.size);
        std::string out = "stale";
        UINT16 length = 1;
        EXPECT_EQ(CompressUtils::uncompress1(B(stream), UINT16(stream.size()), out, length), int(c.size));
        EXPECT_EQ(out, std::string(c.size, 'a'));
        EXPECT_EQ(length, c.size);
        EXPECT_EQ(logs.Count(L"uncompress1: Trying with New Buffer Size - "), c.retries) << c.size;
    }
    qs_test::LogCapture logs;
    const std::string stream = StreamOf(9000);
    std::string out;
    UINT16 length = 0;
    CompressUtils::uncompress1(B(stream), UINT16(stream.size()), out, length);
    EXPECT_TRUE(logs.Contains(L"uncompress1: Trying with New Buffer Size - 16384"));
}

TEST(Compression, Uncompress1Failures)
{
    struct Case {
        std::string stream;
        const wchar_t* error;
        size_t retries;
    };
    std::string corrupt = StreamOf(100);
    corrupt[0] = 0x79; // bad zlib header
    const std::string full = StreamOf(100);
    const Case cases[] = {
        {StreamOf(131073),
         L"uncompress1: Failed to uncompress1 the data. Size of uncompressed buffer exceeds "
         L"max limit - 128 KB",
         15},
        {full.substr(0, full.size() - 6), L"max limit - 128 KB", 15},
        {corrupt, L"uncompress1: Can not uncompress1. Error -3", 0},
        // Within the attempts but past what the 16-bit length can say.
        {StreamOf(65536), L"uncompress1: Uncompressed size 65536 exceeds 65535 bytes", 7},
        {StreamOf(131072), L"uncompress1: Uncompressed size 131072 exceeds 65535 bytes", 15},
    };
    for (const auto& c : cases) {
        qs_test::LogCapture logs;
        std::string out = "stale";
        UINT16 length = 9;
        EXPECT_EQ(CompressUtils::uncompress1(B(c.stream), UINT16(c.stream.size()), out, length), -1);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(length, 0);
        EXPECT_TRUE(logs.Contains(c.error));
        EXPECT_EQ(logs.Count(L"uncompress1: Trying with New Buffer Size - "), c.retries);
    }
}
