#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonInstallationDirectories.h"

#include "common/SystemUtils/StringUtils.h"

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_log("ZuvURI.JsonWrapper.OesisJsonInstallationDirectories");
}

int COesisJsonInstallationDirectories::Deserialize(MessageObj& reply)
{
    const Json::Value* result = ReadCommonPart(reply, s_log);
    if (result == nullptr)
        return 1;
    OesisAppInstallationDirectories directories;
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"signature", OesisJsonKind::Integer,
                                               L"Deserialize: Invalid signature data type = "))
        directories.m_signature = v->asInt();
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"main", OesisJsonKind::String,
                                               L"Deserialize: Invalid main data type = ",
                                               L"Deserialize: Message does not contain main"))
        directories.m_mainDirectory = StringUtils::toLower(v->asString());
    if (const Json::Value* list = ReadOesisMember(s_log, *result, L"directories", OesisJsonKind::Array,
                                                  L"Deserialize: Invalid directories data type = ")) {
        QS_LOG_DEBUG(s_log, L"Deserialize: Directories array size - " << list->size());
        for (const Json::Value& directory : *list) {
            if (directory.isString())
                directories.m_directories.push_back(StringUtils::toLower(directory.asString()));
            else
                QS_LOG_ERROR(s_log, L"Deserialize: Invalid directory data type = " << int(directory.type()));
        }
    }
    m_directories = directories;
    return 0;
}

std::string COesisJsonInstallationDirectories::ToString()
{
    return COesisJsonResult::ToString() + " Directories=[" + m_directories.ToString() + "]";
}

} // namespace JSON_WRAPPER
