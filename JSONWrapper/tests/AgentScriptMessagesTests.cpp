#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"
#include "JSONWrapper/messaging/backend/AgentScriptResponse.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "JSONWrapper/utils/Netstrings.h"
#include "common/SoHFactory/HealthTypes.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"

using namespace JSON_WRAPPER;
using VELMAR_COMMON::SystemUtils;

namespace {

Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    EXPECT_TRUE(JSONUtils::DecodeFromJSON(text, value, true)) << text;
    return value;
}

// The plain content object of a serialised message.
Json::Value PlainContent(const Message& m)
{
    const std::string cipher = SystemUtils::DecodeBase64(m.m_envelope["content"].asString());
    return ParseJson(SystemUtils::DecryptData(cipher, true));
}

// The envelope "content" that carries this content object.
MessageObj Encipher(const Json::Value& object)
{
    std::string text;
    JSONUtils::EncodeToJSON(object, &text, true);
    const std::string cipher = SystemUtils::EncryptData(text, true);
    return MessageObj(SystemUtils::EncodeBase64(cipher.data(), static_cast<uint32_t>(cipher.size())));
}

// Serialise, frame, decode the frame and read it back into received.
template <typename T> void SendThroughFrame(T& sent, T& received)
{
    ASSERT_EQ(sent.Serialize(12), 0);
    CAgentJSONTransformer transformer;
    std::string frame;
    ASSERT_EQ(transformer.FormatToJSON(sent.m_envelope, &frame, true), 0);
    std::string payload;
    ASSERT_TRUE(Netstrings::Decode(frame, &payload, false));
    Message envelope;
    ASSERT_EQ(transformer.ParseJSON(payload, &envelope, true), 0);
    EXPECT_EQ(envelope.m_id, 12);
    EXPECT_EQ(MessageConstants::GetInstance()->GetMessageType(envelope.m_name), sent.m_type);
    ASSERT_EQ(received.Deserialize(envelope.m_content), 0);
}

CCustomScriptDetails FullDescriptor()
{
    CCustomScriptDetails d;
    d.m_scriptName = "Disk check \xC3\xA9";
    d.m_path = "/Library/Scripts/check.sh";
    d.m_localPath = "/var/tmp/check.sh";
    d.m_command = "/bin/sh check.sh --all";
    d.m_sha256 = "ab12";
    d.m_executionLevel = "System";
    d.m_waitTime = 5;
    d.m_executionTimeOut = 60;
    d.m_passResults = true;
    d.m_successMsg = "ok";
    d.m_failureMsg = "bad";
    d.m_progressMsg = "running";
    d.m_description = "line1\nline2\x01";
    d.m_downloadURL = "https://server/check.sh";
    d.m_validateURLCert = true;
    d.m_signerName = "Signer";
    d.m_outputFormat = CCustomScriptDetails::OUTPUT_FORMAT_JSON;
    d.m_outputKeys = {"a", "b"};
    d.m_healthCollectionInterval = 300;
    d.m_gracePeriod = 600;
    d.m_osType = "macOS";
    d.m_healthState = VELMAR_COMMON::QUARANTINE;
    d.m_lastUnhealthyTimeStamp = 1700000000123LL;
    return d;
}

void ExpectSameDescriptor(const CCustomScriptDetails& a, const CCustomScriptDetails& b)
{
    EXPECT_EQ(a.ToString(), b.ToString());
    EXPECT_EQ(a.m_localPath, b.m_localPath);
    EXPECT_EQ(a.m_outputKeys, b.m_outputKeys);
}

} // namespace

// ---- configuration form ----

