#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "OesisSDKWrapper/OesisV4/OesisCoreV4Impl.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonAppStatusResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonDetectProductsResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonGetOSInfo.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonInstallationDirectories.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonProductVersionResult.h"
#include "ReplyText.h"
#include "SdkWorld.h"
#include "testsupport/LogCapture.h"

namespace {

using namespace JSON_WRAPPER;
using qs_test::Read;
using qs_test::ReplyWith;

const char* const kProduct = R"({"signature":12,"sig_name":"Shield AV","product":{"id":40,"name":"Shield"},)"
                             R"("vendor":{"id":9,"name":"Maker"},"categories":[5,7]})";

// Each case parses one reply text and checks what was read and logged.
struct ParserCase {
    const char* name;
    std::function<void(const qs_test::LogCapture&)> check;
};

void RunParserCases(const std::vector<ParserCase>& cases)
{
    for (const ParserCase& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::LogCapture log;
        c.check(log);
    }
}

TEST(CoreRepliesTest, DetectedProducts)
{
    COesisJsonDetectProductsResult parser;
    const std::vector<ParserCase> cases = {
        {"no detected_products: empty list",
         [&](const qs_test::LogCapture& log) {
             ASSERT_EQ(Read(parser, ReplyWith("", 0, 3)), 0);
             EXPECT_EQ(parser.GetErrorCode(), 3);
             EXPECT_TRUE(parser.GetProductInfoList().empty());
             EXPECT_TRUE(log.Contains(L"Deserialize: Message does not contain detectedProducts"));
         }},
        {"a string, then a product",
         [&](const qs_test::LogCapture& log) {
             ASSERT_EQ(Read(parser, ReplyWith(std::string(R"("detected_products":["x",)") + kProduct + "]")),
                       0);
             const auto products = parser.GetProductInfoList();
             ASSERT_EQ(products.size(), 1u);
             EXPECT_EQ(products[0].ToString(), "Name=Shield Version= Vendor=Maker ProductId=40 Signature=12 "
                                               "SignatureName=Shield AV VendorId=9 Categories=[5,7]");
             EXPECT_TRUE(log.Contains(L"ParseProductInfo: Invalid data type for product info : 4"));
             EXPECT_TRUE(log.Contains(L"Deserialize: Failed to parse product info at index - 0"));
         }},
        {"null element, object list, mistyped members",
         [&](const qs_test::LogCapture& log) {
             ASSERT_EQ(Read(parser, ReplyWith(R"("detected_products":[null,{"signature":3000000000,)"
                                              R"("sig_name":5,"categories":[7,"x",5,7],)"
                                              R"("product":{"id":1.5,"name":true},"vendor":[]}])")),
                       0);
             const auto products = parser.GetProductInfoList();
             ASSERT_EQ(products.size(), 1u);
             EXPECT_EQ(products[0].m_signature, -1);
             EXPECT_EQ(products[0].m_categories, (std::set<int32_t>{5, 7}));
             EXPECT_EQ(products[0].m_productId, -1);
             EXPECT_EQ(products[0].m_vendorId, -1);
             EXPECT_TRUE(log.Contains(L"ParseProductInfo: Empty value for product info."));
             EXPECT_TRUE(log.Contains(L"ParseProductInfo: Invalid signature data type = "));
             EXPECT_TRUE(log.Contains(L"ParseProductInfo: Invalid sig_name data type = 1"));
             EXPECT_TRUE(log.Contains(L"ParseProductInfo: Invalid category data type = 4"));
             EXPECT_TRUE(log.Contains(L"ParseProductInfo: Invalid product.id data type = 3"));
             EXPECT_TRUE(log.Contains(L"ParseProductInfo: Invalname product.name data type = 5"));
             EXPECT_TRUE(log.Contains(L"ParseProductInfo: Invalid vendor data type = 6"));
         }},
        {"a product without vendor keeps vendor defaults",
         [&](const qs_test::LogCapture& log) {
             ASSERT_EQ(Read(parser, ReplyWith(R"("detected_products":[{"signature":4}])")), 0);
             const auto products = parser.GetProductInfoList();
             ASSERT_EQ(products.size(), 1u);
             EXPECT_EQ(products[0].m_vendorId, -1);
             EXPECT_EQ(products[0].m_vendorName, "");
             EXPECT_TRUE(log.Contains(L"ParseProductInfo: Message does not contain vendor"));
             EXPECT_TRUE(log.Contains(L"ParseProductInfo: Message does not contain product"));
         }},
        {"detected_products as an object",
         [&](const qs_test::LogCapture& log) {
             ASSERT_EQ(Read(parser, ReplyWith(R"("detected_products":{})")), 0);
             EXPECT_TRUE(parser.GetProductInfoList().empty());
             EXPECT_TRUE(log.Contains(L"Deserialize: Invalid detectedProducts data type = 7"));
         }},
        {"result an array, common part broken",
         [&](const qs_test::LogCapture& log) {
             EXPECT_EQ(Read(parser, R"({"result":[]})"), 1);
             EXPECT_EQ(Read(parser, R"({"result":{"method":0}})"), 1);
             EXPECT_TRUE(log.Contains(L"Deserialize: Failed to parse V4 Result."));
         }},
    };
    RunParserCases(cases);
}

TEST(CoreRepliesTest, VersionStatusOsAndDirectories)
{
    const std::vector<ParserCase> cases = {
        {"version missing or mistyped",
         [](const qs_test::LogCapture& log) {
             COesisJsonProductVersionResult parser;
             ASSERT_EQ(Read(parser, ReplyWith("", 100, 2)), 0);
             EXPECT_EQ(parser.GetErrorCode(), 2);
             EXPECT_EQ(parser.GetProductVersion(), "");
             ASSERT_EQ(Read(parser, ReplyWith(R"("version":"1.2")", 100)), 0);
             EXPECT_EQ(parser.GetProductVersion(), "1.2");
             ASSERT_EQ(Read(parser, ReplyWith(R"("version":12)", 100)), 0);
             EXPECT_EQ(parser.GetProductVersion(), "");
             EXPECT_TRUE(log.Contains(L"Deserialize: Message does not contain version"));
             EXPECT_TRUE(log.Contains(L"Deserialize: Invalid version data type = 1"));
         }},
        {"status kinds",
         [](const qs_test::LogCapture& log) {
             struct Status {
                 const char* members;
                 bool enabled, running, scan;
                 int32_t kind;
             };
             const Status statuses[] = {
                 {R"("signature":3,"enabled":true,"running":false)", true, false, false, 2},
                 {R"("signature":3,"enabled":true,"running":"yes")", true, false, false, 1},
                 {R"("signature":3,"enabled":false,"state":true)", false, false, true, 3},
                 {R"("signature":3)", false, false, false, 0},
             };
             for (const Status& s : statuses) {
                 SCOPED_TRACE(s.members);
                 COesisJsonAppStatusResult parser;
                 ASSERT_EQ(Read(parser, ReplyWith(s.members, 101)), 0);
                 const OesisAppStatus status = parser.GetAppStatus();
                 EXPECT_EQ(status.m_signature, 3);
                 EXPECT_EQ(status.m_enabled, s.enabled);
                 EXPECT_EQ(status.m_running, s.running);
                 EXPECT_EQ(status.m_scanState, s.scan);
                 EXPECT_EQ(status.m_statusKind, s.kind);
             }
             EXPECT_TRUE(log.Contains(L"Deserialize: Invalid running data type = 4"));
             COesisJsonAppStatusResult parser;
             ASSERT_EQ(Read(parser, ReplyWith("", 101)), 0);
             EXPECT_EQ(parser.GetAppStatus().m_signature, -1);
             EXPECT_TRUE(log.Contains(L"Deserialize: Invalid signature data type = 0"));
             EXPECT_TRUE(log.Contains(L"Deserialize: enabled field not found."));
         }},
        {"os details as an array",
         [](const qs_test::LogCapture& log) {
             COesisJsonGetOSInfo parser;
             ASSERT_EQ(Read(parser, ReplyWith(R"("name":"macOS","version":"14.1","architecture":"arm64",)"
                                              R"("os_type":2,"os_id":-7,"details":["laptop"])",
                                              1)),
                       0);
             const OesisOSInfo info = parser.GetOSInfo();
             EXPECT_EQ(info.ToString(),
                       "OSName=macOS OSVersion=14.1 OSArchitecture=arm64 OSServicePack= OSType=2 "
                       "OSId=-7  Detected=0 ComputerType= OSLanguage=");
             EXPECT_TRUE(log.Contains(L"Deserialize: Invalid os details data type = 6"));
             EXPECT_TRUE(log.Contains(L"Deserialize: OS service pack field is empty."));
             ASSERT_EQ(
                 Read(parser, ReplyWith(R"("details":{"computer_type":"Laptop","os_language":"en"})", 1)), 0);
             EXPECT_EQ(parser.GetOSInfo().m_computerType, "Laptop");
             EXPECT_EQ(parser.GetOSInfo().m_osLanguage, "en");
             EXPECT_EQ(parser.GetOSInfo().m_osName, "");
             ASSERT_EQ(Read(parser, ReplyWith("", 1)), 0);
             EXPECT_TRUE(log.Contains(L"Deserialize: Invalid os details data type = 0"));
         }},
        {"directories lower-cased, ASCII letters only",
         [](const qs_test::LogCapture& log) {
             COesisJsonInstallationDirectories parser;
             ASSERT_EQ(Read(parser, ReplyWith("\"signature\":8,\"main\":\"/Applications/\xC3\x84pp Z\","
                                              "\"directories\":[\"/Library/A\",5,\"/OPT/\xC3\x89\"]",
                                              104)),
                       0);
             const OesisAppInstallationDirectories dirs = parser.GetInstallationDirectories();
             EXPECT_EQ(dirs.m_signature, 8);
             EXPECT_EQ(dirs.m_mainDirectory, "/applications/\xC3\x84pp z");
             EXPECT_EQ(dirs.m_directories, (std::vector<std::string>{"/library/a", "/opt/\xC3\x89"}));
             EXPECT_TRUE(log.Contains(L"Deserialize: Invalid directory data type = 1"));
             ASSERT_EQ(Read(parser, ReplyWith(R"("main":7)", 104)), 0);
             EXPECT_TRUE(parser.GetInstallationDirectories().m_directories.empty());
             EXPECT_TRUE(log.Contains(L"Deserialize: Invalid main data type = 1"));
             EXPECT_TRUE(log.Contains(L"Deserialize: Invalid directories data type = 0"));
         }},
    };
    RunParserCases(cases);
}

// The module through the SDK stand-in.
class CoreModuleTest : public qs_test::SdkWorld {
protected:
    static OesisProductInfo Product(int64_t signature, const std::string& name)
    {
        OesisProductInfo product;
        product.m_signature = signature;
        product.m_productName = name;
        return product;
    }
    // The requests the SDK received since Start, one a line.
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> lines;
        std::string journal = Journal();
        for (size_t at = 0, end; (end = journal.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(journal.substr(at, end - at));
        return lines;
    }
};

const char* const kThreeProducts = R"({"products": [
    {"signature": 1, "product": {"id": 1, "name": "One"}, "categories": [5], "version": "1.0"},
    {"signature": 2, "product": {"id": 2, "name": "Two"}, "categories": [5], "version": "2.0"},
    {"product": {"id": 3, "name": "Three"}, "categories": [5], "version": "3.0"},
    {"signature": 4, "product": {"id": 4, "name": "Other"}, "categories": [7], "version": "4.0"}],
  "answers": {"0": {"code": 6}, "100:2": {"status": -9}}})";

