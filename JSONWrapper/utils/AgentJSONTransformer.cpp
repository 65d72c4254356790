#include "JSONWrapper/utils/AgentJSONTransformer.h"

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
    // The envelope's members are read straight from the parsed value, by the
    // keyed decoding's rules (a member of another type counts as missing).
    Json::Value root;
    JSONUtils::DecodeFromJSON(text, root, logErrors);
    Json::Value* id = JSONUtils::KeptMember(root, Message::MSG_ID_TEXT);
    Json::Value* name = JSONUtils::KeptMember(root, Message::MSG_NAME_TEXT);
    Json::Value* content = JSONUtils::KeptMember(root, Message::MSG_CONTENT_TEXT);

    if (name == nullptr) {
        QS_LOG_ERROR(s_log, L"Wrong message format.  Missing name information");
        return 1;
    }
    if (!name->isString()) {
        QS_LOG_ERROR(s_log, L"Bad message data type for the key " << Widen(Message::MSG_NAME_TEXT));
        return 1;
    }
    QS_LOG_DEBUG(s_log, L"Read message name " << Widen(name->asString()));

    if (id == nullptr) {
        QS_LOG_ERROR(s_log, L"Wrong message format. Missing id information");
        return 1;
    }
    // isInt() first: asInt() throws for integers outside the 32-bit range.
    if (id->type() != Json::intValue || !id->isInt()) {
        QS_LOG_ERROR(s_log, L"Bad message data type for the key " << Widen(Message::MSG_ID_TEXT));
        return 1;
    }
    out->m_id = id->asInt();
    out->m_name = name->asString();
    if (content != nullptr)
        out->m_content = std::move(*content);
    return 0;
}

} // namespace JSON_WRAPPER
