// Entry function of the agent-notices fuzz target: the first byte picks a
// message type of the local-service links (0 to 7, 67 to 77), the rest is the
// plain body. The body is enciphered as a service would send it (for type 67,
// each part given as {"content": {...}} is sealed into its own envelope
// first), decoded by the type's message class and handed through the
// notification table to an agent control that walks every argument. The
// libFuzzer target and the corpus replay share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/agentservice/AgentServiceMessages.h"
#include "JSONWrapper/messaging/agentservice/AgentServiceStatusMessages.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "SentrelPluginManager/client/backend/BackendClientMessageHandler.h"
#include "common/SystemUtils/SystemUtils.h"

namespace qs_fuzz {

// Drives the decoding and dispatch of agent notices from one fuzz input. FuzzAgentNotices turns
// the first byte into a message type and the rest into an enciphered, Base64-encoded JSON string,
// which then takes two paths: DecodeByClass hands it straight to a message class, and
// CBackendClientMessageHandler gets it inside a Message. In some rounds the handler holds this
// control, whose overrides fold their arguments into sum so that the strings passed along are
// really read. The totals carry no meaning and end in a volatile variable.
struct WalkingAgentControl : IAgentControl {
    // Length plus first character, so both the size and the buffer are read; "AB" gives 2 + 65 =
    // 67. A negative char converts to a huge size_t, which is harmless because unsigned addition
    // wraps.
    static size_t Touch(const std::string& s) { return s.size() + (s.empty() ? 0 : size_t(s[0])); }
    static size_t Touch(const std::wstring& s) { return s.size() + (s.empty() ? 0 : size_t(s[0])); }
    void DisplayMessage(const std::string& level, const std::string& message) override
    {
        sum += Touch(level) + Touch(message);
    }
    void HealthInfoChanged(bool force) override { sum += force; }
    void InterfaceUp(const CClientNetworkInterface& iface) override { sum += Touch(iface.ToString()); }
    void InterfaceDown(const std::wstring& ifName, bool flag) override { sum += Touch(ifName) + flag; }
    void AgentHealthStatus(const std::wstring& ifName, const CHealthEvaluationResponse& response) override
    {
        sum += Touch(ifName) + Touch(response.ToString());
    }
    void AgentNotifyMessage(const std::wstring& ifName, const std::wstring& message,
                            const std::string& url) override
    {
        sum += Touch(ifName) + Touch(message) + Touch(url);
    }
    void AgentUpgradeInfo(const std::wstring& ifName, const std::string& version, const std::string& action,
                          const std::string& url) override
    {
        sum += Touch(ifName) + Touch(version) + Touch(action) + Touch(url);
    }
    void AgentButtonsState(const std::wstring& ifName, unsigned int state) override
    {
        sum += Touch(ifName) + state;
    }
    void AgentDiagnosticLogMessage(int level, const std::wstring& message) override
    {
        // A negative level wraps on conversion to size_t, so no range check is needed here.
        sum += size_t(level) + Touch(message);
    }
    void AgentUpdateAgentSettings(const std::wstring& ifName, const AgentSettings& settings) override
    {
        sum += Touch(ifName) + Touch(settings.m_sUsernameLabel) + size_t(settings.m_iAgentRunAsMode);
    }
    void AgentUpdateStatus(const StatusUpdateInfo& info) override
    {
        sum += Touch(info.m_wsLevelText) + Touch(info.m_wsMessageText);
    }
    void ReloadSentrelPlugin(int waitSeconds) override { sum += size_t(waitSeconds); }
    void SetClientId(const std::string& server, const std::string& id) override
    {
        sum += Touch(server) + Touch(id);
    }
    // Grows across the handlers that share one control and is not reset between them.
    size_t sum = 0;
};

// Enciphers the text, then Base64-encodes it, because cipher bytes are binary and the result has
// to travel as a JSON string. Passing data() with size() keeps zero bytes inside the cipher from
// cutting it short.
inline JSON_WRAPPER::MessageObj Sealed(const std::string& plain)
{
    const std::string cipher = VELMAR_COMMON::SystemUtils::EncryptData(plain, true);
    return Json::Value(
        VELMAR_COMMON::SystemUtils::EncodeBase64(cipher.data(), static_cast<uint32_t>(cipher.size())));
}

// Seals each part of an aggregate's body that is given as plain content.
inline std::string SealParts(const std::string& body)
{
    Json::Value root;
    // Text that does not decode, or whose root is not an object, goes back untouched, so malformed
    // bodies still reach the decoders. The object check also has to precede the member lookups
    // below, which jsoncpp allows only on objects or null.
    if (!JSON_WRAPPER::JSONUtils::DecodeFromJSON(body, root, false) || !root.isObject())
        return body;
    for (const char* name :
         {"AgentHealthStatus", "AgentUpgradeInfo", "AgentNotifyMessage", "AgentButtonsState"}) {
        // Tested before indexing, since the non-const operator[] would insert a null member and a
        // part absent from the input would appear in the output.
        if (!root.isMember(name))
            continue;
        // Points into root, so the assignment below changes the tree that is encoded at the end.
        Json::Value* part = &root[name];
        // isObject comes first because indexing a string or an array by name is an error in
        // jsoncpp. Content that is not an object, such as a ready-made string, stays as given, so
        // a part can also carry a deliberately broken envelope. Looking up a missing "content"
        // adds it as null.
        if (!part->isObject() || !(*part)["content"].isObject())
            continue;
        std::string text;
        JSON_WRAPPER::JSONUtils::EncodeToJSON((*part)["content"], &text, true);
        (*part)["content"] = Sealed(text);
    }
    std::string text;
    // The tree is written out again even if no part was sealed, so spacing may differ from the
    // input.
    JSON_WRAPPER::JSONUtils::EncodeToJSON(root, &text, true);
    return text;
}

// Decodes content with the class belonging to type and returns a number built from the decode
// result and the lengths of texts read from the object. A failed decode does not skip those reads,
// so objects left unfilled or partly filled are exercised too.
inline size_t DecodeByClass(JSON_WRAPPER::MessageType type, JSON_WRAPPER::MessageObj content)
{
    using namespace JSON_WRAPPER;
    switch (type) {
    case MT_AGENT_SERVICE_STATUS_MESSAGE: {
        CAgentServiceStatusMessage m;
        // The aggregate also exposes its nested notify message, which is read through its own
        // ToString.
        return size_t(m.Deserialize(content)) + m.ToString().size() +
               m.GetAgentNotifyMessage().ToString().size();
    }
    case MT_AGENT_HEALTH_STATUS: {
        CAgentHealthStatus m;
        return size_t(m.Deserialize(content)) + m.ToString().size();
    }
    case MT_AGENT_BUTTONS_STATE: {
        CAgentButtonsState m;
        return size_t(m.Deserialize(content)) + m.ToString().size();
    }
    case MT_AGENT_UPGRADE_INFO: {
        CAgentUpgradeInfo m;
        return size_t(m.Deserialize(content)) + m.ToString().size();
    }
    case MT_AGENT_NOTIFY_MESSAGE: {
        CAgentNotifyMessage m;
        return size_t(m.Deserialize(content)) + m.ToString().size();
    }
    case MT_AGENT_DIAGNOSTIC_LOG_MESSAGE: {
        CAgentDiagnosticLogMessage m;
        return size_t(m.Deserialize(content)) + m.ToString().size();
    }
    case MT_AGENT_UPDATE_AGENT_SETTINGS: {
        CAgentUpdateAgentSettings m;
        return size_t(m.Deserialize(content)) + m.ToString().size();
    }
    // Both types share one message class; the interface name is what gets read from it.
    case MT_AGENT_SERVICE_MESSAGE:
    case MT_UPDATE_AGENT_RUN_MODE: {
        CAgentServiceMessage m;
        return size_t(m.Deserialize(content)) + m.m_sIfName.size();
    }
    case MT_AGENT_UPDATE_STATUS_MESSAGE: {
        CAgentUpdateStatusMessage m;
        return size_t(m.Deserialize(content)) + m.ToString().size();
    }
    case MT_SENTREL_START_RECONNECT: {
        CSentrelStartReconnect m;
        return size_t(m.Deserialize(content)) + m.ToString().size();
    }
    // The first eight entries of kTypes, MT_BANNER to MT_RELOAD_SENTREL_PLUGIN, have no case above
    // and are exercised only through the handler.
    default:
        return 0;
    }
}

// 0 always; a notification that raises is a normal outcome.
inline int FuzzAgentNotices(const uint8_t* data, size_t size)
{
    using namespace JSON_WRAPPER;
    // The position in this table is what an input's first byte selects, so inserting, removing or
    // reordering entries changes the meaning of saved corpus inputs.
    static const MessageType kTypes[] = {MT_BANNER,
                                         MT_INTERFACE_UP,
                                         MT_INTERFACE_DOWN,
                                         MT_NOTIFY_HEALTH_STATUS_CHANGE,
                                         MT_DISPLAY_MESSAGE,
                                         MT_NONE_RESPONSE,
                                         MT_PING_REQUEST,
                                         MT_RELOAD_SENTREL_PLUGIN,
                                         MT_AGENT_SERVICE_STATUS_MESSAGE,
                                         MT_AGENT_HEALTH_STATUS,
                                         MT_AGENT_BUTTONS_STATE,
                                         MT_AGENT_UPGRADE_INFO,
                                         MT_AGENT_NOTIFY_MESSAGE,
                                         MT_AGENT_DIAGNOSTIC_LOG_MESSAGE,
                                         MT_UPDATE_AGENT_RUN_MODE,
                                         MT_AGENT_UPDATE_AGENT_SETTINGS,
                                         MT_AGENT_SERVICE_MESSAGE,
                                         MT_AGENT_UPDATE_STATUS_MESSAGE,
                                         MT_SENTREL_START_RECONNECT};
    // Without this, data[0] would read past the input and size - 1 would wrap.
    if (size == 0)
        return 0;
    // With 19 entries, byte 8 picks MT_AGENT_SERVICE_STATUS_MESSAGE, and so does byte 27, as 27 %
    // 19 = 8.
    const MessageType type = kTypes[data[0] % (sizeof(kTypes) / sizeof(kTypes[0]))];
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    // Has to happen before the whole body is sealed: the parts of an aggregate end up under two
    // layers, their own and the outer one.
    if (type == MT_AGENT_SERVICE_STATUS_MESSAGE)
        body = SealParts(body);
    // A one-byte input gives an empty body, which is sealed and sent on like any other.
    const MessageObj content = Sealed(body);
    volatile size_t sink = DecodeByClass(type, content);
    MessageSPtr message(new Message(type));
    message->m_id = 3;
    message->m_content = content;
    // Declared outside the loop because handlers get its raw address; it outlives each of them.
    WalkingAgentControl control;
    // The posture service's and the agent service's builds, with and without control.
    for (int round = 0; round < 4; ++round) {
        // Rounds 0 and 2 pass false, 1 and 3 pass true; rounds 0 and 1 have the control, 2 and 3
        // run without one. A new handler per round keeps state held in one from reaching the next.
        CBackendClientMessageHandler handler(round % 2 == 1);
        if (round < 2)
            handler.SetAgentControl(&control);
        // Inside the loop, so a MessageException in one round does not stop the remaining ones.
        // Other exception types are not caught here and would surface as a finding.
        try {
            handler.ProcessNotificationMessage(message);
        } catch (const MessageException&) {
        }
    }
    // The volatile write keeps the compiler from discarding the sums as unused.
    sink = sink + control.sum;
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
