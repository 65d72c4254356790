// CMacAgentProcessor: the base of the posture service's workers, a named,
// restartable thread that knows the service core.
#pragma once

#include <cstdint>
#include <string>

#include "common/Threads/AgentThread.h"

class CBackendServerOpsIf;

class CMacAgentProcessor : public CAgentThread {
public:
    CMacAgentProcessor(std::string name, CBackendServerOpsIf* operations);
    ~CMacAgentProcessor() override;

    // A running thread is interrupted and joined first.
    bool Start() override;
    bool Stop(bool interrupt) override;

protected:
    // Starts the thread's logging context afresh with "Th " and its id.
    static void PushThreadContext();

    std::int64_t m_period; // milliseconds
    CBackendServerOpsIf* m_pAgentClientOpsIf;
};
