#include <gmock/gmock.h>

#include <vector>

#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"

using VELMAR_COMMON::Crypto;
using VELMAR_COMMON::SystemUtils;

namespace {

std::string Encode(const std::string& s)
{
    return SystemUtils::EncodeBase64(s.data(), static_cast<uint32_t>(s.size()));
}

// The digest printed by md5sum or sha256sum for the file.
std::string ToolDigest(const std::string& tool, const std::string& path)
{
    int status = 0;
    const std::string out = qs_test::ShellRun(tool + " " + path, &status);
    EXPECT_EQ(status, 0);
    return out.substr(0, out.find(' '));
}

} // namespace

TEST(Base64, Rfc4648VectorsBothWays)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.first);
        EXPECT_EQ(Encode(v.first), v.second);
        EXPECT_EQ(SystemUtils::DecodeBase64(v.second), v.first);
    }
}

TEST(Base64, EveryByteValueRoundTrips)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    for (size_t len : {1u, 2u, 3u, 255u, 256u}) {
        const std::string data = all.substr(0, len);
        const std::string text = Encode(data);
        EXPECT_THAT(text, ::testing::MatchesRegex("[A-Za-z0-9+/]*=?=?"));
        EXPECT_EQ(SystemUtils::DecodeBase64(text), data);
    }
    EXPECT_EQ(Encode("\xfb\xff"), "+/8=");
}

TEST(Base64, DecoderStopsAtTheFirstCharacterOutsideTheAlphabet)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9v\nYmFy", "foo"}, // a line break ends the decoding
        {"Zg==Zm9v", "f"},     // so does the padding
        {"Zm9v YmFy", "foo"},
        {"Zm9v-_", "foo"}, // URL-safe letters are outside the alphabet
        {"Z", ""},         // a single leftover character gives nothing
        {"Zm9vY", "foo"},
        {"Zm9", "fo"},
        {std::string("Zm\0vYmFy", 8), "f"},
        {"=Zm9v", ""},
        {"Zm9vYm-y", "foob"}, // a stop inside a whole group keeps what came before it
        {"Zm9vY-Fy", "foo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(SystemUtils::DecodeBase64(c.first), c.second);
    }
}

TEST(Digests, Md5OfDataMatchesMd5sum)
{
    qs_test::ScratchDir dir;
    const std::vector<std::string> inputs = {"abc", std::string("a\0b", 3), std::string(70000, 'm')};
    for (const std::string& data : inputs) {
        std::string digest;
        ASSERT_TRUE(SystemUtils::GetMD5Sum(data, digest));
        EXPECT_EQ(digest, ToolDigest("md5sum", dir.Write("data.bin", data)));
    }
    std::string digest;
    ASSERT_TRUE(Crypto::CalculateMD5Sum("abc", digest));
    EXPECT_EQ(digest, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Digests, Sha256OfFilesMatchesSha256sum)
{
    qs_test::ScratchDir dir;
    std::string big;
    for (size_t i = 0; i < 100 * 1024 + 3; ++i)
        big += static_cast<char>(i * 7 % 251);
    const std::pair<std::string, std::string> files[] = {
        {"empty", ""}, {"small", "hello\n"}, {"chunk", std::string(0x8000, 'c')}, {"big", big}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.first);
        const std::string path = dir.Write(f.first, f.second);
        std::string digest;
        ASSERT_TRUE(SystemUtils::GetSHA256Sum(path, digest));
        EXPECT_EQ(digest, ToolDigest("sha256sum", path));
        EXPECT_THAT(digest, ::testing::MatchesRegex("[0-9a-f]{64}"));
        if (!f.second.empty()) {
            EXPECT_EQ(Crypto::CalculateDataSHA256Sum(f.second), digest);
        }
    }
    std::string digest;
    ASSERT_TRUE(Crypto::CalculateSHA256Sum(dir / "empty", digest));
    EXPECT_EQ(digest, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Digests, FailuresGiveNoDigestAndOneErrorLine)
{
    qs_test::ScratchDir dir;
    qs_test::LogCapture log;
    std::string digest = "stale";

    EXPECT_FALSE(Crypto::CalculateMD5Sum("", digest));
    EXPECT_EQ(digest, "");
    EXPECT_TRUE(log.Contains(L"CalculateMD5Sum: Input data is empty."));

    digest = "stale";
    EXPECT_FALSE(Crypto::CalculateSHA256Sum(dir / "missing", digest));
    EXPECT_EQ(digest, "");
    EXPECT_TRUE(log.Contains(L"CalculateSHA256Sum: Failed to open input file. Error - 2"));

    // A folder opens but cannot be read: no digest of the bytes read so far.
    digest = "stale";
    EXPECT_FALSE(Crypto::CalculateSHA256Sum(dir.Path(), digest));
    EXPECT_EQ(digest, "");
    EXPECT_TRUE(log.Contains(L"CalculateSHA256Sum: Error reading input file."));

    EXPECT_EQ(Crypto::CalculateDataSHA256Sum(""), "");
    EXPECT_TRUE(log.Contains(L"CalculateDataSHA256Sum: Data is empty."));
    EXPECT_EQ(log.Lines().size(), 4u);
}
