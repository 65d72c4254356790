// AppLauncher: starts other programs for the menu-bar application. An
// application bundle (or executable) is launched through the workspace,
// detached and asynchronously; a command-line program is run to its end, up
// to the default command time-out, with its standard output captured.
// Class-level, stateless; failures are reported as a short description text.
// Log lines go to the platform log as plain messages.
#pragma once

#include <optional>
#include <string>
#include <vector>

// One plain line (no source-location prefix) to the platform log.
void AppLauncherLog(const std::string& line);

class AppLauncher {
public:
    AppLauncher() = delete;

    // True when the workspace accepted the launch of the application at
    // path. errorDescription (optional) is cleared, then set on failure.
    static bool launchApplication(const std::string& path, std::string* errorDescription);

    // Runs the program at path with arguments to its end; true when it
    // exited normally (whatever its status), false when a signal ended it or
    // it could not run. A run that passes the default command time-out, its
    // pipes still open or the program still there, ends the program's process
    // group and is false. processOutput (optional) receives its standard
    // output, none when that is not UTF-8 or the program did not run to its
    // end.
    static bool launchProcess(const std::string& path, const std::vector<std::string>& arguments,
                              std::string* errorDescription, std::optional<std::string>* processOutput);

    // Stores a copy of text through out when out is given.
    static void fillDescription(const std::string& text, std::string* out);
};
