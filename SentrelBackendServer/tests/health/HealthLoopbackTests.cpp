// The health operations through the real posture service on loopback, with
// an engine of fake classes.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/backend/DisplayMessageRequest.h"
#include "JSONWrapper/messaging/backend/ProcessSoHRRequest.h"
#include "JSONWrapper/messaging/backend/ProcessSoHRResponse.h"
#include "JSONWrapper/messaging/backend/SoHResponse.h"
#include "SentrelBackendServer/server/MacAgentHealthProcessor.h"
#include "SentrelBackendServer/server/MacAgentRemediationHandler.h"
#include "SentrelBackendServer/server/ZuvURIRemediationCallBack.h"
#include "SentrelBackendServer/tests/collector/HealthWorld.h"
#include "SentrelBackendServer/tests/server/NetworkFixture.h"
#include "SentrelBackendServer/tests/server/PostureTestSupport.h"
#include "common/NetworkUtils/HostInfoUtil.h"
#include "common/SoHFactory/HealthFactory.h"
#include "common/SoHFactory/soh/AgentSoHProcessor.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/SoHTestUtil.h"

using namespace qs_posture_test;
using qs_health_test::g_world;
using qs_network_test::WaitFor;

namespace {

// The literal is above INT32_MAX, hence the cast; as a signed value it is -2147483640. The
// remediation test gives this status to class 13.
constexpr int32_t kFail = static_cast<int32_t>(0x80000008u);

// Reports two progress texts from the USB ejection it is asked for.
class ProgressHandler : public MAC_AGENT::CMacAgentRemediationHandler {
public:
    // Both texts are reported from inside the ejection call, before the handler returns, so the
    // test can tell whether they are kept back until the reply is out.
    uint32_t EjectUSBMassStorageDevices(BOOL, std::wstring& message) override
    {
        message.clear();
        // Without a callback there is nobody to report to, and the ejection still ends with 0 and
        // an empty message.
        if (IZuvURIRemediationCallBack* callback = GetRemediationCallback()) {
            callback->SetRemediationProgressStatusMsg(L"USB Devices", L"Ejecting step one");
            callback->SetRemediationProgressStatusMsg(L"USB Devices", L"Ejecting step two");
        }
        return 0;
    }
};

// Expects a non-empty from. The search resumes behind the inserted text, so a replacement that
// contains from is not replaced again: "aXa" with "a" to "aa" gives "aaXaa".
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

// Texts of a display message: four-byte units, little-endian.
std::wstring DisplayText(const std::string& content)
{
    std::wstring text;
    for (size_t i = 0; i + 4 <= content.size(); i += 4) {
        // Unsigned bytes keep values above 0x7f from being sign-extended, and the top byte is
        // widened before its shift so that it cannot run into the sign of an int. The bytes 45 00
        // 00 00 give L'E'; a tail shorter than four bytes is ignored.
        const auto* p = reinterpret_cast<const unsigned char*>(content.data() + i);
        text.push_back(static_cast<wchar_t>(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24));
    }
    return text;
}

// Runs the real posture server over a scratch root folder and the fake health classes. What the
// server reads is put in place before the base SetUp, and taken away only after the base TearDown.
class HealthLoopback : public PostureServerTest {
protected:
    void SetUp() override
    {
        VELMAR_COMMON::SystemUtils::SetRootFolder(m_root.Path());
        g_world = qs_health_test::World();
        // The registrar has to be set before the server's first collection, or the factory would
        // be filled with the classes of the previous one.
        m_previous = CHealthFactoryEx::SetClassRegistrar(&qs_health_test::RegisterWorld);
        PostureServerTest::SetUp();
    }
    void TearDown() override
    {
        PostureServerTest::TearDown();
        // The factory instance holds classes made by the fake registrar, so it is freed before the
        // old registrar returns; the next user then builds its own.
        CHealthFactoryEx::FreeInstance();
        CHealthFactoryEx::SetClassRegistrar(m_previous);
        VELMAR_COMMON::SystemUtils::SetRootFolder("");
    }
    CMacAgentHealthProcessor& Health() { return *CBackendServerCore::GetInstance()->GetHealthProcessor(); }

