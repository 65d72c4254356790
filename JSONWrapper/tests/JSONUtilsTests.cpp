/*
 * Checks how JSONUtils converts between JSON text, Json::Value, byte strings and wide strings,
 * with weight on what it refuses and what the target holds afterwards. Many inputs and expected
 * values are written as JSON text and read through the Parse helper, so decoding must work before
 * the other results mean much. Tests that look for a log message create a LogCapture before the
 * call, and several calls may share one capture or one output map.
 */
#include <gtest/gtest.h>

#include <climits>
#include <list>
#include <map>
#include <string>

#include <json/writer.h>

#include "JSONWrapper/utils/JSONUtils.h"
#include "testsupport/LogCapture.h"

using namespace JSON_WRAPPER;

namespace {

// A failed decode is recorded as a non-fatal failure and the value is still returned. It is then
// null, because decoding leaves its target alone on failure, and the calling test runs on.
Json::Value Parse(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(JSONUtils::DecodeFromJSON(text, v, true)) << text;
    return v;
}

} // namespace

TEST(JSONUtils, CompactTextIsSortedWithoutBlanksAndEndsWithLineFeed)
{
    // Members are added as name, id, b and z before a. jsoncpp keeps object members ordered by
    // name, so the text must come out sorted at both levels.
    Json::Value v;
    v["name"] = "PingRequest";
    v["id"] = 5;
    v["b"]["z"] = true;
    v["b"]["a"] = Json::Value(Json::arrayValue);
    std::string text;
    ASSERT_TRUE(JSONUtils::EncodeToJSON(v, &text, true));
    EXPECT_EQ(text, "{\"b\":{\"a\":[],\"z\":true},\"id\":5,\"name\":\"PingRequest\"}\n");

    std::string styled;
    JSONUtils::EncodeToJSON(v, &styled, false);
    EXPECT_NE(styled.find("\n   \"id\" : 5"), std::string::npos) << styled;

    std::string fromMap;
    JSONUtils::EncodeToJSON(std::map<std::string, std::string>{{"k", "v"}, {"a", "1"}}, &fromMap, true);
    EXPECT_EQ(fromMap, "{\"a\":\"1\",\"k\":\"v\"}\n");
}

// The indented text keeps jsoncpp's styled layout byte for byte, and member
// names with a NUL survive it: {"a\u0000b":1,"a":2} keeps both members.
TEST(JSONUtils, IndentedTextHasTheStyledLayoutAndWholeNames)
{
    // The long and many rows pass jsoncpp's 74 column margin in two ways: the four strings add up
    // to 79 columns with brackets and commas, and 26 numbers are reckoned at three columns each,
    // 78 in all. The short arrays stay on one line.
    const char* documents[] = {
        R"({"b":{"a":[],"z":true},"id":5,"name":"PingRequest"})",
        R"([1,2.5,-3,"x",null,true,{},[]])",
        R"({"short":[1,2,3],"nested":[[1],{"k":"v"}],"empty":{},"u":18446744073709551615})",
        R"({"long":["aaaaaaaaaaaaaaaaaaaa","bbbbbbbbbbbbbbbbbbbb","cccccccccccccccccccc","d"]})",
        R"({"many":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25]})",
        R"({"text":"caf\u00e9 \"q\" \\ \n\t\u0001","deep":{"a":{"b":[{"c":[]}]}}})",
        R"("plain")",
        R"(0.1)",
        R"({})",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        const Json::Value value = Parse(document);
        std::string text;
        ASSERT_TRUE(JSONUtils::EncodeToJSON(value, &text, false));
        EXPECT_EQ(text, Json::StyledWriter().write(value));
    }

    const Json::Value value = Parse(R"({"a\u0000b":1,"a":2,"o":{"\u0000":[3]}})");
    // Checks the reading side first: a name cut at its NUL would fall together with the second "a"
    // and leave two members, not three.
    ASSERT_EQ(value.size(), 3u);
    std::string text;
    ASSERT_TRUE(JSONUtils::EncodeToJSON(value, &text, false));
    EXPECT_NE(text.find("\"a\\u0000b\" : 1"), std::string::npos) << text;
    // Reading the text back also covers the inner member whose name is a single NUL, which the
    // search above does not look at.
    EXPECT_EQ(Parse(text), value);
}

