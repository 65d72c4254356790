// Runs a fixed shell command line for a test and returns what it printed.
#pragma once

#include <cstdio>
#include <string>

namespace qs_test {

// Standard output of the command; *status gets its exit status (-1 when it
// could not be started).
inline std::string ShellRun(const std::string& command, int* status = nullptr)
{
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr)
            *status = -1;
        return out;
    }
    char buf[4096];
    size_t got = 0;
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, got);
    const int rc = ::pclose(pipe);
    if (status != nullptr)
        *status = rc;
    return out;
}

} // namespace qs_test
