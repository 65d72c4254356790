/*
 * Covers both directions of the SDK's configuration message: settings written as the set-up
 * request, and the reply read into modules and versions. The main table sends replies of many
 * shapes through Deserialize, which answers 0 for each of them, so the module counts, the version
 * getters, the printed text and the log are what tell the shapes apart. The last test shows what
 * Clear resets in a message object and what it leaves, and that the object can read another reply
 * afterwards.
 */
#include <gtest/gtest.h>

#include <json/reader.h>

#include <string>
#include <vector>

#include "OesisSDKWrapper/OesisHelper/OesisHelper.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonConfig.h"
#include "testsupport/LogCapture.h"

namespace {

using JSON_WRAPPER::COesisJsonConfig;

// A fatal assertion cannot be used in a function that returns a value, so text that does not parse
// is reported here and the caller goes on with whatever root holds.
JSON_WRAPPER::MessageObj Parse(const std::string& text)
{
    Json::Value root;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << text;
    return root;
}

// Assigns through the Json::Value base, so that a bare true or 3 can be stored in the wrapper type
// that the settings map holds.
JSON_WRAPPER::ValueObj Json(const Json::Value& value)
{
    JSON_WRAPPER::ValueObj json;
    static_cast<Json::Value&>(json) = value;
    return json;
}

TEST(SdkConfigReplyTest, RequestCarriesEverySettingUnderConfig)
{
    COesisJsonConfig config;
    // The settings come out ordered by key, not in the order given here: n, online_mode,
    // silent_mode. Booleans and numbers keep their JSON type.
    config.SetConfigAttributes(
        {{L"silent_mode", Json(true)}, {L"online_mode", Json(false)}, {L"n", Json(3)}});
    std::wstring text;
    ASSERT_TRUE(COesisHelper::CreateJSONFromMessage(&config, text));
    EXPECT_EQ(text, L"{\"config\":{\"n\":3,\"online_mode\":false,\"silent_mode\":true}}");
}

TEST(SdkConfigReplyTest, RepliesOfEveryShape)
{
    struct Case {
        const char* name;
        std::string reply;
        size_t errors;
        size_t configs;
        std::string sdkVersion; // "" when the getter answers false
        std::string resourceVersion;
        std::wstring text; // ToString, when given
        std::vector<std::wstring> logged;
    };
    // Type numbers in the logged lines are JsonCpp's: 1 integer, 4 string, 7 object. Modules are
    // kept by name, so of two "core" entries the one with code 2 remains. Version keys match in
    // any case, and a numeric 4 becomes "4" plus a line feed. Where several entries have a version
    // the later one wins: "1" from errors gives way to "2" from b, and c, having none, changes
    // nothing. In the printed text a_hidden sorts first and is left out, but the next key still
    // gets its comma, hence "(,code=-2".
    const std::vector<Case> cases = {
        {"two empty arrays",
         R"({"errors":[],"configs":[]})",
         0,
         0,
         "",
         "",
         L"Errors=[],\nCurrentConfig=[]",
         {}},
        {"no arrays at all",
         R"({"other":1})",
         0,
         0,
         "",
         "",
         L"",
         {L"Deserialize: Message does not contain errors", L"Deserialize: Message does not contain configs"}},
        {"arrays of the wrong type and elements that are no object",
         R"({"errors":{"module":"core"},"configs":[1,"x"]})",
         0,
         0,
         "",
         "",
         L"",
         {L"Deserialize: Invalid errors data type = 7",
          L"Deserialize: Invalid configs.module info data type = 1",
          L"Deserialize: Invalid configs.module info data type = 4"}},
        {"an errors entry without module, one with a numeric module",
         R"({"errors":[{"code":-3},{"module":5}],"configs":[]})",
         0,
         0,
         "",
         "",
         L"",
         {L"Deserialize: Message does not contain module",
          L"Deserialize: Failed to parse errors.module info at index - 0",
          L"Deserialize: Invalid module data type = 1",
          L"Deserialize: Failed to parse errors.module info at index - 1"}},
        {"two configs of one module: the later one stays",
         R"({"configs":[{"module":"core","code":1},{"module":"core","code":2}]})",
         0,
         1,
         "",
         "",
         L"Errors=[],\nCurrentConfig=[(code=2,module=\"core\")]",
         {}},
        {"a Version of 4 gives the digit and a line feed",
         R"({"configs":[{"module":"core","Version":4,"RESOURCE_version":"r1"}]})",
         0,
         1,
         "4\n",
         "r1",
         L"",
         {}},
        {"a null member is neither stored nor a version",
         R"({"configs":[{"module":"core","version":null,"timing":null}]})",
         0,
         1,
         "",
         "",
         L"Errors=[],\nCurrentConfig=[(module=\"core\")]",
         {}},
        {"versions of the last entry that carries them, errors first",
         R"({"errors":[{"module":"a","version":"1"}],"configs":[{"module":"b","version":"2"},{"module":"c"}]})",
         1,
         2,
         "2",
         "",
         L"",
         {}},
        {"a first key not shown puts a comma before the first shown one",
         R"({"errors":[{"module":"core","a_hidden":1,"code":-2,"zz":0}],"configs":[{"module":"x"},{"module":"y"}]})",
         1,
         2,
         "",
         "",
         L"Errors=[(,code=-2,module=\"core\")],\nCurrentConfig=[(module=\"x\"),\n(module=\"y\")]",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::LogCapture log;
        COesisJsonConfig config;
        JSON_WRAPPER::MessageObj reply = Parse(c.reply);
        // A reply without usable arrays still answers 0, so a caller cannot learn from this value
        // whether modules were found.
        EXPECT_EQ(config.Deserialize(reply), 0);
        EXPECT_EQ(config.GetErrorMap().size(), c.errors);
        COesisJsonConfig::ModuleMap current;
        // The getter's answer depends on the map: false when no config was stored, true from one
        // entry on.
        EXPECT_EQ(config.GetCurrentConfig(current), c.configs > 0);
        EXPECT_EQ(current.size(), c.configs);
        // The marker shows that a getter answering false leaves the caller's string alone; the
        // same goes for the resource version below.
        std::string version = "kept";
        EXPECT_EQ(config.GetV4SDKVersion(version), !c.sdkVersion.empty());
        EXPECT_EQ(version, c.sdkVersion.empty() ? "kept" : c.sdkVersion);
        std::string resource = "kept";
        EXPECT_EQ(config.GetV4ResourceVersion(resource), !c.resourceVersion.empty());
        EXPECT_EQ(resource, c.resourceVersion.empty() ? "kept" : c.resourceVersion);
        if (!c.text.empty()) {
            EXPECT_EQ(config.ToString(), c.text);
        }
        for (const std::wstring& line : c.logged)
            EXPECT_TRUE(log.Contains(line)) << std::string(line.begin(), line.end());
    }
}

TEST(SdkConfigReplyTest, ClearEmptiesSettingsAndVersionsButKeepsTheModules)
{
    COesisJsonConfig config;
    config.SetConfigAttributes({{L"silent_mode", Json(true)}});
    JSON_WRAPPER::MessageObj reply =
        Parse(R"({"configs":[{"module":"core","version":"4.3","resource_version":"1"}]})");
    config.Deserialize(reply);
    // Both a setting and a reply are held at this point, so the checks that follow can show which
    // of the two sides Clear empties.
    config.Clear();
    std::string version;
    qs_test::LogCapture log;
    EXPECT_FALSE(config.GetV4SDKVersion(version));
    EXPECT_FALSE(config.GetV4ResourceVersion(version));
    EXPECT_TRUE(log.Contains(L"GetVersions: V4 SDK Version is empty."));
    EXPECT_TRUE(log.Contains(L"GetVersions: V4 Resource Version is empty."));
    COesisJsonConfig::ModuleMap current;
    // The module map survives, so the current config can still be read although both versions are
    // gone.
    EXPECT_TRUE(config.GetCurrentConfig(current));
    std::wstring text;
    COesisHelper::CreateJSONFromMessage(&config, text);
    // With no settings left the config member is still written, as an empty object.
    EXPECT_EQ(text, L"{\"config\":{}}");

    // The cleared object is used again: the version of the new reply takes the place of the
    // emptied one.
    JSON_WRAPPER::MessageObj again = Parse(R"({"configs":[{"module":"core","version":"4.4"}]})");
    config.Deserialize(again);
    EXPECT_TRUE(config.GetV4SDKVersion(version));
    EXPECT_EQ(version, "4.4");
}

} // namespace
