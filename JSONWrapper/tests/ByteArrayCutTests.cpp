// The quick reader of large byte arrays: what it cuts reads exactly as the
// general reader and the byte-array conversion read it, and whatever it is
// unsure of is left whole; the messages that use it keep their results.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/ProcessSoHRRequest.h"
#include "JSONWrapper/messaging/backend/UpdateAgentConfRequest.h"
#include "JSONWrapper/utils/ByteArrayCut.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/SystemUtils/SystemUtils.h"

using namespace JSON_WRAPPER;
using VELMAR_COMMON::SystemUtils;

namespace {

const std::vector<std::string> kKeys = {"content", "sohr"};

Json::Value ParsedText(const std::string& text)
{
    Json::Value value;
    EXPECT_TRUE(JSONUtils::DecodeFromJSON(text, value, false)) << text;
    return value;
}

MessageObj EncipheredContent(const std::string& plain)
{
    const std::string cipher = SystemUtils::EncryptData(plain, true);
    return MessageObj(SystemUtils::EncodeBase64(cipher.data(), static_cast<uint32_t>(cipher.size())));
}

} // namespace

TEST(ByteArrayCut, CutArraysReadAsTheGeneralReaderReadsThem)
{
    const char* const texts[] = {
        "{\"MessageTimeStamp\":\"1700000000\",\"content\":[1,-1,127,-128,0],\"id\":\"x\"}\n",
        // Nested members of the same name and brackets inside strings stay.
        "{ \"a\" : {\"content\":[9]}, \"content\" : [ 300 , -300\t] , \"b\":\"]\\\"}\" ,\"c\":[[1],{}]}",
        "{\"content\":[],\"sohr\":[2147483647,-2147483648],\"n\":-1.5e3,\"t\":true}",
        "{\"content\":null,\"sohr\":[5]}",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::string rest;
        std::map<std::string, std::string> bytes;
        ASSERT_TRUE(CutByteArrays(text, kKeys, &rest, &bytes));
        Json::Value whole = ParsedText(text);
        const Json::Value cut = ParsedText(rest);
        for (const std::string& key : kKeys) {
            if (!whole.isMember(key) || !whole[key].isArray()) {
                EXPECT_EQ(0u, bytes.count(key));
                continue;
            }
            EXPECT_EQ(JSONUtils::ConvertArrayValueToString(whole[key]), bytes[key]);
            whole[key] = Json::Value();
        }
        EXPECT_EQ(whole, cut) << "everything else reads as before";
    }
}

TEST(ByteArrayCut, AnythingUnsureIsLeftToTheGeneralReader)
{
    const char* const texts[] = {"{\"content\":[1.0]}",
                                 "{\"content\":[1e2]}",
                                 "{\"content\":[01]}",
                                 "{\"content\":[-0]}",
                                 "{\"content\":[2147483648]}",
                                 "{\"content\":[-2147483649]}",
                                 "{\"content\":[1,\"x\"]}",
                                 "{\"content\":[[1]]}",
                                 "{\"content\":[null]}",
                                 "{\"cont\\u0065nt\":[1]}",
                                 "{\"content\":[1],\"content\":[2]}",
                                 "[1,2]",
                                 "{\"content\":\"abc\"}",
                                 "{\"other\":[1]}",
                                 "{\"content\":[1,]}",
                                 "{\"content\":[1",
                                 "{\"a\":\"x",
                                 "",
                                 "{}",
                                 "{\"content\":[1]",
                                 "{\"a\":[1}, \"content\":[1]}"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::string rest = "untouched";
        std::map<std::string, std::string> bytes;
        EXPECT_FALSE(CutByteArrays(text, kKeys, &rest, &bytes));
        EXPECT_EQ("untouched", rest);
        EXPECT_TRUE(bytes.empty());
    }
}

TEST(ByteArrayCut, LargeArraysOfTheMessagesTravelWithoutAValuePerByte)
{
    std::string every;
    for (int i = 0; i < 256; ++i)
        every.push_back(static_cast<char>(i));

    CUpdateAgentConfRequest conf;
    conf.m_sContent = every;
    conf.SetClientId("c");
    ASSERT_EQ(0, conf.Serialize(2));
    CUpdateAgentConfRequest confRead;
    MessageObj confContent(conf.m_envelope["content"]);
    ASSERT_EQ(0, confRead.Deserialize(confContent));
    EXPECT_EQ(every, confRead.m_sContent);
    EXPECT_EQ("c", confRead.GetClientId());
    EXPECT_TRUE(confRead.m_contentObj["content"].isNull());

    CProcessSoHRRequest sohr;
    sohr.m_sSoHR = every;
    sohr.m_bRemediate = true;
    sohr.m_sLanguage = "de";
    ASSERT_EQ(0, sohr.Serialize(2));
    CProcessSoHRRequest sohrRead;
    MessageObj sohrContent(sohr.m_envelope["content"]);
    ASSERT_EQ(0, sohrRead.Deserialize(sohrContent));
    EXPECT_EQ(every, sohrRead.m_sSoHR);
    EXPECT_TRUE(sohrRead.m_bRemediate);
    EXPECT_EQ("de", sohrRead.m_sLanguage);
    EXPECT_TRUE(sohrRead.m_contentObj[MessageConstants::MK_SOHR].isNull());

    // What the quick reader leaves reads as before: reals skipped, a wrong
    // type refused.
    CUpdateAgentConfRequest mixed;
    MessageObj content = EncipheredContent("{\"content\":[104,1.5,105],\"MessageTimeStamp\":\"7\"}\n");
    ASSERT_EQ(0, mixed.Deserialize(content));
    EXPECT_EQ("hi", mixed.m_sContent);
    EXPECT_EQ(7, mixed.GetMessageTimeStamp());
    CUpdateAgentConfRequest text;
    content = EncipheredContent("{\"content\":\"hi\"}\n");
    EXPECT_EQ(1, text.Deserialize(content));
}
