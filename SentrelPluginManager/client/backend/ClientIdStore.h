// The client ids the local services hand out in their banners, by the
// banner's server name ("Quillgate Agent", "Quillgate Sentrel Service").
// Written by the message handler on the reader threads, read by the request
// client on the callers' threads. Empty until that banner arrived.
#pragma once

#include <map>
#include <mutex>
#include <string>

class CClientIdStore {
public:
    static CClientIdStore& Instance();

    void Set(const std::string& serverName, const std::string& clientId);
    std::string Get(const std::string& serverName);
    void Clear();

private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_ids;
};
