#include <gtest/gtest.h>

#include <type_traits>

#include "common/SoHFactory/CompressUtils.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SoHFactory/soh/AgentSoHConstructor.h"
#include "testsupport/HealthRecordGen.h"
#include "testsupport/LogCapture.h"
#include "testsupport/SoHTestUtil.h"

using namespace VELMAR_COMMON;
using qs_test::FromHex;
using qs_test::Tlv;
using qs_test::ToHex;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80000003u);
constexpr HRESULT kTooManyAttributes = static_cast<HRESULT>(0x80000007u);

CSoHFactory& Factory()
{
    return *CSoHFactory::m_hInstance;
}

CAttribute Attr(uint16_t id, const std::string& value)
{
    return CAttribute(id, value);
}

CApplicationInfo App(const std::string& name, std::initializer_list<CAttribute> attrs, HRESULT status = 0)
{
    CApplicationInfo app;
    app.m_strName = name;
    app.m_hrStatus = status;
    for (const auto& a : attrs)
        app.AddAttribute(a);
    return app;
}

CHealthClassInfo Class(uint32_t id, std::initializer_list<CApplicationInfo> apps, HRESULT status = 0)
{
    CHealthClassInfo info;
    info.m_classId = static_cast<tagHealthClassType>(id);
    info.m_hrStatus = status;
    for (const auto& a : apps)
        info.AddApplication(a);
    return info;
}

template <typename T> T Header(std::initializer_list<CHealthClassInfo> classes)
{
    T r;
    r.m_uiSystemHealthId = VelmarSoH::VELMAR_MAC_SYSTEM_HEALTH_ID;
    r.m_strProductName = "DAZA";
    r.m_uiProductVersion = 0x01000000;
    r.m_ucSoHVersion = 1;
    for (const auto& c : classes)
        r.AddHealthClass(c);
    return r;
}

std::string Encode(const CHealthReq& r, HRESULT expect = 0)
{
    AgentSoHConstructor soh;
    EXPECT_EQ(Factory().createSoHRequest(r, soh), expect);
    return soh.toByteString(true);
}

std::string Encode(const CHealthRes& r, HRESULT expect = 0)
{
    AgentSoHConstructor soh;
    EXPECT_EQ(Factory().createSoHResponse(r, soh), expect);
    return soh.toByteString(true);
}

std::vector<Tlv> Walk(const std::string& bytes)
{
    std::vector<Tlv> list;
    EXPECT_TRUE(qs_test::WalkTlv(bytes, &list));
    return list;
}

const std::string kRequestHeader = "00 02 00 04 00 63 53 02 00 0A 00 04 44 41 5A 41 00 06 00 04 01 00 00 00 "
                                   "00 09 00 01 01";

// Reads one class payload back by the counts, as the layout says; false when
// the bytes do not follow it. Independent of the encoder's code.
bool ReadPayload(const std::string& data, bool isRequest, CHealthClassInfo* info)
{
    std::vector<Tlv> e;
    if (!qs_test::WalkTlv(data, &e) || e.empty() || e[0].type != 0xFFFF || e[0].value.size() != 1)
        return false;
    size_t pos = 1;
    const unsigned apps = static_cast<unsigned char>(e[0].value[0]);
    for (unsigned a = 0; a < apps; ++a) {
        if (pos + 1 >= e.size() || e[pos].type != 0xFFFE || e[pos + 1].type != 0xFFFD)
            return false;
        const unsigned count = static_cast<unsigned char>(e[pos].value[0]);
        CApplicationInfo app;
        app.m_strName = e[pos + 1].value;
        pos += 2;
        unsigned seen = 1;
        if (!isRequest) {
            if (pos >= e.size() || e[pos].type != 0xFFFC || e[pos].value.size() != 4)
                return false;
            app.m_hrStatus = static_cast<HRESULT>(qs_test::BE32At(e[pos].value, 0));
            ++pos;
            ++seen;
        }
        for (; seen < count; ++seen, ++pos) {
            if (pos >= e.size())
                return false;
            app.AddAttribute(Attr(e[pos].type, e[pos].value));
        }
        info->AddApplication(app);
    }
    return pos == e.size();
}

