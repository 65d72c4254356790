/*
 * Checks the identifiers that MessageUtils generates and its conversions between text, big-endian
 * bytes and integers. The identifier tests fix the clock, the time zone and, where needed, the
 * random source, so that the output can be predicted. The random source is shared by later calls
 * and has to be put back after use. The conversion tests start their targets at a marker value to
 * show that a refused input writes nothing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <set>
#include <string>

#include "JSONWrapper/messaging/MessageUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/TimeZone.h"

namespace {

// Follows the RAND_bytes convention, where 1 means success. Returning 0 makes the generators take
// their failure path.
int FailingRandom(unsigned char*, int)
{
    return 0;
}

// Writes 0, 1, 2 and so on, so a missing, repeated or reordered byte can be seen in the
// identifier.
int CountingRandom(unsigned char* buf, int num)
{
    for (int i = 0; i < num; ++i)
        buf[i] = static_cast<unsigned char>(i);
    return 1;
}

} // namespace

TEST(MessageUtils, ClientIdForm)
{
    qs_test::TimeZone utc("UTC");
    qs_test::ManualClock clock(
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000000LL)));
    const std::string id = MessageUtils::GenerateClientId(10);
    // The first field is the time in milliseconds as hex: 1700000000000 is 18bcfe56800. The second
    // is the argument in hex, so 10 becomes a, and -1 becomes its 32-bit pattern ffffffff. The 48
    // digits that follow are 24 random bytes.
    EXPECT_EQ(id.rfind("18bcfe56800-a-", 0), 0u) << id;
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{2,}-a-[0-9a-f]{48}"))) << id;
    EXPECT_TRUE(std::regex_match(MessageUtils::GenerateClientId(-1),
                                 std::regex("18bcfe56800-ffffffff-[0-9a-f]{48}")));
    EXPECT_NE(MessageUtils::GenerateClientId(10), id); // fresh random part

    qs_test::ManualClock early(std::chrono::system_clock::time_point(std::chrono::milliseconds(5)));
    // The time is padded to at least two digits, so 5 gives 05. It is not padded to an even count,
    // as the 11 digits above show.
    EXPECT_EQ(MessageUtils::GenerateClientId(0).substr(0, 5), "05-0-");
}

TEST(MessageUtils, RandomPartComesFromTheRandomSource)
{
    const auto previous = MessageUtils::SetRandomSource(&CountingRandom);
    const std::string correlation = MessageUtils::GenerateCorrelationId();
    const std::string id = MessageUtils::GenerateClientId(1);
    MessageUtils::SetRandomSource(&FailingRandom);
    qs_test::LogCapture log;
    const std::string failedCorrelation = MessageUtils::GenerateCorrelationId();
    const std::string failedId = MessageUtils::GenerateClientId(1);
    // The old source is restored before the first assertion, because a failed ASSERT leaves the
    // test at once and later tests would keep the failing source.
    MessageUtils::SetRandomSource(previous);

    ASSERT_EQ(correlation.size(), 24u);
    // A correlation id is made of the 24 raw bytes and not of hex digits, so each byte equals its
    // index.
    for (size_t i = 0; i < correlation.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(correlation[i]), i);
    EXPECT_EQ(id.substr(id.size() - 49), "-000102030405060708090a0b0c0d0e0f1011121314151617");
    // When the random source fails, the whole identifier is empty. No id is built from the time
    // and number alone.
    EXPECT_EQ(failedCorrelation, "");
    EXPECT_EQ(failedId, "");
    EXPECT_TRUE(log.Contains(L"GenerateCorrelationId: RAND_bytes failed."));

    std::set<std::string> ids;
    for (int i = 0; i < 100; ++i)
        ids.insert(MessageUtils::GenerateCorrelationId());
    EXPECT_EQ(ids.size(), 100u);
}

TEST(MessageUtils, StringToInt)
{
    int v = 9;
    // A leading blank is accepted, but "42 " with a trailing one is refused below. 2147483648 is
    // refused for being one above the int maximum.
    EXPECT_TRUE(MessageUtils::StringToInt(" -42", &v));
    EXPECT_EQ(v, -42);
    for (const char* bad : {"", "42 ", "4x", "2147483648"}) {
        v = 9;
        EXPECT_FALSE(MessageUtils::StringToInt(bad, &v)) << bad;
        EXPECT_EQ(v, 9);
    }
    EXPECT_FALSE(MessageUtils::StringToInt("1", nullptr));
}

TEST(MessageUtils, BigEndianHelpers)
{
    int i = 7;
    // The length is given because the literal starts with NUL. The value is 1 * 256 + 2 = 258, and
    // the two-byte form below gives the same, as missing high bytes count as zero.
    EXPECT_TRUE(MessageUtils::BytesToInt(std::string("\x00\x00\x01\x02", 4), &i));
    EXPECT_EQ(i, 258);
    EXPECT_TRUE(MessageUtils::BytesToInt(std::string("\x01\x02", 2), &i));
    EXPECT_EQ(i, 258);
    EXPECT_TRUE(MessageUtils::BytesToInt("", &i));
    EXPECT_EQ(i, 0);
    i = 7;
    // Five bytes are refused by length alone, although the leading zeros would leave the value at
    // 258.
    EXPECT_FALSE(MessageUtils::BytesToInt(std::string("\x00\x00\x00\x01\x02", 5), &i));
    EXPECT_EQ(i, 7);
    EXPECT_TRUE(MessageUtils::BytesToInt("\xff\xff\xff\xfe", &i));
    EXPECT_EQ(i, -2);

    short s = 0;
    EXPECT_TRUE(MessageUtils::BytesToShort("\xff\xfe", &s));
    EXPECT_EQ(s, -2);
    long long l = 0;
    EXPECT_TRUE(MessageUtils::BytesToLong(std::string("\x80\x00\x00\x00\x00\x00\x00\x01", 8), &l));
    EXPECT_EQ(l, static_cast<long long>(0x8000000000000001ULL));
    unsigned short u = 5;
    // BytesToUShort takes exactly two bytes, unlike BytesToInt, which accepts fewer.
    EXPECT_FALSE(MessageUtils::BytesToUShort("\x01", &u));
    EXPECT_FALSE(MessageUtils::BytesToUShort("\x01\x02\x03", &u));
    EXPECT_EQ(u, 5);
    EXPECT_TRUE(MessageUtils::BytesToUShort("\x12\x34", &u));
    EXPECT_EQ(u, 0x1234);

    unsigned short network = 0;
    // The result is a number whose bytes in memory are in network order. It is copied out with
    // memcpy to look at those bytes, since its numeric value depends on the host.
    ASSERT_TRUE(MessageUtils::ConvertUShortToByteOrder(0x1234, &network));
    unsigned char bytes[2];
    std::memcpy(bytes, &network, 2);
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1], 0x34);
    int networkInt = 0;
    ASSERT_TRUE(MessageUtils::ConvertIntToByteOrder(0x01020304, &networkInt));
    unsigned char intBytes[4];
    std::memcpy(intBytes, &networkInt, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(intBytes), 4), "\x01\x02\x03\x04");
    short networkShort = 0;
    ASSERT_TRUE(MessageUtils::ConvertShortToByteOrder(-2, &networkShort));
    // -2 is 0xfffe, and with its two bytes swapped it is 0xfeff, as seen on a little-endian host.
    EXPECT_EQ(networkShort, static_cast<short>(0xfeff));
}
