#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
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

// Plain members are written straight, the others by the document writer:
// both give the text the writer gives for the whole request.
TEST(RequestTextTest, PlainAndOtherMembersGiveTheWritersText)
{
    JSON_WRAPPER::ValueObj null;
    JSON_WRAPPER::ValueObj no;
    static_cast<Json::Value&>(no) = false;
    JSON_WRAPPER::ValueObj big;
    static_cast<Json::Value&>(big) = Json::UInt64(1) << 63;
    JSON_WRAPPER::ValueObj negative;
    static_cast<Json::Value&>(negative) = -(Json::Int64(1) << 40);
    JSON_WRAPPER::ValueObj real;
    static_cast<Json::Value&>(real) = 1.5;
    JSON_WRAPPER::ValueObj list;
    static_cast<Json::Value&>(list).append(1);
    JSON_WRAPPER::ValueObj nul;
    static_cast<Json::Value&>(nul) = std::string("a\0b", 3);
    const std::vector<std::map<std::wstring, JSON_WRAPPER::ValueObj>> cases = {
        {},
        {{L"", Number(1)}, {L"metho", null}, {L"methods", no}, {L"z~ /", JSON_WRAPPER::ValueObj(L"x y/~")}},
        {{L"method", JSON_WRAPPER::ValueObj(L"name")}, {L"a", big}, {L"b", negative}},
        {{L"password", JSON_WRAPPER::ValueObj(L"")}, {L"path", JSON_WRAPPER::ValueObj(L"C:\\x")}},
        {{L"quote", JSON_WRAPPER::ValueObj(L"say \"hi\"")}},
        {{L"tab", JSON_WRAPPER::ValueObj(L"a\tb")}, {L"del", JSON_WRAPPER::ValueObj(L"\x7f")}},
        {{L"name", JSON_WRAPPER::ValueObj(L"caf\u00e9")}},
        {{L"caf\u00e9", Number(2)}, {L"ca", Number(3)}},
        {{L"a\xD800", Number(4)}, {L"a", Number(5)}},
        {{L"real", real}, {L"list", list}, {L"nul", nul}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        JSON_WRAPPER::COesisJsonInput message(1009);
        message.SetAttributes(cases[i]);
        std::wstring expected;
        ASSERT_TRUE(COesisHelper::CreateJSONFromMessage(&message, expected));
        std::wstring json;
        EXPECT_EQ(VersionModule().ProcessInputArguments(Call(1009, cases[i]), json), 0);
        EXPECT_EQ(json, expected) << "case " << i;
    }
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

// The stand-in keeps the replies of queries, yet the next call sees an
// action, a fixture rewritten to the same size with a new time, one replaced
// under its name and a teardown.
TEST_F(CallMachineryTest, StandInRepliesFollowTheFacts)
{
    Start(R"({"products": [{"signature": 1, "version": "1.0", "running": true}]})");
    COesisV4LibraryWrapper& wrapper = *COesisV4LibraryWrapper::GetInstance();
    const std::wstring running = L"{\"input\":{\"method\":101,\"signature\":1}}";
    const std::wstring version = L"{\"input\":{\"method\":100,\"signature\":1}}";
    std::wstring reply;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(wrapper.WAAPIInvoke(running, reply), 0);
        EXPECT_NE(reply.find(L"\"running\":true"), std::wstring::npos);
    }
    ASSERT_EQ(wrapper.WAAPIInvoke(L"{\"input\":{\"method\":103,\"signature\":1}}", reply), 0);
    ASSERT_EQ(wrapper.WAAPIInvoke(running, reply), 0);
    EXPECT_NE(reply.find(L"\"running\":false"), std::wstring::npos);
    EXPECT_EQ(Calls(101), 3u);

    auto versionIs = [&](const wchar_t* expected) {
        EXPECT_EQ(wrapper.WAAPIInvoke(version, reply), 0);
        EXPECT_NE(reply.find(std::wstring(L"\"version\":\"") + expected + L"\""), std::wstring::npos)
            << expected;
    };
    versionIs(L"1.0");
    const std::string fixture = sdk + "/waapi-fixture.json";
    const auto written = std::filesystem::last_write_time(fixture);
    Fixture(R"({"products": [{"signature": 1, "version": "2.0", "running": true}]})");
    std::filesystem::last_write_time(fixture, written + std::chrono::seconds(5));
    versionIs(L"2.0");
    std::ofstream(sdk + "/next.json")
        << R"({"products": [{"signature": 1, "version": "3.0", "running": true}]})";
    std::filesystem::last_write_time(sdk + "/next.json", written + std::chrono::seconds(5));
    std::filesystem::rename(sdk + "/next.json", fixture);
    versionIs(L"3.0");

    EXPECT_EQ(wrapper.WAAPITearDown(), 0);
    EXPECT_EQ(wrapper.WAAPIInvoke(version, reply), -3);
    EXPECT_EQ(Calls(100), 4u);
    EXPECT_EQ(Outstanding(), 0u);
}

// An unwatched fixture is read at set-up only: a rewrite is seen after the
// next set-up, and a rewrite without the member is watched again.
TEST_F(CallMachineryTest, UnwatchedFixtureIsReadAtSetUpOnly)
{
    Start(R"({"watch": false, "products": [{"signature": 1, "version": "1.0"}]})");
    COesisV4LibraryWrapper& wrapper = *COesisV4LibraryWrapper::GetInstance();
    const std::wstring version = L"{\"input\":{\"method\":100,\"signature\":1}}";
    std::wstring reply;
    auto versionIs = [&](const wchar_t* expected) {
        ASSERT_EQ(wrapper.WAAPIInvoke(version, reply), 0);
        EXPECT_NE(reply.find(std::wstring(L"\"version\":\"") + expected + L"\""), std::wstring::npos)
            << expected;
    };
    const std::string fixture = sdk + "/waapi-fixture.json";
    const auto written = std::filesystem::last_write_time(fixture);
    Fixture(R"({"products": [{"signature": 1, "version": "2.0"}]})");
    std::filesystem::last_write_time(fixture, written + std::chrono::seconds(5));
    versionIs(L"1.0");
    ASSERT_EQ(wrapper.WAAPISetup(L"{\"config\":{}}", reply), 0);
    versionIs(L"2.0");
    Fixture(R"({"products": [{"signature": 1, "version": "3.0"}]})");
    std::filesystem::last_write_time(fixture, written + std::chrono::seconds(9));
    versionIs(L"3.0");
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
