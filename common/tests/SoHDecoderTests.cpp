/*
 * Feeds health records to CHealthFactory as bytes and checks the fields, result codes and log
 * texts that come out. The bytes pass through two stages: Parsed has CAgentSoHProcessor split them
 * into attributes, and the decoder then walks those by index, first the header, then the classes
 * with their vendor payloads. Random records from the encoder test the round trip, while
 * hand-written hex covers layouts and damage the encoder does not produce. Outputs are filled step
 * by step, so several tests look at what remains after a failure.
 */
#include <gtest/gtest.h>

#include "common/SoHFactory/CompressUtils.h"
#include "common/SoHFactory/HealthFactory.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SoHFactory/soh/AgentSoHConstructor.h"
#include "common/SoHFactory/soh/AgentSoHProcessor.h"
#include "testsupport/HealthRecordGen.h"
#include "testsupport/LogCapture.h"
#include "testsupport/SoHTestUtil.h"

using namespace VELMAR_COMMON;
using qs_test::FromHex;

namespace {

// Written as unsigned literals and cast, because the top bit is set and the value does not fit a
// signed 32-bit number as it stands.
constexpr HRESULT kMalformed = static_cast<HRESULT>(0x80270001u);
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x8002802Bu);
constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80000003u);

// Uses the one shared factory through its static pointer, which has to be set before the first
// test runs.
CHealthFactory& Decoder()
{
    return *CHealthFactory::m_hInstance;
}

// Builds one outer attribute: two bytes of type, two bytes of length, high byte first, then the
// value. A(8, H("06")) gives 00 08 00 01 06. The length field has 16 bits, so a value above 65535
// bytes would get a wrong length.
std::string A(uint16_t type, const std::string& value)
{
    std::string out;
    out.push_back(char(type >> 8));
    out.push_back(char(type & 0xFF));
    out.push_back(char(value.size() >> 8));
    out.push_back(char(value.size() & 0xFF));
    return out + value;
}
std::string H(const std::string& hex)
{
    return FromHex(hex);
}

// The four header attributes of the worked example.
const std::string kHeader = H("00 02 00 04 00 63 53 02  00 0A 00 04 44 41 5A 41  00 06 00 04 01 00 00 00"
                              "00 09 00 01 01");
// Class 6 with application App holding attribute 1 = ab, request and response form.
const std::string kRequestClass = H("00 08 00 01 06  00 07 00 1B 00 00 63 53 FF FF 00 01 01 FF FE 00 01 02"
                                    "FF FD 00 03 41 70 70 00 01 00 02 61 62");
// The response form adds an attribute of type 4 with the class's codes and an FF FC status element
// after the application name. That element counts as well, so the application's FF FE count is 3
// here and 2 in the request, and the vendor length grows by its eight bytes from 1B (27) to 23
// (35).
const std::string kResponseClass =
    H("00 08 00 01 06  00 04 00 04 00 00 00 05  00 07 00 23 00 00 63 53 FF FF 00 01"
      "01 FF FE 00 01 03 FF FD 00 03 41 70 70 FF FC 00 04 00 00 00 05 00 01 00 02"
      "61 62");
// A vendor attribute whose single element has type FF FB and the three bytes "Fix": 4 for the
// vendor id, 4 for the element header and 3 for the text make the length 0B.
const std::string kQuarantineFix = H("00 07 00 0B 00 00 63 53 FF FB 00 03 46 69 78");

// A Vendor-Specific attribute of the maker with the given payload.
std::string Vendor(const std::string& payload)
{
    return A(7, H("00 00 63 53") + payload);
}

// Splits the bytes into attributes on construction and keeps the result in hr. A test can so tell
// a list that does not split from one that the decoder refuses.
struct Parsed {
    explicit Parsed(const std::string& bytes, SystemHealthEntityId id = 0)
    {
        hr = soh.initialize(reinterpret_cast<const BYTE*>(bytes.data()), UINT32(bytes.size()), FALSE, id);
    }
    CAgentSoHProcessor soh;
    HRESULT hr;
};