TEST(JSONUtils, DecodeIntoKeysInsertsOnlyTheAcceptedTypes)
{
    // The list names one key for each kind of value, plus one that the text lacks.
    const std::list<std::string> keys = {"int",  "big", "neg", "uint", "real",   "str",
                                         "bool", "arr", "obj", "null", "missing"};
    std::map<std::string, MessageObj> out;
    out["str"] = "kept"; // an existing entry is not replaced
    ASSERT_TRUE(JSONUtils::DecodeFromJSON(
        R"({"int":-7,"big":2147483648,"neg":-3000000000,"uint":18446744073709551615,)"
        R"("real":3.0,"str":"new","bool":true,"arr":[1],"obj":{"a":1},"null":null})",
        keys, &out, true));
    EXPECT_EQ(out.count("int"), 1u);
    // Indexing a std::map inserts an entry for an absent key, so presence is tested with count
    // before any read of the same key.
    EXPECT_EQ(out["int"].asInt(), -7);
    // 2147483648 is one above the signed 32-bit maximum and is left out, while -3000000000, below
    // the minimum, is let in. The bounds are not symmetrical.
    EXPECT_EQ(out.count("big"), 0u);
    EXPECT_EQ(out.count("neg"), 1u); // a signed integer, if outside 32 bits
    EXPECT_EQ(out.count("uint"), 0u);
    // jsoncpp's isInt is true for a real with a whole value such as 3.0, so this pins down that a
    // real is not taken for an integer.
    EXPECT_EQ(out.count("real"), 0u);
    EXPECT_EQ(out["str"].asString(), "kept");
    EXPECT_EQ(out.count("bool"), 0u);
    EXPECT_TRUE(out["arr"].isArray());
    EXPECT_TRUE(out["obj"].isObject());
    EXPECT_EQ(out.count("null"), 0u);
    EXPECT_EQ(out.count("missing"), 0u);
}

TEST(JSONUtils, DecodeFailuresAndEmptyInput)
{
    const std::list<std::string> keys = {"id"};
    std::map<std::string, MessageObj> out;
    qs_test::LogCapture log;
    // Empty text counts as success although it is logged and gives no entries. A caller cannot
    // take true to mean that a key was found.
    EXPECT_TRUE(JSONUtils::DecodeFromJSON("", keys, &out, true));
    EXPECT_TRUE(log.Contains(L"Failed to decode the input = "));
    EXPECT_FALSE(JSONUtils::DecodeFromJSON("{\"id\":", keys, &out, true));
    EXPECT_TRUE(log.Contains(L"Failed to parse the JSON input = {\"id\":"));
    // The text itself is valid here, so the failure comes from the null map alone.
    EXPECT_FALSE(JSONUtils::DecodeFromJSON("{}", keys, nullptr, true));
    EXPECT_TRUE(log.Contains(L"Null Message map"));
    EXPECT_TRUE(JSONUtils::DecodeFromJSON("[1,2]", keys, &out, true)); // not an object
    // The map was shared by the calls above, so this one check shows that none of them left an
    // entry.
    EXPECT_TRUE(out.empty());

    // The value form changes its target only when the text parses.
    Json::Value v("before");
    // Success with empty text leaves the old value in place, so a caller that reuses a variable
    // sees its earlier content.
    EXPECT_TRUE(JSONUtils::DecodeFromJSON("", v, true));
    EXPECT_FALSE(JSONUtils::DecodeFromJSON("{\"a\":[1,", v, true));
    EXPECT_EQ(v, Json::Value("before"));
}

TEST(JSONUtils, DeepNestingIsRejectedWithoutThrowing)
{
    // 100000 levels are far beyond the depth at which jsoncpp's reader throws by default. The
    // codec has to turn that into a plain false and keep the target.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    Json::Value v("before");
    qs_test::LogCapture log;
    EXPECT_FALSE(JSONUtils::DecodeFromJSON(deep, v, true));
    EXPECT_EQ(v, Json::Value("before"));
    std::map<std::string, MessageObj> out;
    // The same nesting sits under a requested key, so the form that fills a map is held to the
    // same rule.
    EXPECT_FALSE(JSONUtils::DecodeFromJSON("{\"id\":" + deep + "}", {"id"}, &out, true));
    EXPECT_TRUE(out.empty());
}

