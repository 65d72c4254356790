// Runs a command line through "/bin/sh -c" with the system's command runner
// and returns its standard output; the error output is kept apart.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Tavio/common/utils/TavioError.h"

namespace Tavio {

// Code of the command error (domain "TavioErrorDomainGeneral").
constexpr long kTavioCommandErrorCode = 1000;

// Runs the command line; further arguments become its positional parameters,
// the first of them $0. The standard output (UTF-8) is returned whatever the
// exit status; when the command did not exit with 0, *error (when error is not
// null) receives the command error, its description the error output.
std::string ExecuteShellCommand(const std::string& commandLine,
                                const std::optional<std::vector<std::string>>& arguments,
                                TavioErrorPtr* error);

} // namespace Tavio
