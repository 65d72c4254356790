#include "SentrelBackendServer/server/MacAgentMessageProcessor.h"

#include <boost/thread/exceptions.hpp>

#include "SentrelBackendServer/server/BackendServerOpsIf.h"
#include "common/Logging/Log.h"

namespace {
VELMAR_COMMON::Logger s_log("SentrelBackendServer.MacAgentMessageProcessor");
} // namespace

CMacAgentMessageProcessor::CMacAgentMessageProcessor(CBackendServerOpsIf* operations)
    : CMacAgentProcessor("Agent Message Processor", operations), m_pMessageHandler(nullptr)
{
}

CMacAgentMessageProcessor::~CMacAgentMessageProcessor()
{
    if (HasThread())
        Stop(false);
    m_pMessageHandler = nullptr;
    m_serverRef = MAC_AGENT::IConnectionRegistrarSPtr();
}

bool CMacAgentMessageProcessor::Start()
{
    QS_LOG_INFO(s_log, L"Starting the AgentMessageProcessor thread");
    if (!m_pMessageHandler) {
        m_pMessageHandler = new CMacAgentMessageHandler(this);
        m_serverRef = MAC_AGENT::IConnectionRegistrarSPtr(m_pMessageHandler);
        m_pMessageHandler->SetClientOps(m_pAgentClientOpsIf);
    } else {
        if (HasThread()) {
            m_pMessageHandler->Stop();
            CMacAgentProcessor::Stop(false);
        }
        m_pMessageHandler->Rearm();
    }
    m_pMessageHandler->SetRegistrarReference(m_serverRef);
    return CMacAgentProcessor::Start();
}

bool CMacAgentMessageProcessor::Stop(bool)
{
    QS_LOG_INFO(s_log, L"Stopping the AgentMessageProcessor");
    if (m_pMessageHandler)
        m_pMessageHandler->Stop();
    return CMacAgentProcessor::Stop(false);
}

void CMacAgentMessageProcessor::Run()
{
    PushThreadContext();
    QS_LOG_INFO(s_log, L"Run: Message Processing Thread starting");
    try {
        if (m_pMessageHandler)
            m_pMessageHandler->Start();
        else
            QS_LOG_ERROR(s_log,
                         L"Run: Unable to start Message processing thread. Message Handler object is null");
    } catch (const boost::thread_interrupted&) {
        QS_LOG_DEBUG(s_log, L"Run: Thread interrupted");
    }
    QS_LOG_INFO(s_log, L"Run: Exiting the MessageProcessor thread");
    VELMAR_COMMON::Logging::PopContext();
}

void CMacAgentMessageProcessor::ProcessMessage(const std::string&) {}

bool CMacAgentMessageProcessor::SetRemediationProgressStatusMsg(const std::wstring& healthClassName,
                                                                const std::wstring& message)
{
    QS_LOG_DEBUG(s_log, L"SetRemediationProgressStatusMsg: Received Health class name - "
                            << healthClassName << L" message - " << message);
    if (message.empty()) {
        QS_LOG_DEBUG(s_log, L"SetRemediationProgressStatusMsg: Received empty message. ");
        return false;
    }
    REZHealthEvaluationResponse outcome;
    outcome.success = true;
    outcome.healthy = false;
    if (!healthClassName.empty())
        outcome.messages.push_back(healthClassName);
    outcome.messages.push_back(message);
    if (!m_pAgentClientOpsIf)
        return false;
    m_pAgentClientOpsIf->AutoRemediationStatusNotification(outcome);
    return true;
}

bool CMacAgentMessageProcessor::SetMissingPatchesInstallationResult(bool installed)
{
    QS_LOG_DEBUG(s_log, L"SetMissingPatchesInstallationResult: Missing Patches Installation Result - "
                            << (installed ? 1 : 0));
    if (!m_pAgentClientOpsIf) {
        QS_LOG_DEBUG(s_log, L"SetMissingPatchesInstallationResult: m_pAgentClientOpsIf is NULL. ");
    } else if (m_pAgentClientOpsIf->SetMissingPatchesInstallationResult(installed)) {
        QS_LOG_DEBUG(
            s_log,
            L"SetMissingPatchesInstallationResult: Missing Patches installation result set successfully. ");
    } else {
        QS_LOG_ERROR(
            s_log,
            L"SetMissingPatchesInstallationResult: Failed to set Missing Patches installation result. ");
    }
    return true;
}

void CMacAgentMessageProcessor::ReloadSentrelPlugin(int waitSeconds, bool now)
{
    if (!m_pMessageHandler) {
        QS_LOG_ERROR(s_log, L"ReloadSentrelPlugin: Message Handler is null.");
        return;
    }
    m_pMessageHandler->ReloadSentrelPlugin(waitSeconds, now);
}

void CMacAgentMessageProcessor::NetworkInterfaceChangeNotification(
    const std::list<NetworkIfInfoStatus>& changes)
{
    if (m_pMessageHandler)
        m_pMessageHandler->NetworkInterfaceChangeNotification(changes);
}

void CMacAgentMessageProcessor::HealthStatusChangeNotification()
{
    if (m_pMessageHandler)
        m_pMessageHandler->HealthStatusChangeNotification();
}

void CMacAgentMessageProcessor::AutoRemediationStatusNotification(const REZHealthEvaluationResponse& outcome)
{
    if (m_pMessageHandler)
        m_pMessageHandler->AutoRemediationStatusNotification(outcome);
}

void CMacAgentMessageProcessor::HandleAuthServerReachable(const std::string& nwType, bool reachable)
{
    if (m_pMessageHandler)
        m_pMessageHandler->HandleAuthServerReachable(nwType, reachable);
}

int CMacAgentMessageProcessor::GetNumberOfConnectedClients()
{
    return m_pMessageHandler ? m_pMessageHandler->GetNumberOfConnectedClients() : 0;
}
