#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/SoHFactory/soh/AgentSoHConstructor.h"
#include "testsupport/LogCapture.h"
#include "testsupport/SoHTestUtil.h"

using namespace VELMAR_COMMON;
using qs_test::FromHex;
using qs_test::ToHex;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);

// Frames one attribute after the system health id and returns its bytes.
std::string FrameOne(tagSoHAttributeType type, const tagSoHAttributeValue& value)
{
    AgentSoHConstructor soh;
    EXPECT_EQ(soh.initialize(0x635302, TRUE), 0);
    EXPECT_EQ(soh.appendAttribute(type, &value), 0);
    return soh.toByteString(false);
}

} // namespace

TEST(SoHWriter, InitializeWritesTheSystemHealthId)
{
    AgentSoHConstructor soh;
    EXPECT_FALSE(soh.m_bInitialized);
    EXPECT_EQ(soh.initialize(0x635302, TRUE), 0);
    EXPECT_EQ(ToHex(soh.toByteString(true)), "00 02 00 04 00 63 53 02");
    EXPECT_EQ(soh.toByteString(false), "");

    qs_test::LogCapture logs;
    EXPECT_EQ(soh.initialize(1, FALSE), kFail);
    EXPECT_TRUE(logs.Contains(L"initailize: SoHConstructor is already initialized"));
    EXPECT_EQ(soh.m_attributeList.size(), 1u);
}

TEST(SoHWriter, RefusesBeforeInitializeAndUnknownTypes)
{
    qs_test::LogCapture logs;
    AgentSoHConstructor soh;
    tagSoHAttributeValue v;
    EXPECT_EQ(soh.appendAttribute(SOH_ATTR_HEALTH_CLASS, &v), kFail);
    EXPECT_TRUE(logs.Contains(L"appendAttribute: Called without initialization"));
    EXPECT_TRUE(soh.m_attributeList.empty());

    ASSERT_EQ(soh.initialize(0x635302, TRUE), 0);
    for (int type : {1, 17, 0, -1}) {
        EXPECT_EQ(soh.appendAttribute(static_cast<tagSoHAttributeType>(type), &v), kFail);
        EXPECT_TRUE(logs.Contains(L"appendAttribute: Invalid attribute type=" + std::to_wstring(type)));
    }
    EXPECT_EQ(soh.appendAttribute(SOH_ATTR_HEALTH_CLASS, nullptr), kFail);
    EXPECT_EQ(soh.m_attributeList.size(), 1u);
}