    // The SoH reply's statement of health.
    std::string AskSoH(RawClient& client, const std::string& clientId, int id)
    {
        // The next message on the connection is taken for the reply, so the caller must have read
        // all earlier ones. Checks are EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(client.Send(RequestFrame(JSON_WRAPPER::MT_SOH_REQUEST, clientId, id)));
        JSON_WRAPPER::Message reply;
        EXPECT_TRUE(client.ReadMessage(&reply));
        EXPECT_EQ(reply.m_name, "SoHResponse");
        JSON_WRAPPER::CSoHResponse body;
        EXPECT_TRUE(DecodeBody(reply, &body));
        EXPECT_EQ(body.GetSDKType(), "V4");
        return body.GetSoH();
    }

    qs_test::ScratchDir m_root;
    CHealthFactoryEx::ClassRegistrar m_previous = nullptr;
};

} // namespace

TEST_F(HealthLoopback, StatementOfHealthCarriesTheHostAndTheFakeClasses)
{
    // The server collects in the background; asking before the first collection has ended could
    // bring an empty statement.
    ASSERT_TRUE(WaitFor([&] { return !Health().GetHealthStatus().empty(); }));
    RawClient client;
    const std::string clientId = ConnectAndGreet(client);
    ASSERT_FALSE(clientId.empty());
    const std::string soh = AskSoH(client, clientId, 0);

    SYSTEM_HEALTH_AGENT::NetworkSoH packet;
    int offset = 0;
    ASSERT_TRUE(packet.BuildFromNetworkBytes(soh, offset));
    EXPECT_TRUE(packet.IsRequest());
    const std::string correlationId = packet.GetCorrelationId();
    EXPECT_EQ(correlationId.size(), 24u);
    const SYSTEM_HEALTH_AGENT::SSoH& ssoh = packet.GetSSoH();
    EXPECT_TRUE(ssoh.m_bRequest);
    // The id stands in the packet and again inside its SSoH, which is why the comparison at the
    // end replaces every occurrence.
    EXPECT_EQ(ssoh.m_strCorrelationId, correlationId);
    EXPECT_EQ(ssoh.m_machineInventory.m_uiOsVersionMajor, 1u);
    // One sum covers five fields: a build of 3, for instance, would make it 3 instead of 0.
    EXPECT_EQ(ssoh.m_machineInventory.m_uiOsVersionMinor + ssoh.m_machineInventory.m_uiOsVersionBuild +
                  ssoh.m_machineInventory.m_uiServicePackMajor +
                  ssoh.m_machineInventory.m_uiServicePackMinor +
                  ssoh.m_machineInventory.m_uiProcessorArchitecture,
              0u);
    // As eight bytes, -1 is the ffffffffffffffff that the independent reader must print below, and
    // the run of \xff searched for in the raw bytes.
    EXPECT_EQ(ssoh.m_llProbationTime, -1);

    // The landed decoder reads the fake classes back from the vendor part.
    SYSTEM_HEALTH_AGENT::SoH vendor;
    ASSERT_TRUE(packet.FetchSoHForSystemHealthId(0x635302, &vendor));
    const std::string vendorBytes = vendor.AsBytes();
    VELMAR_COMMON::CAgentSoHProcessor reader;
    // A negative result means failure here and in createHealthRequest, so anything from 0 up is
    // accepted.
    ASSERT_GE(reader.initialize(reinterpret_cast<const BYTE*>(vendorBytes.data()),
                                static_cast<UINT32>(vendorBytes.size()), 1, 0),
              0);
    VELMAR_COMMON::CHealthReq request;
    ASSERT_GE(VELMAR_COMMON::CHealthFactory::m_hInstance->createHealthRequest(reader, request), 0);
    std::vector<int> ids;
    for (const auto& entry : request.m_healthClassMap) {
        ids.push_back(entry.first);
        EXPECT_EQ(entry.second.m_applicationMap.count("FakeApp"), 1u);
    }
    // Comparing the whole list also rules out a class beyond the two fakes.
    EXPECT_EQ(ids, (std::vector<int>{0, 13}));

    // The independent reader accepts the bytes and sees the host's part.
    const std::string parsed = qs_test::IndependentSoHParse(QS_SOURCE_DIR, soh);
    EXPECT_EQ(parsed.find("failed"), std::string::npos) << parsed;
    // The added newline ends the match at the value: "arch=0" would otherwise be found in
    // "arch=01" too.
    for (const std::string& line :
         {"machine_name=" + VELMAR_COMMON::HostInfoUtil::GetHostname(), std::string("os=1.0.0"),
          std::string("sp=0.0"), std::string("arch=0"), std::string("product_type=1"),
          std::string("remediation=1"), std::string("q_state=1"), std::string("ext_state=0"),
          std::string("probation=ffffffffffffffff"), std::string("packet_request=1")})
        EXPECT_NE(parsed.find(line + "\n"), std::string::npos) << line << "\n" << parsed;
    // The flags byte: remediation bit 3 and quarantine state 1.
    EXPECT_NE(soh.find(std::string("\x02\x00\x09\xff\xff\xff\xff\xff\xff\xff\xff", 11)), std::string::npos);
    EXPECT_NE(parsed.find("report0=0x635302:"), std::string::npos) << parsed;

    // A collection of the unchanged machine changes the correlation id alone.
    ASSERT_TRUE(client.Send(RequestFrame(JSON_WRAPPER::MT_COLLECT_HEALTH_DATA_REQUEST, clientId, 2)));
    JSON_WRAPPER::Message collected;
    // The answer to the collection must be read off first, or AskSoH would take it for the SoH
    // reply.
    ASSERT_TRUE(client.ReadMessage(&collected));
    const std::string again = AskSoH(client, clientId, 4);
    SYSTEM_HEALTH_AGENT::NetworkSoH second;
    // The variable is used for a second packet, which must again be read from its first byte.
    offset = 0;
    ASSERT_TRUE(second.BuildFromNetworkBytes(again, offset));
    EXPECT_NE(second.GetCorrelationId(), correlationId);
    // With the new id swapped for the old one, both statements must agree byte for byte; any other
    // field that varied between collections would show here.
    EXPECT_EQ(ReplaceAll(again, second.GetCorrelationId(), correlationId), soh);
}