// The splitting has to succeed even for the broken records of these tests. Their damage lies
// inside well-formed attributes, so the returned code is the decoder's own.
HRESULT DecodeRequest(const std::string& bytes, CHealthReq& out)
{
    Parsed p(bytes);
    EXPECT_EQ(p.hr, 0);
    return Decoder().createHealthRequest(p.soh, out);
}

HRESULT DecodeResponse(const std::string& bytes, CHealthRes& out)
{
    Parsed p(bytes);
    EXPECT_EQ(p.hr, 0);
    return Decoder().createHealthResponse(p.soh, out);
}

} // namespace

// Random records through the encoder, the reader and the decoder come back
// field for field, plain and compressed. A record without classes is a list
// shorter than the decoder accepts.
TEST(SoHDecoder, RandomRecordsRoundTrip)
{
    // The fixed seed gives the same records on every run, so the index shown by SCOPED_TRACE is
    // enough to find a failing one again.
    qs_test::HealthRecordGen gen(4106);
    CSoHFactory& encoder = *CSoHFactory::m_hInstance;
    int decoded = 0;
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        const CHealthReq request = gen.Request();
        const CHealthRes response = gen.Response();
        const bool classes = !request.m_healthClassMap.empty();
        const bool resClasses = !response.m_healthClassMap.empty();
        // The same records go through both forms, so a difference that shows in one form only
        // points to the compression and not to the fields.
        for (bool compressed : {false, true}) {
            AgentSoHConstructor req;
            ASSERT_EQ(compressed ? encoder.createCompressedSoHRequest(request, req)
                                 : encoder.createSoHRequest(request, req),
                      0);
            Parsed reqList(req.toByteString(true));
            ASSERT_EQ(reqList.hr, 0);
            CHealthReq back;
            const HRESULT hr = compressed ? Decoder().createHealthRequestFromCompressedSoH(reqList.soh, back)
                                          : Decoder().createHealthRequest(reqList.soh, back);
            if (classes) {
                ASSERT_EQ(hr, 0);
                EXPECT_EQ(qs_test::DescribeDifference(request, back), "");
                ++decoded;
            } else {
                // Encoding and splitting worked for this record as well; only the decoder refuses
                // it, for having too few attributes.
                EXPECT_EQ(hr, kMalformed);
            }

            AgentSoHConstructor res;
            ASSERT_EQ(compressed ? encoder.createCompressedSoHResponse(response, res)
                                 : encoder.createSoHResponse(response, res),
                      0);
            Parsed resList(res.toByteString(true));
            ASSERT_EQ(resList.hr, 0);
            CHealthRes backRes;
            const HRESULT hrRes = compressed
                                      ? Decoder().createHealthResponseFromCompressedSoH(resList.soh, backRes)
                                      : Decoder().createHealthResponse(resList.soh, backRes);
            if (resClasses) {
                ASSERT_EQ(hrRes, 0);
                EXPECT_EQ(qs_test::DescribeDifference(response, backRes), "");
                ++decoded;
            } else {
                EXPECT_EQ(hrRes, kMalformed);
            }
        }
    }
    // Each turn can add four, one per direction and form, so 800 is the most. The bound keeps the
    // test from passing with nearly all records falling into the branches without classes.
    EXPECT_GT(decoded, 600);
}

