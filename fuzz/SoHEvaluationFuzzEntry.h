// Entry function of the network statement-of-health fuzz target's evaluation
// path: the packet as FuzzNetworkSoH reads it, then the policy server's
// response through the health processor's evaluation (the hand-over to its
// Process Health Thread, the collector and the engine). The first byte is not
// part of the packet: its low bit asks for remediation. The libFuzzer target
// and the corpus replay share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "SentrelBackendServer/server/MacAgentHealthProcessor.h"
#include "fuzz/FuzzEntries.h"

namespace qs_fuzz {

// 0 always; the processor must have been started.
inline int FuzzSoHEvaluation(CMacAgentHealthProcessor& processor, const uint8_t* data, size_t size)
{
    FuzzNetworkSoH(data, size);
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool remediate = (data[0] & 1) != 0;
    const REZHealthEvaluationResponse outcome = processor.ProcessHealthResponse(bytes, remediate, "en");
    size_t sum = outcome.remediationURL.size() + size_t(outcome.success) + size_t(outcome.healthy);
    for (const std::wstring& message : outcome.messages)
        sum += message.size();
    std::string record;
    processor.GetLastHealthCheckResult(record);
    volatile size_t sink = sum + record.size();
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
