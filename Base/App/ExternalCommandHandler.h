// The menu-bar application's command-line commands. None is handled yet:
// every argument list runs the application.
#pragma once

#include <string>
#include <vector>

class ExternalCommandHandler {
public:
    // True when a command was handled (the process then ends with status 0).
    static bool handleCommands(const std::vector<std::string>& arguments);
};
