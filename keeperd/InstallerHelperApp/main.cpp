// The installer application of the agent's bundle (InstallerHelper.app),
// which keeperd copies out of the bundle and starts on a downloaded disk
// image. This build's installer installs nothing: it records what it was
// started with, so the whole install path can be followed. Each run appends
// one line to <root folder>/var/run/InstallerHelper/runs.log:
//
//   {"argv": [<arguments, the program first>], "dmgSha256": <hex or null>}
//
// "dmgSha256" is the SHA-256 of the file after "-dmgPath", null when there is
// none or it cannot be read. Exit 0 when recorded with a digest, 1 without
// one, 2 when nothing could be recorded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "common/CommandLine/CommandLine.h"
#include "common/SystemUtils/Crypto.h"
#include "platform/NamedConnection/NamedConnection.h"
#include "platform/Posix/Posix.h"
#include "platform/ProcessInfo/PeerProcess.h"
#include "platform/Settings/Settings.h"

namespace {

using qs_platform::named::Value;

const qs_cli::CommandLine kCommandLine{
    "InstallerHelper",
    "[-dmgPath <image>] [-pkgName <package>] [-targetVolume <folder>] [-appType <type>]",
    "The agent's installer application, which keeperd starts on a downloaded disk image.\n"
    "This build installs nothing: it appends what it was started with, and the image's\n"
    "SHA-256, to <root folder>/var/run/InstallerHelper/runs.log. Exit 0 when recorded\n"
    "with a digest, 1 without one.",
    {{"-dmgPath", true}, {"-pkgName", true}, {"-targetVolume", true}, {"-appType", true}},
    false,
    false};

std::optional<std::string> Sha256Of(const std::string& path)
{
    std::string digest;
    if (!VELMAR_COMMON::Crypto::CalculateSHA256Sum(path, digest))
        return std::nullopt;
    return digest;
}

} // namespace

int main(int argc, char** argv)
{
    qs_platform::ProtectThisProcess();
    if (const std::optional<int> status = qs_cli::StandardOptions(argc, argv, kCommandLine))
        return *status;
    qs_settings::ReadInheritedSettings();
    Value record = Value::Object();
    Value args;
    args.kind = Value::Kind::Array;
    std::optional<std::string> image;
    for (int i = 0; i < argc; ++i) {
        args.items.push_back(Value::Text(argv[i]));
        if (i + 1 < argc && std::strcmp(argv[i], "-dmgPath") == 0)
            image = argv[i + 1];
    }
    record.members["argv"] = args;
    const std::optional<std::string> digest = image ? Sha256Of(*image) : std::nullopt;
    record.members["dmgSha256"] = digest ? Value::Text(*digest) : Value();

    const std::string folder = qs_settings::RootedPath("/var/run/InstallerHelper");
    const std::string log = folder + "/runs.log";
    if (!qs_posix::CreateFolders(folder, 0700)) {
        std::fprintf(stderr, "InstallerHelper: cannot create %s: %s\n", folder.c_str(), std::strerror(errno));
        return 2;
    }
    qs_posix::UniqueFd fd(::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd || !qs_posix::WriteAll(fd.Get(), qs_platform::named::Encode(record) + "\n")) {
        std::fprintf(stderr, "InstallerHelper: cannot record the run in %s: %s\n", log.c_str(),
                     std::strerror(errno));
        return 2;
    }
    return digest ? 0 : 1;
}