TEST(SoHDecoder, WorkedExamples)
{
    CHealthReq request;
    ASSERT_EQ(DecodeRequest(kHeader + kRequestClass, request), 0);
    // The four header attributes in number form: 00 63 53 02 is the id 0x635302, 44 41 5A 41
    // spells DAZA, 01 00 00 00 is read high byte first, and the single byte 01 is the version.
    EXPECT_EQ(request.m_uiSystemHealthId, 0x635302u);
    EXPECT_EQ(request.m_strProductName, "DAZA");
    EXPECT_EQ(request.m_uiProductVersion, 0x01000000u);
    EXPECT_EQ(request.m_ucSoHVersion, 1);
    ASSERT_EQ(request.m_healthClassMap.size(), 1u);
    const CHealthClassInfo& info = request.m_healthClassMap.at(HEALTH_CLASS_PROCESSES);
    EXPECT_FALSE(info.m_bCompare);
    // A request carries no codes for its class, so the status says "not reported" instead of 0,
    // which could be taken for a good result.
    EXPECT_EQ(info.m_hrStatus, HEALTH_CLASS_STATUS_NOT_REPORTED);
    EXPECT_TRUE(info.m_complianceCodes.empty());
    const CApplicationInfo& app = info.m_applicationMap.at("App");
    EXPECT_EQ(app.m_hrStatus, 0);
    EXPECT_EQ(app.m_attributeMap.at(1).m_strValue, "ab");
    // The length counts the value's bytes, here the two of "ab".
    EXPECT_EQ(app.m_attributeMap.at(1).m_usLength, 2);
    EXPECT_TRUE(app.m_attributeMap.at(1).m_bCompare);

    CHealthRes response;
    // The quarantine attribute goes between the header and the first class. The class status 5
    // comes from the type 4 attribute and the application's 5 from its own FF FC element.
    ASSERT_EQ(DecodeResponse(kHeader + kQuarantineFix + kResponseClass, response), 0);
    EXPECT_EQ(response.m_strQuarantineMessage, "Fix");
    const CHealthClassInfo& resInfo = response.m_healthClassMap.at(HEALTH_CLASS_PROCESSES);
    EXPECT_EQ(resInfo.m_hrStatus, 5);
    EXPECT_EQ(resInfo.m_applicationMap.at("App").m_hrStatus, 5);
    EXPECT_EQ(resInfo.m_applicationMap.at("App").m_attributeMap.at(1).m_strValue, "ab");
}

// At least 6 attributes for a request, 7 for a response.
TEST(SoHDecoder, TooFewAttributes)
{
    qs_test::LogCapture logs;
    CHealthReq request;
    // Four header attributes and a class without its vendor data make 5, one fewer than needed.
    EXPECT_EQ(DecodeRequest(kHeader + A(8, H("06")), request), kMalformed);
    EXPECT_TRUE(
        logs.Contains(L"createHealthRequest: SoH Request does not contain enough attributes. Attributes 5"));
    // The count is checked before the header is read, so not even the product name, which is there
    // in the bytes, has been set.
    EXPECT_TRUE(request.m_strProductName.empty());

    CHealthRes response;
    // A request record is long enough for a request, with 4 + 2 = 6 attributes, but one short for
    // a response.
    EXPECT_EQ(DecodeResponse(kHeader + kRequestClass, response), kMalformed);
    EXPECT_TRUE(
        logs.Contains(L"createHealthResponse: SoH Request does not contain enough attributes. Attributes 6"));
}

// Without its quarantine attribute a response still decodes: the first
// class's Vendor-Specific is no quarantine message (inner type FFFF). A
// quarantine element one byte short is refused too and the walk starts at
// index 4, where the refused attribute then leaves one index over after the
// last class.
TEST(SoHDecoder, QuarantineMessageIsOptional)
{
    {
        qs_test::LogCapture logs;
        CHealthRes response;
        // The attribute after the header is looked at for a message, and 65535 in the log is the
        // FF FF of the application count. That is no error, and the class it belongs to is still
        // decoded.
        ASSERT_EQ(DecodeResponse(kHeader + kResponseClass, response), 0);
        EXPECT_EQ(response.m_strQuarantineMessage, "");
        EXPECT_EQ(response.m_healthClassMap.size(), 1u);
        EXPECT_TRUE(
            logs.Contains(L"GetQuarantineMessage: buffer does not contain NotificationString attribute. "
                          L"Attrbute type 65535"));
        EXPECT_TRUE(logs.Contains(L"createHealthResponse: SoH Request does not contain Quarantine message "));
    }
    {
        qs_test::LogCapture logs;
        CHealthRes response;
        // The element claims two bytes but three follow, 46 69 78. The message is dropped, the one
        // good class is stored, and only then does the call fail.
        EXPECT_EQ(DecodeResponse(kHeader + Vendor(H("FF FB 00 02 46 69 78")) + kResponseClass, response),
                  kNotFound);
        EXPECT_EQ(response.m_strQuarantineMessage, "");
        EXPECT_EQ(response.m_healthClassMap.size(), 1u);
        EXPECT_TRUE(
            logs.Contains(L"GetQuarantineMessage: buffer size does not match NotificationString size. "));
        EXPECT_TRUE(logs.Contains(L"GetHealthClass: SoH does not contain Health-Class TLV. Index 7"));
    }
}

