#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "common/SoHFactory/soh/AgentSoHProcessor.h"
#include "testsupport/LogCapture.h"
#include "testsupport/SoHTestUtil.h"

using namespace VELMAR_COMMON;
using qs_test::FromHex;

namespace {

constexpr HRESULT kMalformed = static_cast<HRESULT>(0x80270001u);
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x8002802Bu);

// One framed attribute from a type and a hex value.
std::string A(uint16_t type, const std::string& hexValue)
{
    const std::string value = FromHex(hexValue);
    std::string out;
    out.push_back(char(type >> 8));
    out.push_back(char(type & 0xFF));
    out.push_back(char(value.size() >> 8));
    out.push_back(char(value.size() & 0xFF));
    return out + value;
}

const std::string kId = A(2, "00 63 53 02");

HRESULT Parse(CAgentSoHProcessor& soh, const std::string& bytes, SystemHealthEntityId id = 0)
{
    return soh.initialize(reinterpret_cast<const BYTE*>(bytes.data()), UINT32(bytes.size()), FALSE, id);
}

// A copy of the value at index, released by the reader when it goes.
struct Value {
    Value(CAgentSoHProcessor& soh, UINT16 index) : soh(soh) { hr = soh.getAttribute(index, type, value); }
    ~Value()
    {
        if (hr == 0)
            soh.freeSoHAttributeValue(type, value);
    }
    CAgentSoHProcessor& soh;
    HRESULT hr;
    tagSoHAttributeType type = SOH_ATTR_SYSTEM_HEALTH_ID;
    tagSoHAttributeValue* value = nullptr;
};

std::string Bytes(const void* data, size_t size)
{
    return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

} // namespace

