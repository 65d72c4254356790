/*
 * Runs one table of texts through ParseFlatObject, a general jsoncpp reader and
 * JSONUtils::DecodeFromJSON, and compares what they give. A row's flag says whether the flat
 * reader takes the text. If it does, its value must equal the general reader's; if not, its target
 * must keep the value it had. DecodeFromJSON must agree with the general reader on the non-empty
 * texts which that reader can parse.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <json/reader.h>
#include <json/writer.h>

#include "JSONWrapper/utils/FlatJSON.h"
#include "JSONWrapper/utils/JSONUtils.h"

using namespace JSON_WRAPPER;

namespace {

// The general reader as the codec configures it.
bool GeneralParse(const std::string& text, Json::Value* out)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), out, &errors);
}

// The type number is appended because jsoncpp prints signed and unsigned integers alike. A 4 held
// as intValue gives "4|1" and as uintValue "4|2", so equal digits of a different type still fail
// the comparison.
std::string Compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value) + "|" + std::to_string(static_cast<int>(value.type()));
}

} // namespace

// Whatever the quick reader takes, it reads as the general reader does, and
// the decoding gives the general reader's result either way.
TEST(FlatJSON, ReadsWhatItTakesAsTheGeneralReader)
{
    struct Case {
        std::string text;
        bool flat;
    };
    // The limit on integers is one of digits: 18 are taken and 19 refused, although
    // 1234567890123456789 would still fit 64 bits. The row with an explicit length of 10 holds
    // nine characters and a NUL, which a plain literal would lose.
    const Case cases[] = {
        {R"({"content":"QUJD+/==","id":4,"name":"PingRequest"})", true},
        {"{\"content\":\"x\",\"id\":4,\"name\":\"n\"}\n", true},
        {" \t\r\n{ \"a\" : \"b\" , \"n\" : -12 }\n", true},
        {R"({"a":"b"} trailing text)", true},
        {std::string("{\"a\":\"b\"}\0", 10), true},
        {R"({"z":0,"a":-0,"m":123456789012345678})", true},
        {R"({"":""})", true},
        {R"({"a":"b","a":"c"})", false},
        {R"({"a":"b\"c"})", false},
        {R"({"a":"\u00e9"})", false},
        {"{\"a\":\"caf\xc3\xa9\"}", false},
        {"{\"a\":\"tab\there\"}", false},
        {R"({"a":{"b":1}})", false},
        {R"({"a":[1]})", false},
        {R"({"a":true,"b":null})", false},
        {R"({"a":1.5})", false},
        {R"({"a":1e3})", false},
        {R"({"a":007})", false},
        {R"({"a":1234567890123456789})", false},
        {R"({"a":-})", false},
        {R"({"a":1,})", false},
        {R"({"a":1 /* note */})", false},
        {R"({})", false},
        {R"(["a"])", false},
        {R"({"a":"b")", false},
        {R"({"a" "b"})", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // A bare 7 cannot come from an accepted row, which yields an object, so finding it
        // afterwards shows that a refusal wrote nothing.
        Json::Value flat(7);
        EXPECT_EQ(ParseFlatObject(c.text.data(), c.text.data() + c.text.size(), &flat), c.flat) << c.text;
        Json::Value general;
        const bool parsed = GeneralParse(c.text, &general);
        if (c.flat) {
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_EQ(Compact(flat), Compact(general)) << c.text;
        } else {
            EXPECT_EQ(flat, Json::Value(7)) << c.text;
        }
        Json::Value decoded;
        if (!c.text.empty() && parsed) {
            EXPECT_TRUE(JSONUtils::DecodeFromJSON(c.text, decoded, false)) << c.text;
            EXPECT_EQ(Compact(decoded), Compact(general)) << c.text;
        }
    }
}