TEST(JSONUtils, ByteArraysAreSignedBytesAndEmptyIsNull)
{
    EXPECT_TRUE(JSONUtils::ConvertStringToArrayValue("").isNull());
    EXPECT_EQ(JSONUtils::ConvertStringToArrayValue("en0"), Parse("[101,110,48]"));
    // Bytes from 0x80 up become negative: 0xe9 is 233, and 233 - 256 = -23. 0x80 gives -128, and
    // 0x7f stays 127.
    EXPECT_EQ(JSONUtils::ConvertStringToArrayValue("\xe9\x80\x7f"), Parse("[-23,-128,127]"));

    // Holds each byte value once, starting with NUL, so the round trip would show a conversion
    // that stops at a terminator.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(JSONUtils::ConvertArrayValueToString(JSONUtils::ConvertStringToArrayValue(all)), all);

    // Non-integer elements are skipped; an integer keeps its low 8 bits.
    EXPECT_EQ(JSONUtils::ConvertArrayValueToString(Parse("[104,-1,\"x\",105,null,2.0,[1]]")),
              std::string("h\xff"
                          "i"));

    // Only elements of the signed 32-bit range are bytes; wider integers are
    // skipped like any other element that is not a signed integer.
    const struct {
        const char* array;
        // A std::string with an explicit length is needed because the first row expects 0xff
        // followed by NUL, the low bytes of the two 32-bit limits.
        std::string bytes;
    } ranges[] = {
        {"[2147483647,-2147483648]", std::string("\xff\x00", 2)},
        {"[4294967295]", ""},
        {"[2147483648]", ""},
        {"[-2147483649]", ""},
        {"[-3000000000]", ""},
        {"[9223372036854775807,-9223372036854775808]", ""},
        {"[18446744073709551615]", ""},
        {"[65,4294967361,66]", "AB"},
    };
    // In the last row 4294967361 is 2^32 + 65, whose low 8 bits are an A. The result "AB" rather
    // than "AAB" shows that the range is checked before the value is narrowed.
    for (const auto& c : ranges)
        EXPECT_EQ(JSONUtils::ConvertArrayValueToString(Parse(c.array)), c.bytes) << c.array;

    qs_test::LogCapture log;
    EXPECT_EQ(JSONUtils::ConvertArrayValueToString(Json::Value()), "");
    EXPECT_TRUE(log.Contains(L"ConvertArrayValueToString: Null value"));
    // A value that is neither null nor an array also gives an empty string, but logs its jsoncpp
    // type number, 4 for a string. Only the log tells the two cases apart.
    EXPECT_EQ(JSONUtils::ConvertArrayValueToString(Json::Value("abc")), "");
    EXPECT_TRUE(log.Contains(L"ConvertArrayValueToString: Invalid  data type = 4"));
}

TEST(JSONUtils, WideTextTravelsAsUtf32LittleEndian)
{
    // Each character takes four bytes, lowest first, and each byte is signed: U+00E9 becomes
    // -23,0,0,0. U+1F600 has the bytes 00 F6 01 00, hence 0,-10,1,0 below.
    EXPECT_EQ(JSONUtils::ConvertWideStringToArrayValue(L"\u00e9A"), Parse("[-23,0,0,0,65,0,0,0]"));
    EXPECT_EQ(JSONUtils::ConvertWideStringToArrayValue(L"\U0001F600"), Parse("[0,-10,1,0]"));
    EXPECT_TRUE(JSONUtils::ConvertWideStringToArrayValue(L"").isNull());
    const std::wstring text = L"line\none \u00e9t\u00e9 \U0001F600";
    EXPECT_EQ(JSONUtils::ConvertArrayValueToWideString(JSONUtils::ConvertWideStringToArrayValue(text)), text);
    // A trailing partial character is dropped.
    EXPECT_EQ(JSONUtils::ConvertArrayValueToWideString(Parse("[65,0,0,0,66,0]")), L"A");
}

