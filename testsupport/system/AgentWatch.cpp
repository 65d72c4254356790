// qs-agentwatch: a plug-in client of the headless agent service that prints
// one readable line per push it receives ("12:00:01.250 qa0: healthy, access
// granted"), until SIGTERM or SIGINT. Signed like a deliverable, since the
// service accepts signed peers only. Port: the AgentServicePort setting.
#include <signal.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "SentrelPluginManager/agent/AgentControl.h"
#include "SentrelPluginManager/client/backend/BackendClientComponent.h"
#include "common/CommandLine/CommandLine.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/ProcessInfo/PeerProcess.h"
#include "platform/Settings/Settings.h"

namespace {

std::string Utf8(const std::wstring& text)
{
    return StringUtils::convertWideStringToString(text, false);
}

// The value after "<key>=" up to the next space.
std::string Field(const std::string& text, const std::string& key)
{
    // The first "<key>=" anywhere in the text counts, and a missing key gives an empty string.
    const size_t at = text.find(key + "=");
    if (at == std::string::npos)
        return "";
    const size_t begin = at + key.size() + 1;
    return text.substr(begin, text.find(' ', begin) - begin);
}

// The agent's diagnostic lines about an interface's way to admission in the
// watcher's own words; every other line as it came.
std::string ReadableDiagnostic(const std::string& text)
{
    if (text.rfind("Detected New Interface:", 0) == 0 || text.rfind("Interface Up:", 0) == 0)
        return Field(text, "IfName") + ": up, " + Field(text, "IP");
    // This pattern and the two below may stand anywhere, and what precedes them is kept as the
    // line's subject. "qa0: Quillgate Server reachable = ps1" becomes "qa0: policy server ps1".
    const std::string reachable = ": Quillgate Server reachable = ";
    size_t at = text.find(reachable);
    if (at != std::string::npos)
        return text.substr(0, at) + ": policy server " + text.substr(at + reachable.size());
    // Whatever follows this pattern in the text is dropped.
    at = text.find(": Quillgate Server is not reachable");
    if (at != std::string::npos)
        return text.substr(0, at) + ": no policy server reachable";
    const std::string untrusted = ": Quillgate Server Certificate Validation failed for '";
    at = text.find(untrusted);
    if (at != std::string::npos) {
        // The pattern ends with the opening quote, so begin is already the first character of the
        // quoted name.
        const size_t begin = at + untrusted.size();
        const size_t end = text.find('\'', begin);
        // Without a closing quote, the rest of the line (npos - begin).
        return text.substr(0, at) + ": certificate of policy server " + text.substr(begin, end - begin) +
               " failed validation";
    }
    return "log: " + text;
}

// Turns the agent's callbacks into finished lines and hands them to Line, the one place that
// writes to standard output. Callbacks with an empty body are ignored on purpose of the output:
// they print nothing.
class LinePrinter : public IAgentControl {
public:
    void Line(const std::string& text)
    {
        // The stamp is built from locals, and localtime_r fills the caller's own buffer, so none
        // of this needs the lock.
        timeval now{};
        gettimeofday(&now, nullptr);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        // Held over print and flush, so that lines from callbacks on different threads go out one
        // at a time.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Microseconds are cut to milliseconds, not rounded, and padded to three digits: 7999
        // prints as ".007".
        std::printf("%s.%03ld %s\n", stamp, static_cast<long>(now.tv_usec / 1000), text.c_str());
        // Into a pipe or a file stdout is fully buffered; without the flush a reader would see
        // lines late and in batches.
        std::fflush(stdout);
    }

