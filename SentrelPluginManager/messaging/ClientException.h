// ClientException: transport failure of the agent-side clients ("Client
// channel not connected", "Failed to send data").
#pragma once

#include <stdexcept>
#include <string>

class ClientException : public std::runtime_error {
public:
    explicit ClientException(const std::string& text) : std::runtime_error(text) {}
};
