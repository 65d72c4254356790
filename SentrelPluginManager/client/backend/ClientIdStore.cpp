#include "SentrelPluginManager/client/backend/ClientIdStore.h"

CClientIdStore& CClientIdStore::Instance()
{
    static CClientIdStore store;
    return store;
}

void CClientIdStore::Set(const std::string& serverName, const std::string& clientId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ids[serverName] = clientId;
}

std::string CClientIdStore::Get(const std::string& serverName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_ids.find(serverName);
    return it == m_ids.end() ? std::string() : it->second;
}

void CClientIdStore::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ids.clear();
}
