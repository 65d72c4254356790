#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonAppStatusResult.h"

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_log("ZuvURI.JsonWrapper.OesisJsonAppStatusResult");
}

int COesisJsonAppStatusResult::Deserialize(MessageObj& reply)
{
    const Json::Value* result = ReadCommonPart(reply, s_log);
    if (result == nullptr)
        return 1;
    OesisAppStatus status;
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"signature", OesisJsonKind::Integer,
                                               L"Deserialize: Invalid signature data type = "))
        status.m_signature = v->asInt();
    struct Flag {
        const wchar_t* key;
        const wchar_t* wrong;
        const wchar_t* missing;
        bool OesisAppStatus::*field;
        int32_t kind;
    };
    const Flag flags[] = {
        {L"enabled", L"Deserialize: Invalid enabled data type = ", L"Deserialize: enabled field not found.",
         &OesisAppStatus::m_enabled, OesisAppStatus::KIND_ENABLED},
        {L"running", L"Deserialize: Invalid running data type = ", L"Deserialize: running field not found.",
         &OesisAppStatus::m_running, OesisAppStatus::KIND_RUNNING},
        {L"state", L"Deserialize: Invalid state data type = ", L"Deserialize: state field not found.",
         &OesisAppStatus::m_scanState, OesisAppStatus::KIND_SCAN_STATE},
    };
    for (const Flag& flag : flags)
        if (const Json::Value* v =
                ReadOesisMember(s_log, *result, flag.key, OesisJsonKind::Boolean, flag.wrong, flag.missing,
                                VELMAR_COMMON::LogLevel::Debug)) {
            status.*flag.field = v->asBool();
            status.m_statusKind = flag.kind;
        }
    m_status = status;
    return 0;
}

std::string COesisJsonAppStatusResult::ToString()
{
    return COesisJsonResult::ToString() + " AppStatus=" + m_status.ToString();
}

} // namespace JSON_WRAPPER
