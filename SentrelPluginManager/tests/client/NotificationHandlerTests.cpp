// The local-service message handler: the notification table of both services
// against the recording agent control, with and without it, and answers.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/agentservice/AgentServiceMessages.h"
#include "JSONWrapper/messaging/agentservice/AgentServiceStatusMessages.h"
#include "JSONWrapper/messaging/backend/BannerMessage.h"
#include "JSONWrapper/messaging/backend/DisplayMessageRequest.h"
#include "JSONWrapper/messaging/backend/InterfaceRequest.h"
#include "JSONWrapper/messaging/backend/NotifyHealthStatusChangeRequest.h"
#include "JSONWrapper/messaging/backend/ReloadSentrelPluginRequest.h"
#include "SentrelPluginManager/client/backend/BackendClientMessageHandler.h"
#include "SentrelPluginManager/client/backend/ClientIdStore.h"
#include "platform/Settings/Settings.h"
#include "testsupport/LogCapture.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/agentfakes/FakePostureService.h"

using namespace JSON_WRAPPER;

namespace {

// A received notification as the handler base hands it on.
MessageSPtr Received(Message& message, int id = 3)
{
    message.Serialize(id);
    MessageSPtr received(new Message(message.m_type));
    received->m_id = id;
    received->m_content = message.m_envelope[Message::MSG_CONTENT_TEXT];
    return received;
}

// A notification of type whose body does not decipher.
MessageSPtr Undecryptable(MessageType type)
{
    MessageSPtr received(new Message(type));
    received->m_id = 3;
    received->m_content = Json::Value("bm90IGEgY2lwaGVyIHRleHQ=");
    return received;
}

std::string CodePoints(const std::u32string& text)
{
    std::string bytes;
    for (char32_t c : text)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((c >> shift) & 0xFF));
    return bytes;
}

CClientNetworkInterface Iface(const std::string& ip)
{
    return CClientNetworkInterface(L"en0", INTERFACE_WIRED, L"Ethernet", "aa:bb:cc:dd:ee:ff", ip, false);
}

MessageSPtr InterfaceMessage(MessageType type, const std::string& ip)
{
    CInterfaceRequest m(type);
    m.SetNetworkInterfaceInfo(Iface(ip));
    return Received(m);
}

MessageSPtr Banner(const std::string& clientId)
{
    CBannerMessage m;
    m.SetOS("Linux");
    m.SetServer("Quillgate Agent");
    m.SetVersion("1.0");
    m.SetClientId(clientId);
    return Received(m);
}

MessageSPtr Display(const std::string& level, const std::string& bytes)
{
    CDisplayMessageRequest m;
    m.SetLevel(level);
    m.SetMessageContent(bytes);
    return Received(m);
}

MessageSPtr Reload(int seconds)
{
    CReloadSentrelPluginRequest m;
    m.SetWaitTime(seconds);
    return Received(m);
}

CAgentHealthStatus Health(const std::wstring& ifName, VELMAR_COMMON::tagHealthState state)
{
    CAgentHealthStatus h;
    h.m_sIfName = ifName;
    h.m_eHealthState = state;
    h.m_messages = {L"AV out of date", L"Firewall off"};
    h.m_sRemediationURL = "https://fix.example/";
    h.m_bIsError = true;
    h.m_sErrorMessage = L"Evaluation failed";
    return h;
}

CAgentNotifyMessage Notify()
{
    CAgentNotifyMessage n;
    n.m_sIfName = L"en0";
    n.m_sMessage = L"Pay attention";
    n.m_sInfoURL = "https://info.example/";
    return n;
}

CAgentUpgradeInfo Upgrade()
{
    CAgentUpgradeInfo u;
    u.m_sIfName = L"en0";
    u.m_sAgentVersion = "4.2.0.1";
    u.m_sUpgradeAction = "NotifyOnly";
    u.m_sInstallerURL = "https://dl.example/agent.pkg";
    return u;
}