// The records a list says, read back by the test's own walk.
template <typename T> bool ReadList(const std::string& bytes, bool isRequest, T* out)
{
    std::vector<Tlv> list;
    if (!qs_test::WalkTlv(bytes, &list) || list.size() < (isRequest ? 4u : 5u))
        return false;
    out->m_uiSystemHealthId = qs_test::BE32At(list[0].value, 0);
    out->m_strProductName = list[1].value;
    out->m_uiProductVersion = qs_test::BE32At(list[2].value, 0);
    out->m_ucSoHVersion = static_cast<UINT8>(list[3].value.at(0));
    size_t pos = 4;
    if (!isRequest) {
        const std::string& q = list[pos].value;
        if (list[pos].type != 7 || q.size() < 8 || ToHex(q.substr(0, 6)) != "00 00 63 53 FF FB")
            return false;
        if constexpr (std::is_same_v<T, CHealthRes>)
            out->m_strQuarantineMessage = q.substr(8);
        ++pos;
    }
    while (pos < list.size()) {
        CHealthClassInfo info;
        if (list[pos].type != 8 || list[pos].value.size() != 1)
            return false;
        info.m_classId = static_cast<tagHealthClassType>(static_cast<unsigned char>(list[pos].value[0]));
        ++pos;
        if (!isRequest) {
            if (pos >= list.size() || list[pos].type != 4 || list[pos].value.size() != 4)
                return false;
            info.m_hrStatus = static_cast<HRESULT>(qs_test::BE32At(list[pos].value, 0));
            info.m_complianceCodes.emplace(info.m_hrStatus, info.m_hrStatus);
            ++pos;
        }
        if (pos >= list.size() || list[pos].type != 7 ||
            list[pos].value.compare(0, 4, FromHex("00 00 63 53")) != 0)
            return false;
        if (!ReadPayload(list[pos].value.substr(4), isRequest, &info))
            return false;
        out->AddHealthClass(info);
        ++pos;
    }
    return true;
}

// Fails the first append of the given type, or the initialize.
class FailingConstructor : public AgentSoHConstructor {
public:
    explicit FailingConstructor(int failType) : m_failType(failType) {}
    HRESULT initialize(UINT32 id, BOOL isRequest) override
    {
        return m_failType == 0 ? kFail : AgentSoHConstructor::initialize(id, isRequest);
    }
    HRESULT appendAttribute(tagSoHAttributeType type, const tagSoHAttributeValue* value) override
    {
        return type == m_failType ? kFail : AgentSoHConstructor::appendAttribute(type, value);
    }

private:
    int m_failType;
};

} // namespace

TEST(SoHEncoder, WorkedExampleRequest)
{
    const CHealthReq request = Header<CHealthReq>({Class(6, {App("App", {Attr(1, "ab")})})});
    EXPECT_EQ(ToHex(Encode(request)),
              kRequestHeader + " 00 08 00 01 06 "
                               "00 07 00 1B 00 00 63 53 FF FF 00 01 01 FF FE 00 01 02 FF FD 00 03 41 70 70 "
                               "00 01 00 02 61 62");
}

TEST(SoHEncoder, WorkedExampleResponse)
{
    CHealthRes response = Header<CHealthRes>({Class(6, {App("App", {Attr(1, "ab")}, 5)}, 5)});
    response.m_strQuarantineMessage = "Fix";
    EXPECT_EQ(ToHex(Encode(response)),
              kRequestHeader + " 00 07 00 0B 00 00 63 53 FF FB 00 03 46 69 78 "
                               "00 08 00 01 06 00 04 00 04 00 00 00 05 "
                               "00 07 00 23 00 00 63 53 FF FF 00 01 01 FF FE 00 01 03 FF FD 00 03 41 70 70 "
                               "FF FC 00 04 00 00 00 05 00 01 00 02 61 62");
}

