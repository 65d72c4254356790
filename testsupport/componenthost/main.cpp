// qs-componenthost: hosts component bundles for runs of the whole system.
//   qs-componenthost [--console] <name>.bundle[:<nib>] ...
// It checks its own signature, loads each named bundle from its
// Contents/PlugIns (verified first), prints "loaded <bundle>" or
// "refused <bundle>" for each and "ready", and runs the main loop until
// SIGTERM or SIGINT, which stop the components. With --console the text
// front end then shows the window's screens and reads its commands from
// standard input; its lines go to standard output, after "console: " unless
// that is a terminal. Its own log lines go through the VPN client's sink,
// configured from Contents/Resources/tavio_log.xml; a bundle registers its
// services and sets up its logging itself.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "Base/App/ConsoleFrontEnd.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/LogHelper.h"
#include "common/CodeSignVerification/KNOSXSignVerifier.h"
#include "common/CommandLine/CommandLine.h"
#include "common/Logging/Log.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/ProcessInfo/PeerProcess.h"
#include "platform/Settings/Settings.h"
#include "testsupport/componenthost/ComponentHost.h"

namespace {

const qs_cli::CommandLine kCommandLine{
    "qs-componenthost",
    "[--console] <name>.bundle[:<nib>] ...",
    "Hosts component bundles for runs of the whole system: it checks its own signature,\n"
    "loads each bundle named from its Contents/PlugIns (verified first), prints \"loaded\"\n"
    "or \"refused\" for each and \"ready\", and runs until SIGTERM or SIGINT. --console:\n"
    "the text front end on standard input and output. Its own log lines are configured\n"
    "by Contents/Resources/tavio_log.xml.",
    {{"--console", false}},
    true,
    false};

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    qs_platform::ProtectThisProcess();
    if (const std::optional<int> status = qs_cli::StandardOptions(argc, argv, kCommandLine))
        return *status;
    // Signals are taken by one thread; every other thread inherits the mask.
    const sigset_t stops = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);

    qs_settings::ReadInheritedSettings();
    // The VPN client logs through its own loggers into its file
    // (tavio_log.xml), which leaves the others alone: they stay off, as in the
    // client's application, and a bundle that has a configuration of its own
    // sets them up.
    VELMAR_COMMON::Logging::ConfigureQuiet();
    TavioLogStart();
    Tavio::LogHelper::enableLogger();

    std::vector<qs_host::BundleSpec> bundles;
    bool console = false;
    for (int i = 1; i < argc; ++i) {
        qs_host::BundleSpec spec;
        if (std::strcmp(argv[i], "--console") == 0) {
            console = true;
        } else if (!qs_host::ParseBundleSpec(argv[i], &spec)) {
            return qs_cli::UsageError(kCommandLine, std::string("not a bundle: ") + argv[i]);
        } else {
            bundles.push_back(spec);
        }
    }

    const int status = VELMAR_COMMON::CheckCodeSignWithLeafValidity(
        "/proc/self/exe", qs_platform::CodeSigningApplicationIdentity(), true, true);
    if (status != 0) {
        std::fprintf(stderr, "code signature check failed, error = %d\n", status);
        return 1;
    }

    qs_host::ComponentHost host;
    std::thread([stops] {
        int signal = 0;
        while (sigwait(&stops, &signal) != 0) {
        }
        dispatch_async(dispatch_get_main_queue(), [] { CFRunLoopStop(CFRunLoopGetMain()); });
    }).detach();

    std::unique_ptr<ConsoleFrontEnd> frontEnd;
    dispatch_async(dispatch_get_main_queue(), [&] {
        const std::vector<std::string> loaded = host.launch(bundles);
        for (const auto& spec : bundles) {
            const bool ok = std::find(loaded.begin(), loaded.end(), spec.bundle) != loaded.end();
            Say((ok ? "loaded " : "refused ") + spec.bundle);
        }
        Say("ready");
        if (console) {
            const std::string prefix = ::isatty(STDOUT_FILENO) == 1 ? "" : "console: ";
            frontEnd = std::make_unique<ConsoleFrontEnd>(
                host.delegate(), [prefix](const std::string& line) { Say(prefix + line); });
            frontEnd->Start();
            frontEnd->ReadCommandsFrom(STDIN_FILENO);
        }
    });
    CFRunLoopRun();
    frontEnd.reset();
    host.quit();
    Say("stopped");
    return 0;
}
