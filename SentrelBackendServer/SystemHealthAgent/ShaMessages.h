// CShaMessages: what the processing of one evaluation tells the user (the
// server's quarantine message and the ordered user messages) and the failed
// checks of one class as a JSON object. One mutex guards everything; every
// read hands out a copy, so a collector may be shared between threads.
#pragma once

#include <list>
#include <mutex>
#include <string>

#include <json/value.h>

class CShaMessages {
public:
    CShaMessages() = default;
    ~CShaMessages();
    CShaMessages(const CShaMessages&) = delete;
    CShaMessages& operator=(const CShaMessages&) = delete;

    int SetQuarantineMessage(const std::wstring& message);
    int AddMessage(const std::wstring& message);
    int AddMessageList(const std::list<std::wstring>& messages);
    // Empties the messages and the quarantine message; failed checks stay.
    int Clear();
    std::wstring GetQuarantineMessage();
    std::list<std::wstring> GetMessageList();

    // Sets member key of the failed checks, replacing an earlier value.
    bool AddFailedCheck(const std::string& key, const std::string& value);
    bool AddFailedCheck(const std::string& key, const char* value)
    {
        return AddFailedCheck(key, std::string(value));
    }
    bool AddFailedCheck(const std::string& key, const Json::Value& value);
    // Removes every member (a null value stays null); messages stay.
    bool ClearFailedChecks();
    // Null until the first failed check.
    Json::Value GetFailedChecks();

private:
    std::wstring m_quarantineMessage;
    std::list<std::wstring> m_messages;
    Json::Value m_failedChecks;
    std::mutex m_mutex;
};
