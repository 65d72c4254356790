// qs-vpndriver: the VPN client's application manager and services without
// screens, for runs of the whole system. It does what the login view and the
// connect button do, in order, and prints each step:
//   qs-vpndriver <gateway address> <user name> <password> <authentication profile> <controllers>
//                [--watch | --connect-then-watch | --collect-logs] [--timed]
// The password comes from the environment variable QS_VPN_PASSWORD when the
// argument is "-". Each step has its own time limit; the first that does not
// happen is printed as "FAILED at step: <step>" and ends the driver with
// status 1. All steps done: "VPN: connected, <address>" and status 0.
// --watch stops after the configurations, presses nothing and prints what
// happens by itself until it is ended: "event: network <type>" for each
// network type announced, "event: state <status> <remote address>" for each
// VPN state and "event: log <text>" for each connection-log line.
// --connect-then-watch connects as without an option, then watches.
// --collect-logs connects as without an option, then asks for the log
// collection as the menu's send-logs item does and prints "logs: <archive
// path>" when it has made the archive.
// --timed prints "time: <ms> connect request" as the connect button's call
// begins and "time: <ms> state <status> reported" and "... shown" around the
// application manager's handling of each VPN state; <ms> is the monotonic
// clock in milliseconds with three decimals, and every log line of the VPN
// client then begins with "[<ms>] " on the same clock.
#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Tavio/common/appmanager/TavioApplicationManager.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/ConnectionManager.h"
#include "Tavio/common/services/RemoteVPNService.h"
#include "Tavio/common/services/TunnelPlugin.h"
#include "Tavio/common/tavioprofile/TavioProfile.h"
#include "Tavio/common/utils/KNDownloadConfig.h"
#include "common/CommandLine/CommandLine.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/ProcessInfo/PeerProcess.h"
#include "platform/Settings/Settings.h"
#include "platform/VPNConfiguration/VPNConfiguration.h"
#include "testsupport/tavio/RecordingNavigator.h"

namespace {

const qs_cli::CommandLine kCommandLine{
    "qs-vpndriver",
    "<gateway address> <user name> <password or -> <authentication profile> <controllers>\n"
    "                    [--watch | --connect-then-watch | --collect-logs] [--timed]",
    "The VPN client's application manager and services without screens: it downloads the\n"
    "gateway's profile and connects, printing each step, as the login view and the\n"
    "connect button do (\"-\": the password from QS_VPN_PASSWORD). --watch stops after the\n"
    "configurations and prints what happens; --connect-then-watch connects, then watches;\n"
    "--collect-logs connects, then makes the log archive; --timed stamps each step.",
    {{"--watch", false}, {"--connect-then-watch", false}, {"--collect-logs", false}, {"--timed", false}},
    true,
    false};

using namespace std::chrono_literals;

std::atomic<bool> g_timed{false};

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string MonotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03ld",
                  static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000,
                  (now.tv_nsec / 1000) % 1000);
    return text;
}

// With --timed: "time: <ms> <what>".
void Stamp(const std::string& what)
{
    if (g_timed)
        Say("time: " + MonotonicMs() + " " + what);
}

[[noreturn]] void Failed(const std::string& step, const std::string& why = "")
{
    Say("FAILED at step: " + step + (why.empty() ? "" : " (" + why + ")"));
    std::fflush(stderr);
    std::_Exit(1);
}

// Runs work on the main queue and waits for its result.
template <typename R> R OnMain(std::function<R()> work)
{
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    std::future<R> result = task->get_future();
    dispatch_async(dispatch_get_main_queue(), [task] { (*task)(); });
    return result.get();
}

// Waits until the condition, checked on the main queue, holds; the step
// fails at its limit.
void WaitFor(const std::string& step, std::chrono::seconds limit, std::function<bool()> condition)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!OnMain<bool>(condition)) {
        if (std::chrono::steady_clock::now() >= end)
            Failed(step, "not within " + std::to_string(limit.count()) + " s");
        std::this_thread::sleep_for(50ms);
    }
}

std::string ErrorText(const Tavio::TavioErrorPtr& error)
{
    return error ? std::to_string(error->code) + " " + error->Text(kTavioLocalizedDescriptionKey)
                 : std::string("no error");
}

// The manager the principal view makes, observed: when the services have
// loaded, and what the tunnel reported.
class ObservedManager : public Tavio::TavioApplicationManager {
public:
    using TavioApplicationManager::TavioApplicationManager;
    std::atomic<bool> servicesLoaded{false};
    std::atomic<uint64_t> internalAddress{0};
    std::atomic<bool> watching{false};

