#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonEncryptionStateResult.h"

#include "OesisSDKWrapper/OesisHelper/OesisHelper.h"
#include "common/SystemUtils/StringUtils.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.JsonWrapper.OesisJsonEncryptionStateResult");

using Kind = OesisJsonKind;

} // namespace

bool COesisJsonEncryptionStateResult::ParseLocationInfo(const Json::Value& location,
                                                        OesisDiskEncryptionLocation& out)
{
    if (location.isNull()) {
        QS_LOG_ERROR(s_log, L"ParseLocationInfo: Empty value for location info.");
        return false;
    }
    if (!location.isObject()) {
        QS_LOG_ERROR(s_log,
                     L"ParseLocationInfo: Invalid data type for location info : " << int(location.type()));
        return false;
    }
    if (const Json::Value* v = ReadOesisMember(s_log, location, L"path", Kind::String,
                                               L"ParseLocationInfo: Invalid path data type = "))
        out.m_path = StringUtils::trim(v->asString(), " \t\r\n");
    if (const Json::Value* v = ReadOesisMember(s_log, location, L"type", Kind::String,
                                               L"ParseLocationInfo: Invalid type data type = "))
        out.m_type = OesisDiskEncryptionLocation::TypeFromText(v->asString());
    if (const Json::Value* v = ReadOesisMember(s_log, location, L"state", Kind::String,
                                               L"ParseLocationInfo: Invalid state data state = "))
        out.m_state = OesisDiskEncryptionLocation::StateFromText(v->asString());
    if (const Json::Value* v = ReadOesisMember(s_log, location, L"algorithm", Kind::String,
                                               L"ParseLocationInfo: Invalid algorithm data algorithm = "))
        out.m_algorithm = v->asString();
    if (const Json::Value* v = ReadOesisMember(s_log, location, L"strength", Kind::Integer,
                                               L"ParseLocationInfo: Invalid strength data strength = "))
        out.m_strength = v->asInt();
    return true;
}

int COesisJsonEncryptionStateResult::Deserialize(MessageObj& reply)
{
    OesisDiskEncryptionState state;
    const Json::Value* result = ReadCommonPart(reply, s_log);
    if (result == nullptr)
        return 1;
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"fully_encrypted", Kind::Boolean,
                                               L"Deserialize: Invalid fully_encrypted data type = "))
        state.m_fullyEncrypted = v->asBool();
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"signature", Kind::Integer,
                                               L"Deserialize: Invalid signature data type = "))
        state.m_signature = v->asInt();
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"encryption_active", Kind::Boolean,
                                               L"Deserialize: Invalid encryption_active data type = "))
        state.m_encryptionActive = v->asBool();
    const Json::Value& locations = COesisHelper::FindInMessage(*result, L"locations");
    if (locations.isArray()) {
        QS_LOG_DEBUG(s_log, L"Deserialize: Locations array size - " << locations.size());
        for (Json::ArrayIndex i = 0; i < locations.size(); ++i) {
            OesisDiskEncryptionLocation location;
            if (ParseLocationInfo(locations[i], location))
                state.m_locations.push_back(location);
            else
                QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse location info at index - " << i);
        }
    } else if (locations.isObject()) {
        QS_LOG_DEBUG(s_log, L"Deserialize: Locations type is object.");
        OesisDiskEncryptionLocation location;
        if (ParseLocationInfo(locations, location))
            state.m_locations.push_back(location);
        else
            QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse location info object.");
    } else {
        QS_LOG_ERROR(s_log, L"Deserialize: Invalid locations data type = " << int(locations.type()));
    }
    m_state = state;
    return 0;
}

std::string COesisJsonEncryptionStateResult::ToString()
{
    return COesisJsonResult::ToString() + " EncryptionState=" + m_state.ToString();
}

} // namespace JSON_WRAPPER
