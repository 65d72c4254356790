// The session's health record in the resource holder, and the stored
// credentials "Sentrel.info": what the plug-in sends, the file as the posture
// service writes it taken apart with outside tools, a file made with those
// tools read back, and the files that are refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/reader.h>

#include "JSONWrapper/messaging/backend/SentrelInfo.h"
#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/auth/AuthSession.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "SentrelPluginManager/client/backend/BackendClient.h"
#include "SentrelPluginManager/client/backend/BackendClientInfoCollector.h"
#include "SentrelPluginManager/client/backend/BackendClientMessageHandler.h"
#include "SentrelPluginManager/client/backend/ClientIdStore.h"
#include "common/NetworkUtils/HostInfoUtil.h"
#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"
#include "testsupport/TimeZone.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/agentfakes/FakePostureService.h"
#include "testsupport/agentfakes/FakeUserInterface.h"
#include "testsupport/agentfakes/FakeWebAuthChannel.h"

using namespace VELMAR_COMMON;
using JSON_WRAPPER::CSentrelInfo;

namespace {

const char kHostId[] = "5d41402abc4b2a76b9719d911017c592";
// The default key set of the data cipher.
const char kKeyHex[] = "b5674521fea1f35c32fa75a6bc0f34e27781aa16cfe56c1d";
const char kPassword[] = "s3cr\xc3\xa9t \"pw\"";

std::string Quote(const std::string& path)
{
    return "'" + path + "'";
}

class HealthRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldRoot = SystemUtils::GetRootFolder();
        SystemUtils::SetRootFolder(m_root.Path());
        HostInfoUtil::UpdateHostId(kHostId);
        CInterfaceManager::Services services;
        services.resources = &resources;
        CInterfaceManager::SetServices(services);
        Make(collectorFake());
    }
    void TearDown() override
    {
        session.reset();
        CInterfaceManager::SetServices(CInterfaceManager::Services());
        HostInfoUtil::ResetCaches();
        SystemUtils::SetRootFolder(m_oldRoot);
    }
    IClientInfoCollector* collectorFake() { return &fake; }
    void Make(IClientInfoCollector* collector)
    {
        channel = std::make_shared<qs_test::FakeWebAuthChannel>(iface);
        session =
            std::make_shared<CAuthSession>(iface, channel, collector, &listener, &notification, nullptr);
        settings = std::make_shared<CAgentSettings>();
        settings->SetUseSentrelCredentialsInServiceMode(true);
        settings->SetMode("auth");
        settings->SetRunSentrelAsMode(RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT);
        settings->SetAuthType(AUTH_TYPE_PASSWORD);
        state = std::make_shared<CInterfaceState>("127.0.0.1", URL(), settings);
        session->SetInterfaceState(state);
        state->UpdateAuthInfo(CUserAuthInfo("alice", kPassword, true, L""));
    }
    std::string InfoFile() const { return MacAgentSystemInfo::GetSentrelInfoFile(); }
    void WriteInfo(const std::string& enciphered)
    {
        ASSERT_TRUE(qs_posix::CreateFolders(InfoFile().substr(0, InfoFile().rfind('/')), 0700));
        ASSERT_TRUE(CSentrelInfo::WriteFile(InfoFile(), enciphered));
    }
    // The record as the posture service would write it.
    void WriteRecord(const std::string& user, const std::string& password,
                     const std::string& hostId = kHostId, std::string hash = "-")
    {
        CSentrelInfo info;
        info.m_sUserName = user;
        info.m_sPassword = password;
        info.m_sHash = hash == "-" ? Crypto::CalculateDataSHA256Sum(password) : hash;
        std::string json = info.ToJsonString();
        if (hostId != kHostId) {
            const std::string key = "\"host_id\":\"" + std::string(kHostId) + "\"";
            json.replace(json.find(key), key.size(), "\"host_id\":\"" + hostId + "\"");
        }
        WriteInfo(CSentrelInfo::Encipher(json));
    }
    static std::string StoredForm(const std::string& password)
    {
        const std::string hex = SystemUtils::EncryptData(password, false);
        return SystemUtils::EncodeBase64(hex.data(), static_cast<uint32_t>(hex.size()));
    }
    // Base64, hex, then Triple-DES-CBC with the vector in front, cut at the
    // first zero byte.
    std::string DecodeWithTools(const std::string& text)
    {
        m_scratch.Write("in.b64", text);
        int status = -1;
        const std::string hex = qs_test::ShellRun("base64 -d " + Quote(m_scratch / "in.b64"), &status);
        EXPECT_EQ(status, 0);
        if (hex.size() < 32 || hex.size() % 16 != 0)
            return "";
        m_scratch.Write("blocks.hex", hex.substr(16));
        qs_test::ShellRun("xxd -r -p " + Quote(m_scratch / "blocks.hex") + " > " +
                              Quote(m_scratch / "blocks.bin"),
                          &status);
        EXPECT_EQ(status, 0);
        const std::string plain =
            qs_test::ShellRun("openssl enc -d -des-ede3-cbc -nopad -K " + std::string(kKeyHex) + " -iv " +
                                  hex.substr(0, 16) + " -in " + Quote(m_scratch / "blocks.bin"),
                              &status);
        EXPECT_EQ(status, 0);
        return plain.substr(0, plain.find('\0'));
    }
    // The reverse with the same tools: zero byte and fill, a fixed vector.
    std::string EncodeWithTools(const std::string& plain)
    {
        std::string padded = plain + '\0';
        padded.append((8 - padded.size() % 8) % 8, '\0');
        m_scratch.Write("plain.bin", padded);
        const std::string iv = "0123456789abcdef";
        int status = -1;
        const std::string hex =
            qs_test::ShellRun("openssl enc -e -des-ede3-cbc -nopad -K " + std::string(kKeyHex) + " -iv " +
                                  iv + " -in " + Quote(m_scratch / "plain.bin") + " | xxd -p | tr -d '\\n'",
                              &status);
        EXPECT_EQ(status, 0);
        m_scratch.Write("cipher.hex", iv + hex);
        return qs_test::ShellRun("base64 -w0 " + Quote(m_scratch / "cipher.hex"), &status);
    }
    static Json::Value ParseJson(const std::string& text)
    {
        Json::Value root;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(text);
        EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors << text;
        return root;
    }

    qs_test::ScratchDir m_root;
    qs_test::ScratchDir m_scratch;
    std::string m_oldRoot;
    qs_test::ManualClock clock;
    qs_test::LogCapture log;
    CAgentResourceHolder resources;
    qs_test::FakeClientInfoCollector fake;
    qs_test::FakeInterfaceStateListener listener;
    qs_test::FakeControllerNotification notification;
    CClientNetworkInterface iface{L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "192.0.2.10", false};
    std::shared_ptr<qs_test::FakeWebAuthChannel> channel;
    std::shared_ptr<CAuthSession> session;
    CAgentSettingsSPtr settings;
    CInterfaceStateSPtr state;
};

