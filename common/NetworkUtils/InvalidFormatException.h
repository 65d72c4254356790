// Malformed input to a value type (a MAC address text, a raw address of the
// wrong length). The message is the whole payload.
#pragma once

#include <stdexcept>
#include <string>

namespace VELMAR_COMMON {

class InvalidFormatException : public std::runtime_error {
public:
    explicit InvalidFormatException(const std::string& message) : std::runtime_error(message) {}
};

} // namespace VELMAR_COMMON
