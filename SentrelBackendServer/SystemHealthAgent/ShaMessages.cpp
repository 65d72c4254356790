/*
 * Each public call here holds the mutex for one change or one copy, so a sequence of calls is not
 * one step: a message added between GetMessageList and Clear is removed unread. The std::string
 * form of AddFailedCheck takes no lock itself, because it forwards to the Json::Value form, which
 * locks, and std::mutex is not recursive.
 */
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"

#include "common/Logging/Log.h"

namespace {
VELMAR_COMMON::Logger s_log("ZuvURI.SHAMsgs");
} // namespace

CShaMessages::~CShaMessages()
{
    QS_LOG_DEBUG(s_log, L"~CShaMessages: Waiting for mutex");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

int CShaMessages::SetQuarantineMessage(const std::wstring& message)
{
    QS_LOG_DEBUG(s_log, L"SetQuarantineMessage: Waiting for mutex");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quarantineMessage = message;
    return 0;
}

int CShaMessages::AddMessage(const std::wstring& message)
{
    QS_LOG_DEBUG(s_log, L"AddMessage: Waiting for mutex");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back(message);
    return 0;
}

int CShaMessages::AddMessageList(const std::list<std::wstring>& messages)
{
    QS_LOG_DEBUG(s_log, L"AddMessageList: Waiting for mutex");
    std::lock_guard<std::mutex> lock(m_mutex);
    // The whole list goes in under one lock, so messages from another thread cannot land between
    // its entries. An empty list changes nothing.
    m_messages.insert(m_messages.end(), messages.begin(), messages.end());
    return 0;
}

int CShaMessages::Clear()
{
    QS_LOG_DEBUG(s_log, L"Clear: Waiting for mutex");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
    m_quarantineMessage.clear();
    return 0;
}

std::wstring CShaMessages::GetQuarantineMessage()
{
    QS_LOG_DEBUG(s_log, L"GetQuarantineMessage: Waiting for mutex");
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_quarantineMessage;
}

std::list<std::wstring> CShaMessages::GetMessageList()
{
    QS_LOG_DEBUG(s_log, L"GetMessageList: Waiting for mutex");
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

bool CShaMessages::AddFailedCheck(const std::string& key, const std::string& value)
{
    // The explicit Json::Value selects the other overload; passing value as it is would call this
    // method again without end.
    return AddFailedCheck(key, Json::Value(value));
}

bool CShaMessages::AddFailedCheck(const std::string& key, const Json::Value& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first key turns the null value into a JSON object.
    m_failedChecks[key] = value;
    return true;
}

bool CShaMessages::ClearFailedChecks()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failedChecks.isObject())
        m_failedChecks = Json::Value(Json::objectValue);
    return true;
}

Json::Value CShaMessages::GetFailedChecks()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failedChecks;
}
