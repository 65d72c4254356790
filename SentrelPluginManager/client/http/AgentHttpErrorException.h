// The policy server answered a web-authentication post with an HTTP error
// (404 or 503); carries the status so the session can set the server aside.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class AgentHttpErrorException : public std::runtime_error {
public:
    AgentHttpErrorException(const std::string& message, int32_t statusCode)
        : std::runtime_error(message), m_iStatusCode(statusCode)
    {
    }
    int32_t GetStatusCode() const { return m_iStatusCode; }

private:
    int32_t m_iStatusCode;
};
