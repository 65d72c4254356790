// MacSentrel: the menu-bar application. It checks its own signature, hands
// its arguments to the external commands, then runs the delegate on the
// main loop. With --console it is driven from a terminal (ConsoleFrontEnd);
// without it, from the files the settings ConsoleInput and ConsoleOutput name.
#include <fcntl.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/App/AppDelegate.h"
#include "Base/App/AppLauncherRequestHandler.h"
#include "Base/App/ConsoleFrontEnd.h"
#include "Base/App/ExternalCommandHandler.h"
#include "Base/App/PowerObserver.h"
#include "Base/Commom/KNLocalizedString.h"
#include "common/CodeSignVerification/KNOSXSignVerifier.h"
#include "common/CommandLine/CommandLine.h"
#include "common/LogBridge/KNLogBridge.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/DataKeyFile.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/AppKit/NSAlert.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/CodeSignature/CodeSignature.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/ProcessInfo/PeerProcess.h"
#include "platform/Settings/Settings.h"

namespace {

const qs_cli::CommandLine kCommandLine{
    "MacSentrel",
    "[--console] [RestartSentrelSessions | PrepareUninstall]",
    "The menu-bar application: its status item and menu, the agent bundle (when\n"
    "agent.conf asks for the agent) and the diagnostics view. --console drives it from a\n"
    "terminal: one line per visible change, commands from standard input (login, logout,\n"
    "retry, diagnostics, press <title>, choose <item>, form, quit). RestartSentrelSessions\n"
    "asks the running instance to restart its sessions; PrepareUninstall stops and removes\n"
    "the VPN configurations. The agent bundle's logging is configured by\n"
    "macsentrelplugin_log.xml of the configuration folder. Settings come from the\n"
    "environment.",
    {{"--console", false}},
    true,
    false};

bool s_console = false;
bool s_consoleOnTerminal = false;

void ConsoleLine(const std::string& line)
{
    if (s_consoleOnTerminal) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    } else {
        KNLOG(4, "console: %s", line.c_str());
    }
}

// The main interface description: the status menu with the application's
// items and the quit item.
std::shared_ptr<KNTrayMenuExtra> MainMenu(std::shared_ptr<NSMenuItem>* quit,
                                          const std::shared_ptr<MacSentrelPrefereces>& preferences,
                                          std::weak_ptr<AppDelegate>* delegate)
{
    auto menu = std::make_shared<KNTrayMenuExtra>("QuillgateSentrel");
    auto about = std::make_shared<NSMenuItem>(
        KNLocalizedString("about_title"),
        [delegate](NSMenuItem&) {
            if (const auto d = delegate->lock()) {
                d->ShowAboutWindow(nullptr);
            }
        },
        "");
    auto prefs = std::make_shared<NSMenuItem>(
        KNLocalizedString("Preferences"),
        [preferences](NSMenuItem&) { preferences->ShowPreferencesWindow(nullptr); }, ",");
    *quit = std::make_shared<NSMenuItem>(
        KNLocalizedString("Quit"),
        [delegate](NSMenuItem&) {
            if (const auto d = delegate->lock()) {
                d->TermiateApplication(nullptr);
            }
        },
        "q");
    menu->addItem(about);
    menu->addItem(prefs);
    menu->addItem(NSMenuItem::separatorItem());
    menu->addItem(*quit);
    return menu;
}

// The critical alert of a start that can't go on; the program's status.
int StartFailed(const char* titleKey, const char* textKey)
{
    NSAlert alert;
    alert.setAlertStyle(NSAlertStyleCritical);
    alert.setMessageText(KNLocalizedString(titleKey));
    alert.setInformativeText(KNLocalizedString(textKey));
    alert.addButtonWithTitle(KNLocalizedString("OK"));
    alert.runModal();
    return 1;
}