TEST(SoHEncoder, ClassesWithoutApplicationsAndEmptyTexts)
{
    qs_test::LogCapture logs;
    CHealthReq request = Header<CHealthReq>({Class(2, {}), Class(3, {})});
    request.m_strProductName = "";
    EXPECT_EQ(ToHex(Encode(request)),
              "00 02 00 04 00 63 53 02 00 0A 00 00 00 06 00 04 01 00 00 00 00 09 00 01 01");
    EXPECT_TRUE(logs.Contains(L"AppendHealthClassInfoSet: No applications in Health Class Firewall(2)"));
    EXPECT_TRUE(logs.Contains(L"AppendHealthClassInfoSet: No applications in Health Class AntiVirus(3)"));

    const CHealthRes response = Header<CHealthRes>({Class(2, {})});
    EXPECT_EQ(ToHex(Encode(response)), kRequestHeader + " 00 07 00 08 00 00 63 53 FF FB 00 00");
}

TEST(SoHEncoder, OrderOfClassesApplicationsAndAttributes)
{
    // Attribute ids may equal element types; they are written like any other.
    const CHealthReq request = Header<CHealthReq>({
        Class(17, {App("b", {}), App("B", {Attr(0xFFFF, "1"), Attr(2, ""), Attr(0xFFFB, "3")}),
                   App("\xC3\xA9", {})}),
        Class(0, {App("SystemInfo", {})}),
        Class(9, {}),
    });
    const auto list = Walk(Encode(request));
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(ToHex(list[4].value), "00");
    EXPECT_EQ(ToHex(list[6].value), "11");
    EXPECT_EQ(ToHex(list[7].value.substr(4)),
              "FF FF 00 01 03 "
              "FF FE 00 01 04 FF FD 00 01 42 00 02 00 00 FF FB 00 01 33 FF FF 00 01 31 "
              "FF FE 00 01 01 FF FD 00 01 62 "
              "FF FE 00 01 01 FF FD 00 02 C3 A9");
}

TEST(SoHEncoder, ApplicationWithoutAttributesCountsItsNameAndStatus)
{
    const auto req = Walk(Encode(Header<CHealthReq>({Class(1, {App("a", {})})})));
    EXPECT_EQ(ToHex(req.back().value.substr(4)), "FF FF 00 01 01 FF FE 00 01 01 FF FD 00 01 61");
    const auto res = Walk(Encode(Header<CHealthRes>({Class(1, {App("a", {}, -1)}, -1)})));
    EXPECT_EQ(ToHex(res[6].value), "FF FF FF FF");
    EXPECT_EQ(ToHex(res.back().value.substr(4)),
              "FF FF 00 01 01 FF FE 00 01 02 FF FD 00 01 61 FF FC 00 04 FF FF FF FF");
}

TEST(SoHEncoder, ApplicationCountLimit)
{
    for (int apps : {255, 300}) {
        qs_test::LogCapture logs;
        CHealthClassInfo info = Class(6, {});
        for (int i = 0; i < apps; ++i)
            info.AddApplication(App("app" + std::to_string(1000 + i), {Attr(1, "v")}));
        const auto list = Walk(Encode(Header<CHealthReq>({info})));
        std::vector<Tlv> payload;
        ASSERT_TRUE(qs_test::WalkTlv(list.back().value.substr(4), &payload));
        EXPECT_EQ(ToHex(payload[0].value), "FF");
        size_t names = 0;
        for (const auto& e : payload)
            names += e.type == 0xFFFD;
        EXPECT_EQ(names, size_t(apps));
        EXPECT_EQ(logs.Contains(L"AppendHealthClassInfoSet: Too many applications 300 in Health Class "
                                L"Processes(6)"),
                  apps == 300);
    }
}

TEST(SoHEncoder, AttributeCountLimit)
{
    struct Case {
        bool isRequest;
        int attrs;
        HRESULT result;
    } cases[] = {
        {true, 254, 0}, {true, 255, kTooManyAttributes}, {false, 253, 0}, {false, 254, kTooManyAttributes}};
    for (const auto& c : cases) {
        qs_test::LogCapture logs;
        CApplicationInfo app = App("many", {});
        for (int i = 0; i < c.attrs; ++i)
            app.AddAttribute(Attr(uint16_t(i), "x"));
        std::string bytes;
        if (c.isRequest)
            bytes = Encode(Header<CHealthReq>({Class(6, {app})}), c.result);
        else
            bytes = Encode(Header<CHealthRes>({Class(6, {app})}), c.result);
        const auto list = Walk(bytes);
        if (c.result == 0) {
            EXPECT_EQ(ToHex(list.back().value.substr(13, 1)), "FF");
        } else {
            EXPECT_TRUE(logs.Contains(L"AppendHealthClassInfoSet: Too many Attributes " +
                                      std::to_wstring(c.attrs + (c.isRequest ? 1 : 2)) +
                                      L" for Application many, Health Class Processes(6)"));
            EXPECT_NE(list.back().type, 7); // no class payload written
        }
    }
}