TEST(SoHWriter, ValueEncodingPerKind)
{
    const BYTE v4[] = {10, 0, 0, 1, 192, 168, 1, 2};
    BYTE v6[32];
    for (int i = 0; i < 32; ++i)
        v6[i] = BYTE(i);
    const HRESULT codes[] = {static_cast<HRESULT>(0x80000008u), 5};
    const BYTE octets[] = {'a', 'b', 'c'};
    const BYTE vendor[] = {0xAA, 0xBB, 0xCC};

    struct Case {
        tagSoHAttributeType type;
        tagSoHAttributeValue value;
        const char* hex;
    };
    std::vector<Case> cases;
    auto add = [&](tagSoHAttributeType t, auto fill, const char* hex) {
        tagSoHAttributeValue v;
        fill(v);
        cases.push_back({t, v, hex});
    };
    add(
        SOH_ATTR_SYSTEM_HEALTH_ID, [](auto& v) { v.systemHealthId = 0x01020304; }, "00 02 00 04 01 02 03 04");
    add(
        SOH_ATTR_IPV4_FIXUP_SERVERS,
        [&](auto& v) {
            v.addressCount = 2;
            v.addresses = v4;
        },
        "00 03 00 08 0A 00 00 01 C0 A8 01 02");
    add(
        SOH_ATTR_COMPLIANCE_RESULT_CODES,
        [&](auto& v) {
            v.codeCount = 1;
            v.codes = codes;
        },
        "00 04 00 04 80 00 00 08");
    add(
        SOH_ATTR_ERROR_CODES,
        [&](auto& v) {
            v.codeCount = 2;
            v.codes = codes;
        },
        "00 0D 00 08 80 00 00 08 00 00 00 05");
    add(
        SOH_ATTR_SOH_GENERATION_TIME, [](auto& v) { v.dateTime = 116444736000000000ULL + 100000000ULL; },
        "00 0C 00 04 00 00 00 0A");
    add(
        SOH_ATTR_TIME_OF_LAST_UPDATE, [](auto& v) { v.dateTime = 116444736000000000ULL + 19999999ULL; },
        "00 05 00 04 00 00 00 01");
    for (auto t : {SOH_ATTR_CLIENT_ID, SOH_ATTR_SOFTWARE_VERSION, SOH_ATTR_PRODUCT_NAME,
                   SOH_ATTR_HEALTH_CLASS_STATUS}) {
        static std::string hex[17];
        hex[t] = "00 " + ToHex(std::string(1, char(t))) + " 00 03 61 62 63";
        add(
            t,
            [&](auto& v) {
                v.octetLength = 3;
                v.octets = octets;
            },
            hex[t].c_str());
    }
    add(
        SOH_ATTR_PRODUCT_NAME, [](auto& v) { v.octetLength = 0; }, "00 0A 00 00");
    add(
        SOH_ATTR_VENDOR_SPECIFIC,
        [&](auto& v) {
            v.vendorId = 25427;
            v.vendorDataLength = 3;
            v.vendorData = vendor;
        },
        "00 07 00 07 00 00 63 53 AA BB CC");
    add(
        SOH_ATTR_VENDOR_SPECIFIC, [](auto& v) { v.vendorId = 311; }, "00 07 00 04 00 00 01 37");
    add(
        SOH_ATTR_HEALTH_CLASS, [](auto& v) { v.uint8Value = 3; }, "00 08 00 01 03");
    add(
        SOH_ATTR_FAILURE_CATEGORY, [](auto& v) { v.uint8Value = 0xFF; }, "00 0E 00 01 FF");
    add(
        SOH_ATTR_ONE_BYTE_16, [](auto& v) { v.uint8Value = 1; }, "00 10 00 01 01");
    for (const auto& c : cases)
        EXPECT_EQ(ToHex(FrameOne(c.type, c.value)), c.hex) << c.type;

    tagSoHAttributeValue v;
    v.addressCount = 2;
    v.addresses = v6;
    EXPECT_EQ(FrameOne(SOH_ATTR_IPV6_FIXUP_SERVERS, v), FromHex("00 0F 00 20") + std::string(v6, v6 + 32));
}

TEST(SoHWriter, TimeEncoding)
{
    FILETIME t;
    const UINT64 tenSeconds = 116444736000000000ULL + 100000000ULL;
    t.dwLowDateTime = uint32_t(tenSeconds);
    t.dwHighDateTime = uint32_t(tenSeconds >> 32);
    EXPECT_EQ(AgentSoHConstructor::getSecondsSinceEpoch(t), 10u);
    // Before 1970 the division truncates toward zero, then to 32 bits.
    const UINT64 early = 116444736000000000ULL - 15000000ULL;
    t.dwLowDateTime = uint32_t(early);
    t.dwHighDateTime = uint32_t(early >> 32);
    EXPECT_EQ(AgentSoHConstructor::getSecondsSinceEpoch(t), 0xFFFFFFFFu);
}

// A value that the 16-bit length cannot describe is refused, never framed
// with a cut length.
TEST(SoHWriter, RefusesValuesLongerThan65535)
{
    std::vector<BYTE> big(16 * 5000, 0x11);
    std::vector<HRESULT> codes(20000, 1);
    struct Case {
        tagSoHAttributeType type;
        tagSoHAttributeValue value;
    };
    tagSoHAttributeValue vendor;
    vendor.vendorId = 25427;
    vendor.vendorDataLength = 65532; // 4 + 65532 > 65535
    vendor.vendorData = big.data();
    tagSoHAttributeValue v6;
    v6.addressCount = 5000; // 80000 bytes
    v6.addresses = big.data();
    tagSoHAttributeValue v4;
    v4.addressCount = 16384; // 65536 bytes
    v4.addresses = big.data();
    tagSoHAttributeValue rc;
    rc.codeCount = 20000;
    rc.codes = codes.data();
    for (const auto& c :
         {Case{SOH_ATTR_VENDOR_SPECIFIC, vendor}, Case{SOH_ATTR_IPV6_FIXUP_SERVERS, v6},
          Case{SOH_ATTR_IPV4_FIXUP_SERVERS, v4}, Case{SOH_ATTR_COMPLIANCE_RESULT_CODES, rc}}) {
        qs_test::LogCapture logs;
        AgentSoHConstructor soh;
        ASSERT_EQ(soh.initialize(1, TRUE), 0);
        EXPECT_EQ(soh.appendAttribute(c.type, &c.value), kFail) << c.type;
        EXPECT_EQ(soh.m_attributeList.size(), 1u);
        EXPECT_TRUE(logs.Contains(L"more than 65535"));
    }
    // The largest that fits.
    AgentSoHConstructor soh;
    ASSERT_EQ(soh.initialize(1, TRUE), 0);
    vendor.vendorDataLength = 65531;
    EXPECT_EQ(soh.appendAttribute(SOH_ATTR_VENDOR_SPECIFIC, &vendor), 0);
    const std::string bytes = soh.toByteString(false);
    EXPECT_EQ(bytes.size(), 4u + 65535u);
    EXPECT_EQ(ToHex(bytes.substr(0, 8)), "00 07 FF FF 00 00 63 53");
}

