// The two parsers of a custom script's output and the output's JSON form.
#include <gtest/gtest.h>

#include <cstdlib>

#include "JSONWrapper/utils/JSONUtils.h"
#include "SentrelBackendServer/SystemHealthAgent/CustomScripts/CustomScriptHelper.h"
#include "testsupport/LogCapture.h"

using VELMAR_COMMON::CCustomScriptHelper;
using VELMAR_COMMON::CCustomScriptOutput;
using Values = std::map<std::string, Json::Value>;

namespace {

Json::Value Str(const char* text)
{
    return Json::Value(text);
}

struct ParseCase {
    const char* name;
    CCustomScriptDetails::OutputFormat format;
    std::set<std::string> keys;
    std::string text;
    bool parsed;
    Values values;
};

} // namespace

TEST(CustomScriptOutputTest, ParsersKeepExpectedKeysLenientlyAndNeverThrow)
{
    // Set so that a value expanding ${NAME} would show it.
    ::setenv("QS_CUSTOM_SCRIPT_TEST_VAR", "expanded", 1);
    const ParseCase cases[] = {
        {"first a wins, b unexpected, c absent",
         CCustomScriptDetails::OUTPUT_FORMAT_KEY_VALUE_PAIR,
         {"a", "c"},
         "a=1\nb = two\na=3\n",
         true,
         {{"a", Str("1")}}},
        {"=x and a line without = are skipped",
         CCustomScriptDetails::OUTPUT_FORMAT_KEY_VALUE_PAIR,
         {"x", "k"},
         "=x\nno equals sign\nk=v",
         true,
         {{"k", Str("v")}}},
        {"# line is a comment",
         CCustomScriptDetails::OUTPUT_FORMAT_KEY_VALUE_PAIR,
         {"#a", "a"},
         "#a=b\n",
         false,
         {}},
        {"blanks and CR trimmed",
         CCustomScriptDetails::OUTPUT_FORMAT_KEY_VALUE_PAIR,
         {"status"},
         "  status =  ok \r\n",
         true,
         {{"status", Str("ok")}}},
        {"values are literal",
         CCustomScriptDetails::OUTPUT_FORMAT_KEY_VALUE_PAIR,
         {"v"},
         "v=${QS_CUSTOM_SCRIPT_TEST_VAR}/x=y",
         true,
         {{"v", Str("${QS_CUSTOM_SCRIPT_TEST_VAR}/x=y")}}},
        {"a blank line has no pair",
         CCustomScriptDetails::OUTPUT_FORMAT_KEY_VALUE_PAIR,
         {"a"},
         "\n",
         false,
         {}},
        {"no expected key is still parsed",
         CCustomScriptDetails::OUTPUT_FORMAT_KEY_VALUE_PAIR,
         {"z"},
         "a=1",
         true,
         {}},
        {"JSON scalars kept, containers as text",
         CCustomScriptDetails::OUTPUT_FORMAT_JSON,
         {"status", "count", "list", "obj"},
         R"({"status":"ok","count":3,"list":[1,2],"obj":{"k":true}})",
         true,
         {{"status", Str("ok")},
          {"count", Json::Value(3)},
          {"list", Str("[1,2]")},
          {"obj", Str("{(k=true)}")}}},
        {"JSON null member is absent",
         CCustomScriptDetails::OUTPUT_FORMAT_JSON,
         {"a", "b"},
         R"({"a":null,"b":false})",
         true,
         {{"b", Json::Value(false)}}},
        {"top-level array fails", CCustomScriptDetails::OUTPUT_FORMAT_JSON, {"a"}, R"([{"a":1}])", false, {}},
        {"JSON that does not decode", CCustomScriptDetails::OUTPUT_FORMAT_JSON, {"a"}, R"({"a":)", false, {}},
        {"JSON without expected key",
         CCustomScriptDetails::OUTPUT_FORMAT_JSON,
         {"z"},
         R"({"a":1})",
         true,
         {}},
        {"format 255", CCustomScriptDetails::OUTPUT_FORMAT_NOT_SET, {"a"}, "a=1", false, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCustomScriptDetails details;
        details.m_outputFormat = c.format;
        details.m_outputKeys = c.keys;
        CCustomScriptOutput output;
        output.commandOutput = c.text;
        // Values from before stay unless the parser found something.
        output.outputValues = {{"earlier", Str("kept")}};
        qs_test::LogCapture log;
        EXPECT_EQ(CCustomScriptHelper::ParseCommandOutput(details, output), c.parsed);
        const Values expected = c.values.empty() ? Values{{"earlier", Str("kept")}} : c.values;
        EXPECT_EQ(output.outputValues, expected);
        if (c.format == CCustomScriptDetails::OUTPUT_FORMAT_NOT_SET) {
            EXPECT_TRUE(log.Contains(L"ParseCommandOutput: Invalid output format - 255"));
        }
    }
    ::unsetenv("QS_CUSTOM_SCRIPT_TEST_VAR");
}

TEST(CustomScriptOutputTest, DeeplyNestedOrBinaryOutputIsRejectedOrKeptWithoutThrowing)
{
    std::map<std::string, Json::Value> values;
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(CCustomScriptHelper::ParseJsonOutput({"a"}, deep, values));
    const std::string binary("a=\x01\xff\x00z\nb=2", 10);
    EXPECT_TRUE(CCustomScriptHelper::ParseKeyValueOutput({"a", "b"}, binary, values));
    EXPECT_EQ(values["a"].asString(), std::string("\x01\xff\x00z", 4));
    EXPECT_EQ(values["b"].asString(), "2");
}

TEST(CustomScriptOutputTest, JsonFormTakesExitCodeOnlyFromAWholeInteger)
{
    struct Case {
        const char* name;
        Json::Value exitValue; // null: no "ExitCode" value
        std::string expected;
        const wchar_t* logged;
    };
    const Case cases[] = {
        {"no values", Json::Value(), "{\"ExitCode\":259,\"output\":null}\n", nullptr},
        {"integer", Json::Value(7), "{\"ExitCode\":7,\"output\":{\"ExitCode\":7}}\n", nullptr},
        {"decimal string", Str(" 3"), "{\"ExitCode\":3,\"output\":{\"ExitCode\":\" 3\"}}\n", nullptr},
        {"12abc", Str("12abc"), "{\"ExitCode\":259,\"output\":{\"ExitCode\":\"12abc\"}}\n", nullptr},
        {"real", Json::Value(3.5), "{\"ExitCode\":259,\"output\":{\"ExitCode\":3.5}}\n",
         L"GetOuputAsJsonString: Invalid type for ExitCode - 3"},
        {"whole real", Json::Value(4.0), "{\"ExitCode\":259,\"output\":{\"ExitCode\":4.0}}\n",
         L"GetOuputAsJsonString: Invalid type for ExitCode - 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCustomScriptOutput output;
        output.exitCode = 259;
        if (!c.exitValue.isNull())
            output.outputValues["ExitCode"] = c.exitValue;
        qs_test::LogCapture log;
        EXPECT_EQ(CCustomScriptHelper::GetOuputAsJsonString(output), c.expected);
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.Contains(c.logged));
        }
    }

    CCustomScriptOutput output;
    output.exitCode = 0;
    output.outputValues = {
        {"ExitCode", Str("3")}, {"status", Str("ok")}, {"", Str("x")}, {"n", Json::Value()}};
    EXPECT_EQ(CCustomScriptHelper::GetOuputAsJsonString(output),
              "{\"ExitCode\":3,\"output\":{\"ExitCode\":\"3\",\"status\":\"ok\"}}\n");
}

