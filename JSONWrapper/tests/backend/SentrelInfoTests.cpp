// The stored-credentials record, its enciphered file and its update request.

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <cctype>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>

#include "JSONWrapper/messaging/backend/SentrelInfo.h"
#include "JSONWrapper/messaging/backend/UpdateSentrelInfoRequest.h"
#include "JSONWrapper/tests/backend/BackendTestSupport.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/NetworkUtils/HostInfoUtil.h"
#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"

using namespace JSON_WRAPPER;
using testing::HasSubstr;
using testing::Not;
using VELMAR_COMMON::Crypto;
using VELMAR_COMMON::HostInfoUtil;
using VELMAR_COMMON::SystemUtils;

namespace {

const char kHostId[] = "5d41402abc4b2a76b9719d911017c592";
// The shared key set of the data cipher.
const char kKeyHex[] = "b5674521fea1f35c32fa75a6bc0f34e27781aa16cfe56c1d";

// The password as the session stores it: hex cipher text, then Base64.
std::string StoredForm(const std::string& password)
{
    const std::string hex = SystemUtils::EncryptData(password, false);
    return SystemUtils::EncodeBase64(hex.data(), static_cast<uint32_t>(hex.size()));
}

class SentrelInfoTest : public testing::Test {
protected:
    void SetUp() override { HostInfoUtil::UpdateHostId(kHostId); }
    void TearDown() override { HostInfoUtil::ResetCaches(); }