TEST(SoHEncoder, NameLimits)
{
    qs_test::LogCapture logs;
    CHealthReq request = Header<CHealthReq>({});
    request.m_strProductName.assign(65535, 'p');
    const auto list = Walk(Encode(request));
    EXPECT_EQ(list[1].value.size(), 65535u);

    request.m_strProductName.assign(65536, 'p');
    Encode(request, kInvalidArg);
    EXPECT_TRUE(logs.Contains(L"AppendProductName: Product Name Size 65536 can not exceed 0xFFFF bytes"));

    std::string out;
    EXPECT_EQ(Factory().AppendApplicationName(out, std::string(65531, 'n'), false), 0);
    EXPECT_EQ(out.size(), 65535u);
    EXPECT_EQ(ToHex(out.substr(0, 4)), "FF FD FF FB");
    out.clear();
    EXPECT_EQ(Factory().AppendApplicationName(out, std::string(65532, 'n'), true), kInvalidArg);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(
        logs.Contains(L"AppendApplicationName: Application Name Size 65532 can not exceed 65531 bytes"));

    logs.Clear();
    Encode(Header<CHealthReq>({Class(3, {App(std::string(65532, 'n'), {})})}), kInvalidArg);
    EXPECT_TRUE(
        logs.Contains(L"AppendHealthClassInfoSet: Can not append ApplicationName attr of Application"));
    EXPECT_TRUE(logs.Contains(L" of Health Class AntiVirus(3), Error "));
}

// Lengths that the 16-bit fields cannot hold are refused; nothing is ever
// written with a cut length, and what was written stays well framed.
TEST(SoHEncoder, RefusesWhatTheLengthFieldsCannotHold)
{
    struct Case {
        const char* what;
        CHealthRes response;
        const wchar_t* log;
    };
    // Filled field by field: the constructor refuses such a value.
    CAttribute huge = Attr(1, "");
    huge.m_strValue.assign(70000, 'v');
    huge.m_usLength = static_cast<UINT16>(70000 & 0xFFFF);
    CAttribute shortDeclared = Attr(1, "abc");
    shortDeclared.m_usLength = 2;
    CHealthClassInfo bigClass = Class(6, {});
    for (int i = 0; i < 3; ++i)
        bigClass.AddApplication(App("a" + std::to_string(i), {Attr(1, std::string(30000, 'x'))}));
    CHealthRes longMessage = Header<CHealthRes>({});
    longMessage.m_strQuarantineMessage.assign(65528, 'm');
    const Case cases[] = {
        {"value too long", Header<CHealthRes>({Class(6, {App("a", {huge})})}),
         L"AppendAttribute: Value of Attribute Id 1 has 70000 bytes, its length field says 4464"},
        {"declared length differs", Header<CHealthRes>({Class(6, {App("a", {shortDeclared})})}),
         L"AppendAttribute: Value of Attribute Id 1 has 3 bytes, its length field says 2"},
        {"class payload too long", Header<CHealthRes>({bigClass}),
         L"AppendHealthClassInfoSet: Application Info of Health Class Processes(6) exceeds 65531 bytes"},
        {"quarantine message too long", longMessage,
         L"AppendQuarantineMessage: Quarantine Message Size 65528 can not exceed 65527 bytes"},
    };
    for (const auto& c : cases) {
        qs_test::LogCapture logs;
        AgentSoHConstructor soh;
        EXPECT_EQ(Factory().createSoHResponse(c.response, soh), kInvalidArg) << c.what;
        EXPECT_TRUE(logs.Contains(c.log)) << c.what;
        std::vector<Tlv> list;
        EXPECT_TRUE(qs_test::WalkTlv(soh.toByteString(true), &list)) << c.what;
        for (const auto& t : list) // no class payload got through
            EXPECT_FALSE(t.type == 7 && t.value.compare(0, 6, FromHex("00 00 63 53 FF FF")) == 0) << c.what;
    }

    // The longest quarantine message that fits.
    CHealthRes fits = Header<CHealthRes>({});
    fits.m_strQuarantineMessage.assign(65527, 'm');
    const auto list = Walk(Encode(fits));
    EXPECT_EQ(ToHex(list[4].value.substr(0, 8)), "00 00 63 53 FF FB FF F7");

    std::string out;
    EXPECT_EQ(Factory().AppendAttribute(out, huge), kInvalidArg);
    EXPECT_TRUE(out.empty());

    // A value refused when its attribute was made leaves the attribute empty
    // and the rest of the statement is sent.
    const auto sent =
        Walk(Encode(Header<CHealthReq>({Class(6, {App("B", {Attr(1, std::string(70000, 'v'))})})})));
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(ToHex(sent[5].value.substr(4)), "FF FF 00 01 01 FF FE 00 01 02 FF FD 00 01 42 00 01 00 00");
}

