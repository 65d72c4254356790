#include "SentrelAgentService/SentrelAgentServiceCore.h"

#include <pthread.h>

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>
#include <boost/thread/exceptions.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "JSONWrapper/messaging/agentservice/AgentServiceStatusMessages.h"
#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelAgentService.SentrelAgentServiceCore");

std::string ThreadContextText()
{
    char text[64];
    std::snprintf(text, sizeof text, "Th %08lx", static_cast<unsigned long>(pthread_self()));
    return text;
}

} // namespace

const char* const CSentrelAgentServiceCore::LOCAL_SERVER_HOST = "127.0.0.1";

CSentrelAgentServiceCore::CSentrelAgentServiceCore(Dependencies dependencies)
    : CAgentThread("SentrelAgentServiceCore"), m_dependencies(std::move(dependencies))
{
}

CSentrelAgentServiceCore::~CSentrelAgentServiceCore()
{
    Shutdown();
}

void CSentrelAgentServiceCore::Shutdown()
{
    CleanUp();
    {
        std::lock_guard<std::mutex> lock(m_clientIdLock);
        m_mClientIds.clear();
    }
    // The local server's threads call into the core until the processor
    // has stopped them.
    if (m_pMessageProcessor)
        m_pMessageProcessor->Stop();
    m_pMessageProcessor.reset();
    m_pListener.reset();
    m_pPluginWrapper.reset();
}

bool CSentrelAgentServiceCore::Start()
{
    bool started = false;
    try {
        started = CAgentThread::Start();
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"Start: " << Widen(e.what()));
    }
    if (started)
        QS_LOG_DEBUG(s_log, L"Start: Agent Service Core Thread created");
    else
        QS_LOG_ERROR(s_log, L"Start: Failed to create the Agent Service Core Thread!");
    return started;
}

bool CSentrelAgentServiceCore::Stop(bool interrupt)
{
    QS_LOG_DEBUG(s_log, L"Stop: Signalling stop threads");
    if (CAgentThread::Stop(interrupt))
        QS_LOG_DEBUG(s_log, L"Stop: Agent Service Core Thread stopped");
    else
        QS_LOG_ERROR(s_log, L"Stop: Failed to stop Agent Service Core Thread!");
    return true;
}

void CSentrelAgentServiceCore::Run()
{
    VELMAR_COMMON::Logging::ClearContext();
    VELMAR_COMMON::Logging::PushContext(ThreadContextText());
    VELMAR_COMMON::IClock& clock = VELMAR_COMMON::GetClock();
    try {
        clock.Sleep(std::chrono::milliseconds(HEARTBEAT_START_PAUSE_MS));
        int pass = 1;
        while (IsRunning()) {
            clock.Sleep(std::chrono::milliseconds(HEARTBEAT_PASS_MS));
            if (pass % HEARTBEAT_LOG_EVERY == 0) {
                QS_LOG_DEBUG(s_log, L"Run: Waiting for thread to exit...");
                pass = 1;
            } else {
                ++pass;
            }
        }
        QS_LOG_DEBUG(s_log, L"Run: Thread stopped");
    } catch (const boost::thread_interrupted&) {
        QS_LOG_DEBUG(s_log, L"Run: Thread interrupted");
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"Run: Caught exception in Run. Exception - " << Widen(e.what()));
    } catch (...) {
        QS_LOG_ERROR(s_log, L"Run: Caught exception in Run. Exception - unknown");
    }
    VELMAR_COMMON::Logging::ClearContext();
}

int32_t CSentrelAgentServiceCore::Initialize()
{
    try {
        m_pListener = std::make_shared<AGENT_SERVICE::CUIInterfaceStateListener>(this);
        QS_LOG_INFO(s_log, L"Initialize: Creating the AgentBackendMessageProcessor");
        if (m_dependencies.makeProcessor)
            m_pMessageProcessor = m_dependencies.makeProcessor(this, LOCAL_SERVER_HOST, LOCAL_SERVER_PORT);
        if (!m_pMessageProcessor) {
            QS_LOG_ERROR(s_log, L"Initialize: Failed to create Backend Message Processor object");
            return CSentrelPlugin::E_FAIL_STATUS;
        }
        m_pMessageProcessor->Start();
        m_pPluginWrapper =
            std::make_shared<CSentrelPluginWrapper>(m_pListener.get(), m_dependencies.makePlugin);
        const int32_t status = m_pPluginWrapper->LoadSentrelPlugin();
        if (status < 0)
            QS_LOG_ERROR(s_log, L"Initialize: Failed to load Sentrel Plugin");
        else
            QS_LOG_DEBUG(s_log, L"Initialize: Loaded Sentrel Plugin");
        QS_LOG_DEBUG(s_log, L"Initialize: Starting thread");
        if (!Start())
            QS_LOG_DEBUG(s_log, L"Initialize: Failed to start thread");
        return status;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"Initialize: Exception caught - " << Widen(e.what()));
    } catch (...) {
        QS_LOG_ERROR(s_log, L"Initialize: Unknown exception caught");
    }
    return CSentrelPlugin::E_FAIL_STATUS;
}