    void vpnStateDidChange(const std::string& service, int32_t status) override
    {
        if (watching) {
            const auto state = applicationState();
            const auto vpn = state ? state->getVPNService() : nullptr;
            const std::string remote = vpn ? vpn->remoteVPNAddress().value_or("-") : "-";
            Say("event: state " + std::to_string(status) + " " + remote);
        }
        Stamp("state " + std::to_string(status) + " reported");
        TavioApplicationManager::vpnStateDidChange(service, status);
        // The entry is written and the view refreshed ("VPN Connected" for 2).
        Stamp("state " + std::to_string(status) + " shown");
    }
    void didChangeReachability(const std::string& service, const Tavio::ReachabilityDetails& details) override
    {
        if (watching)
            Say("event: network " + std::to_string(details.networkType));
        TavioApplicationManager::didChangeReachability(service, details);
    }

    void checkAndHandleApplicationFirstLaunch() override { servicesLoaded = true; }
    void vpnSessionInfoDidUpdate(const std::string& service, Tavio::KNVPNSessionInfo info) override
    {
        internalAddress = info.m_internal_ip;
        TavioApplicationManager::vpnSessionInfoDidUpdate(service, info);
    }
};

size_t Configurations()
{
    CFArrayRef all = VPNConfigurationCopyAll(CFSTR(kTavioVPNPluginType));
    const size_t n = all ? static_cast<size_t>(CFArrayGetCount(all)) : 0;
    if (all)
        CFRelease(all);
    return n;
}

bool Presented(const qs_tavio::RecordingNavigator& navigator, const std::string& screen)
{
    for (const std::string& call : navigator.Calls("present"))
        if (call.find(screen) != std::string::npos)
            return true;
    return false;
}

// Prints the connection log's lines as they come, until the driver ends.
[[noreturn]] void Watch(const std::shared_ptr<qs_tavio::RecordingNavigator>& navigator)
{
    Say("watching");
    size_t shown = 0;
    for (;;) {
        const std::vector<std::string> lines = navigator->Calls("log ");
        for (; shown < lines.size(); ++shown)
            Say("event: " + lines[shown]);
        std::this_thread::sleep_for(100ms);
    }
}

// The menu's send-logs item: the manager's request, answered on the main
// queue with the archive's path or the error.
void CollectLogs(ObservedManager& manager)
{
    const std::string step = "the log collection makes its archive";
    Say("step: " + step);
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> archive = answer->get_future();
    OnMain<bool>([&] {
        manager.handleGenerateLogsRequest(
            [answer](const std::string& path) { answer->set_value(path); },
            [answer](Tavio::TavioErrorPtr error) { answer->set_value("error " + ErrorText(error)); });
        return true;
    });
    if (archive.wait_for(60s) != std::future_status::ready)
        Failed(step, "no answer within 60 s");
    const std::string path = archive.get();
    if (path.empty() || path[0] != '/')
        Failed(step, path);
    Say("logs: " + path);
}