TEST(SoHEncoder, CompressedRequestHasTwoAttributesAndInflatesToThePlainList)
{
    CHealthReq request =
        Header<CHealthReq>({Class(6, {App("App", {Attr(1, "ab")})}),
                            Class(13, {App("MacUSBDevices", {Attr(1, std::string(300, 'u'))})})});
    AgentSoHConstructor plain;
    ASSERT_EQ(Factory().createSoHRequest(request, plain), 0);

    AgentSoHConstructor soh;
    ASSERT_EQ(Factory().createCompressedSoHRequest(request, soh), 0);
    const auto list = Walk(soh.toByteString(true));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].type, 2);
    EXPECT_EQ(ToHex(list[0].value), "00 63 53 02");
    EXPECT_EQ(list[1].type, 7);
    EXPECT_EQ(ToHex(list[1].value.substr(0, 4)), "00 00 63 53");
    EXPECT_EQ(qs_test::InflateWithTool(list[1].value.substr(4)), plain.toByteString(false));
}

TEST(SoHEncoder, CompressedResponseCarriesTheLowestIdNonZeroStatus)
{
    struct Case {
        std::vector<std::pair<uint32_t, HRESULT>> classes;
        const char* code;
    } cases[] = {
        {{{2, 0}, {5, 7}, {9, 3}}, "00 00 00 07"},
        {{{2, 0}, {5, 0}}, "00 00 00 00"},
        {{}, "00 00 00 00"},
        {{{3, -1}, {1, 0}}, "FF FF FF FF"},
    };
    for (const auto& c : cases) {
        CHealthRes response = Header<CHealthRes>({});
        response.m_strQuarantineMessage = "Fix";
        for (const auto& k : c.classes)
            response.AddHealthClass(Class(k.first, {App("x", {})}, k.second));
        AgentSoHConstructor plain;
        ASSERT_EQ(Factory().createSoHResponse(response, plain), 0);
        AgentSoHConstructor soh;
        ASSERT_EQ(Factory().createCompressedSoHResponse(response, soh), 0);
        const auto list = Walk(soh.toByteString(true));
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[1].type, 4);
        EXPECT_EQ(ToHex(list[1].value), c.code);
        EXPECT_EQ(list[2].type, 7);
        EXPECT_EQ(qs_test::InflateWithTool(list[2].value.substr(4)), plain.toByteString(false));
    }
}

TEST(SoHEncoder, CompressedFormRefusesAPlainListLongerThan65535)
{
    CHealthReq request = Header<CHealthReq>({});
    for (uint32_t id : {1u, 2u, 3u})
        request.AddHealthClass(Class(id, {App("a", {Attr(1, std::string(30000, 'x'))})}));
    qs_test::LogCapture logs;
    AgentSoHConstructor soh;
    EXPECT_EQ(Factory().createCompressedSoHRequest(request, soh), kInvalidArg);
    EXPECT_TRUE(logs.Contains(L"createCompressedSoHRequest: Uncompressed SoH Request is 90"));
    EXPECT_TRUE(soh.m_attributeList.empty());
}

