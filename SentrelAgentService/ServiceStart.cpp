#include "SentrelAgentService/ServiceStart.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "Sentrel/SentrelPlugin/src/UIManager.h"
#include "SentrelAgentService/MacSentrelAgentServiceCore.h"
#include "SentrelAgentService/server/AgentBackendMessageProcessor.h"
#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/agent/AgentController.h"
#include "SentrelPluginManager/agent/AgentInterfaceManagerFactory.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/DataKeyFile.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Settings/Settings.h"

namespace agent_service {

const wchar_t* const SENTREL_SERVICE_LOG_CONFIG_FILE = L"macagent_sentrel_service_log.xml";
const char* const LOGGER_NAME = "SentrelAgentService";

namespace {

VELMAR_COMMON::Logger& StartLog()
{
    static VELMAR_COMMON::Logger log(LOGGER_NAME);
    return log;
}

sigset_t EndSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

int WaitForEndSignal()
{
    const sigset_t set = EndSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) == 0)
            return signal;
    }
}

// Ends the process when the clean-up does not finish within the limit.
class ShutdownWatchdog {
public:
    explicit ShutdownWatchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (m_cond.wait_for(lock, limit, [this] { return m_done; }))
                  return;
              QS_LOG_ERROR(StartLog(),
                           L"main: Shutdown did not finish within " << limit.count() << L" s. Exiting now.");
              std::fflush(nullptr);
              ::_exit(0);
          })
    {
    }
    ~ShutdownWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cond.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_done = false;
    std::thread m_thread;
};

void StartServiceCore()
{
    CSentrelAgentServiceCore::Dependencies dependencies;
    dependencies.makeProcessor = AGENT_SERVICE::CAgentBackendMessageProcessor::Factory();
    CMacSentrelAgentServiceCore* core = CMacSentrelAgentServiceCore::CreateInstance(std::move(dependencies));
    if (!core) {
        QS_LOG_INFO(StartLog(), L"main: Failed to create SentrelAgentService instance");
        return;
    }
    const int32_t status = core->Initialize();
    if (status < 0)
        QS_LOG_INFO(StartLog(), L"main: Failed to initialize Sentrel Agent Service Core. Error - " << status);
    else
        QS_LOG_INFO(StartLog(), L"main: Sentrel Agent Service Core initialized");
}

} // namespace

std::string LogConfigPath()
{
    return qs_settings::RootedPath("/Library/Application Support/QuillgateSentrel/" +
                                   StringUtils::convertWideStringToString(SENTREL_SERVICE_LOG_CONFIG_FILE));
}

void InitializeLogger()
{
    // Without the file: info lines to standard output, with the date and time.
    if (!VELMAR_COMMON::Logging::Configure(LogConfigPath()))
        VELMAR_COMMON::Logging::ConfigureConsole(VELMAR_COMMON::LogLevel::Info, false);
    char context[64];
    std::snprintf(context, sizeof context, "Th %p", reinterpret_cast<void*>(pthread_self()));
    VELMAR_COMMON::Logging::PushContext(context);
    QS_LOG_INFO(StartLog(), L"InitializeLogger: SentrelPlugin");
}

void DeinitializeLogger()
{
    VELMAR_COMMON::Logging::ClearContext();
}

void InstallServiceAgentCore()
{
    CAgentComponentFactory::Creators creators = CAgentComponentFactory::Creators::ServiceDefaults();
    creators.uiComponent = [](IInterfaceStateListener* listener) -> std::unique_ptr<IUIAgentComponent> {
        return std::make_unique<CUIManager>(listener);
    };
    CAgentComponentFactory::InstallCreators(std::move(creators));
    CAgentController::SetManagerFactoryCreator(&CAgentInterfaceManagerFactory::Make);
}

int RunAgentService()
{
    // Blocked before any thread starts, so every thread inherits the mask
    // and only the wait below takes the signals.
    const sigset_t ends = EndSignals();
    pthread_sigmask(SIG_BLOCK, &ends, nullptr);
    bool coreMade = false;
    // A start that failed ends with a failure status.
    bool failed = false;
    try {
        qs_settings::ReadInheritedSettings();
        InitializeLogger();
        QS_LOG_INFO(StartLog(), L"_tWinMain: QuillgateSentrelAgentService ");
        const int mode = VELMAR_COMMON::SystemUtils::GetSentrelApplicationMode();
        QS_LOG_INFO(StartLog(), L"main: Application Mode value - " << mode);
        if (mode == 1) {
            const std::string problem = VELMAR_COMMON::SystemUtils::GetAgentConfProblem();
            if (!problem.empty())
                QS_LOG_WARN(StartLog(),
                            L"main: "
                                << VELMAR_COMMON::Logging::Widen(
                                       VELMAR_COMMON::SystemUtils::GetAgentConfFileFullPath() + " " + problem)
                                << L": the application mode is the VPN client only, so the "
                                   L"agent service starts no agent");
            QS_LOG_INFO(StartLog(), L"main: Application Mode is set to Tavio Only. Not starting service ");
        } else if (!VELMAR_COMMON::LoadDataKeySet()) {
            // Before any message is enciphered, so that the key file's set applies.
            QS_LOG_ERROR(StartLog(), L"main: Not starting without a usable key set.");
            failed = true;
        } else {
            InstallServiceAgentCore();
            coreMade = true;
            StartServiceCore();
        }
    } catch (const std::exception& e) {
        QS_LOG_ERROR(StartLog(), L"main: Start-up failed - " << VELMAR_COMMON::Logging::Widen(e.what()));
        failed = true;
    } catch (...) {
        QS_LOG_ERROR(StartLog(), L"main: Start-up failed with an unknown exception");
        failed = true;
    }
    if (failed && !coreMade) {
        // Nothing to serve with: the service does not start.
        QS_LOG_INFO(StartLog(), L"_tWinMain: QuillgateSentrelAgentService Exiting main ");
        DeinitializeLogger();
        return 1;
    }
    const int signal = WaitForEndSignal();
    QS_LOG_INFO(StartLog(), L"main: Signal received - " << signal << L". Stopping service.");
    if (coreMade) {
        const auto limit = std::chrono::seconds(qs_settings::GetNumber("ServiceShutdownLimitSecs", 30));
        ShutdownWatchdog watchdog(limit);
        try {
            CMacSentrelAgentServiceCore::FreeInstance();
        } catch (...) {
            QS_LOG_ERROR(StartLog(), L"main: Clean-up failed with an exception");
        }
    }
    QS_LOG_INFO(StartLog(), L"_tWinMain: QuillgateSentrelAgentService Exiting main ");
    DeinitializeLogger();
    return failed ? 1 : 0;
}

} // namespace agent_service