// What the parse accepts, skips and rejects.
TEST(SoHReader, FramingTable)
{
    struct Case {
        const char* name;
        std::string bytes;
        SystemHealthEntityId givenId;
        HRESULT result;
        size_t attributes;
        SystemHealthEntityId id;
        std::wstring logged;
    };
    const Case cases[] = {
        {"empty buffer, given id", "", 0x635302, 0, 1, 0x635302,
         L"processSoHBuffer: Added systemHealthId provided: 6509314"},
        {"empty buffer, no id", "", 0, kMalformed, 0, 0, L"processSoHBuffer: No system health Id found"},
        {"id attribute first", kId + A(10, "44 41"), 0, 0, 2, 0x635302,
         L"processSoHBuffer: Found systemHealthId in SoH. Id=6509314"},
        {"id of value 0", A(2, "00000000") + A(10, "44"), 0, kMalformed, 2, 0, L"No system health Id found"},
        {"id second", A(10, "44") + kId, 0, kMalformed, 2, 0, L"No system health Id found"},
        {"given id wins", kId, 7, 0, 2, 7, L""},
        {"three trailing bytes", kId + FromHex("00 0A 00"), 0, kMalformed, 1, 0,
         L"processSoHBuffer: Invalid SoHBuffer - AttrType & AttrSize"},
        {"value one byte short", kId + FromHex("00 0A 00 03 44 41"), 0, kMalformed, 1, 0,
         L"processSoHBuffer: Invalid SoHBuffer - AttrValue"},
        {"type 1 skipped", kId + A(1, "01"), 0, 0, 1, 0x635302, L"Unknown attribute type=1 size=1"},
        {"type 17 skipped", kId + A(17, ""), 0, 0, 1, 0x635302,
         L"processSoHBuffer: Failed to add attr type 17 Size 0"},
        {"id of 3 bytes skipped", A(2, "63 53 02") + kId, 0, 0, 1, 0x635302,
         L"processSoHBuffer: Failed to add attr type 2 Size 3"},
        {"time of 8 bytes skipped", kId + A(12, "0102030405060708"), 0, 0, 1, 0x635302,
         L"addTimeAttribute: Invalid size=8"},
        {"vendor of 3 bytes skipped", kId + A(7, "000063"), 0, 0, 1, 0x635302,
         L"addVendorSpecificAttribute: Invalid size=3 for type=7"},
        {"one byte of 2 skipped", kId + A(8, "0102"), 0, 0, 1, 0x635302,
         L"addUInt8Attribute: Invalid size=2 for type=8"},
        {"one byte of 0 skipped", kId + A(16, ""), 0, 0, 1, 0x635302,
         L"addUInt8Attribute: Invalid size=0 for type=16"},
        {"codes of 6 skipped", kId + A(13, "000000000000"), 0, 0, 1, 0x635302,
         L"addComplianceResultCodes: Invalid size=6"},
        {"IPv4 of 5 skipped", kId + A(3, "0102030405"), 0, 0, 1, 0x635302,
         L"addIpv4ServersList: Invalid size=5"},
        {"IPv6 of 20 skipped", kId + A(15, std::string(40, '0')), 0, 0, 1, 0x635302,
         L"addIpv6ServersList: Invalid size=20"},
        {"every kind at a good length",
         kId + A(3, "") + A(4, "00000005") + A(5, std::string(32, '1')) + A(6, "") + A(7, "00006353") +
             A(8, "03") + A(9, "01") + A(10, "") + A(11, "4F4B") + A(12, std::string(32, '2')) + A(13, "") +
             A(14, "01") + A(15, std::string(32, 'F')) + A(16, "00"),
         0, 0, 15, 0x635302, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::LogCapture logs;
        CAgentSoHProcessor soh;
        EXPECT_EQ(Parse(soh, c.bytes, c.givenId), c.result);
        EXPECT_EQ(soh.getNumberOfAttributes(), c.attributes);
        EXPECT_EQ(soh.getSystemHealthId(), c.id);
        if (!c.logged.empty()) {
            EXPECT_TRUE(logs.Contains(c.logged));
        }
    }
}

// Value records hold the wire bytes as received; copies are deep.
TEST(SoHReader, ValueRecords)
{
    CAgentSoHProcessor soh;
    const std::string time = FromHex("0A000000 00000000 11223344 55667788");
    ASSERT_EQ(Parse(soh, kId + A(4, "80000008 00000005") + A(12, qs_test::ToHex(time)) +
                             A(7, "89ABCDEF AABBCC") + A(10, "44415A41") + A(15, std::string(32, 'E')) +
                             A(3, "7F000001 0A000001") + A(14, "02") + A(7, "00006353")),
              0);
    ASSERT_EQ(soh.getNumberOfAttributes(), 9);

    Value codes(soh, 1);
    ASSERT_EQ(codes.hr, 0);
    EXPECT_EQ(codes.type, SOH_ATTR_COMPLIANCE_RESULT_CODES);
    ASSERT_EQ(codes.value->codeCount, 2);
    EXPECT_EQ(Bytes(codes.value->codes, 8), FromHex("80000008 00000005"));

    Value stamp(soh, 2);
    ASSERT_EQ(stamp.hr, 0);
    EXPECT_EQ(Bytes(stamp.value->timeBytes, 16), time);
    EXPECT_EQ(Bytes(&stamp.value->dateTime, 8), time.substr(0, 8));

    Value vendor(soh, 3);
    ASSERT_EQ(vendor.hr, 0);
    EXPECT_EQ(vendor.value->vendorId, 0x89ABCDEFu);
    EXPECT_EQ(Bytes(vendor.value->vendorData, vendor.value->vendorDataLength), FromHex("AABBCC"));

    Value name(soh, 4);
    ASSERT_EQ(name.hr, 0);
    EXPECT_EQ(Bytes(name.value->octets, name.value->octetLength), "DAZA");
    // The copy is the caller's: changing it leaves the stored value alone.
    const_cast<BYTE*>(name.value->octets)[0] = 'X';
    Value again(soh, 4);
    EXPECT_EQ(Bytes(again.value->octets, again.value->octetLength), "DAZA");

    Value v6(soh, 5);
    EXPECT_EQ(v6.value->addressCount, 1);
    EXPECT_EQ(Bytes(v6.value->addresses, 16), std::string(16, char(0xEE)));
    Value v4(soh, 6);
    EXPECT_EQ(v4.value->addressCount, 2);
    EXPECT_EQ(Bytes(v4.value->addresses, 8), FromHex("7F000001 0A000001"));
    Value category(soh, 7);
    EXPECT_EQ(category.value->uint8Value, 2);
    Value empty(soh, 8);
    EXPECT_EQ(empty.value->vendorDataLength, 0);
    EXPECT_EQ(empty.value->vendorData, nullptr);
}

TEST(SoHReader, LookupsByPositionAndType)
{
    CAgentSoHProcessor soh;
    ASSERT_EQ(Parse(soh, kId + A(8, "01") + A(7, "00006353") + A(8, "02")), 0);
    UINT16 index = 99;
    EXPECT_EQ(soh.findNextAttribute(0, SOH_ATTR_HEALTH_CLASS, index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(soh.findNextAttribute(1, SOH_ATTR_HEALTH_CLASS, index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(soh.findNextAttribute(2, SOH_ATTR_HEALTH_CLASS, index), 0);
    EXPECT_EQ(index, 3);

    qs_test::LogCapture logs;
    EXPECT_EQ(soh.findNextAttribute(2, SOH_ATTR_PRODUCT_NAME, index), kNotFound);
    EXPECT_TRUE(logs.Contains(L"findNextAttribute: No attr of type 10 found starting an index=2"));
    EXPECT_EQ(soh.findNextAttribute(4, SOH_ATTR_HEALTH_CLASS, index), kNotFound);
    EXPECT_TRUE(logs.Contains(L"findNextAttribute: Attr index out of range. Index=4 size=4"));
    EXPECT_EQ(index, 3);

    tagSoHAttributeType type = SOH_ATTR_PRODUCT_NAME;
    tagSoHAttributeValue* value = nullptr;
    EXPECT_EQ(soh.getAttribute(4, type, value), kNotFound);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(type, SOH_ATTR_PRODUCT_NAME);

    std::unique_ptr<CSoHProcessor> fresh(soh.newInstance());
    EXPECT_EQ(fresh->getNumberOfAttributes(), 0);
    EXPECT_EQ(fresh->getSystemHealthId(), 0u);

    soh.freeSoHAttributeValue(static_cast<tagSoHAttributeType>(17), nullptr);
    EXPECT_TRUE(logs.Contains(L"freeSoHAttributeValue: Unknown type to free. Type=17"));
}

// A framing error ends the parse; what was accepted before it stays.
TEST(SoHReader, AttributesBeforeAFramingErrorStay)
{
    CAgentSoHProcessor soh;
    EXPECT_EQ(Parse(soh, kId + A(8, "01") + FromHex("00 07 FF FF 00")), kMalformed);
    EXPECT_EQ(soh.getNumberOfAttributes(), 2);
    Value healthClass(soh, 1);
    EXPECT_EQ(healthClass.value->uint8Value, 1);
}

// Lists longer than 16-bit lengths are read whole, up to 65535 attributes.
TEST(SoHReader, LongBuffersAndTheAttributeLimit)
{
    std::string big = kId;
    const std::string vendor = A(7, "00006353" + std::string(2 * 60000, 'A'));
    for (int i = 0; i < 3; ++i)
        big += vendor;
    CAgentSoHProcessor soh;
    EXPECT_EQ(Parse(soh, big), 0);
    EXPECT_EQ(soh.getNumberOfAttributes(), 4);

    std::string many = kId;
    for (int i = 0; i < 0xFFFF; ++i)
        many += A(10, "");
    qs_test::LogCapture logs;
    CAgentSoHProcessor full;
    EXPECT_EQ(Parse(full, many), kMalformed);
    EXPECT_TRUE(logs.Contains(L"processSoHBuffer: Too many attributes in SoHBuffer."));
    EXPECT_EQ(full.getNumberOfAttributes(), 0xFFFF);
}