    void DisplayMessage(const std::string& level, const std::string& message) override
    {
        Line("message (" + level + "): " + message);
    }
    void HealthInfoChanged(bool) override {}
    void InterfaceUp(const CClientNetworkInterface& iface) override
    {
        Line(Utf8(iface.m_wsIfName) + ": up, " + iface.m_sIpAddress);
    }
    void InterfaceDown(const std::wstring& ifName, bool) override { Line(Utf8(ifName) + ": down"); }
    void AgentHealthStatus(const std::wstring& ifName, const CHealthEvaluationResponse& response) override
    {
        std::string text = Utf8(ifName) + ": ";
        // IsSuccess splits two of the states: HEALTHY without it reads "healthy, with an error",
        // and QUARANTINE without it reads "failed" instead of "quarantined". PENDING ignores it,
        // and any other state still gets a line through the default.
        switch (response.GetHealthState()) {
        case VELMAR_COMMON::HEALTHY:
            text += response.IsSuccess() ? "healthy, access granted" : "healthy, with an error";
            break;
        case VELMAR_COMMON::PENDING:
            text += "health check pending";
            break;
        case VELMAR_COMMON::QUARANTINE:
            text += response.IsSuccess() ? "quarantined" : "failed";
            break;
        default:
            text += "no health result";
            break;
        }
        // Messages are joined with "; ", so "A" and "B" after a quarantine give "qa0: quarantined:
        // A; B". With no messages the colon is left out too.
        std::string reasons;
        for (const std::wstring& message : response.GetMessages())
            reasons += (reasons.empty() ? "" : "; ") + Utf8(message);
        if (!reasons.empty())
            text += ": " + reasons;
        if (!response.GetRemediationURL().empty())
            text += " (remediation " + response.GetRemediationURL() + ")";
        Line(text);
    }
    void AgentNotifyMessage(const std::wstring& ifName, const std::wstring& message,
                            const std::string& url) override
    {
        Line(Utf8(ifName) + ": notice: " + Utf8(message) + (url.empty() ? "" : " (" + url + ")"));
    }
    // The last string is unnamed and does not appear in the line.
    void AgentUpgradeInfo(const std::wstring& ifName, const std::string& agentVersion,
                          const std::string& upgradeAction, const std::string&) override
    {
        Line(Utf8(ifName) + ": agent upgrade " + agentVersion + " (" + upgradeAction + ")");
    }
    void AgentButtonsState(const std::wstring&, unsigned int) override {}
    void AgentDiagnosticLogMessage(int, const std::wstring& message) override
    {
        Line(ReadableDiagnostic(Utf8(message)));
    }
    // Of the settings only m_bIsHealthOnly shows in the line; the rest go unprinted.
    void AgentUpdateAgentSettings(const std::wstring& ifName, const AgentSettings& settings) override
    {
        Line(Utf8(ifName) + ": agent settings received" + (settings.m_bIsHealthOnly ? ", health only" : ""));
    }
    void AgentUpdateStatus(const StatusUpdateInfo& info) override
    {
        Line("status (" + Utf8(info.m_wsLevelText) + "): " + Utf8(info.m_wsMessageText));
    }
    void ReloadSentrelPlugin(int) override {}
    void SetClientId(const std::string& serverName, const std::string&) override
    {
        Line("connected to " + serverName);
    }

private:
    // Guards the writing in Line, not any data of the class.
    std::mutex m_mutex;
};

const qs_cli::CommandLine kCommandLine{
    "qs-agentwatch",
    "",
    "A signed plug-in client of the headless agent service that prints one line per push\n"
    "it receives, with its date and time (\"2024-05-01 12:00:01.250 qa0: healthy, access\n"
    "granted\"), until SIGTERM or SIGINT. Port: the AgentServicePort setting;\n"
    "QS_AGENTWATCH_DEBUG=1 adds the client's own log lines on standard error.",
    {},
    false,
    false};

void QuietLogging()
{
    // QS_AGENTWATCH_DEBUG=1: the client's own log lines too, on standard error.
    const char* debug = std::getenv("QS_AGENTWATCH_DEBUG");
    // Only the first character is tested: "1" and "10" both select Debug, while an unset, empty or
    // "0" variable leaves the level at Fatal. The null test must come before the dereference.
    VELMAR_COMMON::Logging::ConfigureConsole(
        debug && *debug == '1' ? VELMAR_COMMON::LogLevel::Debug : VELMAR_COMMON::LogLevel::Fatal, true);
}

} // namespace

int main(int argc, char** argv)
{
    qs_platform::ProtectThisProcess();
    qs_settings::ReadInheritedSettings();
    // A returned status means the options have settled the run, and main ends with it before any
    // signal is blocked or a client is made.
    if (const std::optional<int> status = qs_cli::StandardOptions(argc, argv, kCommandLine))
        return *status;
    sigset_t ends;
    sigemptyset(&ends);
    sigaddset(&ends, SIGTERM);
    sigaddset(&ends, SIGINT);
    // Threads inherit the signal mask of the thread that creates them, so blocking has to come
    // before the client is made. Both signals then stay pending for sigwait; unblocked, their
    // default action would end the process without reaching Close.
    pthread_sigmask(SIG_BLOCK, &ends, nullptr);
    QuietLogging();
    // Declared outside the try block, so it outlives the client, which is given its address.
    LinePrinter printer;
    try {
        CBackendClientComponent client(CBackendClientComponent::ServicePort(BACKEND_CLIENT_AGENT_SERVICE),
                                       "AgentServiceClient", BACKEND_CLIENT_AGENT_SERVICE);
        // Set before Init, so the printer is in place by the time the client starts.
        client.SetAgentControl(&printer);
        if (client.Init() != 0) {
            std::fprintf(stderr, "qs-agentwatch: the agent-service client did not start\n");
            return 1;
        }
        int signal = 0;
        // The main thread sleeps here while pushes are printed from other threads. A signal that
        // arrived during Init is still pending and ends the wait at once. Which of the two came
        // makes no difference.
        sigwait(&ends, &signal);
        client.Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qs-agentwatch: %s\n", e.what());
        return 1;
    } catch (const char* text) {
        std::fprintf(stderr, "qs-agentwatch: %s\n", text);
        return 1;
    }
    return 0;
}
