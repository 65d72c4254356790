#include <arpa/inet.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/NetworkUtils/InvalidFormatException.h"
#include "common/NetworkUtils/IpAddress.h"
#include "common/NetworkUtils/Ipv6Helper.h"
#include "common/NetworkUtils/MacAddress.h"
#include "common/SystemUtils/Exceptions.h"

using VELMAR_COMMON::CMacAddress;
using VELMAR_COMMON::InvalidFormatException;
using VELMAR_COMMON::IpAddress;
using VELMAR_COMMON::Ipv6Helper;

namespace {

in6_addr V6(const char* text)
{
    in6_addr a{};
    EXPECT_EQ(inet_pton(AF_INET6, text, &a), 1) << text;
    return a;
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) {
        s += static_cast<char>(v);
    }
    return s;
}

} // namespace

TEST(IpAddressTest, IPv4HostOrderNetworkOrderAndText)
{
    IpAddress a("10.1.2.3");
    EXPECT_TRUE(a.IsIPv4());
    EXPECT_EQ(a.GetIPv4Value(), 0x0A010203u);
    const uint32_t net = a.asHtonl();
    unsigned char mem[4];
    std::memcpy(mem, &net, 4);
    EXPECT_EQ(mem[0], 10);
    EXPECT_EQ(mem[1], 1);
    EXPECT_EQ(mem[2], 2);
    EXPECT_EQ(mem[3], 3);
    EXPECT_EQ(a.toString(), "10.1.2.3");
    EXPECT_FALSE(a.IsUnset());
}

