#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/AVV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/VerdictRecords.h"
#include "testsupport/ManualClock.h"
#include "testsupport/backendfakes/RecordingRemediationHandler.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

using namespace VELMAR_COMMON;
using namespace std::string_literals;
using qs_test::VerdictApp;
using qs_test::VerdictClass;
using AV = CAntiVirusV4HealthClassInfoFactory;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
const std::wstring kHeader = L"\nAntiVirus Check:\r";

HRESULT Evaluate(AV& av, CHealthClassInfo evaluation, BOOL remediate, CShaMessages& messages,
                 CRemediationHandler& handler)
{
    return av.ProcessHealthResponse(evaluation, 1, remediate, messages, handler);
}

OesisAVDefinitionsInfo Definition(const std::string& engine, const std::string& dat, int64_t time)
{
    OesisAVDefinitionsInfo info;
    info.m_engineVersion = engine;
    info.m_datFileVersion = dat;
    info.m_datFileTime = time;
    return info;
}

class AVClassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OesisProductInfo product;
        product.m_productName = "Defender";
        product.m_version = "4.2";
        product.m_vendorName = "Maker";
        product.m_productId = 0x1234;
        product.m_signature = -1;
        product.m_vendorId = 0x0102030405060708LL;
        Script().products[5] = {product};
    }
    qs_test::FakeSdkScript& Script() { return *m_sdk.script; }
    std::map<UINT16, std::string> Attributes()
    {
        AV av(nullptr);
        CHealthClassInfo record;
        EXPECT_EQ(0, av.GetHealth(record));
        std::map<UINT16, std::string> attributes;
        for (const auto& [id, attribute] : record.m_applicationMap.at("Defender").m_attributeMap) {
            EXPECT_EQ(attribute.m_strValue.size(), attribute.m_usLength);
            attributes[id] = attribute.m_strValue;
        }
        return attributes;
    }

    qs_test::FakeSdkInstall m_sdk;
    qs_test::ManualClock m_clock;
};

TEST_F(AVClassTest, AttributesOfAProductInTheirWireForm)
{
    OesisAVDefinitions definitions;
    definitions.m_definitions = {Definition("1.1", "2024.5", 258), Definition("9.9", "9999", 999)};
    Script().definitions["Defender"] = definitions;
    OesisAVRTPStatus rtp;
    rtp.m_rtpStatus = true;
    Script().rtp["Defender"] = rtp;
    OesisAVLastScanTime scan;
    scan.m_scanTimeText = "16909060";
    Script().lastScans["Defender"] = {scan};

    const std::map<UINT16, std::string> want = {{1, "4.2"},
                                                {2, "Maker"},
                                                {3, "2024.5"},
                                                {5, "\x00\x00\x01\x02\x00"s},
                                                {6, "1.1"},
                                                {7, "\x01"},
                                                {8, "\x01\x02\x03\x04\x00"s},
                                                {17, "\x34\x12\x00\x00"s},
                                                {19, "\x08\x07\x06\x05"s}};
    EXPECT_EQ(want, Attributes());
}

TEST_F(AVClassTest, OddSdkAnswersLeaveAttributesOutOrEmpty)
{
    OesisAVDefinitions definitions;
    definitions.m_definitions = {Definition("", "7", 0)};
    Script().definitions["Defender"] = definitions;
    OesisAVLastScanTime unknown;
    unknown.m_scanTimeText = "-1";
    Script().lastScans["Defender"] = {unknown};
    Script().products[5][0].m_productId = -1;
    Script().products[5][0].m_vendorId = -1;
    std::map<UINT16, std::string> got = Attributes();
    EXPECT_EQ((std::map<UINT16, std::string>{{1, "4.2"}, {2, "Maker"}, {3, "7"}, {7, "\x00"s}, {8, ""}}),
              got);

    Script().results["GetAntiVirusDefinitions"] = -3;
    Script().results["GetAntiVirusRTPStatus"] = -3;
    Script().results["GetAntiVirusLastScanTime"] = -3;
    got = Attributes();
    EXPECT_EQ((std::map<UINT16, std::string>{{1, "4.2"}, {2, "Maker"}}), got);
}

// One server attribute of the anti-virus class and what it leads to.
struct HandlerCase {
    const char* name;
    UINT16 attribute;
    std::string value;
    BOOL remediate;
    int64_t result; // of the remediation call
    std::vector<std::string> calls;
    std::wstring text;
    const char* check; // failed check, or null
};

