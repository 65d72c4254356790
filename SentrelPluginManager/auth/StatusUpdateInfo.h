// tagStatusUpdateInfo: one progress line for the user interface, its level
// and message each as a text id of the text catalogue and as that text.
#pragma once

#include <cstdint>
#include <string>

struct tagStatusUpdateInfo {
    tagStatusUpdateInfo() = default;
    // Texts first, ids last.
    tagStatusUpdateInfo(const std::wstring& levelText, const std::wstring& messageText, int32_t levelTextId,
                        int32_t messageTextId)
        : m_iLevelTextId(levelTextId), m_iMessageTextId(messageTextId), m_wsLevelText(levelText),
          m_wsMessageText(messageText)
    {
    }

    int32_t m_iLevelTextId = 0; // 387 DEBUG, 388 INFO, 389 WARN, 390 ERROR
    int32_t m_iMessageTextId = 0;
    std::wstring m_wsLevelText;
    std::wstring m_wsMessageText;
};

typedef tagStatusUpdateInfo StatusUpdateInfo;
