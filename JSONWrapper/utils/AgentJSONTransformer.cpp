#include "JSONWrapper/utils/AgentJSONTransformer.h"

#include <map>

#include "JSONWrapper/utils/JSONUtils.h"
#include "JSONWrapper/utils/Netstrings.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_log("JsonWrapper.AgentJSONTransformer");
} // namespace

int CAgentJSONTransformer::FormatToJSON(const Json::Value& envelope, std::string* frame, bool compact)
{
    std::string text;
    JSONUtils::EncodeToJSON(envelope, &text, compact);
    return Netstrings::Encode(text, frame) ? 0 : 1;
}

int CAgentJSONTransformer::ParseJSON(const std::string& text, Message* out, bool logErrors)
{
    if (out == nullptr) {
        QS_LOG_ERROR(s_log, L"NULL out message");
        return 1;
    }
    Message::BuildMessageKeys();
    std::map<std::string, MessageObj> values;
    JSONUtils::DecodeFromJSON(text, Message::m_lstMessageKeys, &values, logErrors);

    auto name = values.find(Message::MSG_NAME_TEXT);
    if (name == values.end()) {
        QS_LOG_ERROR(s_log, L"Wrong message format.  Missing name information");
        return 1;
    }
    if (!name->second.isString()) {
        QS_LOG_ERROR(s_log, L"Bad message data type for the key " << Widen(Message::MSG_NAME_TEXT));
        return 1;
    }
    QS_LOG_DEBUG(s_log, L"Read message name " << Widen(name->second.asString()));

    auto id = values.find(Message::MSG_ID_TEXT);
    if (id == values.end()) {
        QS_LOG_ERROR(s_log, L"Wrong message format. Missing id information");
        return 1;
    }
    // isInt() first: asInt() throws for integers outside the 32-bit range.
    if (id->second.type() != Json::intValue || !id->second.isInt()) {
        QS_LOG_ERROR(s_log, L"Bad message data type for the key " << Widen(Message::MSG_ID_TEXT));
        return 1;
    }
    out->m_id = id->second.asInt();
    out->m_name = name->second.asString();
    auto content = values.find(Message::MSG_CONTENT_TEXT);
    if (content != values.end())
        out->m_content = std::move(content->second);
    return 0;
}

} // namespace JSON_WRAPPER