TEST_F(AVClassTest, OwnHandlersByAllowedAndResult)
{
    const HandlerCase cases[] = {
        {"scan started",
         9,
         "",
         TRUE,
         0,
         {"FullSystemScanV4(Defender,1)"},
         L"Started scanning of the client with Defender application.\r",
         "last_scan_time_check"},
        {"scan refused",
         9,
         "",
         TRUE,
         -5,
         {"FullSystemScanV4(Defender,1)"},
         L"Scan the client with Defender application.\r",
         "last_scan_time_check"},
        {"scan not allowed",
         9,
         "",
         FALSE,
         0,
         {},
         L"Scan the client with Defender application.\r",
         "last_scan_time_check"},
        {"update started",
         10,
         "",
         TRUE,
         4,
         {"VirusDefinitionFileUpdateV4(Defender,1)"},
         L"Initiated Defender update successfully.\r",
         "update_check"},
        {"update refused",
         10,
         "",
         TRUE,
         -5,
         {"VirusDefinitionFileUpdateV4(Defender,1)"},
         L"Could not update Defender. Please try manually.\r",
         "update_check"},
        {"update not allowed", 10, "", FALSE, 0, {}, L"Update Defender.\r", "update_check"},
        {"rtp on",
         15,
         "\x01",
         TRUE,
         0,
         {"SetRTPStatusV4(Defender,1,1)"},
         L"Enabled Real Time Protection Status of Defender application.\r",
         nullptr},
        {"rtp off done",
         15,
         "\x02",
         TRUE,
         0,
         {"SetRTPStatusV4(Defender,1,0)"},
         L"Disabled Real Time Protection Status of Defender application.\r",
         nullptr},
        {"rtp on refused",
         15,
         "\x01",
         TRUE,
         -2,
         {"SetRTPStatusV4(Defender,1,1)"},
         L"Enable Real Time Protection Status of Defender application.\r",
         "rtp_check"},
        {"rtp off refused",
         15,
         "\x00"s,
         TRUE,
         -2,
         {"SetRTPStatusV4(Defender,1,0)"},
         L"Disable Real Time Protection Status of Defender application.\r",
         "rtp_check"},
        {"rtp not allowed",
         15,
         "\x01",
         FALSE,
         0,
         {},
         L"Enable Real Time Protection Status of Defender application.\r",
         "rtp_check"},
    };
    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::RecordingRemediationHandler handler;
        for (const char* op : {"FullSystemScanV4", "VirusDefinitionFileUpdateV4", "SetRTPStatusV4"})
            handler.Script(op, c.result);
        AV av(nullptr);
        CShaMessages messages;
        const HRESULT rc =
            Evaluate(av, VerdictClass(3, 1, {VerdictApp("Defender", 1, {{c.attribute, c.value}})}),
                     c.remediate, messages, handler);
        // Only a remediation not made fails the response; its failed check stays either way.
        EXPECT_EQ(c.result < 0 || !c.remediate ? kFail : 0, rc);
        EXPECT_EQ(c.calls, handler.Calls());
        EXPECT_EQ((std::list<std::wstring>{kHeader, c.text}), messages.GetMessageList());
        const Json::Value checks = av.getLastHealthCheckResult()["antivirus"]["Defender"]["failed_checks"];
        if (c.check == nullptr) {
            EXPECT_TRUE(checks.isNull());
        } else {
            EXPECT_EQ("failed", checks[c.check].asString());
        }
    }
}

TEST_F(AVClassTest, AnEmptyRealTimeProtectionValueAsksToTurnItOffWhichIsRefused)
{
    CZuvURIRemediationHandler composite;
    AV av(nullptr);
    CShaMessages messages;
    EXPECT_EQ(kFail, Evaluate(av, VerdictClass(3, 1, {VerdictApp("Defender", 1, {{15, ""}})}), TRUE, messages,
                              composite));
    EXPECT_EQ(
        (std::list<std::wstring>{kHeader, L"Disable Real Time Protection Status of Defender application.\r"}),
        messages.GetMessageList());
    EXPECT_EQ(
        "failed",
        av.getLastHealthCheckResult()["antivirus"]["Defender"]["failed_checks"]["rtp_check"].asString());
    EXPECT_EQ(0u, Script().Calls("EnableAntiVirusRTPStatus"));
}

TEST_F(AVClassTest, MissingValueCodesAndTheTextOrder)
{
    AV av(nullptr);
    CShaMessages messages;
    qs_test::RecordingRemediationHandler handler;
    Evaluate(av,
             VerdictClass(3, 1,
                          {VerdictApp("A", 1, {{14, "\x03"}}), VerdictApp("B", 1, {{14, "\x02\x00"s}}),
                           VerdictApp("C", 1, {{9, ""}, {10, ""}, {14, "\x08"}, {12, "5"}})}),
             TRUE, messages, handler);
    EXPECT_EQ((std::list<std::wstring>{kHeader, L"Cannot determine Dat File Version of A application.\r", L"",
                                       L"Cannot determine Last Scan Time of C application.\r",
                                       L"Upgrade C application to 5.\r",
                                       L"Started scanning of the client with C application.\r",
                                       L"Initiated C update successfully.\r"}),
              messages.GetMessageList());
}

TEST_F(AVClassTest, TheEngineCreatesTheClassWithTheSdk)
{
    const auto factories = CHealthFactoryEx::DefaultSdkClassFactories();
    ASSERT_FALSE(factories.empty());
    std::unique_ptr<CHealthClassInfoFactory> created(factories.front().create(nullptr));
    EXPECT_EQ(3u, created->getHealthClassId());
    EXPECT_EQ("antivirus", created->getHealthClassNameForJson());
    EXPECT_NE(nullptr, dynamic_cast<AV*>(created.get()));
}

} // namespace
