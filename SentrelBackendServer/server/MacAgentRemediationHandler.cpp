#include "SentrelBackendServer/server/MacAgentRemediationHandler.h"

namespace MAC_AGENT {

CMacAgentRemediationHandler::~CMacAgentRemediationHandler() = default;

} // namespace MAC_AGENT