TEST(AgentScriptConfiguration, FillValuesReadsEachKey)
{
    const std::string base = R"("Path":"/s.sh","Command":"sh /s.sh","ExecutionLevel":"User")";
    struct Case {
        std::string extra;
        std::function<void(const CCustomScriptDetails&)> check;
        const wchar_t* log;
    } cases[] = {
        {"",
         [](const CCustomScriptDetails& d) {
             EXPECT_EQ(d.m_scriptName, "/s.sh");
             EXPECT_EQ(d.m_waitTime, -1);
             EXPECT_EQ(d.m_executionTimeOut, -1);
             EXPECT_FALSE(d.m_passResults);
             EXPECT_EQ(d.m_outputFormat, CCustomScriptDetails::OUTPUT_FORMAT_NOT_SET);
             EXPECT_EQ(d.m_healthCollectionInterval, -1);
             EXPECT_EQ(d.m_gracePeriod, -1);
         },
         L"FillValues: Input does not contain osType"},
        {R"("Name":"")", [](const CCustomScriptDetails& d) { EXPECT_EQ(d.m_scriptName, ""); }, nullptr},
        {R"("Name":5)", [](const CCustomScriptDetails& d) { EXPECT_EQ(d.m_scriptName, "/s.sh"); }, nullptr},
        {R"("WaitTime":30)", [](const CCustomScriptDetails& d) { EXPECT_EQ(d.m_waitTime, -1); },
         L"FillValues: Input does not contain waitTime"},
        {R"("WaitTime":"30")", [](const CCustomScriptDetails& d) { EXPECT_EQ(d.m_waitTime, 30); }, nullptr},
        {R"("WaitTime":"abc")", [](const CCustomScriptDetails& d) { EXPECT_EQ(d.m_waitTime, 0); }, nullptr},
        {R"("WaitTime":"")", [](const CCustomScriptDetails& d) { EXPECT_EQ(d.m_waitTime, -1); },
         L"FillValues: Input contains empty value for waitTime"},
        {R"("ScriptExecutionTimeOut":"99999999999")",
         [](const CCustomScriptDetails& d) { EXPECT_EQ(d.m_executionTimeOut, 2147483647); }, nullptr},
        {R"("PassResults":"TRUE","ValidateURLCert":"yes")",
         [](const CCustomScriptDetails& d) {
             EXPECT_TRUE(d.m_passResults);
             EXPECT_FALSE(d.m_validateURLCert);
         },
         nullptr},
        {R"("OutputFormat":"JSON")",
         [](const CCustomScriptDetails& d) {
             EXPECT_EQ(d.m_outputFormat, CCustomScriptDetails::OUTPUT_FORMAT_JSON);
         },
         nullptr},
        {R"("OutputFormat":"KEYVALUEPAIR")",
         [](const CCustomScriptDetails& d) {
             EXPECT_EQ(d.m_outputFormat, CCustomScriptDetails::OUTPUT_FORMAT_KEY_VALUE_PAIR);
         },
         nullptr},
        {R"("OutputFormat":"xml")",
         [](const CCustomScriptDetails& d) {
             EXPECT_EQ(d.m_outputFormat, CCustomScriptDetails::OUTPUT_FORMAT_NOT_SET);
         },
         L"FillValues: Invalid output format - xml"},
        {R"("HealthCollectionInterval":"60","GracePeriod":60)",
         [](const CCustomScriptDetails& d) {
             EXPECT_EQ(d.m_healthCollectionInterval, -1);
             EXPECT_EQ(d.m_gracePeriod, 60);
         },
         L"GetParameterValue: Invalid data type for 'HealthCollectionInterval' = 4"},
        {R"("GracePeriod":4294967356)", [](const CCustomScriptDetails& d) { EXPECT_EQ(d.m_gracePeriod, -1); },
         L"GetParameterValue: Invalid data type for 'GracePeriod' = 1"},
        {R"("OutputKeysList":["b","",5,"a","b"])",
         [](const CCustomScriptDetails& d) {
             EXPECT_EQ(d.m_outputKeys, (std::set<std::string>{"a", "b"}));
         },
         nullptr},
        {R"("OSType":"macOS","SHA256":"ff","SuccessMsg":"s","FailureMsg":"f","ProgressMsg":"p",)"
         R"("Description":"d","DownloadURL":"u","SignerName":"n")",
         [](const CCustomScriptDetails& d) {
             EXPECT_EQ(d.m_osType + d.m_sha256 + d.m_successMsg + d.m_failureMsg + d.m_progressMsg +
                           d.m_description + d.m_downloadURL + d.m_signerName,
                       "macOSffsfpdun");
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        qs_test::LogCapture log;
        CAgentScriptRequest request;
        request.m_outputKeys = {"stale"};
        ASSERT_TRUE(request.Parse("{" + base + (c.extra.empty() ? "" : ",") + c.extra + "}", true));
        EXPECT_EQ(request.m_path, "/s.sh");
        EXPECT_EQ(request.m_command, "sh /s.sh");
        EXPECT_EQ(request.m_executionLevel, "User");
        c.check(request);
        if (c.log != nullptr) {
            EXPECT_TRUE(log.Contains(c.log));
        }
    }
}

TEST(AgentScriptConfiguration, RequiredKeysAndBadDocuments)
{
    struct Case {
        std::string text;
        const char* path;
        const char* name;
        const wchar_t* log;
    } cases[] = {
        {R"({"Name":"n","Command":"c","ExecutionLevel":"User"})", "", "",
         L"FillValues: Input does not contain path"},
        {R"({"Path":"/p","Name":"n","ExecutionLevel":"User"})", "/p", "n",
         L"FillValues: Input does not contain command"},
        {R"({"Path":"/p","Command":"c","ExecutionLevel":3})", "/p", "/p",
         L"FillValues: Input does not contain execution level"},
        {"[1]", "", "", L"FillValues: Invalid Json object type - 6"},
        {"{not json", "", "", L"Parse: Failed to decode Json String - {not json"},
        {"null", "", "", L"Parse: Root Json is Null - null"},
        {"", "", "", L"Parse: Root Json is Null - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        qs_test::LogCapture log;
        CAgentScriptRequest request;
        EXPECT_FALSE(request.Parse(c.text, true));
        EXPECT_EQ(request.m_path, c.path);
        EXPECT_EQ(request.m_scriptName, c.name);
        EXPECT_TRUE(log.Contains(c.log));
    }
    // The log flag only silences the diagnostics.
    qs_test::LogCapture log;
    CAgentScriptRequest quiet;
    EXPECT_FALSE(quiet.Parse(R"({"Path":"/p"})", false));
    EXPECT_EQ(quiet.m_path, "/p");
    EXPECT_FALSE(log.Contains(L"FillValues: Input does not contain command"));
}

TEST(AgentScriptConfiguration, ParseCustomScriptsList)
{
    CAgentScriptRequest parser;
    std::map<std::string, CCustomScriptDetails> scripts;
    scripts["kept"].m_path = "/kept";

    EXPECT_FALSE(parser.ParseCustomScriptsList(R"({"Path":"/p"})", scripts, true));
    EXPECT_FALSE(parser.ParseCustomScriptsList("[", scripts, true));
    EXPECT_EQ(scripts.size(), 1u);

    qs_test::LogCapture log;
    const std::string list = R"([7,
        {"Name":"dup","Command":"c","ExecutionLevel":"User"},
        {"Name":"dup","Path":"/first","Command":"c1","ExecutionLevel":"User","WaitTime":"12"},
        {"Name":"dup","Path":"/second","Command":"c2","ExecutionLevel":"System"},
        {"Name":"kept","Path":"/other","Command":"c","ExecutionLevel":"User"},
        {"Path":"/unnamed","Command":"c","ExecutionLevel":"User"}])";
    EXPECT_TRUE(parser.ParseCustomScriptsList(list, scripts, true));
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts["dup"].m_path, "/first");
    EXPECT_EQ(scripts["dup"].m_waitTime, 12);
    EXPECT_EQ(scripts["kept"].m_path, "/kept");
    EXPECT_EQ(scripts["/unnamed"].m_command, "c");
    EXPECT_TRUE(log.Contains(L"ParseCustomScriptsList: Invalid custom script object type - 1"));
    EXPECT_EQ(log.Count(L"ParseCustomScriptsList: Failed to fill custom script values."), 1u);
    EXPECT_TRUE(log.Contains(L"ParseCustomScriptsList: Adding custom script to list - /unnamed"));
}