TEST(SoHEncoder, FailuresStopTheSequenceAndAreLogged)
{
    struct Case {
        int failType;
        bool isRequest;
        const wchar_t* log;
    } cases[] = {
        {0, true, L"createSoHRequest: Can not create SoH Constructor. Error -2147483640"},
        {0, false, L"createSoHResponse: Can not create SoH Constructor. Error -2147483640"},
        {10, true,
         L"AppendProductName: Can not append Product-Name TLV. Product Name DAZA, Error -2147483640"},
        {6, true, L"AppendProductVersion: Can not append Client-Id TLV. Product Version 16777216, Error "},
        {9, true, L"AppendSoHVersion: Can not append Software-Version TLV. Version 1, Error "},
        {8, true, L"AppendHealthClass: Can not append Health-Class TLV. Health Class 6, Error "},
        {7, true,
         L"AppendHealthClassInfoSet: Can not append Application Info of Health Class Processes(6), Error "},
        {7, false,
         L"AppendQuarantineMessage: Can not append Vendor-Specific-Data TLV. Vendor Id 25427, Size 7"},
        {4, false,
         L"AppendHealthClassInfoSet: Can not append Compliance Result Code 5 of Health Class "
         L"Processes(6), Error "},
    };
    for (const auto& c : cases) {
        qs_test::LogCapture logs;
        FailingConstructor soh(c.failType);
        CHealthRes response = Header<CHealthRes>({Class(6, {App("App", {Attr(1, "ab")}, 5)}, 5)});
        response.m_strQuarantineMessage = "Fix";
        HRESULT hr;
        if (c.isRequest)
            hr = Factory().createSoHRequest(Header<CHealthReq>({Class(6, {App("App", {Attr(1, "ab")})})}),
                                            soh);
        else
            hr = Factory().createSoHResponse(response, soh);
        EXPECT_EQ(hr, kFail) << c.failType;
        EXPECT_TRUE(logs.Contains(c.log)) << c.failType;
    }
    qs_test::LogCapture logs;
    FailingConstructor soh(0);
    EXPECT_EQ(Factory().createCompressedSoHRequest(Header<CHealthReq>({}), soh), kFail);
    EXPECT_TRUE(
        logs.Contains(L"createCompressedSoHRequest: Can not create SoH Constructor. Error -2147483640"));

    // The plain list goes into a fresh constructor of the same kind; an
    // initialised one makes that step fail.
    logs.Clear();
    struct Reused : AgentSoHConstructor {
        SoHConstructor* newInstance() override
        {
            auto* c = new AgentSoHConstructor();
            c->initialize(1, TRUE);
            return c;
        }
    } reused;
    EXPECT_EQ(Factory().createCompressedSoHResponse(Header<CHealthRes>({}), reused), kFail);
    EXPECT_TRUE(
        logs.Contains(L"createCompressedSoHResponse: Can not create uncompressed SoHResponse. Error "));
    EXPECT_TRUE(reused.m_attributeList.empty());
}

TEST(SoHEncoder, SingleAttributesAndPayloadElements)
{
    AgentSoHConstructor soh;
    ASSERT_EQ(soh.initialize(1, TRUE), 0);
    ASSERT_EQ(Factory().AppendHealthClassStatus(soh, "ok"), 0);
    ASSERT_EQ(Factory().AppendSoHGenerationTime(soh, 10), 0);
    ASSERT_EQ(Factory().AppendSoHGenerationTime(soh, 0xFFFFFFFFu), 0);
    ASSERT_EQ(Factory().AppendHealthClass(soh, 0x113), 0); // its low byte
    ASSERT_EQ(Factory().AppendComplianceResultCode(soh, kFail), 0);
    ASSERT_EQ(Factory().AppendProductVersion(soh, 0x0A0B0C0D), 0);
    ASSERT_EQ(Factory().AppendSoHVersion(soh, 200), 0);
    const BYTE data[] = {1, 2};
    ASSERT_EQ(Factory().AppendVendorSpecificData(soh, 311, 2, data), 0);
    EXPECT_EQ(ToHex(soh.toByteString(false)),
              "00 0B 00 02 6F 6B 00 0C 00 04 00 00 00 0A 00 0C 00 04 FF FF FF FF 00 08 00 01 13 "
              "00 04 00 04 80 00 00 08 00 06 00 04 0A 0B 0C 0D 00 09 00 01 C8 00 07 00 06 00 00 01 37 01 02");

    std::string out;
    Factory().AppendNumberOfApplications(out, 3, false);
    Factory().AppendNumberOfApplications(out, 4, true);
    Factory().AppendNumberOfAttributes(out, 5, false);
    Factory().AppendNumberOfAttributes(out, 6, true);
    Factory().AppendApplicationName(out, "ab", false);
    Factory().AppendApplicationName(out, "", true);
    Factory().AppendApplicationStatus(out, kFail);
    Factory().AppendAttribute(out, Attr(0x1234, "xy"));
    EXPECT_EQ(ToHex(out), "FF FF 00 01 03 FF F8 00 01 04 FF FE 00 01 05 FF F7 00 01 06 FF FD 00 02 61 62 "
                          "FF F6 00 00 FF FC 00 04 80 00 00 08 12 34 00 02 78 79");
}