void Drive(ObservedManager& manager, const std::shared_ptr<qs_tavio::RecordingNavigator>& navigator,
           const std::vector<std::string>& args, const std::string& mode)
{
    manager.watching = mode == "--watch" || mode == "--connect-then-watch";
    const std::string gateway = args[0], user = args[1], chosen = args[3];
    const std::string password =
        args[2] == "-" ? std::string(std::getenv("QS_VPN_PASSWORD") ? std::getenv("QS_VPN_PASSWORD") : "")
                       : args[2];
    const size_t controllers = std::stoul(args[4]);

    std::string step = "the application manager loads its services";
    Say("step: " + step);
    OnMain<bool>([&] {
        manager.initialize();
        return true;
    });
    WaitFor(step, 30s, [&] { return manager.servicesLoaded.load(); });

    step = "the gateway lists two authentication profiles";
    Say("step: " + step);
    auto controller = std::make_shared<Tavio::Controller>(gateway, "", "");
    Tavio::KNDownloadConfig download(controller, nullptr, user, password);
    Tavio::TavioErrorPtr error;
    const auto profiles = download.getAuthProfiles(true, &error);
    if (!profiles || profiles->size() != 2)
        Failed(step, profiles ? std::to_string(profiles->size()) + " profiles" : ErrorText(error));
    std::string names;
    Tavio::AuthProfilePtr answer;
    for (const auto& p : *profiles) {
        names += (names.empty() ? "" : ", ") + p->name();
        if (p->name() == chosen)
            answer = p;
    }
    Say("authentication profiles: " + names);
    if (!answer)
        Failed(step, "no profile " + chosen);

    step = "the profile downloads after the login";
    Say("step: " + step);
    download.setAuthProfile(answer);
    const auto document = download.downloadConfigFromExternalIP(30, &error, true);
    if (!document)
        Failed(step, ErrorText(error));
    Tavio::TavioProfilePtr profile = Tavio::TavioProfile::initWithConfigData(*document);
    if (!profile || !profile->isInititalized())
        Failed(step, "the document is no profile");
    profile->setUserName(user);
    profile->setPassword(password);
    OnMain<bool>([&] {
        manager.handleTavioProfileDownload(profile);
        return true;
    });

    step = "the list of authentication profiles is answered";
    Say("step: " + step);
    WaitFor(step, 20s, [&] { return Presented(*navigator, "IKEAuthenticationListViewController"); });
    OnMain<bool>([&] {
        manager.handleDefaultAuthProfileChange(profile->getAuthProfileForName(chosen));
        return true;
    });

    step = "vpnkeeperd creates one configuration per controller";
    Say("step: " + step);
    WaitFor(step, 30s, [&] { return Configurations() == controllers; });
    Say("configurations: " + std::to_string(Configurations()));
    if (mode == "--watch")
        Watch(navigator);

    // The connect button waits for the network's category, as the user does:
    // a request during the detection is dropped unless the profile logs in
    // by itself.
    step = "the network is detected as untrusted";
    Say("step: " + step);
    WaitFor(step, 30s, [&] {
        const auto state = manager.applicationState();
        return state && !state->isNetworksDetectionInProgress() &&
               state->networkReachabilityResult().networkType == Tavio::NetworkTypeUntrusted;
    });

    step = "the connection starts";
    Say("step: " + step);
    OnMain<bool>([&] {
        Stamp("connect request");
        manager.startVPNConnectionWithDefaultProfile();
        return true;
    });
    bool agreed = false;
    WaitFor(step, 30s, [&] {
        // A logon banner due is agreed to, as the user would.
        if (!agreed && Presented(*navigator, "LogonBanner")) {
            agreed = true;
            manager.handleLogonBannerUserAgreementResult(Tavio::kLogonBannerAccepted);
        }
        const auto state = manager.applicationState();
        return state && state->vpnStatus() >= 1;
    });

    step = "the plug-in reports 10.0.0.1";
    Say("step: " + step);
    std::string address;
    WaitFor(step, 30s, [&] {
        const auto state = manager.applicationState();
        address = state ? state->vpnAssignedIPAddress().value_or("") : "";
        return manager.internalAddress.load() != 0 && address == "10.0.0.1";
    });

    step = "the state is \"VPN Connected\"";
    Say("step: " + step);
    WaitFor(step, 30s, [&] {
        const auto state = manager.applicationState();
        return state && state->vpnStatus() == 2;
    });
    // The principal view's text for status 2.
    Say("state: VPN Connected");
    Say("VPN: connected, " + address);
    if (mode == "--connect-then-watch")
        Watch(navigator);
    if (mode == "--collect-logs")
        CollectLogs(manager);
}

} // namespace

// The VPN client's log lines on standard error, with --timed after "[<ms>] ".
void WriteLogMessage(int, const char* text)
{
    if (!text)
        return;
    if (g_timed)
        std::fprintf(stderr, "[%s] %s\n", MonotonicMs().c_str(), text);
    else
        std::fprintf(stderr, "%s\n", text);
}

int main(int argc, char** argv)
{
    qs_platform::ProtectThisProcess();
    if (const std::optional<int> status = qs_cli::StandardOptions(argc, argv, kCommandLine))
        return *status;
    signal(SIGPIPE, SIG_IGN);
    std::string mode;
    bool usable = argc >= 6;
    for (int i = 6; i < argc && usable; ++i) {
        const std::string option = argv[i];
        if (option == "--timed")
            g_timed = true;
        else if ((option == "--watch" || option == "--connect-then-watch" || option == "--collect-logs") &&
                 mode.empty())
            mode = option;
        else
            usable = false;
    }
    if (!usable)
        return qs_cli::UsageError(kCommandLine, "needs five arguments and at most one of the modes");
    qs_settings::ReadInheritedSettings();
    TavioLogStart();
    Tavio::RegisterVPNServiceClass();
    Tavio::RegisterConnectionManagerClass();

    auto navigator = std::make_shared<qs_tavio::RecordingNavigator>();
    qs_tavio::RecordingUIFactory factory;
    Tavio::UIFactory::setSharedFactory(&factory);
    Tavio::TavioApplicationManager::setNavigatorSource([navigator] { return navigator; });
    ObservedManager manager;

    const std::vector<std::string> args(argv + 1, argv + 6);
    std::thread([&] {
        Drive(manager, navigator, args, mode);
        std::fflush(stdout);
        std::_Exit(0);
    }).detach();
    CFRunLoopRun();
    return 0;
}
