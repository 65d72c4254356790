// The one service core of the process.
#pragma once

#include <mutex>

#include "SentrelAgentService/SentrelAgentServiceCore.h"

class CMacSentrelAgentServiceCore : public CSentrelAgentServiceCore {
public:
    // Made on the first call with the dependencies then given; later calls
    // return the same instance.
    static CMacSentrelAgentServiceCore* CreateInstance(Dependencies dependencies);
    // Destroys the instance (its destructor cleans the service up); a later
    // CreateInstance makes a new one.
    static void FreeInstance();

    ~CMacSentrelAgentServiceCore() override;

private:
    explicit CMacSentrelAgentServiceCore(Dependencies dependencies);

    static CMacSentrelAgentServiceCore* m_pInstance;
    static std::mutex m_sMutex;
};