TEST(SoHDecoder, ComplianceCodes)
{
    // Vendor data with an application count of 0: four bytes of vendor id and five for the count
    // element make the length 9. It closes a class that has no applications.
    const std::string tail = H("00 07 00 09 00 00 63 53 FF FF 00 01 00");
    CHealthRes response;
    // The first class has the codes 0, 5 and 0 and takes its status from the one that is not zero.
    // The second has an empty list of codes and so gets status 0.
    ASSERT_EQ(DecodeResponse(kHeader + kQuarantineFix + A(8, H("03")) +
                                 A(4, H("00000000 00000005 00000000")) + tail + A(8, H("02")) + A(4, "") +
                                 tail,
                             response),
              0);
    const CHealthClassInfo& av = response.m_healthClassMap.at(HEALTH_CLASS_ANTIVIRUS);
    EXPECT_EQ(av.m_hrStatus, 5);
    // A multimap keyed by the code itself, so both zeros are kept. A map or set would hold only
    // two entries, and a lost duplicate would not show.
    const std::multimap<int32_t, int32_t> expected{{0, 0}, {5, 5}, {0, 0}};
    EXPECT_EQ(av.m_complianceCodes, expected);
    EXPECT_TRUE(av.m_applicationMap.empty());
    const CHealthClassInfo& fw = response.m_healthClassMap.at(HEALTH_CLASS_FIREWALL);
    EXPECT_EQ(fw.m_hrStatus, 0);
    EXPECT_TRUE(fw.m_complianceCodes.empty());
}

// Element edge cases of the class payload.
TEST(SoHDecoder, PayloadElements)
{
    // A name holding abc, a NUL and two more bytes is abc and takes all six
    // bytes; a count of 1 (name only) or 0 means no attributes; a later
    // application of the same name replaces the earlier one.
    const std::string payload = H("FF FF 00 01 03"
                                  "FF FE 00 01 02 FF FD 00 06 61 62 63 00 78 79 00 07 00 01 41"
                                  "FF FE 00 01 01 FF FD 00 01 62"
                                  "FF FE 00 01 00 FF FD 00 01 62");
    CHealthReq request;
    ASSERT_EQ(DecodeRequest(kHeader + A(8, H("05")) + Vendor(payload), request), 0);
    const CHealthClassInfo& p2p = request.m_healthClassMap.at(HEALTH_CLASS_P2P);
    // The payload announces three applications, but two are called b, so two entries remain.
    ASSERT_EQ(p2p.m_applicationMap.size(), 2u);
    EXPECT_EQ(p2p.m_applicationMap.at("abc").m_strName, "abc");
    EXPECT_EQ(p2p.m_applicationMap.at("abc").m_attributeMap.at(7).m_strValue, "A");
    EXPECT_TRUE(p2p.m_applicationMap.at("b").m_attributeMap.empty());

    // Out of order from another encoder: names c, b, a, b and attribute ids
    // 7, 3, 7; the later duplicate replaces the earlier one either way.
    const std::string unordered =
        H("FF FF 00 01 04"
          "FF FE 00 01 04 FF FD 00 01 63 00 07 00 01 41 00 03 00 01 43 00 07 00 01 5A"
          "FF FE 00 01 01 FF FD 00 01 62"
          "FF FE 00 01 01 FF FD 00 01 61"
          "FF FE 00 01 02 FF FD 00 01 62 00 05 00 01 51");
    CHealthReq mixed;
    ASSERT_EQ(DecodeRequest(kHeader + A(8, H("05")) + Vendor(unordered), mixed), 0);
    const auto& apps = mixed.m_healthClassMap.at(HEALTH_CLASS_P2P).m_applicationMap;
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_TRUE(apps.at("a").m_attributeMap.empty());
    // The first b has no attributes and the second has number 5. The result holds just the second
    // one's content.
    ASSERT_EQ(apps.at("b").m_attributeMap.size(), 1u);
    EXPECT_EQ(apps.at("b").m_attributeMap.at(5).m_strValue, "Q");
    const auto& c = apps.at("c").m_attributeMap;
    // The count of 4 covers the name and three attributes. Number 7 comes twice, first with A and
    // then with Z, so two entries are left and Z is the value.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c.at(3).m_strValue, "C");
    EXPECT_EQ(c.at(7).m_strValue, "Z");
    EXPECT_EQ(c.at(7).m_usLength, 1);

    // Software-Version 01 09 is version 1; a short Client-Id gives the number its bytes make.
    CHealthReq header;
    ASSERT_EQ(DecodeRequest(H("00 02 00 04 00 63 53 02 00 0A 00 00 00 06 00 02 01 02 00 09 00 02 01 09") +
                                A(8, H("05")) + Vendor(H("FF FF 00 01 00")),
                            header),
              0);
    EXPECT_EQ(header.m_ucSoHVersion, 1);
    // The bytes 01 02 are read as one number, 0x0102, and not filled up to four bytes, which would
    // give 0x01020000.
    EXPECT_EQ(header.m_uiProductVersion, 0x0102u);
    EXPECT_EQ(header.m_strProductName, "");
    // A count of 0 still creates the class entry, so at() finds it and its map of applications is
    // empty.
    EXPECT_TRUE(header.m_healthClassMap.at(HEALTH_CLASS_P2P).m_applicationMap.empty());
}