TEST(JSONUtils, AppendJsonObjects)
{
    Json::Value to = Parse(R"({"list":[1],"keep":1,"over":"old"})");
    // With true, a value whose target member is an array is added to that array, so [1] and 2 give
    // [1,2]. Other members are replaced, and an empty name or a null value is skipped.
    JSONUtils::AppendJsonObjects(Parse(R"({"list":2,"over":"new","":5,"gone":null,"add":[3]})"), to, true);
    EXPECT_EQ(to, Parse(R"({"list":[1,2],"keep":1,"over":"new","add":[3]})"));

    Json::Value replaced = Parse(R"({"list":[1]})");
    // With false, the same kind of input replaces the array instead of growing it.
    JSONUtils::AppendJsonObjects(Parse(R"({"list":2})"), replaced, false);
    EXPECT_EQ(replaced, Parse(R"({"list":2})"));

    Json::Value array = Parse("[1]");
    JSONUtils::AppendJsonObjects(Parse("[null,2,3]"), array, false);
    EXPECT_EQ(array, Parse("[1,2,3]"));
    // Source and target are the same object here. The elements to copy must be fixed before the
    // array grows, or the loop would chase its own additions.
    JSONUtils::AppendJsonObjects(array, array, false);
    EXPECT_EQ(array, Parse("[1,2,3,1,2,3]"));

    Json::Value mixed = Parse("[1]");
    // An object cannot be merged into an array, so the target stays as it was.
    JSONUtils::AppendJsonObjects(Parse(R"({"a":1})"), mixed, true);
    EXPECT_EQ(mixed, Parse("[1]"));
}

TEST(JSONUtils, FlatText)
{
    struct Case {
        const char* json;
        const char* text;
    } cases[] = {
        {"null", ""},
        {"\"s\"", "s"},
        {"true", "true"},
        {"-12", "-12"},
        {"18446744073709551615", "18446744073709551615"},
        {"3.14159265", "3.14159"},
        {"[null,1]", "[,1]"},
        {R"({"a":1,"b":[2,"x"]})", "{(a=1),(b=[2,x])}"},
        {R"({"a":null,"b":1})", "{,(b=1)}"},
    };
    // A null element or member becomes empty text but keeps its separator, and a null member loses
    // its name too: "{,(b=1)}". Reals are cut to six significant digits, so 3.14159265 reads
    // 3.14159.
    for (const Case& c : cases)
        EXPECT_EQ(JSONUtils::GetJsonValueAsString(Parse(c.json)), c.text) << c.json;
}

TEST(JSONUtils, ParameterReadsAcceptOnlyTheirType)
{
    const Json::Value object = Parse(R"({"t":"text","n":5,"l":["a","",7,"b","a"]})");
    std::string text = "unchanged";
    qs_test::LogCapture log;
    EXPECT_TRUE(JSONUtils::GetParameterValue(object, "t", text));
    EXPECT_EQ(text, "text");
    // The member exists but holds an integer, so the target keeps the text from the call before.
    // The 1 in the log is jsoncpp's number for a signed integer.
    EXPECT_FALSE(JSONUtils::GetParameterValue(object, "n", text));
    EXPECT_EQ(text, "text");
    EXPECT_TRUE(log.Contains(L"GetParameterValue: Invalid data type for 'n' = 1"));
    EXPECT_FALSE(JSONUtils::GetParameterValue(Json::Value(5), "t", text));

    std::set<std::string> list = {"old"};
    EXPECT_TRUE(JSONUtils::GetParameterValue(object, "l", list));
    // The set is added to, not replaced. The empty string and the number 7 are passed over, and
    // the repeated "a" falls together.
    EXPECT_EQ(list, (std::set<std::string>{"old", "a", "b"}));
    EXPECT_FALSE(JSONUtils::GetParameterValue(object, "t", list));
    // An absent member is reported like one of the wrong type. Its logged type is 0, jsoncpp's
    // null.
    EXPECT_FALSE(JSONUtils::GetParameterValue(object, "missing", list));
    EXPECT_TRUE(log.Contains(L"GetParameterValue: Invalid data type for 'missing' = 0"));
}
