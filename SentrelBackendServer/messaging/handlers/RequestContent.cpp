#include "SentrelBackendServer/messaging/handlers/RequestContent.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "common/Logging/Log.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logging::Widen;

namespace MAC_AGENT {

namespace {

VELMAR_COMMON::Logger s_log("SentrelBackendServer.RequestContent");

// Room for everything of an UpdateAgentConf content object besides the
// configuration bytes: the time stamp, the client id, the key names.
constexpr std::uint64_t kUpdateAgentConfOverhead = 1024;

// The Base64 text an UpdateAgentConf request of an agent.conf of confCap
// bytes can take. The text travels as a byte array, at most 5 characters a
// byte ("-128,"), plus two brackets and the rest of the object; the cipher
// adds its 8-byte IV and at most 8 bytes of terminator and fill; Base64 makes
// 4 characters of every 3 bytes, rounded up.
std::uint64_t UpdateAgentConfCap(std::uint64_t confCap)
{
    const std::uint64_t text = 5 * confCap + 2 + kUpdateAgentConfOverhead;
    const std::uint64_t cipher = text + 16;
    return (cipher + 2) / 3 * 4;
}

} // namespace

std::uint64_t RequestContentCap(JSON_WRAPPER::MessageType type)
{
    switch (type) {
    case JSON_WRAPPER::MT_UPDATE_AGENT_CONF_REQUEST:
        return qs_settings::GetNumber("UpdateAgentConfContentCap",
                                      UpdateAgentConfCap(qs_settings::GetNumber("AgentConfCap", 1048576)));
    case JSON_WRAPPER::MT_PROCESS_SOHR_REQUEST:
        return qs_settings::GetNumber("ProcessSoHRContentCap", 16777216);
    case JSON_WRAPPER::MT_AGENT_SCRIPT_REQUEST:
        return qs_settings::GetNumber("AgentScriptContentCap", 1048576);
    case JSON_WRAPPER::MT_UPDATE_SENTREL_INFO_REQUEST:
        return qs_settings::GetNumber("UpdateSentrelInfoContentCap", 1048576);
    default:
        return qs_settings::GetNumber("RequestContentCap", 65536);
    }
}

std::size_t ContentLength(const JSON_WRAPPER::Message& message)
{
    const char* begin = nullptr;
    const char* end = nullptr;
    if (message.m_content.isString() && message.m_content.getString(&begin, &end))
        return static_cast<std::size_t>(end - begin);
    return 0;
}

bool DecodeRequest(const JSON_WRAPPER::Message& message, JSON_WRAPPER::CEncryptedMessage& request)
{
    const std::uint64_t length = ContentLength(message);
    const std::uint64_t cap = RequestContentCap(request.m_type);
    if (length > cap) {
        QS_LOG_ERROR(s_log, L"Refusing the " << Widen(message.m_name) << L" request " << message.m_id
                                             << L": its content of " << length << L" bytes is larger than "
                                             << cap << L" bytes. Not decoded.");
        return false;
    }
    // Deserialize only reads the content: a copy would double a large request.
    return request.Deserialize(const_cast<JSON_WRAPPER::MessageObj&>(message.m_content)) == 0;
}

} // namespace MAC_AGENT
