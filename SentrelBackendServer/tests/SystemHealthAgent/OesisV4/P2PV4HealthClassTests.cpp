#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <map>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/OesisV4/P2PV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/VerdictRecords.h"
#include "testsupport/ManualClock.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

using namespace VELMAR_COMMON;
using namespace std::string_literals;
using qs_test::VerdictApp;
using qs_test::VerdictClass;
using P2P = CP2PV4HealthClassInfoFactory;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
const std::wstring kHeader = L"\nPeer To Peer Check:\r";

// A handler that offers no remediation interface at all.
class NoInterfaces : public CRemediationHandler {};

class P2PClassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OesisProductInfo product;
        product.m_productName = "Torrent";
        product.m_vendorName = "Maker";
        product.m_signature = 5;
        Script().products[1] = {product};
    }
    qs_test::FakeSdkScript& Script() { return *m_sdk.script; }

    qs_test::FakeSdkInstall m_sdk;
    qs_test::ManualClock m_clock;
};

TEST_F(P2PClassTest, AnEmptyVersionIsSentWithLengthZeroAndTheRunningState)
{
    OesisAppStatus running;
    running.m_running = true;
    Script().appStatus["Torrent"] = running;
    P2P p2p(nullptr);
    CHealthClassInfo record;
    ASSERT_EQ(0, p2p.GetHealth(record));
    EXPECT_EQ(HEALTH_CLASS_P2P, record.m_classId);
    const auto& attributes = record.m_applicationMap.at("Torrent").m_attributeMap;
    ASSERT_EQ(3u, attributes.size());
    EXPECT_EQ("", attributes.at(1).m_strValue);
    EXPECT_EQ(0, attributes.at(1).m_usLength);
    EXPECT_EQ("Maker", attributes.at(2).m_strValue);
    EXPECT_EQ("\x01", attributes.at(3).m_strValue);
}

TEST_F(P2PClassTest, TerminationByAllowedDetectionAndResult)
{
    struct Case {
        const char* name;
        std::string product; // the application the server names
        std::string value;
        BOOL remediate;
        std::map<UINT16, std::string> extra;
        int32_t sdk;
        std::list<std::wstring> texts;
        size_t terminations;
        HRESULT rc;
    } cases[] = {
        {"allowed and done", "Torrent", "", TRUE, {}, 0, {L"Terminated Torrent application.\r"}, 1, 0},
        {"any value asks", "Torrent", "\x07", TRUE, {}, 2, {L"Terminated Torrent application.\r"}, 1, 0},
        {"remediate false", "Torrent", "", FALSE, {}, 0, {L"Terminate Torrent.\r"}, 0, kFail},
        {"remediation off",
         "Torrent",
         "",
         TRUE,
         {{EnableRemediation, "\x00"s}},
         0,
         {L"Terminate Torrent.\r"},
         0,
         kFail},
        {"sdk refuses", "Torrent", "", TRUE, {}, -4, {L"Terminate Torrent.\r"}, 1, kFail},
        {"not detected",
         "Other",
         "",
         TRUE,
         {},
         0,
         {L"Internal Error - Cannot find P2P Application: Other.\r", L"Terminate Other.\r"},
         0,
         kFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script().results["TerminateProcess"] = c.sdk;
        const size_t before = Script().Calls("TerminateProcess");
        P2P p2p(nullptr);
        CHealthClassInfo record;
        ASSERT_EQ(0, p2p.GetHealth(record));
        std::map<UINT16, std::string> attributes = c.extra;
        attributes[P2PAppTerminate] = c.value;
        CShaMessages messages;
        NoInterfaces handler;
        CHealthClassInfo evaluation = VerdictClass(5, 1, {VerdictApp(c.product, 1, attributes)});
        EXPECT_EQ(c.rc, p2p.ProcessHealthResponse(evaluation, 1, c.remediate, messages, handler));
        std::list<std::wstring> want = c.texts;
        want.push_front(kHeader);
        EXPECT_EQ(want, messages.GetMessageList());
        EXPECT_EQ(c.terminations, Script().Calls("TerminateProcess") - before);
        const Json::Value entry = p2p.getLastHealthCheckResult()["p2p"][c.product];
        EXPECT_EQ(c.rc != 0, entry["failed_checks"]["status_check"].asString() == "failed");
    }
}

} // namespace
