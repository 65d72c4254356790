// Stand-in for diskutil.
//
//   diskutil eject <device>   ejects the disk that holds the device
//                             ("/dev/<bsd>" or "<bsd>"), see
//                             platform/Volumes/VolumeEject.h; exit 0 when
//                             ejected, 1 with the reason on standard error
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Settings/Settings.h"
#include "platform/Volumes/VolumeEject.h"

namespace {

int Eject(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: diskutil eject <device>\n");
        return 1;
    }
    std::string error;
    if (qs_platform::EjectDevice(args[0], error) != 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("Disk %s ejected\n", args[0].c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The root folder and the volume state file arrive in the environment.
    qs_settings::ReadInheritedSettings();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fprintf(stderr, "usage: diskutil <verb> ...\n");
        return 1;
    }
    const std::string verb = args[0];
    args.erase(args.begin());
    if (verb == "eject")
        return Eject(args);
    std::fprintf(stderr, "diskutil: unknown verb \"%s\"\n", verb.c_str());
    return 1;
}
