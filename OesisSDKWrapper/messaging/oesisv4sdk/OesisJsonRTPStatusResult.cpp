#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonRTPStatusResult.h"

#include "OesisSDKWrapper/OesisHelper/OesisHelper.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.JsonWrapper.OesisJsonRTPStatusResult");

using Kind = OesisJsonKind;

// A component flag of "details": present when it is a boolean.
void ReadComponentFlag(const Json::Value& details, const wchar_t* key, const wchar_t* wrong,
                       const wchar_t* missing, bool& present, bool& status)
{
    const Json::Value* v =
        ReadOesisMember(s_log, details, key, Kind::Boolean, wrong, missing, VELMAR_COMMON::LogLevel::Debug);
    present = v != nullptr;
    if (present)
        status = v->asBool();
}

} // namespace

bool COesisJsonRTPStatusResult::ParseAVComponentInfo(const Json::Value& element, OesisAVComponentInfo& out)
{
    if (element.isNull()) {
        QS_LOG_ERROR(s_log, L"ParseAVComponentInfo: Empty value for AV component info.");
        return false;
    }
    if (!element.isObject()) {
        QS_LOG_ERROR(s_log, L"ParseAVComponentInfo: Invalid data type for AV component info : "
                                << int(element.type()));
        return false;
    }
    if (const Json::Value* v = ReadOesisMember(s_log, element, L"name", Kind::String,
                                               L"ParseAVComponentInfo: Invalid name data type = "))
        out.m_name = v->asString();
    if (const Json::Value* v = ReadOesisMember(s_log, element, L"state", Kind::Boolean,
                                               L"ParseAVComponentInfo: Invalid state data type = "))
        out.m_status = v->asBool();
    return true;
}

int COesisJsonRTPStatusResult::Deserialize(MessageObj& reply)
{
    const Json::Value* result = ReadCommonPart(reply, s_log);
    if (result == nullptr)
        return 1;
    OesisAVRTPStatus status;
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"signature", Kind::Integer,
                                               L"Deserialize: Invalid signature data type = "))
        status.m_signature = v->asInt();
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"enabled", Kind::Boolean,
                                               L"Deserialize: Invalid enabled data type = "))
        status.m_rtpStatus = v->asBool();
    const Json::Value* details = ReadOesisMember(s_log, *result, L"details", Kind::Object,
                                                 L"Deserialize: Invalid details data type = ");
    if (details != nullptr) {
        ReadComponentFlag(*details, L"antivirus", L"Deserialize: Invalid antivirus data type = ",
                          L"Deserialize: antivirus field is missing", status.m_avPresent,
                          status.m_avRtpStatus);
        ReadComponentFlag(*details, L"antispyware", L"Deserialize: Invalid antispyware data type = ",
                          L"Deserialize: antispyware field is missing", status.m_asPresent,
                          status.m_asRtpStatus);
        const Json::Value& other = COesisHelper::FindInMessage(*details, L"other");
        if (other.isArray()) {
            QS_LOG_DEBUG(s_log, L"Deserialize: AV components array size - " << other.size());
            for (Json::ArrayIndex i = 0; i < other.size(); ++i) {
                OesisAVComponentInfo component;
                if (!ParseAVComponentInfo(other[i], component))
                    QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse AV component info at index - " << i);
                else if (!component.m_name.empty())
                    status.m_components.push_back(component);
            }
        }
    }
    m_status = status;
    return 0;
}

std::string COesisJsonRTPStatusResult::ToString()
{
    return COesisJsonResult::ToString() + " RTPStatus=" + m_status.ToString();
}

} // namespace JSON_WRAPPER
