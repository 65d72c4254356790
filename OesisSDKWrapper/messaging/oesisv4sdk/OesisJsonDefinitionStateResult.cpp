#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonDefinitionStateResult.h"

#include "OesisSDKWrapper/OesisHelper/OesisHelper.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.JsonWrapper.OesisJsonDefinitionStateResult");

using Kind = OesisJsonKind;

} // namespace

bool COesisJsonDefinitionStateResult::ParseDefinitionInfo(const Json::Value& element,
                                                          OesisAVDefinitionsInfo& out)
{
    if (element.isNull()) {
        QS_LOG_ERROR(s_log, L"ParseDefinitionInfo: Empty value for definition info.");
        return false;
    }
    if (!element.isObject()) {
        QS_LOG_ERROR(s_log,
                     L"ParseDefinitionInfo: Invalid data type for definition info : " << int(element.type()));
        return false;
    }
    struct Text {
        const wchar_t* key;
        const wchar_t* wrong;
        std::string OesisAVDefinitionsInfo::*field;
    };
    const Text texts[] = {
        {L"name", L"ParseDefinitionInfo: Invalid name data type = ", &OesisAVDefinitionsInfo::m_name},
        {L"type", L"ParseDefinitionInfo: Invalid type data type = ", &OesisAVDefinitionsInfo::m_type},
        {L"version", L"ParseDefinitionInfo: Invalid version data version = ",
         &OesisAVDefinitionsInfo::m_datFileVersion},
        {L"engine_version", L"ParseDefinitionInfo: Invalid engine_version data engine_version = ",
         &OesisAVDefinitionsInfo::m_engineVersion},
        {L"last_update", L"ParseDefinitionInfo: Invalid last_update data last_update = ",
         &OesisAVDefinitionsInfo::m_lastUpdate},
    };
    for (const Text& text : texts)
        if (const Json::Value* v = ReadOesisMember(s_log, element, text.key, Kind::String, text.wrong))
            out.*text.field = v->asString();
    const wchar_t* const wrongTime = L"ParseDefinitionInfo: Invalid source_time data source_time = ";
    if (const Json::Value* v = ReadOesisMember(s_log, element, L"source_time", Kind::String, wrongTime)) {
        out.m_datFileTimeText = v->asString();
        out.m_datFileTime = OesisLeadingInteger(out.m_datFileTimeText);
    } else {
        // Some products send the time as a number: logged above, then taken.
        const Json::Value& time = COesisHelper::FindInMessage(element, L"source_time");
        if (IsOesisJsonInteger(time)) {
            out.m_datFileTime = time.asInt();
            out.m_datFileTimeText = std::to_string(time.asInt());
        }
    }
    return true;
}

int COesisJsonDefinitionStateResult::Deserialize(MessageObj& reply)
{
    const Json::Value* result = ReadCommonPart(reply, s_log);
    if (result == nullptr)
        return 1;
    OesisAVDefinitions definitions;
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"is_recent", Kind::Boolean,
                                               L"Deserialize: Invalid is_recent data type = "))
        definitions.m_isRecent = v->asBool();
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"signature", Kind::Integer,
                                               L"Deserialize: Invalid signature data type = "))
        definitions.m_signature = v->asInt();
    if (const Json::Value* list = ReadOesisMember(s_log, *result, L"definitions", Kind::Array,
                                                  L"Deserialize: Invalid definitions data type = ")) {
        QS_LOG_DEBUG(s_log, L"Deserialize: Definitions array size - " << list->size());
        for (Json::ArrayIndex i = 0; i < list->size(); ++i) {
            OesisAVDefinitionsInfo info;
            if (ParseDefinitionInfo((*list)[i], info))
                definitions.m_definitions.push_back(info);
            else
                QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse definition info at index - " << i);
        }
    }
    m_definitions = definitions;
    return 0;
}

std::string COesisJsonDefinitionStateResult::ToString()
{
    return COesisJsonResult::ToString() + " Definitions=" + m_definitions.ToString();
}

} // namespace JSON_WRAPPER