// Malformed payloads and missing attributes fail with their text; classes
// completed before stay.
TEST(SoHDecoder, FailuresTable)
{
    // The bytes in classes are put after the header and one complete class. The text in logged
    // need only be part of the captured log.
    struct Case {
        const char* name;
        std::string classes;
        HRESULT result;
        std::wstring logged;
    };
    const std::string ok = kRequestClass;
    // The header takes indexes 0 to 3 and the good class 4 and 5, so each case starts at 6. That
    // is why a missing class is reported at index 6 and missing vendor data, one further on, at
    // index 7. The log prints types in decimal: 65528 is FF F8, 65526 is FF F6, and the vendor id
    // 00 00 01 37 is 311. In the case of the long name the element claims five bytes while only
    // five are left with its own header included.
    const Case cases[] = {
        {"foreign vendor id", A(8, H("01")) + A(7, H("00 00 01 37 FF FF 00 01 00")), kMalformed,
         L"GetVendorSpecificData: Unexpected Vendor-Id in Vendor-Specific TLV. Vendor-Id 311"},
        {"no vendor data after the class", A(8, H("01")) + A(10, "x"), kNotFound,
         L"GetVendorSpecificData: SoH does not contain Vendor-Specific TLV. Index 7"},
        {"attributes after the last class", A(10, "x") + A(10, "y"), kNotFound,
         L"GetHealthClass: SoH does not contain Health-Class TLV. Index 6"},
        {"short count element", A(8, H("01")) + Vendor(H("FF FF 00 01")), kMalformed,
         L"GetNumberOfApplications: buffer does not contain NumApp attribute"},
        {"count element of the wrong type", A(8, H("01")) + Vendor(H("FF F8 00 01 01")), kMalformed,
         L"GetNumberOfApplications: buffer does not contain NumApp attribute. Attrbute type 65528"},
        {"count element of length 2", A(8, H("01")) + Vendor(H("FF FF 00 02 01 00")), kMalformed,
         L"GetNumberOfApplications: buffer contains invalid NumApp attribute length. Attribute Length 2"},
        {"missing attribute count", A(8, H("01")) + Vendor(H("FF FF 00 01 01")), kMalformed,
         L"GetNumberOfAttributes: buffer does not contain NumAttr attribute"},
        {"attribute count of length 0", A(8, H("01")) + Vendor(H("FF FF 00 01 01 FF FE 00 00 00")),
         kMalformed,
         L"GetNumberOfAttributes: buffer contains invalid NumAttr attribute length. Attribute Length 0"},
        {"name of the wrong type", A(8, H("01")) + Vendor(H("FF FF 00 01 01 FF FE 00 01 01 FF F6 00 00")),
         kMalformed, L"GetApplicationName: buffer does not contain AppName attribute. Attrbute type 65526"},
        {"name longer than the payload",
         A(8, H("01")) + Vendor(H("FF FF 00 01 01 FF FE 00 01 01 FF FD 00 05 61")), kMalformed,
         L"GetApplicationName: buffer length 5 is less than AppName attribute length 5"},
        {"attribute header cut",
         A(8, H("01")) + Vendor(H("FF FF 00 01 01 FF FE 00 01 02 FF FD 00 01 61 00 01 00")), kMalformed,
         L"GetHealthClassInfoSet: Vendor-Specific Data does not contain AppStatus attribute of application "
         L"0"},
        {"attribute value cut",
         A(8, H("01")) + Vendor(H("FF FF 00 01 01 FF FE 00 01 03 FF FD 00 01 61 00 01 00 00 00 02 00 09 61")),
         kMalformed,
         L"GetHealthClassInfoSet: Vendor-Specific Data does not contain Value of attribute 2 of application "
         L"0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::LogCapture logs;
        CHealthReq request;
        EXPECT_EQ(DecodeRequest(kHeader + ok + c.classes, request), c.result);
        EXPECT_TRUE(logs.Contains(c.logged));
        // Class 6 was complete before the damage and stays. Class 1 must not appear half filled,
        // so it may be stored only after its whole payload has been read.
        EXPECT_EQ(request.m_healthClassMap.count(HEALTH_CLASS_PROCESSES), 1u);
        EXPECT_EQ(request.m_healthClassMap.count(HEALTH_CLASS_SERVICES), 0u);
    }

    qs_test::LogCapture logs;
    CHealthRes response;
    // The status element here has length 2 where the status takes four bytes, so it is refused
    // instead of being read as a shorter number.
    EXPECT_EQ(DecodeResponse(kHeader + kQuarantineFix + kResponseClass + A(8, H("01")) + A(4, H("00000000")) +
                                 Vendor(H("FF FF 00 01 01 FF FE 00 01 02 FF FD 00 01 61 FF FC 00 02 00 00")),
                             response),
              kMalformed);
    EXPECT_TRUE(logs.Contains(L"GetApplicationStatus: buffer does not contain AppStatus attribute"));
    // The class attribute is at index 5, after the quarantine message, and a response needs its
    // codes right behind it. Index 6 holds the vendor data, which would be fine in a request.
    EXPECT_EQ(DecodeResponse(kHeader + kQuarantineFix + A(8, H("01")) + Vendor(H("FF FF 00 01 00")) +
                                 A(10, "x") + A(10, "y"),
                             response),
              kNotFound);
    EXPECT_TRUE(
        logs.Contains(L"GetComplianceResultCode: SoH does not contain Compliance-Result-Codes TLV. Index 6"));
}

TEST(SoHDecoder, CompressedForms)
{
    qs_test::LogCapture logs;
    CHealthReq request;
    Parsed three(H("00 02 00 04 00 63 53 02") + A(4, H("00000000")) + Vendor("x"));
    EXPECT_EQ(Decoder().createHealthRequestFromCompressedSoH(three.soh, request), kMalformed);
    EXPECT_TRUE(
        logs.Contains(L"createHealthRequestFromCompressedSoH: SoH Request does not contain two attributes. "
                      L"Attributes 3"));
    // The number of attributes is checked first, so the "x" in the vendor attribute is not handed
    // to the decompressor.
    EXPECT_FALSE(logs.Contains(L"uncompress1"));

    // The compressed inner list of the worked example, then broken streams.
    const std::string plain = kHeader.substr(8) + kRequestClass;
    // The buffer is made as large as compression could need and cut to the real size afterwards.
    // Left over zeros would otherwise become part of the attribute. The text being compressed
    // leaves out the first eight bytes of kHeader, the id attribute, because that one travels
    // uncompressed in front.
    std::string stream(CompressUtils::compressUpperBound(nullptr, UINT16(plain.size())), '\0');
    const int size =
        CompressUtils::compress(reinterpret_cast<const BYTE*>(plain.data()), UINT16(plain.size()),
                                reinterpret_cast<BYTE*>(&stream[0]), UINT16(stream.size()));
    ASSERT_GT(size, 0);
    stream.resize(size);
    Parsed good(H("00 02 00 04 00 63 53 02") + Vendor(stream));
    ASSERT_EQ(Decoder().createHealthRequestFromCompressedSoH(good.soh, request), 0);
    EXPECT_EQ(request.m_healthClassMap.at(HEALTH_CLASS_PROCESSES).m_applicationMap.count("App"), 1u);

    // A stream cut in half, one whose first byte is replaced, and an attribute with nothing after
    // the vendor id. All three give the general failure code and not the one for malformed
    // records, because the inner list was never reached.
    for (const std::string& bad :
         {stream.substr(0, stream.size() / 2), "A" + stream.substr(1), std::string()}) {
        Parsed broken(H("00 02 00 04 00 63 53 02") + Vendor(bad));
        CHealthReq out;
        EXPECT_EQ(Decoder().createHealthRequestFromCompressedSoH(broken.soh, out), kFail);
    }
    EXPECT_TRUE(logs.Contains(L"createHealthRequestFromCompressedSoH: Failed to uncompress SoH"));

    CHealthRes response;
    // The very stream that worked as a request is refused as a response, which needs three outer
    // attributes, before its content matters.
    Parsed two(H("00 02 00 04 00 63 53 02") + Vendor(stream));
    EXPECT_EQ(Decoder().createHealthResponseFromCompressedSoH(two.soh, response), kMalformed);
    EXPECT_TRUE(
        logs.Contains(L"createHealthResponseFromCompressedSoH: SoH Request does not have three attributes. "
                      L"Attributes 2"));
}

// Components carry a status element after each name and count their
// attributes from 2.
TEST(SoHDecoder, ComponentPayload)
{
    std::vector<CApplicationInfo> components;
    // The elements differ from those of applications: FF F8 counts the components, FF F7 the parts
    // of one component and FF F6 holds the name. Component a has a count of 3 for name, status and
    // one attribute; b has 2 and therefore no attributes.
    ASSERT_EQ(CHealthFactory::GetComponentInfoSet(
                  H("FF F8 00 01 02"
                    "FF F7 00 01 03 FF F6 00 01 61 FF FC 00 04 00 00 00 07 00 09 00 01 7A"
                    "FF F7 00 01 02 FF F6 00 01 62 FF FC 00 04 00 00 00 00"),
                  "Product", components),
              0);
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[0].m_strName, "a");
    EXPECT_EQ(components[0].m_hrStatus, 7);
    EXPECT_EQ(components[0].m_attributeMap.at(9).m_strValue, "z");
    EXPECT_EQ(components[1].m_strName, "b");

    qs_test::LogCapture logs;
    // Empty input has a code of its own, apart from the one for damaged data.
    EXPECT_EQ(CHealthFactory::GetComponentInfoSet("", "Product", components), kInvalidArg);
    EXPECT_TRUE(logs.Contains(L"GetComponentInfoSet: Input data is empty"));
    // Attribute 9 claims five bytes and only 7A is there. It is reported as number 2, as the name
    // and the status are counted before it.
    EXPECT_EQ(CHealthFactory::GetComponentInfoSet(
                  H("FF F8 00 01 01 FF F7 00 01 03 FF F6 00 01 61 FF FC 00 04 00 00 "
                    "00 00 00 09 00 05 7A"),
                  "Product", components),
              kMalformed);
    EXPECT_TRUE(
        logs.Contains(L"GetComponentInfoSet: Data does not contain Value of attribute 2 of component 0"));
    // The vector is still the one filled by the first call, and neither failed call added its
    // half-read component to it.
    EXPECT_EQ(components.size(), 2u);

    // The encoder's component payload (no status element) is not read.
    std::string written;
    CApplicationInfo one;
    one.m_strName = "a";
    ASSERT_EQ(CSoHFactory::m_hInstance->AppendComponentInfo("g", {{"a", one}}, written), 0);
    // The two payload forms do not match, so there is no round trip for components as there is for
    // requests and responses. A change to either side alone will show up here.
    EXPECT_EQ(CHealthFactory::GetComponentInfoSet(written, "Product", components), kMalformed);
}