TEST_F(CoreModuleTest, DetectProductsAsksEachProductForItsVersion)
{
    Start(kThreeProducts);
    COesisCoreV4Impl core;
    std::vector<OesisProductInfo> products(1);
    qs_test::LogCapture log;
    ASSERT_EQ(core.DetectProducts(5, products), 6);
    ASSERT_EQ(products.size(), 3u);
    EXPECT_EQ(products[0].m_version, "1.0");
    EXPECT_EQ(products[1].m_version, "");
    EXPECT_EQ(products[2].m_signature, -1);
    EXPECT_EQ(products[2].m_version, "");
    EXPECT_EQ(Requests(), (std::vector<std::string>{R"({"input":{"category":5,"method":0}})",
                                                    R"({"input":{"method":100,"signature":1}})",
                                                    R"({"input":{"method":100,"signature":2}})",
                                                    R"({"input":{"method":100,"signature":-1}})"}));
    EXPECT_TRUE(log.Contains(L"DetectProducts: Failed to get version for product - 'Two'. Error - -9"));
    EXPECT_TRUE(log.Contains(L"DetectProducts: Getting product version of One (1)"));
    EXPECT_EQ(Outstanding(), 0u);
}

TEST_F(CoreModuleTest, FailedOrUnreadableRepliesLeaveTheOutArgument)
{
    struct Case {
        const char* answers;
        int result;
    };
    const std::vector<Case> cases = {
        {R"({"0": {"status": -9}, "1": {"status": -9}, "101": {"status": -9}, "104": {"status": -9}})", -9},
        {R"({"0": {"code": -3}, "1": {"code": -3}, "101": {"code": -3}, "104": {"code": -3}})", -3},
        {R"({"0": {"raw": "{\"result\":[]}"}, "1": {"raw": "{\"result\":[]}"},
             "101": {"raw": "{\"result\":[]}"}, "104": {"raw": "{\"result\":[]}"}})",
         -1},
        {R"({"0": {"raw": "{}"}, "1": {"raw": "[]"}, "101": {"raw": "7"}, "104": {"raw": "<no json>"}})", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        TearDown();
        SetUp();
        Start(std::string(R"({"products": [{"signature": 5, "running": true}], "answers": )") + c.answers +
              "}");
        COesisCoreV4Impl core;
        std::vector<OesisProductInfo> products{Product(99, "kept")};
        EXPECT_EQ(core.DetectProducts(0, products), c.result);
        ASSERT_EQ(products.size(), 1u);
        EXPECT_EQ(products[0].m_productName, "kept");
        OesisOSInfo info;
        info.m_osName = "kept";
        EXPECT_EQ(core.GetOSInfo(info), c.result);
        EXPECT_EQ(info.m_osName, "kept");
        OesisAppStatus status;
        status.m_signature = 99;
        EXPECT_EQ(core.GetRunningState(Product(5, "P"), status), c.result);
        EXPECT_EQ(status.m_signature, 99);
        OesisAppInstallationDirectories dirs;
        dirs.m_mainDirectory = "kept";
        EXPECT_EQ(core.GetInstallationDirectories(Product(5, "P"), dirs), c.result);
        EXPECT_EQ(dirs.m_mainDirectory, "kept");
        EXPECT_EQ(Outstanding(), 0u);
    }
}