CAgentButtonsState Buttons(std::uint32_t bits)
{
    CAgentButtonsState b;
    b.m_sIfName = L"en0";
    b.m_iButtonsState = bits;
    return b;
}

MessageSPtr Status(VELMAR_COMMON::tagHealthState healthState)
{
    CAgentServiceStatusMessage m;
    m.SetAgentHealthStatus(Health(L"en0", healthState));
    m.SetAgentNotifyMessage(Notify());
    m.SetAgentUpgradeInfo(Upgrade());
    m.SetAgentButtonsState(Buttons(5));
    return Received(m);
}

MessageSPtr ServiceMessage(int serviceType)
{
    CAgentServiceMessage m;
    m.m_sIfName = L"en1";
    m.m_iServiceMessageType = serviceType;
    return Received(m);
}

const std::string kHealthCall = "AgentHealthStatus(en0|Success=False Healthy=False Remediation "
                                "URL=https://fix.example/ Health State=QUARANTINE Msg: AV out of date Msg: "
                                "Firewall off Msg: Evaluation failed)";
const std::string kNotifyCall = "AgentNotifyMessage(en0|Pay attention|https://info.example/)";
const std::string kUpgradeCall = "AgentUpgradeInfo(en0|4.2.0.1|NotifyOnly|https://dl.example/agent.pkg)";
const std::string kButtonsCall = "AgentButtonsState(en0|5)";

// The recorded calls as "Name(arg|arg)" texts.
std::vector<std::string> Calls(const qs_test::CallRecorder& calls)
{
    std::vector<std::string> out;
    for (const qs_test::RecordedCall& call : calls.Calls()) {
        std::string text = call.name + "(";
        for (std::size_t i = 0; i < call.args.size(); ++i)
            text += (i ? "|" : "") + call.args[i];
        out.push_back(text + ")");
    }
    return out;
}

struct Row {
    const char* label;
    std::function<MessageSPtr()> message;
    bool withControl;
    std::vector<std::string> calls;
    std::string raised;              // text of the failure raised, "" for none
    std::vector<std::wstring> lines; // log lines that must appear
    bool serviceBuild = false;
};

class NotificationTable : public ::testing::Test {
protected:
    void TearDown() override
    {
        CClientIdStore::Instance().Clear();
        qs_settings::Set("AgentNoticeTextCap", "");
    }

    void Run(const Row& row)
    {
        SCOPED_TRACE(row.label);
        qs_test::FakeAgentControl control;
        CBackendClientMessageHandler handler(row.serviceBuild);
        if (row.withControl)
            handler.SetAgentControl(&control);
        qs_test::LogCapture log;
        std::string raised;
        try {
            handler.ProcessNotificationMessage(row.message());
        } catch (const MessageException& e) {
            raised = e.what();
        }
        EXPECT_EQ(raised, row.raised);
        EXPECT_EQ(Calls(control.calls), row.calls);
        for (const std::wstring& line : row.lines)
            EXPECT_TRUE(log.Contains(line)) << std::string(line.begin(), line.end());
    }
};

const std::wstring kNoControl = L"ProcessNotificationMessage: Agent Control not set.";

