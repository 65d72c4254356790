// Stand-in for the interface configuration tool, for what the system asks of
// it: switching one interface on or off.
//
//   ifconfig <interface> up|down
//
// Exit 0 when the interface was switched; 1 with a message on standard error
// when it does not exist or cannot be switched.
#include <cstdio>
#include <string>

#include "platform/Settings/Settings.h"
#include "platform/SystemConfiguration/NetworkServices.h"

int main(int argc, char** argv)
{
    // The root folder and the signing anchor arrive in the environment.
    qs_settings::ReadInheritedSettings();
    if (argc != 3 || (std::string(argv[2]) != "up" && std::string(argv[2]) != "down")) {
        std::fprintf(stderr, "usage: ifconfig <interface> up|down\n");
        return 1;
    }
    std::string error;
    if (!qs_platform::SetLinkUp(argv[1], std::string(argv[2]) == "up", error)) {
        std::fprintf(stderr, "ifconfig: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