TEST_F(HealthRecordTest, HealthyAndUnhealthyRecords)
{
    qs_test::TimeZone zone("UTC");
    clock.SetWall(
        std::chrono::system_clock::time_point(std::chrono::seconds(1797201575))); // 2026-Dec-13 22:39:35
    auto attrs = std::make_shared<CEnfProfileAttrs>();
    attrs->SetHealthCheckQuietPeriod(8);
    state->SetEnfAttrs(attrs);
    ASSERT_TRUE(session->UpdateHealthStateInfo("opaque-state", true));
    CNetworkInterfaceHealthInfo record;
    ASSERT_TRUE(session->GetNetworkInterfaceHealthState(record));
    EXPECT_EQ(record.m_sOpaqueAuthState, "opaque-state");
    EXPECT_EQ(record.m_sHealthyDateTime, "2026-Dec-13 22:39:35");
    EXPECT_EQ(record.m_sHealthyTimeStamp, "1797201575");
    EXPECT_EQ(record.m_iHealthCheckQuietPeriod, 8);
    EXPECT_EQ(record.m_NetworkInterface.m_sIpAddress, "192.0.2.10");
    EXPECT_FALSE(log.Contains(L"opaque-state"));

    // The next quiet-period check is due 600 s later, not before.
    state->SetHealthState(HEALTHY);
    settings->SetHealthOnly(true);
    settings->SetHealthCheckQuietPeriod(8);
    clock.Advance(std::chrono::seconds(599));
    EXPECT_FALSE(session->IsHealthCheckQuietPeriodAboutToExpire(5));
    EXPECT_FALSE(log.Contains(L"IsHealthCheckQuietPeriodAboutToExpire: returning"));
    clock.Advance(std::chrono::seconds(1));
    EXPECT_FALSE(session->IsHealthCheckQuietPeriodAboutToExpire(5));
    EXPECT_TRUE(log.Contains(L"IsHealthCheckQuietPeriodAboutToExpire: returning"));

    state->SetEnfAttrs(CEnfProfileAttrsSPtr());
    ASSERT_TRUE(session->UpdateHealthStateInfo("", false));
    ASSERT_TRUE(session->GetNetworkInterfaceHealthState(record));
    EXPECT_EQ(record.m_sOpaqueAuthState, "");
    EXPECT_EQ(record.m_sHealthyDateTime, "");
    EXPECT_EQ(record.m_sHealthyTimeStamp, "0");
    EXPECT_EQ(record.m_iHealthCheckQuietPeriod, -1);
    log.Clear();
    clock.Advance(std::chrono::seconds(1000));
    EXPECT_FALSE(session->IsHealthCheckQuietPeriodAboutToExpire(5));
    EXPECT_FALSE(log.Contains(L"IsHealthCheckQuietPeriodAboutToExpire: returning")); // next check time 0

    CInterfaceManager::SetServices(CInterfaceManager::Services());
    EXPECT_FALSE(session->UpdateHealthStateInfo("x", true));
    EXPECT_TRUE(log.Contains(L"UpdateHealthStateInfo: Failed to get Agent Resource Holder Component Object"));
}

