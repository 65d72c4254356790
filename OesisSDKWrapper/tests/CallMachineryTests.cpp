#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "OesisSDKWrapper/OesisBase/OesisModule.h"
#include "OesisSDKWrapper/OesisHelper/OesisHelper.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"
#include "SdkWorld.h"
#include "testsupport/LogCapture.h"

namespace {

// A minimal module: the product version as the typed answer.
class VersionModule : public COesisModule {
public:
    VersionModule() : COesisModule(-100) {}
    int ProcessResult(COesisInput, const std::wstring& reply, COesisOutput* output) override
    {
        JSON_WRAPPER::COesisJsonResult result;
        int32_t code = -1;
        if (ReadReply(reply, result, output, &code) != 0)
            return -1;
        output->SetResult(std::string("answered"));
        return code;
    }
};

COesisInput Call(int method, std::map<std::wstring, JSON_WRAPPER::ValueObj> arguments = {})
{
    COesisInput input;
    input.SetMethodId(method);
    input.SetExtraArguments(arguments);
    return input;
}

JSON_WRAPPER::ValueObj Number(int n)
{
    JSON_WRAPPER::ValueObj v;
    static_cast<Json::Value&>(v) = n;
    return v;
}

class CallMachineryTest : public qs_test::SdkWorld {};

TEST_F(CallMachineryTest, BadParametersSendNothing)
{
    Start("{}");
    VersionModule module;
    COesisOutput output;
    EXPECT_EQ(module.ExecuteInterfaceMethod(Call(100), nullptr), -1);
    EXPECT_EQ(module.ExecuteInterfaceMethod(Call(-100), &output), -1);
    EXPECT_EQ(Calls(100), 0u);
    EXPECT_EQ(Calls(-100), 0u);
}

// The request is the compact, key-sorted text of {"input": ...}, as
// json.dumps(obj, sort_keys=True, separators=(",", ":")) writes it.
TEST_F(CallMachineryTest, RequestIsTheCompactSortedDocument)
{
    Start("{}");
    VersionModule module;
    COesisOutput output;
    JSON_WRAPPER::ValueObj yes;
    static_cast<Json::Value&>(yes) = true;
    EXPECT_EQ(module.ExecuteInterfaceMethod(Call(100, {{L"signature", Number(5)},
                                                       {L"zeta", JSON_WRAPPER::ValueObj(L"a b")},
                                                       {L"Alpha", yes},
                                                       {L"name", JSON_WRAPPER::ValueObj(L"caf\u00e9")}}),
                                            &output),
              0);
    EXPECT_EQ(LastRequest(),
              R"({"input":{"Alpha":true,"method":100,"name":"caf\u00e9","signature":5,"zeta":"a b"}})");

    std::wstring json;
    ASSERT_EQ(module.ProcessInputArguments(Call(100, {{L"method", Number(7)}}), json), 0);
    EXPECT_EQ(json, L"{\"input\":{\"method\":7}}");
}

TEST_F(CallMachineryTest, UnknownMethodIsLoggedAsUnknownAndStillSent)
{
    Start("{}");
    VersionModule module;
    COesisOutput output;
    qs_test::LogCapture log;
    EXPECT_EQ(module.ExecuteInterfaceMethod(Call(777), &output), 0);
    EXPECT_TRUE(log.Contains(L"GetV4MethodName: Method Name not found for V4 method id - 777"));
    EXPECT_TRUE(log.Contains(L"Executed 'Unknown' successfully"));
    EXPECT_EQ(Calls(777), 1u);
}

TEST_F(CallMachineryTest, RepliesAreReadIntoTheOutput)
{
    struct Case {
        const char* answer;
        int result;
        bool filled;
    };
    const std::vector<Case> cases = {
        {R"({})", 0, true},
        {R"({"code": -2})", -2, true},
        {R"({"status": -9, "reply": "failed"})", -9, false},
        {R"({"raw": ""})", -1, false},
        {R"({"raw": "not json"})", -1, false},
        {R"({"raw": "5"})", -1, false},
        {R"({"raw": "\"text\""})", -1, false},
        {R"({"raw": "[1,2]"})", -1, false},
        {R"({"raw": "{\"result\":[]}"})", -1, false},
        {R"({"reply": null})", -1, false},
        {R"({"result": {"timing": 3000000000}})", -1, false},
        {R"({"result": {"timing": 1.5}})", -1, false},
        {R"({"result": {"code": "0"}})", -1, false},
        {R"({"result": {"method": null}})", -1, false},
        {R"({"result": {"timestamp": 12}})", -1, false},
        {R"({"raw": "{\"result\":{\"method\":1,\"code\":0,\"timing\":0,\"timestamp\":\"t\"}} trailing"})", 0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TearDown();
        SetUp();
        Start(std::string(R"({"answers": {"100": )") + c.answer + "}}");
        VersionModule module;
        COesisOutput output;
        EXPECT_EQ(module.ExecuteInterfaceMethod(Call(100), &output), c.result);
        if (c.filled) {
            EXPECT_EQ(output.GetErrorCode(), c.result);
            EXPECT_EQ(output.GetMethodId(),
                      c.result == 0 && std::string(c.answer).find("raw") != std::string::npos ? 1 : 100);
            EXPECT_FALSE(output.GetTimeStamp().empty());
            EXPECT_FALSE(output.GetResult().empty());
        } else {
            EXPECT_EQ(output.GetErrorCode(), -1);
            EXPECT_EQ(output.GetMethodId(), -1);
            EXPECT_EQ(output.GetTiming(), 0);
            EXPECT_TRUE(output.GetTimeStamp().empty());
            EXPECT_TRUE(output.GetResult().empty());
        }
        EXPECT_EQ(Outstanding(), 0u);
    }
}

