// The policy server answered, but its document could not be read. Raised by
// the web-authentication client so that the session can tell an unusable
// reply (no further try) from a failed post.
#pragma once

#include <string>

#include "common/HttpClientWrapper/AgentException.h"

class AgentInvalidReplyException : public VELMAR_COMMON::AgentException {
public:
    explicit AgentInvalidReplyException(const std::string& message) : VELMAR_COMMON::AgentException(message)
    {
    }
};