TEST(CustomScriptOutputTest, JsonFormWithinABoundLeavesOutValuesThatDoNotFit)
{
    CCustomScriptOutput output;
    output.exitCode = 1;
    output.outputValues = {{"ExitCode", Str("2")},
                           {"a", Str(std::string(40000, 'a').c_str())},
                           {"b", Str(std::string(40000, 'b').c_str())},
                           {"c", Str("small")}};
    qs_test::LogCapture log;
    const std::string text = CCustomScriptHelper::GetOuputAsJsonString(output, 65535);
    ASSERT_LE(text.size(), 65535u);
    Json::Value parsed;
    ASSERT_TRUE(JSON_WRAPPER::JSONUtils::DecodeFromJSON(text, parsed, false));
    EXPECT_EQ(parsed["ExitCode"].asInt(), 2);
    EXPECT_EQ(parsed["output"]["ExitCode"].asString(), "2");
    EXPECT_EQ(parsed["output"]["a"].asString().size(), 40000u);
    EXPECT_FALSE(parsed["output"].isMember("b"));
    EXPECT_EQ(parsed["output"]["c"].asString(), "small");
    EXPECT_TRUE(log.Contains(L"Output value b of"));
    // A bound the whole text fits in changes nothing.
    output.outputValues.erase("b");
    EXPECT_EQ(CCustomScriptHelper::GetOuputAsJsonString(output, 65535),
              CCustomScriptHelper::GetOuputAsJsonString(output));
}
