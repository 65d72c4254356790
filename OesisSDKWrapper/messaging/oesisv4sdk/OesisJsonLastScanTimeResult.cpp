#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonLastScanTimeResult.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.JsonWrapper.OesisJsonLastScanTimeResult");

using Kind = OesisJsonKind;

} // namespace

int COesisJsonLastScanTimeResult::Deserialize(MessageObj& reply)
{
    const Json::Value* result = ReadCommonPart(reply, s_log);
    if (result == nullptr)
        return 1;
    OesisAVLastScanTime lastScan;
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"signature", Kind::Integer,
                                               L"Deserialize: Invalid signature data type = "))
        lastScan.m_signature = v->asInt();
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"scan_type", Kind::String,
                                               L"Deserialize: Invalid scan_type data type = "))
        lastScan.m_scanType = v->asString();
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"scan_time", Kind::String,
                                               L"Deserialize: Invalid scan_time data type = ")) {
        lastScan.m_scanTimeText = v->asString();
        lastScan.m_scanTime = OesisLeadingInteger(lastScan.m_scanTimeText);
    }
    m_lastScan = lastScan;
    return 0;
}

std::string COesisJsonLastScanTimeResult::ToString()
{
    return COesisJsonResult::ToString() + " LastScanTime=" + m_lastScan.ToString();
}

} // namespace JSON_WRAPPER