TEST_F(NotificationTable, PostureServiceRows)
{
    const Row rows[] = {
        {"banner", [] { return Banner("id-1"); }, true, {"SetClientId(Quillgate Agent|id-1)"}, "", {}},
        {"banner without control", [] { return Banner("id-1"); }, false, {}, "", {kNoControl}},
        {"interface up",
         [] { return InterfaceMessage(MT_INTERFACE_UP, "10.0.0.2"); },
         true,
         {"InterfaceUp(" + Iface("10.0.0.2").ToString() + ")"},
         "",
         {}},
        {"interface up without ip",
         [] { return InterfaceMessage(MT_INTERFACE_UP, ""); },
         false,
         {},
         "Invalid InterfaceUp request",
         {}},
        {"interface up without control",
         [] { return InterfaceMessage(MT_INTERFACE_UP, "10.0.0.2"); },
         false,
         {},
         "AgentControl Not set",
         {kNoControl}},
        {"interface down",
         [] { return InterfaceMessage(MT_INTERFACE_DOWN, "10.0.0.2"); },
         true,
         {"InterfaceDown(en0|1)"},
         "",
         {}},
        {"interface down without ip",
         [] { return InterfaceMessage(MT_INTERFACE_DOWN, ""); },
         true,
         {},
         "Invalid InterfaceDown request",
         {}},
        {"health change",
         [] {
             CNotifyHealthStatusChangeRequest m;
             m.SetForceHealthCheck(true);
             return Received(m);
         },
         true,
         {"HealthInfoChanged(1)"},
         "",
         {}},
        {"health change without control",
         [] {
             CNotifyHealthStatusChangeRequest m;
             return Received(m);
         },
         false,
         {},
         "AgentControl Not set",
         {kNoControl}},
        {"display message",
         [] { return Display("INFO", CodePoints(U"h\u00e9\U0001F600")); },
         true,
         {"DisplayMessage(INFO|h\xc3\xa9\xf0\x9f\x98\x80)"},
         "",
         {}},
        {"display of 7 bytes is one character",
         [] { return Display("INFO", CodePoints(U"ab").substr(0, 7)); },
         true,
         {"DisplayMessage(INFO|a)"},
         "",
         {}},
        {"display of 3 bytes is empty", [] { return Display("INFO", "abc"); }, false, {}, "", {}},
        {"display with empty level", [] { return Display("", CodePoints(U"x")); }, false, {}, "", {}},
        {"display without control",
         [] { return Display("WARNING", CodePoints(U"x")); },
         false,
         {},
         "AgentControl Not set",
         {kNoControl}},
        {"ping",
         [] {
             Message m(MT_PING_REQUEST);
             return Received(m);
         },
         true,
         {},
         "",
         {L"ProcessNotificationMessage: Received PingRequst Message. "}},
        {"reload", [] { return Reload(30); }, true, {"ReloadSentrelPlugin(30)"}, "", {}},
        {"reload 0", [] { return Reload(0); }, true, {"ReloadSentrelPlugin(0)"}, "", {}},
        {"reload negative", [] { return Reload(-1); }, true, {}, "", {L"Refusing ReloadSentrelPlugin"}},
        {"reload over the cap", [] { return Reload(3601); }, true, {}, "", {L"Refusing ReloadSentrelPlugin"}},
        {"reload without control",
         [] { return Reload(5); },
         false,
         {},
         "",
         {L"ProcessNotificationMessage: Agent Control not set for ReloadSentrelPlugin Message."}},
        {"reload in the service build",
         [] { return Reload(5); },
         true,
         {},
         "Unknown message type",
         {L"ProcessNotificationMessage: Unknown message type - 7"},
         true},
    };
    for (const Row& row : rows)
        Run(row);
}

