#include "SentrelAgentService/MacSentrelAgentServiceCore.h"

#include <new>

CMacSentrelAgentServiceCore* CMacSentrelAgentServiceCore::m_pInstance = nullptr;
std::mutex CMacSentrelAgentServiceCore::m_sMutex;

CMacSentrelAgentServiceCore::CMacSentrelAgentServiceCore(Dependencies dependencies)
    : CSentrelAgentServiceCore(std::move(dependencies))
{
}

CMacSentrelAgentServiceCore::~CMacSentrelAgentServiceCore()
{
    Shutdown();
}

CMacSentrelAgentServiceCore* CMacSentrelAgentServiceCore::CreateInstance(Dependencies dependencies)
{
    std::lock_guard<std::mutex> lock(m_sMutex);
    if (!m_pInstance)
        m_pInstance = new (std::nothrow) CMacSentrelAgentServiceCore(std::move(dependencies));
    return m_pInstance;
}

void CMacSentrelAgentServiceCore::FreeInstance()
{
    std::lock_guard<std::mutex> lock(m_sMutex);
    delete m_pInstance;
    m_pInstance = nullptr;
}
