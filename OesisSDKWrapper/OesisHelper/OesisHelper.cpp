#include "OesisSDKWrapper/OesisHelper/OesisHelper.h"

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include <json/reader.h>

#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "JSONWrapper/utils/JSONUtils.h"
#include "OesisSDKWrapper/OesisHelper/LentText.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.OesisHelper");

const std::pair<int, const wchar_t*> kMethodNames[] = {
    {0, L"Detection_DetectProducts"},
    {1, L"Detection_GetOSInfo"},
    {4, L"Detection_GetDeviceIdentity"},
    {5, L"Detection_QueryAsyncResults"},
    {6, L"Detection_GetActiveUserInfo"},
    {100, L"Common_GetVersion"},
    {101, L"Common_GetRunningState"},
    {102, L"Common_Run"},
    {103, L"Common_Terminate"},
    {104, L"Common_GetInstallationDirectories"},
    {109, L"Common_GetProductInfo"},
    {1000, L"Antimalware_GetRTP"},
    {1001, L"Antimalware_GetDefinitionsState"},
    {1002, L"Antimalware_GetThreats"},
    {1003, L"Antimalware_UpdateDefintions"},
    {1004, L"Antimalware_GetLastScanTime"},
    {1005, L"Antimalware_EnableRTP"},
    {1006, L"Antimalware_StartScan"},
    {1007, L"Firewall_GetFWState"},
    {1009, L"DiskEnc_GetEncryptionState"},
    {1012, L"PatchAgent_GetAgentState"},
    {1013, L"PatchAgent_GetMissingPatches"},
    {1014, L"PatchAgent_InstallMissingPatches"},
    {1015, L"Firewall_SetFWState"},
    {1017, L"VirtualMachine_GetAvailableVMs"},
    {1018, L"VirtualMachine_ListSnapShots"},
    {1019, L"VirtualMachine_ManageVM"},
    {1020, L"VirtualMachine_GetVMState"},
    {1021, L"PatchAgent_SetAgentState"},
    {1022, L"Antimalware_GetScanState"},
    {30001, L"DeviceInfo_GetPCModel"},
    {30002, L"DeviceInfo_GetPCCPURam"},
    {30003, L"DeviceInfo_GetPCComponents"},
    {30004, L"DeviceInfo_GetPCDiskSpace"},
    {30006, L"VirtualMachine_IsCurrentDeviceVirtual"},
    {40000, L"Common_Uninstall"},
};

const std::pair<int, const wchar_t*> kCategoryNames[] = {
    {-200, L"Unknown"},
    {-100, L"Core"},
    {0, L"All"},
    {1, L"P2P"},
    {2, L"BackupClient"},
    {3, L"DiskEncryption"},
    {4, L"AntiPhishing"},
    {5, L"AntiMalware"},
    {6, L"Browser"},
    {7, L"Firewall"},
    {8, L"InstantMessenger"},
    {9, L"CloudStorage"},
    {10, L"Unclassified"},
    {11, L"DataLossPrevention"},
    {12, L"PatchManagement"},
    {13, L"VPNClient"},
    {14, L"VirtualMachine"},
    {15, L"HealthAgent"},
};

// The method table is filled once and then only read; the key cache grows
// under its lock.
std::once_flag s_methodsOnce;
std::map<int, std::wstring> m_mV4MethodIdNameMap;
std::mutex s_keysMutex;
std::map<std::wstring, std::string, std::less<>> m_mV4ApiJsonKeys;

// The cached name of a key. Entries are never removed, so a reference stays
// valid after the lock is released; each thread remembers the ones it used.
const std::string& KeyName(std::wstring_view key)
{
    thread_local std::map<std::wstring, const std::string*, std::less<>> used;
    const auto known = used.find(key);
    if (known != used.end())
        return *known->second;
    const std::string* name = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_keysMutex);
        auto found = m_mV4ApiJsonKeys.find(key);
        if (found == m_mV4ApiJsonKeys.end()) {
            std::wstring owned(key);
            std::string narrow = StringUtils::convertWideStringToString(owned);
            found = m_mV4ApiJsonKeys.emplace(std::move(owned), std::move(narrow)).first;
        }
        name = &found->second;
    }
    used.emplace(std::wstring(key), name);
    return *name;
}