TEST_F(NotificationTable, AgentServiceRows)
{
    const Row rows[] = {
        {"status",
         [] { return Status(VELMAR_COMMON::QUARANTINE); },
         true,
         {kHealthCall, kNotifyCall, kUpgradeCall, kButtonsCall},
         "",
         {}},
        {"status with a NOTSET health part",
         [] { return Status(VELMAR_COMMON::NOTSET); },
         true,
         {kNotifyCall, kUpgradeCall, kButtonsCall},
         "",
         {L"Ignoring AgentHealthStatus message as health state is not set"}},
        {"status without control",
         [] { return Status(VELMAR_COMMON::QUARANTINE); },
         false,
         {},
         "",
         {L"Agent Control not set for AgentHealthStatus Message.",
          L"Agent Control not set for AgentNotifyMessage Message.",
          L"Agent Control not set for AgentUpgradeInfo Message.",
          L"Agent Control not set for AgentButtonsState Message."}},
        {"health",
         [] {
             CAgentHealthStatus h = Health(L"en0", VELMAR_COMMON::QUARANTINE);
             return Received(h);
         },
         true,
         {kHealthCall},
         "",
         {}},
        {"health without interface name",
         [] {
             CAgentHealthStatus h = Health(L"", VELMAR_COMMON::HEALTHY);
             return Received(h);
         },
         true,
         {},
         "",
         {}},
        {"health without control",
         [] {
             CAgentHealthStatus h = Health(L"en0", VELMAR_COMMON::HEALTHY);
             return Received(h);
         },
         false,
         {},
         "",
         {kNoControl}},
        {"buttons",
         [] {
             CAgentButtonsState b = Buttons(CAgentButtonsState::kHideRetry | CAgentButtonsState::kHideQuit);
             return Received(b);
         },
         true,
         {kButtonsCall},
         "",
         {}},
        {"upgrade without version",
         [] {
             CAgentUpgradeInfo u = Upgrade();
             u.m_sAgentVersion.clear();
             return Received(u);
         },
         true,
         {},
         "",
         {L"Ignoring AgentUpgradeInfo message"}},
        {"notify",
         [] {
             CAgentNotifyMessage n = Notify();
             return Received(n);
         },
         true,
         {kNotifyCall},
         "",
         {}},
        {"diagnostic line",
         [] {
             CAgentDiagnosticLogMessage d;
             d.m_sMessage = L"disk full";
             d.m_iLevel = 2;
             return Received(d);
         },
         true,
         {"AgentDiagnosticLogMessage(2|disk full)"},
         "",
         {}},
        {"empty diagnostic line",
         [] {
             CAgentDiagnosticLogMessage d;
             return Received(d);
         },
         true,
         {},
         "",
         {L"Ignoring AgentDiagnosticLogMessage message as message is empty."}},
        {"agent settings",
         [] {
             CAgentUpdateAgentSettings s;
             s.m_sIfName = L"en0";
             s.m_settings.m_bIsHealthOnly = true;
             s.m_settings.m_iCacheCredentialsForDays = 7;
             return Received(s);
         },
         true,
         {"AgentUpdateAgentSettings(en0|1|7)"},
         "",
         {}},
        {"interface down from the service",
         [] { return ServiceMessage(4); },
         true,
         {"InterfaceDown(en1|0)"},
         "",
         {}},
        {"service message type 3",
         [] { return ServiceMessage(3); },
         true,
         {},
         "",
         {L"ProcessNotificationMessage: Received AgentServiceMessage message",
          L"ProcessNotificationMessage: Received AgentServiceMessage Message. Message Type - 3",
          L"ProcessNotificationMessage: Received AgentServiceMessage Message with unknown message Type - 3"}},
        {"status line",
         [] {
             CAgentUpdateStatusMessage s;
             s.m_sIfName = L"en0";
             s.m_sLevel = L"WARN";
             s.m_sMessage = L"Connecting";
             return Received(s);
         },
         true,
         {"AgentUpdateStatus(0|0|WARN|Connecting)"},
         "",
         {}},
    };
    for (const Row& row : rows)
        Run(row);
}

TEST_F(NotificationTable, TypesWithoutARowRaise)
{
    for (MessageType type : {MT_NONE_RESPONSE, MT_UPDATE_AGENT_RUN_MODE, MT_SENTREL_START_RECONNECT}) {
        const std::wstring line =
            L"ProcessNotificationMessage: Unknown message type - " + std::to_wstring(type);
        Run({"no row",
             [type] {
                 CEncryptedMessage m(type);
                 return Received(m);
             },
             true,
             {},
             "Unknown message type",
             {line}});
    }
}

