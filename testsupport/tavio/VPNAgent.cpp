// The VPN agent of whole-system runs: hosts the scriptable tunnel plug-in
// (README.md beside it) in a process of its own and serves it to the VPN
// configuration stand-in of every other process over the agent's named
// connection (platform/VPNConfiguration/VPNAgentLink.h).
//
//   neagent <script file>
//
// Prints "ready" once it serves; SIGTERM or SIGINT ends it. Its settings
// (root folder and the rest) come from the environment like every program's.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/CommandLine/CommandLine.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/Posix/Posix.h"
#include "platform/ProcessInfo/PeerProcess.h"
#include "platform/Settings/Settings.h"
#include "platform/VPNConfiguration/VPNAgentLink.h"
#include "testsupport/tavio/FakeTunnelPlugin.h"

namespace {

constexpr std::size_t kScriptCap = 1024 * 1024;

const qs_cli::CommandLine kCommandLine{
    "neagent",
    "<script file>",
    "The VPN agent stand-in: hosts the scriptable tunnel plug-in of the script\n"
    "(testsupport/tavio/README.md) and serves it to the VPN configuration stand-in of\n"
    "every other process. Prints \"ready\" once it serves; SIGTERM or SIGINT ends it.",
    {},
    true,
    false};

int Error(const std::string& text)
{
    std::fprintf(stderr, "neagent: %s\n", text.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    qs_platform::ProtectThisProcess();
    if (const std::optional<int> status = qs_cli::StandardOptions(argc, argv, kCommandLine))
        return *status;
    if (argc != 2)
        return qs_cli::UsageError(kCommandLine, "needs one script file");
    // Blocked before any thread starts, so only the waiter below takes them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    qs_settings::ReadInheritedSettings();

    std::string script, error;
    if (qs_posix::ReadFileBounded(argv[1], kScriptCap, script) != qs_posix::ReadStatus::Ok)
        return Error(std::string("cannot read the script ") + argv[1] + " (at most " +
                     std::to_string(kScriptCap) + " bytes)");
    auto plugin = qs_tavio::FakeTunnelPlugin::Load(script, error);
    if (!plugin)
        return Error(error);
    qs_platform::vpn::SetTunnelPlugin(plugin);

    qs_platform::vpn::AgentServer server(plugin, [plugin] { return plugin->Journal(); });
    if (!server.Start())
        return Error(std::string("cannot serve ") + qs_platform::vpn::kVPNAgentConnection + ": " +
                     std::strerror(errno));
    std::thread([stops] {
        int signal = 0;
        sigwait(&stops, &signal);
        CFRunLoopStop(CFRunLoopGetMain());
    }).detach();
    std::printf("ready\n");
    std::fflush(stdout);
    CFRunLoopRun();
    server.Stop();
    qs_platform::vpn::SetTunnelPlugin(nullptr);
    return 0;
}