TEST(IpAddressTest, ParsesIPv6AndRejectsOtherTexts)
{
    struct Case {
        const char* text;
        bool ok;
        bool ipv4;
        const char* v6; // expected IPv6 value when ok and !ipv4
    } cases[] = {
        {"[fe80::1]", true, false, "fe80::1"},
        {"2001:db8::5", true, false, "2001:db8::5"},
        {"0.0.0.0", true, true, nullptr},
        {"fe80::1%en0", false, false, nullptr},
        {"[fe80::1%en0]", false, false, nullptr},
        {"10.1.2", false, false, nullptr},
        {"256.1.1.1", false, false, nullptr},
        {"[10.1.2.3]", false, false, nullptr},
        {"", false, false, nullptr},
        {"host.example", false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (!c.ok) {
            try {
                IpAddress a(c.text);
                ADD_FAILURE() << "accepted";
            } catch (const BaseException& e) {
                EXPECT_EQ(std::string(e.what()), std::string("Invalid address ip address =") + c.text);
            }
            continue;
        }
        IpAddress a(c.text);
        EXPECT_EQ(a.IsIPv4(), c.ipv4);
        EXPECT_EQ(a.toString(), c.text); // the text as given, brackets included
        if (!c.ipv4) {
            EXPECT_EQ(a.GetIPv4Value(), 0u);
            EXPECT_EQ(Ipv6Helper::CompareIPv6Addresses(a.GetIPv6Value(), V6(c.v6)), 0);
        }
    }
}

TEST(IpAddressTest, UnspecifiedAndEmptyAddressesCountAsUnset)
{
    EXPECT_TRUE(IpAddress("0.0.0.0").IsUnset());
    EXPECT_TRUE(IpAddress().IsUnset());
    EXPECT_TRUE(IpAddress().IsIPv4());
    EXPECT_EQ(IpAddress().toString(), "0.0.0.0");
    EXPECT_FALSE(IpAddress("::1").IsUnset());
}

TEST(IpAddressTest, TextIsBuiltOnDemandFromValues)
{
    EXPECT_EQ(IpAddress(0xC0A80001u).toString(), "192.168.0.1");
    IpAddress v6(V6("2001:0db8:0000::0005"));
    EXPECT_FALSE(v6.IsIPv4());
    EXPECT_EQ(v6.toString(), "2001:db8::5");
}

TEST(IpAddressTest, CheckAndStripSquareBrackets)
{
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"[fe80::1]", "fe80::1"},
                 {"fe80::1", "fe80::1"},
                 {"[fe80::1", "[fe80::1"},
                 {"fe80::1]", "fe80::1]"},
                 {"[]", ""},
                 {"[", "["},
                 {"", ""}};
    for (const auto& c : cases) {
        std::string s = c.in;
        IpAddress::CheckAndStripSquareBrackets(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(Ipv6HelperTest, AddsBracketsOnlyToBareIPv6)
{
    struct {
        const char* in;
        const char* out;
        bool v6;
    } cases[] = {{"2001:db8::5", "[2001:db8::5]", true},
                 {"10.0.0.1", "10.0.0.1", false},
                 {"[2001:db8::5]", "[2001:db8::5]", false},
                 {"fe80::1%en0", "fe80::1%en0", false},
                 {"", "", false}};
    for (const auto& c : cases) {
        bool flag = !c.v6;
        EXPECT_EQ(Ipv6Helper::CheckAddSqBracketsIfIPv6(c.in, &flag), c.out) << c.in;
        EXPECT_EQ(flag, c.v6) << c.in;
    }
    EXPECT_EQ(Ipv6Helper::CheckAddSqBracketsIfIPv6("::1", nullptr), "[::1]");
}

TEST(Ipv6HelperTest, StripSqBracketsUndoesBrackets)
{
    bool v6 = false;
    std::string s = Ipv6Helper::CheckAddSqBracketsIfIPv6("2001:db8::5", &v6);
    Ipv6Helper::StripSqBrackets(s);
    EXPECT_EQ(s, "2001:db8::5");
    std::string noBracket = "abc";
    Ipv6Helper::StripSqBrackets(noBracket); // drops the last character regardless
    EXPECT_EQ(noBracket, "ab");
    std::string empty;
    Ipv6Helper::StripSqBrackets(empty);
    EXPECT_EQ(empty, "");
}

TEST(Ipv6HelperTest, FamilyTests)
{
    EXPECT_TRUE(Ipv6Helper::IsIPv4Address("10.0.0.1"));
    EXPECT_FALSE(Ipv6Helper::IsIPv4Address("::1"));
    EXPECT_TRUE(Ipv6Helper::IsIPv6Address("::1"));
    EXPECT_FALSE(Ipv6Helper::IsIPv6Address("[::1]"));
    EXPECT_FALSE(Ipv6Helper::IsIPv6Address("fe80::1%en0"));
    EXPECT_FALSE(Ipv6Helper::IsIPv6Address("10.0.0.1"));
}

TEST(Ipv6HelperTest, CompareIsUnsignedBytewise)
{
    EXPECT_EQ(Ipv6Helper::CompareIPv6Addresses(V6("::"), V6("::1")), -1);
    EXPECT_EQ(Ipv6Helper::CompareIPv6Addresses(V6("::1"), V6("::")), 1);
    EXPECT_EQ(Ipv6Helper::CompareIPv6Addresses(V6("fe80::1"), V6("fe80::1")), 0);
    // 0x80 in the first byte is larger than 0x7f: bytes compare unsigned.
    EXPECT_EQ(Ipv6Helper::CompareIPv6Addresses(V6("8000::"), V6("7fff::ffff")), 1);
}

TEST(MacAddressTest, TextFormsToCanonicalOrRejected)
{
    struct {
        const char* in;
        const char* canonical; // nullptr: rejected
    } cases[] = {
        {"00-1A-2B-3C-4D-5E", "001a2b3c4d5e"},
        {"00:1a:2b:3c:4d:5e", "001a2b3c4d5e"},
        {"001A2B3C4D5E", "001a2b3c4d5e"},
        {"0-01a:2b3c-4d5e", "001a2b3c4d5e"}, // delimiters anywhere are dropped
        {"00:1a:2b:3c:4d", nullptr},         // five pairs
        {"001a.2b3c.4d5e", nullptr},         // dots are not delimiters
        {"00 1a 2b 3c 4d 5e", nullptr},
        {"00:1a:2b:3c:4d:5g", nullptr},
        {"00:1a:2b:3c:4d:5e:6f", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        if (c.canonical != nullptr) {
            CMacAddress mac(c.in, false);
            EXPECT_EQ(mac.GetCanonicalForm(), c.canonical);
            EXPECT_EQ(mac.ToString(), c.canonical);
            EXPECT_EQ(CMacAddress::ToCanonicalForm(c.in), c.canonical);
        } else {
            try {
                CMacAddress mac(c.in, false);
                ADD_FAILURE() << "accepted";
            } catch (const InvalidFormatException& e) {
                EXPECT_EQ(std::string(e.what()), std::string("Invalid MAC=") + c.in);
            }
        }
    }
}

TEST(MacAddressTest, IsValidCanonicalMacIsStrict)
{
    EXPECT_TRUE(CMacAddress::IsValidCanonicalMac("001a2b3c4d5e"));
    EXPECT_FALSE(CMacAddress::IsValidCanonicalMac("001A2B3C4D5E")); // case-sensitive
    EXPECT_FALSE(CMacAddress::IsValidCanonicalMac("001a2b3c4d5"));
    EXPECT_FALSE(CMacAddress::IsValidCanonicalMac("00:1a:2b:3c:4d:5e"));
    EXPECT_FALSE(CMacAddress::IsValidCanonicalMac(""));
}

TEST(MacAddressTest, RawBytesGiveColonForm)
{
    CMacAddress mac(Bytes({0x00, 0x1a, 0x2b, 0xc3, 0xd4, 0xff}), true);
    EXPECT_EQ(mac.ToString(), "00:1a:2b:c3:d4:ff");
    EXPECT_EQ(mac.ToByteArray(), Bytes({0x00, 0x1a, 0x2b, 0xc3, 0xd4, 0xff}));

    for (size_t n : {0u, 5u, 7u}) {
        try {
            CMacAddress bad(std::string(n, '\x01'), true);
            ADD_FAILURE() << n << " bytes accepted";
        } catch (const InvalidFormatException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Invalid number of bytes in MAC. Num bytes=" + std::to_string(n));
        }
    }
}

TEST(MacAddressTest, IncrementCarriesWrapsAndSubtracts)
{
    struct {
        const char* start;
        int n;
        const char* after;
    } cases[] = {
        {"001a2b3c4dff", 1, "00:1a:2b:3c:4e:00"},  {"ff:ff:ff:ff:ff:ff", 1, "00:00:00:00:00:00"},
        {"000000000000", -1, "ff:ff:ff:ff:ff:ff"}, {"00:1a:2b:3c:4e:00", -1, "00:1a:2b:3c:4d:ff"},
        {"001a2b3c4d5e", 0, "00:1a:2b:3c:4d:5e"},  {"0000ffffffff", 1, "00:01:00:00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        CMacAddress mac(c.start, false);
        mac.IncrementMacddress(c.n);
        EXPECT_EQ(mac.ToString(), c.after);
    }
    CMacAddress mac("001a2b3c4dff", false);
    mac.IncrementMacddress(1);
    EXPECT_EQ(mac.ToByteArray(), Bytes({0x00, 0x1a, 0x2b, 0x3c, 0x4e, 0x00}));
    // The colon form reads back as the same address.
    mac.IncrementMacddress(2);
    EXPECT_EQ(mac.ToString(), "00:1a:2b:3c:4e:02");
}

TEST(MacAddressTest, ComparisonAndHashFollowTheStoredText)
{
    CMacAddress canonical("00:1a:2b:3c:4d:5e", false);
    CMacAddress same("00-1A-2B-3C-4D-5E", false);
    CMacAddress colon(Bytes({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}), true);
    CMacAddress other("001a2b3c4d5f", false);

    EXPECT_TRUE(canonical == same);
    EXPECT_EQ(canonical.HashCode(), same.HashCode());
    EXPECT_FALSE(canonical == colon); // same address, different form
    EXPECT_NE(canonical.HashCode(), colon.HashCode());
    EXPECT_FALSE(canonical == other);
    EXPECT_NE(canonical.HashCode(), other.HashCode());
    EXPECT_EQ(canonical.ToByteArray(), colon.ToByteArray());
}

TEST(MacAddressTest, HashCodeValues)
{
    // h = h ^ (c + 0x9E3779B9 + (h << 6) + (h >> 2)) over the stored text.
    EXPECT_EQ(CMacAddress("001a2b3c4d5e", false).HashCode(), 0xc1346c35922f92faULL);
    EXPECT_EQ(CMacAddress(Bytes({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}), true).HashCode(),
              0x8be1aec0f49e3c48ULL);
}
