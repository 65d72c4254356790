// The local policy server as a program:
//   qs-policyserver <scenario.json> <journal.jsonl> [--ca <ca.pem>] [--free-ports]
// Writes the CA certificate of its servers as PEM (by default
// "policyserver-ca.pem" beside the journal), appends one JSON line per journal
// entry, prints one "ready" line per server address and runs until SIGTERM or
// SIGINT, then stops every server, joins every thread and exits 0.
// --free-ports replaces every port of the scenario with a free one (the
// "ready" lines tell which), for tests that run beside other listeners.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "common/CommandLine/CommandLine.h"
#include "common/Logging/Log.h"
#include "testsupport/policyserver/PolicyServer.h"

namespace {

const qs_cli::CommandLine kCommandLine{
    "qs-policyserver",
    "<scenario.json> <journal.jsonl> [--ca <ca.pem>] [--free-ports]",
    "The local policy server of the scenario (testsupport/policyserver/README.md): it\n"
    "writes its servers' CA to the --ca file (default policyserver-ca.pem beside the\n"
    "journal), prints one \"ready\" line per server address, records what it receives in\n"
    "the journal, one JSON line each, and runs until SIGTERM or SIGINT.\n"
    "--free-ports replaces every port of the scenario with a free one.",
    {{"--ca", true}, {"--free-ports", false}},
    true,
    false};

// One line of its own on standard output, with its date and time as the log
// lines beside it.
void Say(const std::string& text)
{
    std::cout << VELMAR_COMMON::Logging::LinePrefix(VELMAR_COMMON::LogLevel::Info) << text << std::endl;
}

int Usage()
{
    return qs_cli::UsageError(kCommandLine, "needs a scenario and a journal");
}

} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> status = qs_cli::StandardOptions(argc, argv, kCommandLine))
        return *status;
    std::string scenarioPath, journalPath, caPath;
    bool freePorts = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--free-ports")
            freePorts = true;
        else if (arg == "--ca" && i + 1 < argc)
            caPath = argv[++i];
        else if (scenarioPath.empty())
            scenarioPath = arg;
        else if (journalPath.empty())
            journalPath = arg;
        else
            return Usage();
    }
    if (scenarioPath.empty() || journalPath.empty())
        return Usage();
    if (caPath.empty()) {
        const std::size_t slash = journalPath.rfind('/');
        caPath = (slash == std::string::npos ? std::string() : journalPath.substr(0, slash + 1)) +
                 "policyserver-ca.pem";
    }

    // The libraries' warnings and errors, dated, beside its own lines.
    VELMAR_COMMON::Logging::ConfigureConsole(VELMAR_COMMON::LogLevel::Warn, false);
    // Every thread inherits the blocked signals; only sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::ofstream journal(journalPath, std::ios::trunc);
    if (!journal) {
        std::cerr << "qs-policyserver: cannot write " << journalPath << "\n";
        return 2;
    }
    try {
        qs_policy::Scenario scenario = qs_policy::Scenario::FromFile(scenarioPath);
        if (freePorts)
            for (auto& s : scenario.servers) {
                s.httpsPort = 0;
                s.control.port = 0;
            }
        qs_policy::PolicyServer server(scenario, [&journal](const qs_policy::JournalEntry& e) {
            journal << e.ToJsonLine() << '\n';
            journal.flush();
        });
        std::ofstream ca(caPath, std::ios::trunc);
        ca << server.CaPem();
        ca.close();
        if (!ca) {
            std::cerr << "qs-policyserver: cannot write " << caPath << "\n";
            return 2;
        }
        for (const auto& s : scenario.servers)
            Say("ready " + s.address + " https " + std::to_string(server.HttpsPort(s.address)) + " control " +
                std::to_string(server.ControlPort(s.address)));
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Stop();
        Say("stopped on signal " + std::to_string(signal));
    } catch (const std::exception& ex) {
        std::cerr << "qs-policyserver: " << ex.what() << "\n";
        return 2;
    }
    return 0;
}