    static CSentrelInfo Filled()
    {
        CSentrelInfo info;
        info.m_sUserName = "alice";
        info.m_sPassword = StoredForm("s3cr\xc3\xa9t \"pw\"");
        info.m_sHash = Crypto::CalculateDataSHA256Sum(info.m_sPassword);
        return info;
    }
};

TEST_F(SentrelInfoTest, RoundTripThroughTheEncipheredForm)
{
    CSentrelInfo written = Filled();
    const std::string enciphered = CSentrelInfo::Encipher(written.ToJsonString());
    EXPECT_EQ(written.m_sHostId, kHostId);
    EXPECT_NE(written.m_lTimeStamp, 0);

    std::string json;
    ASSERT_TRUE(CSentrelInfo::Decipher(enciphered, json));
    CSentrelInfo read;
    ASSERT_TRUE(read.Parse(json));
    EXPECT_EQ(read.m_sUserName, "alice");
    EXPECT_EQ(read.m_sPassword, written.m_sPassword);
    EXPECT_EQ(read.m_sHash, written.m_sHash);
    EXPECT_EQ(read.m_sHostId, kHostId);
    EXPECT_EQ(read.m_lTimeStamp, written.m_lTimeStamp);
    EXPECT_TRUE(read.ValidateInfo());
    // The stored password comes back to the user's password.
    EXPECT_EQ(SystemUtils::DecryptData(SystemUtils::DecodeBase64(read.m_sPassword), false),
              "s3cr\xc3\xa9t \"pw\"");
}

// The enciphered text taken apart with outside tools: Base64, then hex, then
// Triple-DES-CBC with the vector in front, then the JSON object.
TEST_F(SentrelInfoTest, EncipheredLayoutReadByOutsideTools)
{
    CSentrelInfo info = Filled();
    const std::string enciphered = CSentrelInfo::Encipher(info.ToJsonString());
    qs_test::ScratchDir dir;
    dir.Write("file.b64", enciphered);

    int status = -1;
    const std::string hex = qs_test::ShellRun("base64 -d '" + (dir / "file.b64") + "'", &status);
    ASSERT_EQ(status, 0);
    EXPECT_THAT(hex, testing::MatchesRegex("[0-9a-f]+"));
    ASSERT_EQ(hex.size() % 16, 0u);
    ASSERT_GE(hex.size(), 32u);
    dir.Write("blocks.hex", hex.substr(16));
    qs_test::ShellRun("xxd -r -p '" + (dir / "blocks.hex") + "' > '" + (dir / "blocks.bin") + "'", &status);
    ASSERT_EQ(status, 0);
    const std::string plain =
        qs_test::ShellRun("openssl enc -d -des-ede3-cbc -nopad -K " + std::string(kKeyHex) + " -iv " +
                              hex.substr(0, 16) + " -in '" + (dir / "blocks.bin") + "'",
                          &status);
    ASSERT_EQ(status, 0);

    // The JSON text, its terminating zero and the zero fill of the last block.
    const size_t end = plain.find('\0');
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(plain.find_first_not_of('\0', end), std::string::npos);
    EXPECT_LT(plain.size() - end, 9u);
    const std::string json = plain.substr(0, end);
    EXPECT_EQ(json.find(' '), std::string::npos) << json; // compact

    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(json);
    ASSERT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
    EXPECT_THAT(root.getMemberNames(),
                testing::UnorderedElementsAre("username", "password", "hash", "host_id", "TimeStamp"));
    EXPECT_EQ(root["username"].asString(), "alice");
    EXPECT_EQ(root["password"].asString(), info.m_sPassword);
    EXPECT_EQ(root["hash"].asString(), info.m_sHash);
    EXPECT_EQ(root["host_id"].asString(), kHostId);
    EXPECT_TRUE(root["TimeStamp"].isUInt());
    EXPECT_EQ(root["TimeStamp"].asUInt(), static_cast<uint32_t>(info.m_lTimeStamp));
}

TEST_F(SentrelInfoTest, ValidateInfoMismatches)
{
    struct Case {
        const char* name;
        std::function<void(CSentrelInfo&)> edit;
        bool valid;
        const wchar_t* logged;
    };
    const std::vector<Case> cases = {
        {"as written", [](CSentrelInfo&) {}, true, L"ValidateInfo: Sentrel info validated successfully."},
        {"written on another machine",
         [](CSentrelInfo& i) { i.m_sHostId = "0123456789abcdef0123456789abcdef"; }, false,
         L"ValidateInfo: Host ID mismatch. Expected - 5d41402abc4b2a76b9719d911017c592 Current - "
         L"0123456789abcdef0123456789abcdef"},
        {"host id in other case",
         [](CSentrelInfo& i) {
             for (char& c : i.m_sHostId)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         false, L"ValidateInfo: Host ID mismatch."},
        {"password changed after hashing", [](CSentrelInfo& i) { i.m_sPassword = StoredForm("other"); },
         false, L"ValidateInfo: Password hash mismatch."},
        {"hash in upper case",
         [](CSentrelInfo& i) {
             for (char& c : i.m_sHash)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         false, L"ValidateInfo: Password hash mismatch."},
        {"empty hash", [](CSentrelInfo& i) { i.m_sHash.clear(); }, false,
         L"ValidateInfo: Password or Hash is empty."},
        {"cleared credentials",
         [](CSentrelInfo& i) {
             i.m_sPassword.clear();
             i.m_sHash.clear();
         },
         false, L"ValidateInfo: Password or Hash is empty."},
        {"hash without password", [](CSentrelInfo& i) { i.m_sPassword.clear(); }, false,
         L"ValidateInfo: Password or Hash is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSentrelInfo info = Filled();
        info.m_sHostId = kHostId;
        c.edit(info);
        qs_test::LogCapture log;
        EXPECT_EQ(info.ValidateInfo(), c.valid);
        EXPECT_TRUE(log.Contains(c.logged));
    }
}

TEST_F(SentrelInfoTest, ParseRejectsWhatIsNotARecord)
{
    auto object = [](std::function<void(Json::Value&)> edit) {
        Json::Value v(Json::objectValue);
        v["username"] = "bob";
        v["password"] = "cHc=";
        v["hash"] = "h";
        v["host_id"] = "id";
        v["TimeStamp"] = 1700000000u;
        edit(v);
        std::string text;
        JSONUtils::EncodeToJSON(v, &text, true);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        bool parsed;
        const wchar_t* logged;
        std::function<void(const CSentrelInfo&)> check;
    };
    const std::vector<Case> cases = {
        {"empty text", "", false, L"Parse: Root Json is Null.", nullptr},
        {"not JSON", "{\"username\":", false, L"Parse: Failed to decode Json String.", nullptr},
        {"an array", "[]", false, L"FillValues: Invalid Json object type - 6", nullptr},
        {"no username", object([](Json::Value& v) { v.removeMember("username"); }), false,
         L"FillValues: Input does not contain username", nullptr},
        {"password not text", object([](Json::Value& v) { v["password"] = 5; }), false,
         L"FillValues: Input does not contain password",
         [](const CSentrelInfo& i) {
             EXPECT_EQ(i.m_sUserName, "bob");
             EXPECT_EQ(i.m_sPassword, "");
         }},
        {"no hash", object([](Json::Value& v) { v.removeMember("hash"); }), false,
         L"FillValues: Input does not contain hash", nullptr},
        {"host id null", object([](Json::Value& v) { v["host_id"] = Json::Value(); }), false,
         L"FillValues: Input does not contain host id",
         [](const CSentrelInfo& i) { EXPECT_EQ(i.m_sHash, "h"); }},
        {"no time stamp", object([](Json::Value& v) { v.removeMember("TimeStamp"); }), true,
         L"FillValues: Input does not contain timestamp",
         [](const CSentrelInfo& i) {
             EXPECT_EQ(i.m_lTimeStamp, 0);
             EXPECT_EQ(i.m_sHostId, "id");
         }},
        {"time stamp as text", object([](Json::Value& v) { v["TimeStamp"] = "1"; }), true,
         L"FillValues: Input does not contain timestamp",
         [](const CSentrelInfo& i) { EXPECT_EQ(i.m_lTimeStamp, 0); }},
        {"negative time stamp", object([](Json::Value& v) { v["TimeStamp"] = -5; }), true, L"",
         [](const CSentrelInfo& i) { EXPECT_EQ(i.m_lTimeStamp, -5); }},
        {"time stamp above 32 bits",
         object([](Json::Value& v) { v["TimeStamp"] = Json::UInt64(4294967296ull + 7); }), true, L"",
         [](const CSentrelInfo& i) { EXPECT_EQ(i.m_lTimeStamp, 4294967303ll); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSentrelInfo info;
        qs_test::LogCapture log;
        EXPECT_EQ(info.Parse(c.text), c.parsed);
        if (*c.logged) {
            EXPECT_TRUE(log.Contains(c.logged));
        }
        if (c.check)
            c.check(info);
    }
}

TEST_F(SentrelInfoTest, ToStringNeverShowsThePassword)
{
    CSentrelInfo info = Filled();
    info.m_sHostId = "id";
    info.m_lTimeStamp = 42;
    EXPECT_EQ(info.ToString(),
              "Username=alice, Password=(Non-Empty), Hash=" + info.m_sHash + ", Id=id, Timestamp=42");
    EXPECT_THAT(info.ToString(), Not(HasSubstr(info.m_sPassword)));
    CSentrelInfo empty;
    EXPECT_EQ(empty.ToString(), "Username=, Password=(Empty), Hash=(Empty), Id=, Timestamp=0");
}

TEST_F(SentrelInfoTest, FileIsPrivateAndReplacedAtomically)
{
    qs_test::ScratchDir dir;
    const std::string folder = dir / "QuillgateSentrel";
    const std::string path = folder + "/Sentrel.info";
    CSentrelInfo info = Filled();
    const std::string first = CSentrelInfo::Encipher(info.ToJsonString());
    ASSERT_TRUE(CSentrelInfo::WriteFile(path, first));

    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(qs_test::ReadFile(path), first);

    // A second write replaces the file as a whole and leaves nothing beside it.
    ::chmod(path.c_str(), 0644);
    const ino_t before = st.st_ino;
    const std::string second = CSentrelInfo::Encipher(info.ToJsonString());
    ASSERT_TRUE(CSentrelInfo::WriteFile(path, second));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, before);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(qs_test::ShellRun("ls -A '" + folder + "'"), "Sentrel.info\n");

    CSentrelInfo loaded;
    EXPECT_TRUE(loaded.Load(path));
    EXPECT_EQ(loaded.m_sUserName, "alice");

    // Text that does not decipher, and a folder others may write to.
    ASSERT_TRUE(CSentrelInfo::WriteFile(path, "bm90IGEgY2lwaGVy"));
    EXPECT_FALSE(CSentrelInfo().Load(path));
    EXPECT_FALSE(CSentrelInfo().Load(folder + "/missing"));
    ::chmod(folder.c_str(), 0777);
    EXPECT_FALSE(CSentrelInfo::WriteFile(path, first));
    EXPECT_EQ(qs_test::ReadFile(path), "bm90IGEgY2lwaGVy");
}

// ---- Update request ----

TEST_F(SentrelInfoTest, UpdateRequestCarriesTheEncipheredRecordUnchanged)
{
    CUpdateSentrelInfoRequest sent;
    sent.m_oSentrelInfo = Filled();
    JSON_WRAPPER::MessageType type;
    Message received = backend_test::SendThroughFrame(sent, 9, &type);
    EXPECT_EQ(type, MT_UPDATE_SENTREL_INFO_REQUEST);
    EXPECT_EQ(received.m_name, "UpdateSentrelInfoRequest");

    CUpdateSentrelInfoRequest request;
    ASSERT_EQ(request.Deserialize(received.m_content), 0);
    EXPECT_EQ(request.m_sEncryptedInfo, sent.m_contentObj["content"].asString());
    EXPECT_TRUE(request.m_oSentrelInfo.m_sUserName.empty());

    // What the service writes to the file is what the agent reads back.
    std::string json;
    ASSERT_TRUE(CSentrelInfo::Decipher(request.m_sEncryptedInfo, json));
    CSentrelInfo read;
    ASSERT_TRUE(read.Parse(json));
    EXPECT_EQ(read.m_sUserName, "alice");
    EXPECT_EQ(read.m_sHostId, kHostId);
    EXPECT_TRUE(read.ValidateInfo());
}

TEST_F(SentrelInfoTest, EachSerialisationGivesNewContent)
{
    CUpdateSentrelInfoRequest a;
    a.m_oSentrelInfo = Filled();
    ASSERT_EQ(a.Serialize(1), 0);
    const std::string first = a.m_contentObj["content"].asString();
    ASSERT_EQ(a.Serialize(1), 0);
    EXPECT_NE(a.m_contentObj["content"].asString(), first);
}

TEST_F(SentrelInfoTest, UpdateRequestContentKey)
{
    using T = CUpdateSentrelInfoRequest;
    using backend_test::Edit;
    auto fill = [](T& m) { m.m_oSentrelInfo.m_sUserName = "u"; };
    qs_test::LogCapture log;
    backend_test::RunKeyCases<T>(fill,
                                 {
                                     {"content", Edit::Remove, {}, 1, nullptr},
                                     {"content", Edit::Null, {}, 1, nullptr},
                                     {"content", Edit::Set, Json::Value(5), 1, nullptr},
                                     {"content", Edit::Set, Json::Value("kept as it is"), 0,
                                      [](const T& m) { EXPECT_EQ(m.m_sEncryptedInfo, "kept as it is"); }},
                                 });
    EXPECT_EQ(log.Count(L"Failed to retrieve Update Sentrel Info message contents"), 2u);
    EXPECT_TRUE(log.Contains(L"Invalid Update Sentrel Info content data type = 1"));
    EXPECT_TRUE(log.Contains(L"Update Sentrel Info contents size = 13"));

    CUpdateSentrelInfoRequest request;
    MessageObj notText(Json::Value(3));
    EXPECT_EQ(request.Deserialize(notText), 1);
    EXPECT_TRUE(log.Contains(L"Deserialize: Failed to parse message contents."));
}

} // namespace