// Puts the file over the descriptor; false with a line on standard error.
bool Redirect(const std::string& path, int flags, int target, const char* what)
{
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "MacSentrel: the console %s %s cannot be opened: %s\n", what, path.c_str(),
                     std::strerror(errno));
        return false;
    }
    const bool moved = ::dup2(fd, target) == target;
    ::close(fd);
    if (!moved) {
        std::fprintf(stderr, "MacSentrel: the console %s %s cannot be used: %s\n", what, path.c_str(),
                     std::strerror(errno));
    }
    return moved;
}

// The front end's files from the settings, for an application started
// without --console (opened again by a relaunch gets no arguments): true when
// none is set (nothing changes) or each one set is in place; sets s_console
// when one is.
bool TakeConsoleFiles()
{
    const std::string input = qs_settings::Get("ConsoleInput");
    const std::string output = qs_settings::Get("ConsoleOutput");
    if (input.empty() && output.empty()) {
        return true;
    }
    if (!output.empty()) {
        if (!Redirect(output, O_WRONLY | O_APPEND | O_CREAT, STDOUT_FILENO, "output")) {
            return false;
        }
        if (::dup2(STDOUT_FILENO, STDERR_FILENO) != STDERR_FILENO) {
            std::fprintf(stderr, "MacSentrel: the console output %s cannot be used: %s\n", output.c_str(),
                         std::strerror(errno));
            return false;
        }
    }
    // A FIFO without a writer yet must not hold the start: opened without
    // waiting, then read as usual.
    if (!input.empty()) {
        if (!Redirect(input, O_RDONLY | O_NONBLOCK, STDIN_FILENO, "input")) {
            return false;
        }
        const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
        if (flags < 0 || ::fcntl(STDIN_FILENO, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            std::fprintf(stderr, "MacSentrel: the console input %s cannot be used: %s\n", input.c_str(),
                         std::strerror(errno));
            return false;
        }
    }
    s_console = true;
    return true;
}

} // namespace

// The application's log sink: the line unchanged to the platform log and,
// with the front end, after its date, time and level to standard error (the
// log of a run), on a terminal from warnings on only.
void WriteLogMessage(int level, const char* text)
{
    if (text == nullptr) {
        return;
    }
    syslog(level, "%s", text);
    if (s_console && (!s_consoleOnTerminal || level <= LOG_WARNING)) {
        using VELMAR_COMMON::LogLevel;
        const LogLevel shown = level <= LOG_CRIT      ? LogLevel::Fatal
                               : level == LOG_ERR     ? LogLevel::Error
                               : level == LOG_WARNING ? LogLevel::Warn
                               : level == LOG_DEBUG   ? LogLevel::Debug
                                                      : LogLevel::Info;
        std::fprintf(stderr, "%s%s\n", VELMAR_COMMON::Logging::LinePrefix(shown).c_str(), text);
    }
}