void CSentrelAgentServiceCore::CleanUp()
{
    try {
        if (m_pPluginWrapper)
            m_pPluginWrapper->UnloadSentrelPlugin();
        if (HasThread())
            Stop(true);
        CAgentComponentFactory::FreeInstance();
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"CleanUp: Exception caught - " << Widen(e.what()));
    } catch (...) {
        QS_LOG_ERROR(s_log, L"CleanUp: Unknown exception caught");
    }
}

IAgentBackendMessageProcessor* CSentrelAgentServiceCore::Processor(const wchar_t* operation) const
{
    if (!m_pMessageProcessor)
        QS_LOG_ERROR(s_log, operation << L": Message Processor Object is null");
    return m_pMessageProcessor.get();
}

int CSentrelAgentServiceCore::GetNumberOfConnectedClients()
{
    return m_pMessageProcessor ? m_pMessageProcessor->GetNumberOfConnectedClients() : 0;
}

bool CSentrelAgentServiceCore::GetAgentServiceStatusMsg(MessageSPtr message)
{
    if (!m_pListener) {
        QS_LOG_ERROR(s_log, L"GetAgentServiceStatusMsg: UI Interface State Listener Object is null");
        return false;
    }
    if (message.null()) {
        QS_LOG_ERROR(s_log, L"GetAgentServiceStatusMsg: AgentServiceStatusMsg Object is null");
        return false;
    }
    auto* status = dynamic_cast<JSON_WRAPPER::CAgentServiceStatusMessage*>(message.get());
    if (!status) {
        QS_LOG_ERROR(s_log, L"GetAgentServiceStatusMessageMsg: AgentServiceStatusMessage Object is null");
        return false;
    }
    const bool filled = m_pListener->GetAgentServiceStatus(status);
    // False also when there is nothing worth sending yet, which is no failure.
    if (!filled)
        QS_LOG_INFO(s_log, L"GetAgentServiceStatusMessageMsg: No Agent Service Status to send.");
    return filled;
}

bool CSentrelAgentServiceCore::GetAgentHealthStatusMsg(MessageSPtr message)
{
    if (!m_pListener) {
        QS_LOG_ERROR(s_log, L"GetAgentHealthStatusMsg: UI Interface State Listener Object is null");
        return false;
    }
    if (message.null()) {
        QS_LOG_ERROR(s_log, L"GetAgentHealthStatusMsg: AgentHealthStatusMsg Object is null");
        return false;
    }
    auto* health = dynamic_cast<JSON_WRAPPER::CAgentHealthStatus*>(message.get());
    if (!health) {
        QS_LOG_ERROR(s_log, L"GetAgentHealthStatusMsg: AgentHealthStatus Object is null");
        return false;
    }
    const bool filled = m_pListener->GetLastHealthCheckResult(health);
    if (!filled)
        QS_LOG_ERROR(s_log, L"GetAgentHealthStatusMsg: GetLastHealthCheckResult failed.");
    return filled;
}

void CSentrelAgentServiceCore::SendHealthCheckResultNotification()
{
    if (IAgentBackendMessageProcessor* processor = Processor(L"SendHealthCheckResultNotification"))
        processor->SendHealthCheckResultNotification();
}

bool CSentrelAgentServiceCore::SendAgentUpgradeInfoNotification(const std::wstring& ifName,
                                                                const std::string& agentVersion,
                                                                const std::string& upgradeAction,
                                                                const std::string& installerUrl)
{
    IAgentBackendMessageProcessor* processor = Processor(L"SendAgentUpgradeInfoNotification");
    return processor &&
           processor->SendAgentUpgradeInfoNotification(ifName, agentVersion, upgradeAction, installerUrl);
}