TEST(SoHEncoder, ComponentPayload)
{
    std::map<std::string, CApplicationInfo> components;
    components["b"] = App("b", {Attr(2, "z")});
    components["a"] = App("a", {}, 7); // no status element for components
    std::string out = "stale";
    EXPECT_EQ(Factory().AppendComponentInfo("group", components, out), 0);
    EXPECT_EQ(ToHex(out), "FF F8 00 01 02 FF F7 00 01 01 FF F6 00 01 61 FF F7 00 01 02 FF F6 00 01 62 "
                          "00 02 00 01 7A");

    qs_test::LogCapture logs;
    std::map<std::string, CApplicationInfo> none;
    EXPECT_EQ(Factory().AppendComponentInfo("g", none, out), kInvalidArg);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(logs.Contains(L"AppendComponentInfo: No Components for 'g'"));

    std::map<std::string, CApplicationInfo> many;
    for (int i = 0; i < 256; ++i)
        many["c" + std::to_string(i)] = App("c" + std::to_string(i), {});
    EXPECT_EQ(Factory().AppendComponentInfo("g", many, out), kInvalidArg);
    EXPECT_TRUE(logs.Contains(L"AppendComponentInfo: Too many components 256 for 'g'"));

    CApplicationInfo wide = App("w", {});
    for (int i = 0; i < 255; ++i)
        wide.AddAttribute(Attr(uint16_t(i), ""));
    std::map<std::string, CApplicationInfo> one{{"w", wide}};
    EXPECT_EQ(Factory().AppendComponentInfo("g", one, out), kTooManyAttributes);
    EXPECT_TRUE(logs.Contains(L"AppendComponentInfo: Too many Attributes 256 for component 'w', for 'g'"));
}

// Random records, encoded plain and compressed, read back by the test's own
// walk of the layout.
TEST(SoHEncoder, RandomRecordsReadBackEqual)
{
    qs_test::HealthRecordGen gen(20261215);
    for (int i = 0; i < 150; ++i) {
        const CHealthReq request = gen.Request();
        AgentSoHConstructor soh;
        ASSERT_EQ(Factory().createSoHRequest(request, soh), 0);
        CHealthReq back;
        ASSERT_TRUE(ReadList(soh.toByteString(true), true, &back)) << i;
        EXPECT_EQ(qs_test::DescribeDifference(request, back), "") << i;

        const CHealthRes response = gen.Response();
        AgentSoHConstructor res;
        ASSERT_EQ(Factory().createSoHResponse(response, res), 0);
        CHealthRes backRes;
        ASSERT_TRUE(ReadList(res.toByteString(true), false, &backRes)) << i;
        EXPECT_EQ(qs_test::DescribeDifference(response, backRes), "") << i;

        AgentSoHConstructor compressed;
        ASSERT_EQ(Factory().createCompressedSoHResponse(response, compressed), 0);
        const auto list = Walk(compressed.toByteString(true));
        ASSERT_EQ(list.size(), 3u);
        const std::string stream = list[2].value.substr(4);
        std::string inflated;
        UINT16 length = 0;
        ASSERT_GE(CompressUtils::uncompress1(reinterpret_cast<const BYTE*>(stream.data()),
                                             UINT16(stream.size()), inflated, length),
                  0);
        EXPECT_EQ(inflated, res.toByteString(false)) << i;
    }
}
