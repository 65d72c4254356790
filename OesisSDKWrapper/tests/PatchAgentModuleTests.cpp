/*
 * Follows missing patches from the SDK's reply text to the request that installs them. The first
 * two tests feed replies straight to the parser and check the parsed list, the logged complaints,
 * the printed text and the array written for an installation. The fixture tests then drive the
 * patch module over a scripted SDK, where the exact request text is compared and the calls build
 * on each other: the list one call reads is handed to the next, and a state that was switched is
 * read back. The final test scripts failures and checks that records the caller passed in stay
 * untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OesisSDKWrapper/OesisV4/PMOesisV4Impl.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMissingPatchesList.h"
#include "ReplyText.h"
#include "SdkWorld.h"
#include "testsupport/LogCapture.h"

namespace {

using JSON_WRAPPER::COesisJsonMissingPatchesList;
using qs_test::Read;

// Wraps the members in a reply with code 0 and method 1013, the id the module sends when it reads
// missing patches.
std::string PatchesReply(const std::string& members)
{
    return qs_test::ReplyWith(members, 1013);
}

const char* const kPatch = R"({"title":"T","description":"D","product":"P","vendor":"V","severity":"High",)"
                           R"("category":"Security","security_update_id":"S1","kb_id":"KB1"})";

TEST(MissingPatchesReplyTest, Patches)
{
    struct Case {
        const char* name;
        std::string members;
        std::vector<std::string> kbIds;
        std::vector<std::wstring> logged;
    };
    // The numbers in the logged lines are JsonCpp value types: 0 null, 1 integer, 4 string. In the
    // mixed array the 5 at index 1 is logged and skipped, and parsing goes on, so KB1 and KB2 both
    // arrive. A missing title is reported as type 0, whereas a missing kb_id or security_update_id
    // is reported as not found. A kb_id of 4021 is not converted to text: the patch stays in the
    // list with an empty id.
    const std::vector<Case> cases = {
        {"no patches", "", {}, {L"Deserialize: Patches array is null (empty)"}},
        {"patches a string", R"("patches":"none")", {}, {L"Deserialize: Invalid patches data type = 4"}},
        {"patches a number", R"("patches":3)", {}, {L"Deserialize: Invalid patches data type = 1"}},
        {"a number between two patches",
         std::string(R"("patches":[)") + kPatch + R"(,5,{"kb_id":"KB2"}])",
         {"KB1", "KB2"},
         {L"ParsePatchInfo: Invalid data type for patch info : 1",
          L"Deserialize: Failed to parse patch info at index - 1",
          L"ParsePatchInfo: Invalid title data type = 0", L"ParsePatchInfo: security_update_id not found."}},
        {"kb_id missing, then a whole number",
         R"("patches":[{"title":"a"},{"title":"b","kb_id":4021}])",
         {"", ""},
         {L"ParsePatchInfo: kb_id not found.", L"ParsePatchInfo: Invalid kb_id data type = 1"}},
        {"a null element", R"("patches":[null])", {}, {L"ParsePatchInfo: Empty value for patch info."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::LogCapture log;
        COesisJsonMissingPatchesList parser;
        OesisPatchAgentPatchesList held;
        // The parser starts with a signature of 5 and three patches, so anything left over from an
        // earlier list would show in the result.
        held.m_signature = 5;
        held.m_patches.resize(3);
        parser.SetMissingPatchesList(held);
        ASSERT_EQ(Read(parser, PatchesReply(R"("signature":9,)" + c.members)), 0);
        const OesisPatchAgentPatchesList list = parser.GetMissingPatchesList();
        // Neither the 5 set before nor the 9 in the reply ends up here: the parsed list has the
        // default signature -1.
        EXPECT_EQ(list.m_signature, -1);
        std::vector<std::string> kbIds;
        for (const auto& patch : list.m_patches)
            kbIds.push_back(patch.m_kbId);
        EXPECT_EQ(kbIds, c.kbIds);
        for (const std::wstring& line : c.logged)
            EXPECT_TRUE(log.Contains(line)) << std::string(line.begin(), line.end());
    }
    // Unlike the cases above, which answer 0 whatever the patches look like, a bad common part
    // answers 1. The first text has a number as timestamp where ReplyWith puts a string; the
    // second has no result object at all.
    COesisJsonMissingPatchesList parser;
    EXPECT_EQ(Read(parser, R"({"result":{"method":1013,"code":0,"timing":1,"timestamp":2}})"), 1);
    EXPECT_EQ(Read(parser, R"({"patches":[]})"), 1);
}

TEST(MissingPatchesReplyTest, ListTextAndInstallationArray)
{
    COesisJsonMissingPatchesList parser;
    ASSERT_EQ(Read(parser, PatchesReply(std::string(R"("patches":[)") + kPatch + R"(,{"kb_id":"KB2"}])")), 0);
    EXPECT_EQ(
        parser.GetMissingPatchesList().ToString(),
        "Signature=-1 PatchesList=[(KBId=KB1 Title=T Description=D Product=P Vendor=V Severity=High "
        "Category=Security SecurityUpdateId=S1),\n(KBId=KB2 Title= Description= Product= Vendor= Severity= "
        "Category= SecurityUpdateId=)]");

    // The installation array carries the six descriptive members only.
    parser.Serialize(0);
    // The second patch has nothing but a kb_id, yet its element still gets the six keys, with
    // empty strings as values.
    Json::Value expected(Json::arrayValue);
    const char* const keys[] = {"title", "description", "product", "vendor", "severity", "category"};
    const char* const values[] = {"T", "D", "P", "V", "High", "Security"};
    for (size_t i = 0; i < 6; ++i) {
        expected[0][keys[i]] = values[i];
        expected[1][keys[i]] = "";
    }
    EXPECT_EQ(static_cast<const Json::Value&>(parser.m_envelope), expected);

    // An empty list is written as null, not as an empty array; the module test below meets the
    // same thing as "patches":null in a request.
    parser.SetMissingPatchesList(OesisPatchAgentPatchesList());
    parser.Serialize(0);
    EXPECT_TRUE(parser.m_envelope.isNull());
}

class PatchAgentModuleTest : public qs_test::SdkWorld {
protected:
    // Signature 8 ties this record to the product entry in the fixtures, and the name is what the
    // module's error lines quote.
    static OesisProductInfo Agent()
    {
        OesisProductInfo product;
        product.m_signature = 8;
        product.m_productName = "Updater";
        return product;
    }
};

TEST_F(PatchAgentModuleTest, ReadInstallAndSwitchThroughTheStandIn)
{
    Start(std::string(R"({"products": [{"signature": 8, "enabled": true, "patches": [)") + kPatch +
          R"(, {"kb_id": "KB2"}]}]})");
    CPMOesisV4Impl module;
    OesisPatchAgentPatchesList list;
    // A marker that a successful read has to overwrite; the failure test uses the same 77 to show
    // that a failed read does not.
    list.m_signature = 77;
    ASSERT_EQ(module.GetPatchAgentMissingPatches(Agent(), list), 0);
    EXPECT_EQ(LastRequest(), R"({"input":{"method":1013,"signature":8}})");
    EXPECT_EQ(list.m_signature, -1);
    ASSERT_EQ(list.m_patches.size(), 2u);
    EXPECT_EQ(list.m_patches[0].m_securityUpdateId, "S1");

    ASSERT_EQ(module.InstallPatchAgentMissingPatches(Agent(), list), 0);
    // The signature 8 comes from the product record, not from the list, whose own signature is -1
    // at this point.
    EXPECT_EQ(LastRequest(),
              R"({"input":{"method":1014,"patches":[{"category":"Security","description":"D",)"
              R"("product":"P","severity":"High","title":"T","vendor":"V"},{"category":"",)"
              R"("description":"","product":"","severity":"","title":"","vendor":""}],"signature":8}})");
    // The stand-in's installation emptied its list.
    ASSERT_EQ(module.GetPatchAgentMissingPatches(Agent(), list), 0);
    EXPECT_TRUE(list.m_patches.empty());
    ASSERT_EQ(module.InstallPatchAgentMissingPatches(Agent(), list), 0);
    EXPECT_EQ(LastRequest(), R"({"input":{"method":1014,"patches":null,"signature":8}})");

    OesisAppStatus state;
    ASSERT_EQ(module.GetPatchAgentState(Agent(), state), 0);
    EXPECT_EQ(LastRequest(), R"({"input":{"method":1012,"signature":8}})");
    EXPECT_TRUE(state.m_enabled);
    // The flag travels as a word, false becoming "disable"; the read that follows shows that the
    // switch took effect.
    ASSERT_EQ(module.SetPatchAgentState(Agent(), false), 0);
    EXPECT_EQ(LastRequest(), R"({"input":{"method":1021,"operation":"disable","signature":8}})");
    ASSERT_EQ(module.GetPatchAgentState(Agent(), state), 0);
    EXPECT_FALSE(state.m_enabled);
    // The kind tells which flag of the status is meant, so the false above is a value that was
    // read and not just a default.
    EXPECT_EQ(state.m_statusKind, OesisAppStatus::KIND_ENABLED);
    EXPECT_EQ(Outstanding(), 0u);
}

TEST_F(PatchAgentModuleTest, FailuresLeaveTheCallersRecords)
{
    // Failures at different depths: 1012 and 1014 answer with a negative code inside the reply,
    // the first 1013 call fails by its status, and the second 1013 and the 1021 replies are JSON
    // of the wrong shape.
    Start(R"({"products": [{"signature": 8, "enabled": true, "patches": [{"kb_id": "KB1"}]}],
              "answers": {"1012": {"code": -6}, "1013": [{"status": -9}, {"raw": "{\"result\":3}"}],
                          "1014": {"code": -2}, "1021": {"raw": "[]"}}})");
    CPMOesisV4Impl module;
    qs_test::LogCapture log;
    OesisAppStatus state;
    state.m_signature = 55;
    EXPECT_EQ(module.GetPatchAgentState(Agent(), state), -6);
    EXPECT_EQ(state.m_signature, 55);
    EXPECT_TRUE(
        log.Contains(L"GetPatchAgentState: Failed to get patch agent state of 'Updater'. Error - -6"));

    OesisPatchAgentPatchesList list;
    list.m_signature = 77;
    // The two scripted answers are used in order. A status of -9 is passed on as it is, while a
    // reply whose result is the number 3 cannot be read and gives -1.
    EXPECT_EQ(module.GetPatchAgentMissingPatches(Agent(), list), -9);
    EXPECT_EQ(module.GetPatchAgentMissingPatches(Agent(), list), -1);
    EXPECT_EQ(list.m_signature, 77);

    EXPECT_EQ(module.InstallPatchAgentMissingPatches(Agent(), list), -2);
    EXPECT_TRUE(log.Contains(
        L"InstallPatchAgentMissingPatches: Failed to install missing patches using 'Updater'. Error - -2"));
    EXPECT_EQ(module.SetPatchAgentState(Agent(), true), -1);

    // The reply is well formed and carries code 0, but 1015 is none of the methods the calls above
    // send, so ProcessResult has to answer -1 for it.
    COesisInput input;
    input.SetMethodId(1015);
    COesisOutput output;
    EXPECT_EQ(module.ProcessResult(
                  input, StringUtils::convertStringToWideString(qs_test::ReplyWith("", 1015)), &output),
              -1);
    EXPECT_EQ(Outstanding(), 0u);
}

} // namespace
