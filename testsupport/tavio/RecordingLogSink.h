// The sink of the VPN client's tests: WriteLogMessage records every line.
#pragma once

#include <functional>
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
// Called with each line once it is recorded, on the thread that logged it and
// with no lock held (a hook may log); an empty hook removes it.
void SetLogHook(std::function<void(const std::string&)> hook);

} // namespace qs_tavio
