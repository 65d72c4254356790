// The sink of the VPN client's tests: WriteLogMessage records every line.
#pragma once

#include <string>
#include <vector>

namespace qs_tavio {

struct LoggedLine {
    int level;
    std::string text;
};

std::vector<LoggedLine> LoggedLines();
void ClearLoggedLines();
// True when a logged line holds the text.
bool Logged(const std::string& text);

} // namespace qs_tavio