int main(int argc, char** argv)
{
    qs_platform::ProtectThisProcess();
    if (const std::optional<int> status = qs_cli::StandardOptions(argc, argv, kCommandLine))
        return *status;
    qs_settings::ReadInheritedSettings();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--console") == 0) {
            s_console = true;
        } else {
            arguments.push_back(argv[i]);
        }
    }
    if (!s_console && !TakeConsoleFiles()) {
        return 1;
    }
    s_consoleOnTerminal = s_console && ::isatty(STDOUT_FILENO) == 1;
    openlog("MacSentrel", LOG_PID, LOG_USER);
    // The log4cxx lines of the application's own code (the key set's first)
    // go where its bridge lines go, until the agent bundle's configuration
    // file, when there is one, replaces this.
    VELMAR_COMMON::Logging::ConfigureConsole(
        s_console && !s_consoleOnTerminal ? VELMAR_COMMON::LogLevel::Info : VELMAR_COMMON::LogLevel::Warn,
        true);

    std::unique_ptr<ConsoleFrontEnd> console;
    if (s_console) {
        // Alerts before the delegate exists go to the console too.
        QSSetAlertResponder([](const NSAlert& alert) {
            ConsoleLine("alert: " + alert.messageText() + " - " + alert.informativeText());
            return NSAlertFirstButtonReturn;
        });
    }

    // The application's own signature.
    const int status = VELMAR_COMMON::CheckCodeSignWithLeafValidity(
        "/proc/self/exe", qs_platform::CodeSigningApplicationIdentity(), true, true);
    if (status != 0) {
        KNLOG(1, "MacSentrel: code signature check failed, error = %d", status);
        // A maker CA that cannot serve (unreadable, not a file of
        // certificates) says so: the application is not damaged then, and
        // reinstalling it would not help.
        const std::string anchor = qs_platform::CodeSigningAnchorFile();
        const std::string problem = qs_platform::AnchorFileProblem(anchor);
        if (!problem.empty()) {
            const std::string text =
                "The maker CA file \"" + anchor + "\" (setting CodeSigningAnchorFile) " + problem + ".";
            KNLOG(1, "MacSentrel: %s", text.c_str());
            return StartFailed("Quillgate Sentrel cannot check its signature", text.c_str());
        }
        return StartFailed("signature_invalid_title", "signature_invalid_text");
    }

    // The bundle's messages on the bus and the posture service's are
    // enciphered with the key file's set, when there is one: loaded before
    // anything enciphers.
    if (!VELMAR_COMMON::LoadDataKeySet()) {
        KNLOG(1, "MacSentrel: not starting without a usable key set");
        return StartFailed("Quillgate Sentrel cannot start",
                           "The key file of the data cipher is not usable.");
    }

    // A file that gives no application mode is named once, with what
    // follows from it.
    const std::string confProblem = VELMAR_COMMON::SystemUtils::GetAgentConfProblem();
    if (VELMAR_COMMON::SystemUtils::GetSentrelApplicationMode() == VELMAR_COMMON::APPLICATION_MODE_VPN_ONLY &&
        !confProblem.empty()) {
        KNLOG(3,
              "MacSentrel: %s %s: the application mode is the VPN client only, so the agent bundle is not "
              "loaded",
              VELMAR_COMMON::SystemUtils::GetAgentConfFileFullPath().c_str(), confProblem.c_str());
    }

    std::vector<std::string> commandLine{argv[0]};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    if (ExternalCommandHandler::handleCommands(commandLine)) {
        return 0;
    }

    QSRegisterRunningApplication(AppDelegate::kBundleIdentifier);
    auto preferences = std::make_shared<MacSentrelPrefereces>();
    std::shared_ptr<NSMenuItem> quit;
    auto weak = std::make_shared<std::weak_ptr<AppDelegate>>();
    auto menu = MainMenu(&quit, preferences, weak.get());
    AppDelegate::Hooks hooks;
    hooks.registerLaunchHandler = [] { AppLauncherRequestHandler::registerRequestHandler(); };
    hooks.unregisterLaunchHandler = [] { AppLauncherRequestHandler::ungisterRequestHandler(); };
    auto delegate = std::make_shared<AppDelegate>(menu, quit, preferences, arguments, std::move(hooks));
    *weak = delegate;

    // "tell application ... to quit" of this user's processes.
    QSSetApplicationName(VELMAR_COMMON::SystemUtils::GetAgentFullName());
    QSSetQuitRequestHandler([weak] {
        if (const auto d = weak->lock()) {
            KNLOG(4, "Quit requested by the scripting bridge.");
            d->performQuit();
        }
    });

    PowerObserver power(delegate);
    signal(SIGPIPE, SIG_IGN);

    dispatch_async(dispatch_get_main_queue(), [&] {
        delegate->applicationDidFinishLaunching(nullptr);
        if (delegate->isSecondInstance()) {
            return;
        }
        power.Start();
        if (s_console) {
            console = std::make_unique<ConsoleFrontEnd>(delegate, ConsoleLine);
            console->Start();
            console->ReadCommandsFrom(STDIN_FILENO);
        }
    });
    CFRunLoopRun();
    power.Stop();
    console.reset();
    AppLauncherRequestHandler::ungisterRequestHandler();
    QSSetQuitRequestHandler(nullptr);
    QSRegisterRunningApplication("");
    return 0;
}