// Whatever the type, a body that does not decipher makes no call and raises
// nothing (types 1 and 2 included, whose empty record would otherwise raise).
TEST_F(NotificationTable, BodiesThatDoNotDecipherAreIgnored)
{
    for (MessageType type :
         {MT_BANNER, MT_INTERFACE_UP, MT_INTERFACE_DOWN, MT_NOTIFY_HEALTH_STATUS_CHANGE, MT_DISPLAY_MESSAGE,
          MT_RELOAD_SENTREL_PLUGIN, MT_AGENT_SERVICE_STATUS_MESSAGE, MT_AGENT_HEALTH_STATUS,
          MT_AGENT_BUTTONS_STATE, MT_AGENT_UPGRADE_INFO, MT_AGENT_NOTIFY_MESSAGE,
          MT_AGENT_DIAGNOSTIC_LOG_MESSAGE, MT_AGENT_UPDATE_AGENT_SETTINGS, MT_AGENT_SERVICE_MESSAGE,
          MT_AGENT_UPDATE_STATUS_MESSAGE}) {
        for (bool withControl : {true, false})
            Run({"undecryptable",
                 [type] { return Undecryptable(type); },
                 withControl,
                 {},
                 "",
                 {L"ProcessNotificationMessage: Failed to decode"}});
    }
}

TEST_F(NotificationTable, ABannerWithoutIdKeepsTheStoredOne)
{
    qs_test::FakeAgentControl control;
    CBackendClientMessageHandler handler;
    handler.SetAgentControl(&control);
    handler.ProcessNotificationMessage(Banner("first"));
    handler.ProcessNotificationMessage(Banner(""));
    EXPECT_EQ(CClientIdStore::Instance().Get("Quillgate Agent"), "first");
    EXPECT_EQ(Calls(control.calls), std::vector<std::string>{"SetClientId(Quillgate Agent|first)"});
}

// Texts that reach the controller are cut at the cap, at a character
// boundary, with a log line.
TEST_F(NotificationTable, LongTextsAreCutAtACharacter)
{
    qs_settings::Set("AgentNoticeTextCap", "3");
    Run({"display",
         [] { return Display("INFO", CodePoints(U"\u00e9\u00e9\u00e9\u00e9\u00e9")); },
         true,
         {"DisplayMessage(INFO|\xc3\xa9\xc3\xa9\xc3\xa9)"},
         "",
         {L"DisplayMessage content of 10 bytes cut to 3"}});
    Run({"notify",
         [] {
             CAgentNotifyMessage n = Notify();
             return Received(n);
         },
         true,
         {"AgentNotifyMessage(en0|Pay|https://info.example/)"},
         "",
         {L"cut to 3"}});
    Run({"diagnostic",
         [] {
             CAgentDiagnosticLogMessage d;
             d.m_sMessage = L"\u00e9\u00e9\u00e9\u00e9";
             return Received(d);
         },
         true,
         {"AgentDiagnosticLogMessage(0|\xc3\xa9\xc3\xa9\xc3\xa9)"},
         "",
         {L"cut to 3"}});
}

// Through the handler base: an even id is an answer whatever its type; with
// no request client it is dropped with its line. A raising notification does
// not stop the ones after it in the same read.
TEST(NotificationHandler, EvenIdsAreAnswersAndARaiseEndsOnlyItsOwnNotification)
{
    qs_test::FakeAgentControl control;
    CBackendClientMessageHandler handler;
    handler.SetAgentControl(&control);
    qs_test::LogCapture log;
    CNotifyHealthStatusChangeRequest health;
    CEncryptedMessage unknown(MT_NONE_RESPONSE);
    CReloadSentrelPluginRequest reload;
    reload.SetWaitTime(9);
    handler.ProcessMessage(qs_test::FakePostureService::Frame(health, 4) +
                           qs_test::FakePostureService::Frame(unknown, 5) +
                           qs_test::FakePostureService::Frame(reload, 7));
    EXPECT_EQ(Calls(control.calls), std::vector<std::string>{"ReloadSentrelPlugin(9)"});
    EXPECT_TRUE(log.Contains(L"ProcessResponse: Client Info Collector object is null"));
    EXPECT_TRUE(log.Contains(L"ProcessMessage: Ignore error processing message - Unknown message type"));
}

} // namespace