bool CSentrelAgentServiceCore::SendAgentNotifyNotification(const std::wstring& ifName,
                                                           const std::wstring& message,
                                                           const std::wstring& url)
{
    IAgentBackendMessageProcessor* processor = Processor(L"SendAgentNotifyNotification");
    return processor && processor->SendAgentNotifyNotification(ifName, message, url);
}

bool CSentrelAgentServiceCore::SendDiagnosticLogMsgNotification(int level, const std::wstring& message)
{
    IAgentBackendMessageProcessor* processor = Processor(L"SendDiagnosticLogMsgNotification");
    return processor && processor->SendDiagnosticLogMsgNotification(level, message);
}

bool CSentrelAgentServiceCore::SendUpdateAgentSettingsNotification(const std::wstring& ifName,
                                                                   const tagAgentSettings& settings)
{
    IAgentBackendMessageProcessor* processor = Processor(L"SendUpdateAgentSettingsNotification");
    return processor && processor->SendUpdateAgentSettingsNotification(ifName, settings);
}

bool CSentrelAgentServiceCore::SendAgentButtonsStateNotification(const std::wstring& ifName, int bits)
{
    IAgentBackendMessageProcessor* processor = Processor(L"SendAgentButtonsStateNotification");
    return processor && processor->SendAgentButtonsStateNotification(ifName, bits);
}

bool CSentrelAgentServiceCore::SendInterfaceDownNotification(const std::wstring& ifName)
{
    IAgentBackendMessageProcessor* processor = Processor(L"SendInterfaceDownNotification");
    return processor && processor->SendInterfaceDownNotification(ifName);
}

bool CSentrelAgentServiceCore::SendUpdateStatusNotification(const std::wstring& level,
                                                            const std::wstring& status)
{
    IAgentBackendMessageProcessor* processor = Processor(L"SendUpdateStatusNotification");
    return processor && processor->SendUpdateStatusNotification(level, status);
}

bool CSentrelAgentServiceCore::StartReconnect(const std::wstring& ifName)
{
    if (!m_pPluginWrapper) {
        QS_LOG_ERROR(s_log, L"StartReconnect: Sentrel Plugin Wrapper object is NULL");
        return false;
    }
    return m_pPluginWrapper->StartReconnect(ifName);
}

void CSentrelAgentServiceCore::AddClientId(int connectionId, const std::string& clientId)
{
    std::lock_guard<std::mutex> lock(m_clientIdLock);
    m_mClientIds[connectionId] = clientId;
}

void CSentrelAgentServiceCore::RemoveClientId(int connectionId)
{
    std::lock_guard<std::mutex> lock(m_clientIdLock);
    // A connection removed twice (its client's end, then its close): nothing
    // to remove is no error.
    if (m_mClientIds.erase(connectionId) == 0)
        QS_LOG_INFO(s_log,
                    L"RemoveClientId: ClientId for connection id " << connectionId << L" not found in map.");
}

std::string CSentrelAgentServiceCore::GetClientId(int connectionId)
{
    std::lock_guard<std::mutex> lock(m_clientIdLock);
    auto it = m_mClientIds.find(connectionId);
    if (it == m_mClientIds.end()) {
        QS_LOG_ERROR(s_log,
                     L"GetClientId: ClientId for connection id " << connectionId << L" not found in map.");
        return std::string();
    }
    return it->second;
}

bool CSentrelAgentServiceCore::ValidateMessageRequest(int connectionId,
                                                      JSON_WRAPPER::CEncryptedMessage* request,
                                                      bool checkTimeStamp, int maxAgeSeconds)
{
    if (!request) {
        QS_LOG_ERROR(s_log, L"ValidateMessageRequest: Message is Null.");
        return false;
    }
    const std::string expected = GetClientId(connectionId);
    const std::string received = request->GetClientId();
    const int type = static_cast<int>(request->m_type);
    if (expected.empty() || received.empty() || expected != received) {
        QS_LOG_ERROR(s_log, L"ValidateMessageRequest: Invalid clientId in message request for " << type);
        return false;
    }
    if (maxAgeSeconds > 0 && checkTimeStamp) {
        const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                                  VELMAR_COMMON::GetClock().Now().time_since_epoch())
                                  .count();
        const long long stamp = request->GetMessageTimeStamp();
        if (stamp == 0 || stamp > now || now - stamp > maxAgeSeconds) {
            QS_LOG_ERROR(s_log, L"ValidateMessageRequest: Invalid timestamp in message request for " << type);
            return false;
        }
    }
    return true;
}
