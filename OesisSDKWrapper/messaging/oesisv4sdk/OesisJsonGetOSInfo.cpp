#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonGetOSInfo.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.JsonWrapper.OesisJsonGetOSInfo");

struct TextMember {
    const wchar_t* key;
    const wchar_t* wrong;
    const wchar_t* missing;
    std::string OesisOSInfo::*field;
};

void ReadTexts(const Json::Value& object, const TextMember* begin, const TextMember* end, OesisOSInfo& info)
{
    for (const TextMember* m = begin; m != end; ++m)
        if (const Json::Value* v = ReadOesisMember(s_log, object, m->key, OesisJsonKind::String, m->wrong,
                                                   m->missing, VELMAR_COMMON::LogLevel::Warn))
            info.*m->field = v->asString();
}

} // namespace

int COesisJsonGetOSInfo::Deserialize(MessageObj& reply)
{
    const Json::Value* result = ReadCommonPart(reply, s_log);
    if (result == nullptr)
        return 1;
    OesisOSInfo info;
    const TextMember texts[] = {
        {L"name", L"Deserialize: Invalid os name data type = ", L"Deserialize: OS name field is empty.",
         &OesisOSInfo::m_osName},
        {L"version", L"Deserialize: Invalid os version data type = ",
         L"Deserialize: OS version field is empty.", &OesisOSInfo::m_osVersion},
        {L"architecture", L"Deserialize: Invalid os architecture data type = ",
         L"Deserialize: OS architecture field is empty.", &OesisOSInfo::m_architecture},
        {L"service_pack", L"Deserialize: Invalid os service pack data type = ",
         L"Deserialize: OS service pack field is empty.", &OesisOSInfo::m_servicePack},
    };
    ReadTexts(*result, std::begin(texts), std::end(texts), info);
    const auto warn = VELMAR_COMMON::LogLevel::Warn;
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"os_type", OesisJsonKind::Integer,
                                               L"Deserialize: Invalid os type data type = ",
                                               L"Deserialize: OS type field is empty.", warn))
        info.m_osType = v->asInt();
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"os_id", OesisJsonKind::Integer,
                                               L"Deserialize: Invalid os id data type = ",
                                               L"Deserialize: OS id field is empty.", warn))
        info.m_osId = v->asInt();
    // A missing "details" is logged as a wrong type (0).
    if (const Json::Value* details = ReadOesisMember(s_log, *result, L"details", OesisJsonKind::Object,
                                                     L"Deserialize: Invalid os details data type = ")) {
        QS_LOG_DEBUG(s_log, L"Deserialize: OS details members - " << details->size());
        const TextMember detailTexts[] = {
            {L"computer_type", L"Deserialize: Invalid computer type data type = ",
             L"Deserialize: OS computer type field is empty.", &OesisOSInfo::m_computerType},
            {L"os_language", L"Deserialize: Invalid os language data type = ",
             L"Deserialize: OS language field is empty.", &OesisOSInfo::m_osLanguage},
        };
        ReadTexts(*details, std::begin(detailTexts), std::end(detailTexts), info);
    }
    m_info = info;
    return 0;
}

std::string COesisJsonGetOSInfo::ToString()
{
    return COesisJsonResult::ToString() + " OS Info=" + m_info.ToString();
}

} // namespace JSON_WRAPPER