TEST_F(CoreModuleTest, ProductOperationsRoundTrip)
{
    Start(R"({"products": [{"signature": 5, "running": true,
                             "directories": {"main": "/Applications/Shield.app", "directories": ["/Library/Shield"]}}],
              "os": {"name": "macOS", "version": "14.1", "details": {"computer_type": "Laptop", "os_language": "en"}}})");
    COesisCoreV4Impl core;
    // The signature argument is the low 32 bits of the product's signature.
    const OesisProductInfo shield = Product((int64_t(1) << 32) | 5, "Shield");

    OesisAppStatus status;
    ASSERT_EQ(core.GetRunningState(shield, status), 0);
    EXPECT_EQ(LastRequest(), R"({"input":{"method":101,"signature":5}})");
    EXPECT_TRUE(status.m_running);
    EXPECT_EQ(status.m_statusKind, OesisAppStatus::KIND_RUNNING);

    EXPECT_EQ(core.TerminateProcess(shield), 0);
    EXPECT_EQ(LastRequest(), R"({"input":{"method":103,"signature":5}})");
    ASSERT_EQ(core.GetRunningState(shield, status), 0);
    EXPECT_FALSE(status.m_running);

    OesisAppInstallationDirectories dirs;
    ASSERT_EQ(core.GetInstallationDirectories(shield, dirs), 0);
    EXPECT_EQ(dirs.m_mainDirectory, "/applications/shield.app");
    EXPECT_EQ(dirs.m_directories, (std::vector<std::string>{"/library/shield"}));

    OesisOSInfo info;
    ASSERT_EQ(core.GetOSInfo(info), 0);
    EXPECT_EQ(LastRequest(), R"({"input":{"method":1}})");
    EXPECT_EQ(info.m_osName, "macOS");
    EXPECT_EQ(info.m_computerType, "Laptop");
    EXPECT_EQ(Outstanding(), 0u);
}