// ---- message form ----

TEST(AgentScriptRequest, DefaultDescriptorContent)
{
    qs_test::ManualClock clock;
    CAgentScriptRequest request;
    ASSERT_EQ(request.Serialize(0), 0);
    EXPECT_EQ(request.m_envelope["name"].asString(), "AgentScriptRequest");
    const Json::Value content = PlainContent(request);
    EXPECT_EQ(content, ParseJson(R"({"Path":null,"Command":null,"SHA256":"","ExecutionLevel":"",
        "OSType":"","WaitTime":-1,"ScriptExecutionTimeOut":-1,"PassResults":false,
        "MessageTimeStamp":"1700000000"})"));
}

TEST(AgentScriptRequest, ConditionalKeys)
{
    struct Case {
        std::function<void(CCustomScriptDetails&)> set;
        const char* key;
        bool written;
    } cases[] = {
        {[](CCustomScriptDetails& d) { d.m_healthState = VELMAR_COMMON::PENDING; }, "healthStatus", false},
        {[](CCustomScriptDetails& d) { d.m_healthState = VELMAR_COMMON::HEALTHY; }, "healthStatus", true},
        {[](CCustomScriptDetails& d) { d.m_healthState = VELMAR_COMMON::QUARANTINE; }, "healthStatus", true},
        {[](CCustomScriptDetails& d) { d.m_validateURLCert = true; }, "ValidateURLCert", false},
        {[](CCustomScriptDetails& d) { d.m_downloadURL = "u"; }, "ValidateURLCert", true},
        {[](CCustomScriptDetails& d) { d.m_lastUnhealthyTimeStamp = 0; }, "LastUnhealthyTimeStamp", false},
        {[](CCustomScriptDetails& d) { d.m_gracePeriod = 0; }, "GracePeriod", false},
        {[](CCustomScriptDetails& d) { d.m_outputKeys = {""}; }, "OutputKeysList", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        CCustomScriptDetails d;
        c.set(d);
        CAgentScriptRequest request(d);
        ASSERT_EQ(request.Serialize(0), 0);
        EXPECT_EQ(PlainContent(request).isMember(c.key), c.written);
    }

    // A key of a field that was cleared is not sent again.
    CAgentScriptRequest request(FullDescriptor());
    ASSERT_EQ(request.Serialize(0), 0);
    request.m_downloadURL.clear();
    request.m_scriptName.clear();
    ASSERT_EQ(request.Serialize(0), 0);
    EXPECT_FALSE(PlainContent(request).isMember("DownloadURL"));
    EXPECT_FALSE(PlainContent(request).isMember("ValidateURLCert"));
    EXPECT_FALSE(PlainContent(request).isMember("Name"));
}

TEST(AgentScriptRequest, RoundTripThroughTheFrame)
{
    qs_test::ManualClock clock;
    CAgentScriptRequest sent(FullDescriptor());
    sent.SetClientId("client-1");
    CAgentScriptRequest received;
    SendThroughFrame(sent, received);
    ExpectSameDescriptor(received.GetCustomScriptDetails(), FullDescriptor());
    EXPECT_EQ(received.GetClientId(), "client-1");
    EXPECT_EQ(received.GetMessageTimeStamp(), 1700000000);
    EXPECT_EQ(PlainContent(sent)["Description"], JSONUtils::ConvertStringToArrayValue("line1\nline2\x01"));
    EXPECT_EQ(received.ToString(), "AgentScriptRequest: " + FullDescriptor().ToString());
}

TEST(AgentScriptRequest, DeserializeKeyTypes)
{
    struct Case {
        const char* key;
        Json::Value value;
        int result;
        std::function<void(const CAgentScriptRequest&)> check;
    };
    const Case cases[] = {
        // Fields before the bad key hold the new values, those after the old.
        {"WaitTime", "30", 1,
         [](const CAgentScriptRequest& r) {
             EXPECT_EQ(r.m_path, "/Library/Scripts/check.sh");
             EXPECT_EQ(r.m_osType, "macOS");
             EXPECT_EQ(r.m_waitTime, -1);
             EXPECT_FALSE(r.m_passResults);
             EXPECT_EQ(r.m_successMsg, "");
         }},
        {"Path", "text", 1, [](const CAgentScriptRequest& r) { EXPECT_EQ(r.m_path, ""); }},
        {"PassResults", 1, 1, [](const CAgentScriptRequest& r) { EXPECT_EQ(r.m_waitTime, 5); }},
        {"DownloadURL", Json::Value(Json::arrayValue), 1, [](const CAgentScriptRequest&) {}},
        {"Name", "plain", 0, [](const CAgentScriptRequest& r) { EXPECT_EQ(r.m_scriptName, ""); }},
        {"OSType", 5, 0,
         [](const CAgentScriptRequest& r) {
             EXPECT_EQ(r.m_osType, "");
             EXPECT_EQ(r.m_gracePeriod, 600);
         }},
        {"ValidateURLCert", "true", 0,
         [](const CAgentScriptRequest& r) {
             EXPECT_FALSE(r.m_validateURLCert);
             EXPECT_EQ(r.m_signerName, "Signer");
         }},
        {"OutputFormat", "1", 0,
         [](const CAgentScriptRequest& r) {
             EXPECT_EQ(r.m_outputFormat, CCustomScriptDetails::OUTPUT_FORMAT_NOT_SET);
         }},
        {"WaitTime", Json::Value(Json::Int64(1) << 40), 1, [](const CAgentScriptRequest&) {}},
        {"LastUnhealthyTimeStamp", "1700000000abc", 0,
         [](const CAgentScriptRequest& r) { EXPECT_EQ(r.m_lastUnhealthyTimeStamp, 0); }},
        {"LastUnhealthyTimeStamp", " 42", 0,
         [](const CAgentScriptRequest& r) { EXPECT_EQ(r.m_lastUnhealthyTimeStamp, 42); }},
        {"OutputKeysList", Json::Value("a"), 0,
         [](const CAgentScriptRequest& r) { EXPECT_TRUE(r.m_outputKeys.empty()); }},
        {"healthStatus", Json::Value(), 0,
         [](const CAgentScriptRequest& r) { EXPECT_EQ(r.m_healthState, VELMAR_COMMON::NOTSET); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.toStyledString());
        CAgentScriptRequest source(FullDescriptor());
        ASSERT_EQ(source.Serialize(0), 0);
        Json::Value object = PlainContent(source);
        object[c.key] = c.value;
        MessageObj content = Encipher(object);
        CAgentScriptRequest target;
        EXPECT_EQ(target.Deserialize(content), c.result);
        c.check(target);
    }

    qs_test::LogCapture log;
    CAgentScriptRequest target;
    MessageObj content = Encipher(ParseJson(R"({"Path":[47],"WaitTime":"30"})"));
    EXPECT_EQ(target.Deserialize(content), 1);
    EXPECT_TRUE(log.Contains(L"Invalid Agent Script Request wait time data type = 4"));
    EXPECT_TRUE(log.Contains(L"Agent Script Request does not contain command"));
    MessageObj notEnciphered("plain");
    EXPECT_EQ(target.Deserialize(notEnciphered), 1);
}

TEST(AgentScriptRequest, CopiesCarryBothDescriptors)
{
    CCustomScriptDetails a;
    a.m_outputKeys = {"a"};
    CCustomScriptDetails b;
    b.m_outputKeys = {"b"};
    b = a;
    EXPECT_EQ(b.m_outputKeys, (std::set<std::string>{"a"}));

    CAgentScriptRequest request(FullDescriptor());
    CCustomScriptDetails remediation;
    remediation.m_path = "/fix.sh";
    request.SetRemediationScript(remediation);
    CAgentScriptRequest copy(request);
    EXPECT_EQ(copy.GetRemediationScript().m_path, "/fix.sh");
    ExpectSameDescriptor(copy.GetCustomScriptDetails(), FullDescriptor());
    CAgentScriptRequest assigned;
    assigned = request;
    EXPECT_EQ(assigned.GetRemediationScript().m_path, "/fix.sh");
    EXPECT_EQ(assigned.m_type, MT_AGENT_SCRIPT_REQUEST);
}

TEST(CustomScriptDetails, ToStringShowsOnlySetFields)
{
    CCustomScriptDetails d;
    d.m_scriptName = "n";
    d.m_path = "/p";
    d.m_command = "c";
    d.m_executionLevel = "User";
    EXPECT_EQ(d.ToString(),
              "[name=n path=/p localPath= command=c os= level=User passResults=false validateUrlCert=false]");
    EXPECT_EQ(FullDescriptor().ToString(),
              "[name=Disk check \xC3\xA9 path=/Library/Scripts/check.sh localPath=/var/tmp/check.sh "
              "command=/bin/sh check.sh --all os=macOS description='line1\nline2\x01' sha256=ab12 "
              "level=System wait=5 secs maxTimeout=60 secs passResults=true successMsg='ok' "
              "failureMsg='bad' progressMsg='running' url='https://server/check.sh' "
              "validateUrlCert=true signerName='Signer' healthCollectionInterval=300 gracePeriod=600 "
              "outputFormat=1 outputKeys=(a, b) healthState=Unhealthy "
              "lastUnhealthyTimeStamp=1700000000123]");
}

// ---- response ----

TEST(AgentScriptResponse, RoundTripAndDefaults)
{
    CAgentScriptResponse fresh;
    EXPECT_FALSE(fresh.GetSuccess());
    EXPECT_EQ(fresh.GetExitCode(), 256);

    CAgentScriptResponse sent;
    sent.SetSuccess(true);
    sent.SetExitCode(3);
    sent.SetMessage("done \xE2\x9C\x93");
    sent.SetCommandOutput("a=1\nb=2\n");
    CAgentScriptResponse received;
    SendThroughFrame(sent, received);
    EXPECT_TRUE(received.GetSuccess());
    EXPECT_EQ(received.GetExitCode(), 3);
    EXPECT_EQ(received.GetMessage(), "done \xE2\x9C\x93");
    EXPECT_EQ(received.GetCommandOutput(), "a=1\nb=2\n");
    EXPECT_EQ(
        sent.ToString(),
        "AgentScriptResponse [Success=true Exit Code=3 Message=done \xE2\x9C\x93 Command Output=a=1\nb=2\n]");
}

TEST(AgentScriptResponse, DeserializeCases)
{
    struct Case {
        const char* plain;
        int result;
        const wchar_t* log;
        const char* output;
    } cases[] = {
        {R"({"Success":true,"ExitCode":0,"ErrorMessage":[104]})", 0, L"Command output is empty/null.", ""},
        {R"({"Success":true,"ExitCode":0,"CommandOutput":"x","ErrorMessage":5})", 0,
         L"Invalid Agent Script Response error message data type = 1", ""},
        {R"({"Success":true,"ExitCode":0,"CommandOutput":[111,107]})", 0, L"Message is empty/null.", "ok"},
        {R"({"Success":true})", 1, L"Agent Script Response does not contain exit code", ""},
        {R"({"Success":true,"ExitCode":"0"})", 1, L"Invalid Agent Script Response exit code data type = 4",
         ""},
        {R"({"ExitCode":0})", 1, L"Agent Script Response does not contain success", ""},
        {R"({"Success":1,"ExitCode":0})", 1, L"Invalid Agent Script Response success data type = 1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        qs_test::LogCapture log;
        CAgentScriptResponse response;
        MessageObj content = Encipher(ParseJson(c.plain));
        EXPECT_EQ(response.Deserialize(content), c.result);
        EXPECT_TRUE(log.Contains(c.log));
        EXPECT_EQ(response.GetCommandOutput(), c.output);
    }
}
