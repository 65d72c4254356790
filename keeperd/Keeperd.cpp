#include "keeperd/Keeperd.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "common/LogBridge/KNLogBridge.h"
#include "common/SystemUtils/SystemUtils.h"
#include "keeperd/InstallerHelper.h"
#include "keeperd/KeeperdLog.h"
#include "keeperd/RemoteConnection.h"
#include "keeperd/SentrelModule.h"
#include "platform/Settings/Settings.h"

namespace keeperd {

InstallerHelper* installerHelper_g = nullptr;

namespace {

sigset_t TermSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    return set;
}

void OnTerminate(int signal)
{
    KNLOG(4, "SignalHandler: Signal received = %d", signal);
    if (HostsPostureService(VELMAR_COMMON::SystemUtils::GetSentrelApplicationMode())) {
        KNLOG(4, "SignalHandler: Stopping Sentrel Module");
        StopSentrelModule();
    }
    // The installer helper stays: work still running may use it until the exit.
    KNLOG(4, "SignalHandler: Exiting...");
    std::exit(0);
}

void SignalThread()
{
    const sigset_t set = TermSet();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0)
            continue;
        try {
            OnTerminate(signal);
        } catch (const std::exception& e) {
            KNLOG(2, "SignalHandler: Failed - %s", e.what());
            std::exit(0);
        } catch (...) {
            KNLOG(2, "SignalHandler: Failed with an unknown exception");
            std::exit(0);
        }
    }
}

// Loads and starts the library; true when it runs.
bool HostPostureService()
{
    if (LoadSentrelModule() != 0) {
        std::fputs("Failed to load sentrel service dylib \n", stderr);
        return false;
    }
    if (StartSentrelModule() != 0) {
        std::fputs("Failed to start sentrel service dylib \n", stderr);
        return false;
    }
    KNLOG(4, "main: Registering for SIGTERM signal");
    std::thread(SignalThread).detach();
    return true;
}

} // namespace

int RunKeeperd()
{
    const sigset_t term = TermSet();
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    qs_settings::ReadInheritedSettings();
    OpenSysLog();

    installerHelper_g = new InstallerHelper();
    installerHelper_g->Initialize();
    const int mode = VELMAR_COMMON::SystemUtils::GetSentrelApplicationMode();
    const std::string confProblem = VELMAR_COMMON::SystemUtils::GetAgentConfProblem();
    if (mode == 1 && !confProblem.empty())
        KNLOG(
            3,
            "main: %s %s: the application mode is the VPN client only, so the posture service is not hosted",
            VELMAR_COMMON::SystemUtils::GetAgentConfFileFullPath().c_str(), confProblem.c_str());
    if (!StartRemoteConnection())
        KNLOG(2, "main: Failed to register the remote-service connection");

    bool hosted = false;
    if (HostsPostureService(mode)) {
        try {
            hosted = HostPostureService();
        } catch (const std::exception& e) {
            KNLOG(2, "main: Hosting the posture service failed - %s", e.what());
        } catch (...) {
            KNLOG(2, "main: Hosting the posture service failed with an unknown exception");
        }
    }
    if (!hosted)
        pthread_sigmask(SIG_UNBLOCK, &term, nullptr);

    KNLOG(4, "main: Staring Run loop...");
    for (;;)
        ::pause();
    return 0;
}

} // namespace keeperd
