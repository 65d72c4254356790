// Stand-in for installer: installs a signed package.
//
//   installer -pkg <package> -target <folder>
//
// The package is a tar archive whose member names are relative to the
// target, signed like code (see platform/CodeSignature) by the installer
// identity (setting "CodeSigningInstallerIdentity"). The archive is unpacked
// with tar under <root><target> (root from QS_ROOT_FOLDER). Exit 0 when it was
// installed, 1 on any failure, 2 for a wrong command line.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/CodeSignature/CodeSignature.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "platform/tools/ToolSupport.h"

namespace {

using qs_tools::Printable;

int Unpack(const std::string& package, const std::string& folder)
{
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        execlp("tar", "tar", "--no-same-owner", "-xf", package.c_str(), "-C", folder.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    qs_settings::ReadInheritedSettings();
    if (argc != 5 || std::string(argv[1]) != "-pkg" || std::string(argv[3]) != "-target" ||
        argv[4][0] != '/') {
        std::fprintf(stderr, "Usage: installer -pkg <package> -target <folder>\n");
        return 2;
    }
    const std::string package = argv[2];
    qs_platform::CodeSigningInfo info;
    const qs_platform::CodeStatus status = qs_platform::StaticCodeCheckValidity(package, &info);
    const std::string identity = qs_platform::CodeSigningInstallerIdentity();
    if (status != qs_platform::CodeStatus::Valid || info.authorities.empty() ||
        info.authorities.front() != identity) {
        std::fprintf(stderr, "installer: Error - the package %s is not signed by %s\n",
                     Printable(package).c_str(), Printable(identity).c_str());
        return 1;
    }
    std::string root = qs_settings::Get("RootFolder");
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    const std::string target = root == "/" ? std::string(argv[4]) : root + argv[4];
    if (!qs_posix::CreateFolders(target, 0755) || Unpack(package, target) != 0) {
        std::fprintf(stderr, "installer: Error - the package %s could not be installed\n",
                     Printable(package).c_str());
        return 1;
    }
    std::printf("installer: The install was successful.\n");
    return 0;
}