TEST_F(CoreModuleTest, ProcessResultRoutesByMethod)
{
    COesisCoreV4Impl core;
    COesisInput input;
    COesisOutput output;
    input.SetMethodId(103);
    EXPECT_EQ(core.ProcessResult(input, StringUtils::convertStringToWideString(ReplyWith("", 103)), &output),
              0);
    EXPECT_EQ(output.GetMethodId(), 103);
    EXPECT_TRUE(output.GetResult().empty());
    input.SetMethodId(102);
    COesisOutput untouched;
    EXPECT_EQ(
        core.ProcessResult(input, StringUtils::convertStringToWideString(ReplyWith("", 102)), &untouched),
        -1);
    EXPECT_EQ(untouched.GetMethodId(), -1);
    input.SetMethodId(100);
    EXPECT_EQ(core.ProcessResult(input, L"", &output), -1);
    EXPECT_EQ(core.ProcessResult(input, StringUtils::convertStringToWideString(ReplyWith("", 100)), nullptr),
              -1);
}

// A module whose replies carry an answer of another type.
class MistypedCore : public COesisCoreV4Impl {
public:
    int ProcessResult(COesisInput, const std::wstring&, COesisOutput* output) override
    {
        output->SetResult(42);
        return 0;
    }
};

TEST_F(CoreModuleTest, AnAnswerOfAnotherTypeFailsTheOperation)
{
    Start(R"({"products": [{"signature": 5}]})");
    MistypedCore core;
    qs_test::LogCapture log;
    OesisOSInfo info;
    info.m_osName = "kept";
    EXPECT_EQ(core.GetOSInfo(info), -1);
    EXPECT_EQ(info.m_osName, "kept");
    EXPECT_TRUE(log.Contains(L"GetOSInfo: Failed to get os info.Exception - "));
    std::vector<OesisProductInfo> products;
    EXPECT_EQ(core.DetectProducts(5, products), -1);
    std::string version = "kept";
    EXPECT_EQ(core.GetProductVersion(5, version), -1);
    EXPECT_EQ(version, "kept");
}

} // namespace