TEST(SoHWriter, ListFramingRefusesAnOversizedValueSetDirectly)
{
    std::list<SoHAttr> list;
    list.emplace_back(2, FromHex("00 63 53 02"));
    list.emplace_back(0x10007, "ab"); // only the low 16 bits of the type are framed
    EXPECT_EQ(ToHex(AgentSoHConstructor::toByteString(list, true)),
              "00 02 00 04 00 63 53 02 00 07 00 02 61 62");
    EXPECT_EQ(ToHex(AgentSoHConstructor::toByteString(list, false)), "00 07 00 02 61 62");
    list.emplace_back(7, std::string(65536, 'x'));
    qs_test::LogCapture logs;
    EXPECT_EQ(AgentSoHConstructor::toByteString(list, true), "");
    EXPECT_TRUE(logs.Contains(L"toByteString: Value of attribute type=7 is 65536 bytes, more than 65535"));
}

TEST(SoHWriter, MaxValueSizeRisesAndNeverFalls)
{
    const size_t before = SoHAttr::MAX_VALUE_SIZE.load();
    EXPECT_GE(before, 4096u);
    SoHAttr big(7, std::string(before + 904, 'v'));
    EXPECT_EQ(SoHAttr::MAX_VALUE_SIZE.load(), before + 905);
    SoHAttr small(7, "x");
    SoHAttr copy = big;
    EXPECT_EQ(SoHAttr::MAX_VALUE_SIZE.load(), before + 905);

    std::vector<BYTE> buffer(before + 904);
    EXPECT_EQ(big.GetValue(buffer.data(), buffer.size()), int(before + 904));
    EXPECT_EQ(big.GetValue(buffer.data(), buffer.size() - 1), -1);

    // Concurrent raises end at the largest.
    const size_t base = SoHAttr::MAX_VALUE_SIZE.load();
    std::vector<std::thread> threads;
    for (size_t i = 1; i <= 8; ++i)
        threads.emplace_back([base, i] { SoHAttr a(7, std::string(base + i * 100, 'z')); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(SoHAttr::MAX_VALUE_SIZE.load(), base + 801);
}

TEST(SoHWriter, AttributeOf5000BytesIsFramedWhole)
{
    AgentSoHConstructor soh;
    ASSERT_EQ(soh.initialize(0x635302, TRUE), 0);
    const std::string value(4996, 'q');
    tagSoHAttributeValue v;
    v.vendorId = 25427;
    v.vendorDataLength = UINT16(value.size());
    v.vendorData = reinterpret_cast<const BYTE*>(value.data());
    ASSERT_EQ(soh.appendAttribute(SOH_ATTR_VENDOR_SPECIFIC, &v), 0);
    EXPECT_GE(SoHAttr::MAX_VALUE_SIZE.load(), 5001u);
    const std::string bytes = soh.toByteString(false);
    EXPECT_EQ(ToHex(bytes.substr(0, 4)), "00 07 13 88");
    EXPECT_EQ(bytes.substr(8), value);

    std::unique_ptr<SoHConstructor> other(soh.newInstance());
    ASSERT_NE(dynamic_cast<AgentSoHConstructor*>(other.get()), nullptr);
    EXPECT_EQ(other->toByteString(true), "");
    EXPECT_EQ(other->initialize(5, TRUE), 0);
}
