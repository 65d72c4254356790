// MAC_AGENT::CMacAgentRemediationHandler: the remediation handler the health
// processor owns and hands to every evaluation with auto-remediation: the
// composite of every remediation the posture service has.
#pragma once

#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"

namespace MAC_AGENT {

class CMacAgentRemediationHandler : public CZuvURIRemediationHandler {
public:
    CMacAgentRemediationHandler() = default;
    explicit CMacAgentRemediationHandler(CRemediationImplementations implementations)
        : CZuvURIRemediationHandler(std::move(implementations))
    {
    }
    ~CMacAgentRemediationHandler() override;
};

} // namespace MAC_AGENT