struct ReplyBytes; // the lent text of a reply being parsed

bool ParseReply(const std::string& text, Json::Value* out)
{
    thread_local std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["stackLimit"] = COesisHelper::kMaxReplyDepth;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    std::string errors;
    try {
        return reader->parse(text.data(), text.data() + text.size(), out, &errors);
    } catch (const std::exception&) {
        return false; // the depth limit throws
    }
}

} // namespace

void COesisHelper::BuildMaps()
{
    std::call_once(s_methodsOnce, [] {
        for (const auto& row : kMethodNames)
            m_mV4MethodIdNameMap[row.first] = row.second;
    });
}

std::wstring COesisHelper::GetV4MethodName(int methodId)
{
    BuildMaps();
    const auto found = m_mV4MethodIdNameMap.find(methodId);
    if (found != m_mV4MethodIdNameMap.end())
        return found->second;
    QS_LOG_DEBUG(s_log, L"GetV4MethodName: Method Name not found for V4 method id - " << methodId);
    return L"Unknown";
}

std::string COesisHelper::GetV4ApiJsonKey(const std::wstring& key)
{
    return KeyName(key);
}

size_t COesisHelper::JsonKeyCount()
{
    std::lock_guard<std::mutex> lock(s_keysMutex);
    return m_mV4ApiJsonKeys.size();
}

std::wstring COesisHelper::GetCategoryName(int category)
{
    for (const auto& row : kCategoryNames)
        if (row.first == category)
            return row.second;
    return L"Unknown";
}

bool COesisHelper::CreateJSONFromMessage(MessageSPtr message, std::wstring& json)
{
    return CreateJSONFromMessage(message.get(), json);
}

bool COesisHelper::CreateJSONFromMessage(JSON_WRAPPER::Message* message, std::wstring& json)
{
    if (message == nullptr) {
        QS_LOG_ERROR(s_log, L"CreateJSONFromMessage: Null Message object");
        return false;
    }
    message->Serialize(0);
    std::string text;
    JSON_WRAPPER::JSONUtils::EncodeToJSON(message->m_envelope, &text, true);
    json = StringUtils::convertStringToWideString(StringUtils::trim(text, " \t\r\n"));
    return true;
}

bool COesisHelper::CreateMessageFromJSON(const std::wstring& json, JSON_WRAPPER::Message* message)
{
    if (json.empty()) {
        QS_LOG_ERROR(s_log, L"CreateMessageFromJSON: JSON String is empty");
        return false;
    }
    if (message == nullptr) {
        QS_LOG_ERROR(s_log, L"CreateMessageFromJSON: Null Message object");
        return false;
    }
    Json::Value root;
    if (!ParseJSON(json, &root))
        return false;
    message->m_content = std::move(root);
    return true;
}

bool COesisHelper::ParseJSON(const std::wstring& json, Json::Value* root)
{
    LentText<std::string, ReplyBytes> text;
    StringUtils::convertWideStringToString(json, *text);
    if (!ParseReply(*text, root)) {
        QS_LOG_ERROR(s_log, L"CreateMessageFromJSON: Failed to decode Json String");
        return false;
    }
    return true;
}

bool COesisHelper::GetVersion(const std::string& value, std::string& out, const VELMAR_COMMON::Logger& log,
                              const wchar_t* what)
{
    if (value.empty()) {
        QS_LOG_DEBUG(log, L"GetVersions: V4 " << what << L" Version is empty.");
        return false;
    }
    out = value;
    return true;
}

JSON_WRAPPER::MessageObj COesisHelper::GetValueFromMessage(const JSON_WRAPPER::MessageObj& object,
                                                           const std::wstring& key)
{
    return JSON_WRAPPER::MessageObj(FindInMessage(object, key.c_str()));
}

const Json::Value& COesisHelper::FindInMessage(const Json::Value& object, const wchar_t* key)
{
    const std::string& name = KeyName(key);
    if (name.empty()) {
        QS_LOG_ERROR(s_log, L"GetValueFromMessage: Key not found for - " << key);
        return Json::Value::nullSingleton();
    }
    if (!object.isObject())
        return Json::Value::nullSingleton();
    const Json::Value* member = object.find(name.data(), name.data() + name.size());
    return member != nullptr ? *member : Json::Value::nullSingleton();
}