TEST_F(HealthLoopback, RemediationProgressReachesTheAgentAfterTheReplyInOrder)
{
    // The processor takes ownership of the handler, which has to be in place before the request
    // that triggers the ejection.
    Health().SetRemediationHandler(std::make_unique<ProgressHandler>());
    RawClient client;
    const std::string clientId = ConnectAndGreet(client);
    ASSERT_FALSE(clientId.empty());

    JSON_WRAPPER::CProcessSoHRRequest request;
    request.SetClientId(clientId);
    // State 3 makes the verdict unhealthy and the 1 is the server's leave to remediate. With
    // m_bRemediate set below, both sides allow it, and the failing class 13 gives the handler
    // something to do.
    request.m_sSoHR = qs_health_test::ServerResponse({3, 1}, qs_health_test::VendorResponse({{13, kFail}}));
    request.m_bRemediate = true;
    request.m_sLanguage = "en";
    request.Serialize(6);
    std::string frame;
    JSON_WRAPPER::CAgentJSONTransformer().FormatToJSON(request.m_envelope, &frame, true);
    ASSERT_TRUE(client.Send(frame));

    std::vector<std::string> names;
    std::vector<std::wstring> texts;
    JSON_WRAPPER::Message message;
    // Ends with the second text or the first failed read. Messages of any other name are recorded
    // as well, so an unexpected one makes the order check fail.
    while (texts.size() < 2 && client.ReadMessage(&message)) {
        names.push_back(message.m_name);
        if (message.m_name == "ProcessSoHRResponse") {
            JSON_WRAPPER::CProcessSoHRResponse reply;
            ASSERT_TRUE(DecodeBody(message, &reply));
            // Success tells that the response was processed, not that the machine is healthy;
            // state 3 gives the one without the other.
            EXPECT_TRUE(reply.GetHealthEvaluationResponse().IsSuccess());
            EXPECT_FALSE(reply.GetHealthEvaluationResponse().IsHealthy());
        } else if (message.m_name == "DisplayMessage") {
            JSON_WRAPPER::CDisplayMessageRequest display;
            ASSERT_TRUE(DecodeBody(message, &display));
            texts.push_back(DisplayText(display.GetMessageContent()));
        }
    }
    // A progress text that overtook the reply would come first in this list.
    EXPECT_EQ(names, (std::vector<std::string>{"ProcessSoHRResponse", "DisplayMessage", "DisplayMessage"}));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find(L"Ejecting step one"), std::wstring::npos);
    EXPECT_NE(texts[1].find(L"Ejecting step two"), std::wstring::npos);
}