TEST_F(CallMachineryTest, DeepOrMalformedRepliesAreRejected)
{
    JSON_WRAPPER::Message message(static_cast<JSON_WRAPPER::MessageType>(-1));
    EXPECT_FALSE(COesisHelper::CreateMessageFromJSON(std::wstring(100000, L'[') + std::wstring(100000, L']'),
                                                     &message));
    EXPECT_FALSE(COesisHelper::CreateMessageFromJSON(L"{\"result\":", &message));
    EXPECT_FALSE(COesisHelper::CreateMessageFromJSON(L"", &message));
    EXPECT_FALSE(COesisHelper::CreateMessageFromJSON(L"{}", nullptr));
    EXPECT_TRUE(COesisHelper::CreateMessageFromJSON(L"{\"a\":[[[1]]]}", &message));
    EXPECT_TRUE(message.m_content.isObject());
}

TEST_F(CallMachineryTest, APasswordArgumentIsLoggedOnlyAsItsLength)
{
    Start("{}");
    VersionModule module;
    COesisOutput output;
    qs_test::LogCapture log;
    EXPECT_EQ(module.ExecuteInterfaceMethod(Call(102, {{L"password", JSON_WRAPPER::ValueObj(L"s3cret!")}}),
                                            &output),
              0);
    EXPECT_NE(LastRequest().find("s3cret!"), std::string::npos);
    for (const auto& line : log.Lines())
        EXPECT_EQ(line.message.find(L"s3cret!"), std::wstring::npos)
            << std::string(line.message.begin(), line.message.end());
    EXPECT_TRUE(log.Contains(L"\"password\":\"<7 characters>\""));
}

TEST(OesisHelperTest, TablesAndKeys)
{
    EXPECT_EQ(COesisHelper::GetV4MethodName(0), L"Detection_DetectProducts");
    EXPECT_EQ(COesisHelper::GetV4MethodName(40000), L"Common_Uninstall");
    EXPECT_EQ(COesisHelper::GetV4MethodName(2), L"Unknown");
    EXPECT_EQ(COesisHelper::GetCategoryName(-100), L"Core");
    EXPECT_EQ(COesisHelper::GetCategoryName(15), L"HealthAgent");
    EXPECT_EQ(COesisHelper::GetCategoryName(16), L"Unknown");
    const size_t before = COesisHelper::JsonKeyCount();
    EXPECT_EQ(COesisHelper::GetV4ApiJsonKey(L"once_only_key"), "once_only_key");
    EXPECT_EQ(COesisHelper::GetV4ApiJsonKey(L"once_only_key"), "once_only_key");
    EXPECT_EQ(COesisHelper::JsonKeyCount(), before + 1);
}

// Calls from several threads share the wrapper and the helper's tables.
TEST_F(CallMachineryTest, ConcurrentCallsEachGetTheirAnswer)
{
    Start(R"({"products": [{"signature": 1, "version": "1.0"}, {"signature": 2, "version": "2.0"}]})");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            VersionModule module;
            for (int i = 0; i < 25; ++i) {
                COesisOutput output;
                if (module.ExecuteInterfaceMethod(
                        Call(100 + (i + t) % 5, {{L"signature", Number(1 + t % 2)}}), &output) != 0)
                    ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Outstanding(), 0u);
}

} // namespace
