// The menu-bar application's command-line commands, handled before its user
// interface starts. "PrepareUninstall" stops the connected VPN connections of
// the client's plug-in type and removes all of that type's configurations.
#pragma once

#include <string>
#include <vector>

class ExternalCommandHandler {
public:
    // arguments: the program path first. True when a command was handled
    // (the process then ends with status 0).
    static bool handleCommands(const std::vector<std::string>& arguments);
};
