// Catalogue texts of the interface manager and its session, and the shapes
// their progress lines and diagnostic messages take.
#pragma once

#include <cstdint>
#include <string>

#include "SentrelPluginManager/auth/StatusUpdateInfo.h"
#include "common/TextStore/TextStore.h"

namespace session_texts {

enum : int32_t {
    TEXT_HEALTH_INFO_COLLECT = 363,
    TEXT_HEALTH_INFO_COLLECT_FAIL = 364,
    TEXT_HEALTH_CHANGE_RETRY = 365,
    TEXT_FAILED_AUTH = 366,
    TEXT_RESPONSE_PROCESS = 367,
    TEXT_RESPONSE_PROCESS_FAIL = 368,
    TEXT_RESPONSE_PROCESS_DONE = 369,
    TEXT_SUCCESS_AUTH = 371,
    TEXT_LOGGED_OUT = 372,
    TEXT_WEBAUTH_SUBMIT = 374,
    TEXT_CONTROLLER_SUBMIT_FAILED = 380,
    TEXT_INVALID_AUTH_STATUS = 382,
    TEXT_LEVEL_INFO = 388,
    TEXT_LEVEL_WARN = 389,
    TEXT_LEVEL_ERROR = 390,
    TEXT_INVALID_HEALTH_STATUS = 668,
    TEXT_WAITING_FOR_CREDENTIALS = 677,
    TEXT_INTERFACE_STATUS_HEALTHY = 678,
    TEXT_INTERFACE_STATUS_UNHEALTHY = 679,
    TEXT_HEALTH_COLLECTION_STARTED = 681,
    TEXT_AGENT_LIBRARY_UPDATE_START = 716,
    TEXT_AGENT_LIBRARY_UPDATE_SUCCESS = 717,
    TEXT_AGENT_LIBRARY_UPDATE_FAILED = 718,
};

inline std::wstring Text(int32_t id)
{
    return VELMAR_COMMON::CTextStore::GetTextFromResource(static_cast<VELMAR_COMMON::TextId>(id));
}

// The text used as a format with the interface name for its "%ls".
inline std::wstring Formatted(int32_t id, const std::wstring& ifName)
{
    return VELMAR_COMMON::CTextStore::GetFormattedTextFromResource(static_cast<VELMAR_COMMON::TextId>(id),
                                                                   ifName.c_str());
}

// A diagnostic message about one interface: "<name>: <text>".
inline std::wstring ForInterface(const std::wstring& ifName, const std::wstring& text)
{
    return ifName + L": " + text;
}

inline tagStatusUpdateInfo Progress(int32_t levelId, int32_t messageId)
{
    return tagStatusUpdateInfo(Text(levelId), Text(messageId), levelId, messageId);
}

} // namespace session_texts
