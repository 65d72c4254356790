#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMissingPatchesList.h"

#include "OesisSDKWrapper/OesisHelper/OesisHelper.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.JsonWrapper.OesisJsonMissingPatchesList");

struct PatchText {
    const char* key;
    const wchar_t* wideKey;
    const wchar_t* wrong;
    std::string OesisPatchAgentPatchInfo::*field;
};

// The members that are both read and sent, in this order.
const PatchText kSentTexts[] = {
    {"title", L"title", L"ParsePatchInfo: Invalid title data type = ", &OesisPatchAgentPatchInfo::m_title},
    {"description", L"description", L"ParsePatchInfo: Invalid description data type = ",
     &OesisPatchAgentPatchInfo::m_description},
    {"product", L"product", L"ParsePatchInfo: Invalid product data type = ",
     &OesisPatchAgentPatchInfo::m_product},
    {"vendor", L"vendor", L"ParsePatchInfo: Invalid vendor data type = ",
     &OesisPatchAgentPatchInfo::m_vendor},
    {"severity", L"severity", L"ParsePatchInfo: Invalid severity data type = ",
     &OesisPatchAgentPatchInfo::m_severity},
    {"category", L"category", L"ParsePatchInfo: Invalid category data type = ",
     &OesisPatchAgentPatchInfo::m_category},
};

struct PatchId {
    const wchar_t* key;
    const wchar_t* wrong;
    const wchar_t* missing;
    std::string OesisPatchAgentPatchInfo::*field;
};

const PatchId kIds[] = {
    {L"security_update_id", L"ParsePatchInfo: Invalid security_update_id data type = ",
     L"ParsePatchInfo: security_update_id not found.", &OesisPatchAgentPatchInfo::m_securityUpdateId},
    {L"kb_id", L"ParsePatchInfo: Invalid kb_id data type = ", L"ParsePatchInfo: kb_id not found.",
     &OesisPatchAgentPatchInfo::m_kbId},
};

} // namespace

bool COesisJsonMissingPatchesList::ParsePatchInfo(const Json::Value& element, OesisPatchAgentPatchInfo& out)
{
    if (element.isNull()) {
        QS_LOG_ERROR(s_log, L"ParsePatchInfo: Empty value for patch info.");
        return false;
    }
    if (!element.isObject()) {
        QS_LOG_ERROR(s_log, L"ParsePatchInfo: Invalid data type for patch info : " << int(element.type()));
        return false;
    }
    for (const PatchText& text : kSentTexts)
        if (const Json::Value* v =
                ReadOesisMember(s_log, element, text.wideKey, OesisJsonKind::String, text.wrong))
            out.*text.field = v->asString();
    for (const PatchId& id : kIds)
        if (const Json::Value* v =
                ReadOesisMember(s_log, element, id.key, OesisJsonKind::String, id.wrong, id.missing))
            out.*id.field = v->asString();
    return true;
}

int COesisJsonMissingPatchesList::Serialize(int)
{
    Json::Value patches; // null while there is no patch
    for (const OesisPatchAgentPatchInfo& patch : m_list.m_patches) {
        Json::Value entry(Json::objectValue);
        for (const PatchText& text : kSentTexts)
            entry[text.key] = patch.*text.field;
        patches.append(std::move(entry));
    }
    static_cast<Json::Value&>(m_envelope) = std::move(patches);
    return 0;
}

int COesisJsonMissingPatchesList::Deserialize(MessageObj& reply)
{
    const Json::Value* result = ReadCommonPart(reply, s_log);
    if (result == nullptr)
        return 1;
    OesisPatchAgentPatchesList list;
    const Json::Value& patches = COesisHelper::FindInMessage(*result, L"patches");
    if (patches.isNull()) {
        QS_LOG_DEBUG(s_log, L"Deserialize: Patches array is null (empty)");
    } else if (patches.isArray()) {
        QS_LOG_DEBUG(s_log, L"Deserialize: Patches array size - " << patches.size());
        list.m_patches.reserve(patches.size());
        for (Json::ArrayIndex i = 0; i < patches.size(); ++i) {
            OesisPatchAgentPatchInfo patch;
            if (ParsePatchInfo(patches[i], patch))
                list.m_patches.push_back(std::move(patch));
            else
                QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse patch info at index - " << i);
        }
    } else {
        QS_LOG_ERROR(s_log, L"Deserialize: Invalid patches data type = " << int(patches.type()));
    }
    m_list = std::move(list);
    return 0;
}

std::string COesisJsonMissingPatchesList::ToString()
{
    return COesisJsonResult::ToString() + " Patches=[" + m_list.ToString() + "]";
}

} // namespace JSON_WRAPPER