TEST_F(HealthRecordTest, UseStoredCredentialsTruthTable)
{
    struct Case {
        bool parameter;
        const char* mode;
        ApplicationRunTypeMode runAs;
        tagAuthType auth;
        bool use;
    };
    const Case cases[] = {
        {true, "auth", RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT, AUTH_TYPE_PASSWORD, true},
        {true, "both", RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT, AUTH_TYPE_PASSWORD, true},
        {false, "auth", RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT, AUTH_TYPE_PASSWORD, false},
        {true, "health", RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT, AUTH_TYPE_PASSWORD, false},
        {true, "other", RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT, AUTH_TYPE_PASSWORD, false},
        {true, "auth", RUN_TYPE_MODE_AGENT, AUTH_TYPE_PASSWORD, false},
        {true, "auth", RUN_TYPE_MODE_SERVICE, AUTH_TYPE_PASSWORD, false},
        {true, "both", RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT, static_cast<tagAuthType>(2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + std::to_string(c.parameter) + std::to_string(c.runAs) + std::to_string(c.auth));
        settings->SetUseSentrelCredentialsInServiceMode(c.parameter);
        settings->SetMode(c.mode);
        settings->SetRunSentrelAsMode(c.runAs);
        settings->SetAuthType(c.auth);
        EXPECT_EQ(session->UseSentrelCredentialsInServiceMode(), c.use);
        fake.calls.Clear();
        session->UpdateSentrelInfo(true);
        EXPECT_EQ(fake.calls.Count("UpdateSentrelCredentials"), c.use ? 1u : 0u);
    }
    session->SetInterfaceState(CInterfaceStateSPtr());
    EXPECT_FALSE(session->UseSentrelCredentialsInServiceMode());
}

// The plug-in's type-35 request through the real posture-service client,
// written as the posture service writes it, taken apart with outside tools
// and read back by the session.
TEST_F(HealthRecordTest, SentRecordDecodesWithOutsideToolsAndReadsBack)
{
    qs_test::FakePostureService service;
    CBackendClient::SetServerPeerCheck(
        [](const std::string&, unsigned int, const std::string&, unsigned int) { return true; });
    qs_settings::Set("AgentRequestTimeoutMs", "500");
    CClientIdStore::Instance().Clear();
    CBackendClientMessageHandler handler;
    auto client = std::make_shared<CBackendClient>(service.Port(), &handler, "BackendClient",
                                                   BACKEND_CLIENT_POSTURE_SERVICE);
    auto collector = std::make_shared<CBackendClientInfoCollector>(client);
    handler.SetClientInfoCollector(collector);
    ASSERT_TRUE(client->Start());
    // Requests go out once the service's greeting gave the client its id.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CClientIdStore::Instance().Get("Quillgate Agent").empty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(CClientIdStore::Instance().Get("Quillgate Agent").empty());
    Make(collector.get());

    session->UpdateSentrelInfo(true);
    ASSERT_TRUE(service.WaitForRequests(1));
    std::string content;
    for (const auto& r : service.Requests())
        if (r.name == "UpdateSentrelInfoRequest")
            content = r.content["content"].asString();
    client->Stop();
    CBackendClient::SetServerPeerCheck(nullptr);
    qs_settings::Set("AgentRequestTimeoutMs", "0");
    CClientIdStore::Instance().Clear();
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(state->GetAuthInfo().GetPassword(), kPassword); // the state's copy is not the wiped one
    EXPECT_FALSE(log.Contains(L"s3cr"));

    WriteInfo(content);
    std::string fileText;
    ASSERT_EQ(qs_posix::ReadFileBounded(InfoFile(), 1 << 20, fileText), qs_posix::ReadStatus::Ok);
    EXPECT_EQ(fileText, content);
    const Json::Value root = ParseJson(DecodeWithTools(fileText));
    EXPECT_EQ(root["username"].asString(), "alice");
    EXPECT_EQ(root["host_id"].asString(), kHostId);
    EXPECT_TRUE(root["TimeStamp"].isUInt());
    const std::string stored = root["password"].asString();
    EXPECT_EQ(DecodeWithTools(stored), kPassword);
    m_scratch.Write("stored.txt", stored);
    const std::string sum = qs_test::ShellRun("sha256sum " + Quote(m_scratch / "stored.txt"));
    EXPECT_EQ(root["hash"].asString(), sum.substr(0, 64));

    std::string user;
    std::string password;
    ASSERT_TRUE(session->ReadSentrelInfoFile(user, password));
    EXPECT_EQ(user, "alice");
    EXPECT_EQ(password, stored);
}

TEST_F(HealthRecordTest, FileMadeWithOutsideToolsReadsBack)
{
    const std::string stored = EncodeWithTools(kPassword);
    m_scratch.Write("stored.txt", stored);
    const std::string hash = qs_test::ShellRun("sha256sum " + Quote(m_scratch / "stored.txt")).substr(0, 64);
    const std::string json = "{\"username\":\"bob\",\"password\":\"" + stored + "\",\"hash\":\"" + hash +
                             "\",\"host_id\":\"" + kHostId + "\",\"TimeStamp\":1797201575}";
    WriteInfo(EncodeWithTools(json));
    std::string user;
    std::string password;
    ASSERT_TRUE(session->ReadSentrelInfoFile(user, password));
    EXPECT_EQ(user, "bob");
    EXPECT_EQ(password, stored);
    EXPECT_EQ(SystemUtils::DecryptData(SystemUtils::DecodeBase64(password), false), kPassword);
}

TEST_F(HealthRecordTest, RefusedFiles)
{
    const std::string stored = StoredForm(kPassword);
    struct Case {
        const char* name;
        std::function<void()> make;
        const wchar_t* line;
    };
    std::vector<Case> cases = {
        {"another host id", [&] { WriteRecord("alice", stored, "ffffffffffffffffffffffffffffffff"); },
         L"ReadSentrelInfoFile: Failed to validate Sentrel Info."},
        {"wrong hash", [&] { WriteRecord("alice", stored, kHostId, std::string(64, 'a')); },
         L"ReadSentrelInfoFile: Failed to validate Sentrel Info."},
        {"empty password", [&] { WriteRecord("alice", "", kHostId, ""); }, L"ReadSentrelInfoFile"},
        {"missing file", [] {}, L"ReadSentrelInfoFile: Failed to open Sentrel Info file."},
        {"empty file", [&] { WriteInfo(""); }, L"ReadSentrelInfoFile: File data is empty."},
        {"bad Base64", [&] { WriteInfo("!!!!"); }, L"ReadSentrelInfoFile: Empty data."},
        {"cut cipher text",
         [&] {
             CSentrelInfo info;
             info.m_sUserName = "alice";
             info.m_sPassword = stored;
             info.m_sHash = Crypto::CalculateDataSHA256Sum(stored);
             std::string hex = SystemUtils::DecodeBase64(CSentrelInfo::Encipher(info.ToJsonString()));
             hex.resize(hex.size() - 21);
             WriteInfo(SystemUtils::EncodeBase64(hex.data(), static_cast<uint32_t>(hex.size())));
         },
         L"ReadSentrelInfoFile: Failed to parse Sentrel Info."},
        {"bad JSON", [&] { WriteInfo(CSentrelInfo::Encipher("{\"username\":\"alice\",")); },
         L"ReadSentrelInfoFile: Failed to parse Sentrel Info."},
        {"wrong JSON types",
         [&] {
             WriteInfo(
                 CSentrelInfo::Encipher("{\"username\":1,\"password\":[],\"hash\":{},\"host_id\":true}"));
         },
         L"ReadSentrelInfoFile: Failed to parse Sentrel Info."},
        {"garbage", [&] { WriteInfo(std::string(5000, '\x01')); }, L"ReadSentrelInfoFile"},
        {"huge", [&] { WriteInfo(std::string(200 * 1024, 'A')); }, L"ReadSentrelInfoFile: Failed to open"},
        {"a link",
         [&] {
             WriteRecord("alice", stored);
             ASSERT_EQ(::rename(InfoFile().c_str(), (InfoFile() + ".real").c_str()), 0);
             ASSERT_EQ(::symlink((InfoFile() + ".real").c_str(), InfoFile().c_str()), 0);
         },
         L"ReadSentrelInfoFile: Refusing Sentrel Info file"},
        {"writable by others",
         [&] {
             WriteRecord("alice", stored);
             ASSERT_EQ(::chmod(InfoFile().c_str(), 0622), 0);
         },
         L"ReadSentrelInfoFile: Refusing Sentrel Info file"},
    };
    if (::geteuid() == 0)
        cases.push_back({"owned by another user",
                         [&] {
                             WriteRecord("alice", stored);
                             ASSERT_EQ(::chown(InfoFile().c_str(), 4242, 4242), 0);
                         },
                         L"ReadSentrelInfoFile: Refusing Sentrel Info file"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(InfoFile().c_str());
        ::unlink((InfoFile() + ".real").c_str());
        log.Clear();
        c.make();
        std::string user = "x";
        std::string password = "y";
        EXPECT_FALSE(session->ReadSentrelInfoFile(user, password));
        EXPECT_TRUE(password.empty());
        if (std::string(c.name) != "empty password") {
            EXPECT_TRUE(user.empty());
        }
        EXPECT_TRUE(log.Contains(c.line));
    }
    // The control: the same record, plain and private, is read.
    ::unlink(InfoFile().c_str());
    WriteRecord("alice", stored);
    std::string user;
    std::string password;
    EXPECT_TRUE(session->ReadSentrelInfoFile(user, password));
}

TEST_F(HealthRecordTest, ClearingOnlyForTheSameUserIgnoringCase)
{
    const std::string stored = StoredForm(kPassword);
    struct Case {
        const char* stored; // user of the file; "" none
        bool sent;
    };
    for (const Case c : {Case{"ALICE", true}, Case{"bob", false}, Case{"", true}}) {
        SCOPED_TRACE(c.stored);
        ::unlink(InfoFile().c_str());
        if (*c.stored)
            WriteRecord(c.stored, stored);
        fake.calls.Clear();
        session->UpdateSentrelInfo(false);
        ASSERT_EQ(fake.calls.Count("UpdateSentrelCredentials"), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(fake.calls.LastArgs("UpdateSentrelCredentials"),
                      (std::vector<std::string>{"alice", "password empty", "hash empty"}));
        }
    }
}

} // namespace
