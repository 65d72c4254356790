#include "SentrelAgentService/server/AgentBackendMessageProcessor.h"

#include <pthread.h>

#include <cstdio>

#include <boost/thread/thread.hpp>

#include "SentrelAgentService/server/AgentBackendMessageHandler.h"
#include "common/Logging/Log.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logging::Widen;

namespace AGENT_SERVICE {

namespace {

VELMAR_COMMON::Logger s_baseLog("SentrelAgentService.AgentBackendProcessor");
VELMAR_COMMON::Logger s_log("SentrelAgentService.AgentBackendMessageProcessor");

} // namespace

CAgentBackendProcessor::CAgentBackendProcessor(CAgentBackendOpsIf* operations, const std::string& name)
    : CAgentThread(name), m_pClientOps(operations)
{
}

CAgentBackendProcessor::~CAgentBackendProcessor()
{
    if (HasThread())
        CAgentThread::Stop(false);
}

bool CAgentBackendProcessor::Start()
{
    const std::wstring name = Widen(GetThreadName());
    if (HasThread()) {
        QS_LOG_INFO(s_baseLog, L"Start: " << name << L" Thread already running. Stopping it and restarting");
        BeforeRestart();
        CAgentThread::Stop(true);
    }
    CAgentThread::Start();
    QS_LOG_INFO(s_baseLog, L"Start: " << name << L" Thread created");
    return true;
}

bool CAgentBackendProcessor::Stop(bool interrupt)
{
    const std::wstring name = Widen(GetThreadName());
    QS_LOG_INFO(s_baseLog, name << L" - Signalling stop threads");
    CAgentThread::Stop(interrupt);
    QS_LOG_INFO(s_baseLog, L"Stop: " << name << L" Thread stopped");
    QS_LOG_INFO(s_baseLog, L"Stop: " << name << L" Client stopped");
    return true;
}

const char* const CAgentBackendMessageProcessor::THREAD_NAME = "Agent Message Processor";

MessageProcessorFactory CAgentBackendMessageProcessor::Factory()
{
    return [](CAgentBackendOpsIf* operations, const std::string& host,
              int port) -> std::shared_ptr<IAgentBackendMessageProcessor> {
        const int setPort =
            static_cast<int>(qs_settings::GetNumber("AgentServicePort", static_cast<unsigned>(port)));
        return std::make_shared<CAgentBackendMessageProcessor>(operations, host, setPort);
    };
}

CAgentBackendMessageProcessor::CAgentBackendMessageProcessor(CAgentBackendOpsIf* operations,
                                                             const std::string& host, int port)
    : CAgentBackendProcessor(operations, THREAD_NAME), m_sHost(host), m_iPort(port)
{
}

CAgentBackendMessageProcessor::~CAgentBackendMessageProcessor()
{
    if (HasThread())
        Stop(true);
    std::shared_ptr<CAgentBackendMessageHandler> handler;
    {
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        handler.swap(m_pHandler);
    }
    if (handler)
        handler->Stop();
}

std::shared_ptr<CAgentBackendMessageHandler> CAgentBackendMessageProcessor::GetMessageHandler() const
{
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    return m_pHandler;
}

bool CAgentBackendMessageProcessor::Start()
{
    QS_LOG_INFO(s_log, L"Start: Starting the AgentMessageProcessor thread");
    {
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        if (!m_pHandler) {
            m_pHandler = std::make_shared<CAgentBackendMessageHandler>(m_sHost, m_iPort);
            m_pHandler->SetClientOps(m_pClientOps);
            if (m_setUp)
                m_setUp(*m_pHandler);
            m_pHandler->Start();
        }
    }
    return CAgentBackendProcessor::Start();
}

void CAgentBackendMessageProcessor::BeforeRestart()
{
    if (std::shared_ptr<CAgentBackendMessageHandler> handler = GetMessageHandler())
        handler->EndLoop();
}

void CAgentBackendMessageProcessor::Run()
{
    VELMAR_COMMON::Logging::ClearContext();
    char context[64];
    std::snprintf(context, sizeof context, "Th %p", reinterpret_cast<void*>(pthread_self()));
    VELMAR_COMMON::Logging::PushContext(context);
    QS_LOG_INFO(s_log, L"Run: Message Processing Thread starting");
    std::shared_ptr<CAgentBackendMessageHandler> handler = GetMessageHandler();
    if (!handler) {
        QS_LOG_ERROR(s_log,
                     L"Run: Unable to start Message processing thread. Message Handler object is null");
    } else {
        try {
            handler->ResumeLoop();
            handler->Run();
        } catch (const boost::thread_interrupted&) {
            QS_LOG_INFO(s_log, L"Run: Thread interrupted");
        }
    }
    QS_LOG_INFO(s_log, L"Run: Exiting the MessageProcessor thread");
}

bool CAgentBackendMessageProcessor::Stop(bool interrupt)
{
    QS_LOG_INFO(s_log, L"Stop: Stopping the AgentMessageProcessor");
    if (std::shared_ptr<CAgentBackendMessageHandler> handler = GetMessageHandler())
        handler->Stop();
    return CAgentBackendProcessor::Stop(interrupt);
}

int CAgentBackendMessageProcessor::GetNumberOfConnectedClients()
{
    std::shared_ptr<CAgentBackendMessageHandler> handler = GetMessageHandler();
    return handler ? handler->GetNumberOfConnectedClients() : 0;
}

void CAgentBackendMessageProcessor::SendHealthCheckResultNotification()
{
    if (std::shared_ptr<CAgentBackendMessageHandler> handler = GetMessageHandler())
        handler->SendHealthCheckResultNotification();
}

bool CAgentBackendMessageProcessor::SendAgentUpgradeInfoNotification(const std::wstring& ifName,
                                                                     const std::string& agentVersion,
                                                                     const std::string& upgradeAction,
                                                                     const std::string& installerUrl)
{
    std::shared_ptr<CAgentBackendMessageHandler> handler = GetMessageHandler();
    return handler &&
           handler->SendAgentUpgradeInfoNotification(ifName, agentVersion, upgradeAction, installerUrl);
}

bool CAgentBackendMessageProcessor::SendAgentNotifyNotification(const std::wstring& ifName,
                                                                const std::wstring& message,
                                                                const std::wstring& url)
{
    std::shared_ptr<CAgentBackendMessageHandler> handler = GetMessageHandler();
    return handler && handler->SendAgentNotifyNotification(ifName, message, url);
}

bool CAgentBackendMessageProcessor::SendDiagnosticLogMsgNotification(int level, const std::wstring& message)
{
    std::shared_ptr<CAgentBackendMessageHandler> handler = GetMessageHandler();
    return handler && handler->SendDiagnosticLogMsgNotification(level, message);
}

bool CAgentBackendMessageProcessor::SendUpdateAgentSettingsNotification(const std::wstring& ifName,
                                                                        const tagAgentSettings& settings)
{
    std::shared_ptr<CAgentBackendMessageHandler> handler = GetMessageHandler();
    return handler && handler->SendUpdateAgentSettingsNotification(ifName, settings);
}

bool CAgentBackendMessageProcessor::SendAgentButtonsStateNotification(const std::wstring& ifName, int bits)
{
    std::shared_ptr<CAgentBackendMessageHandler> handler = GetMessageHandler();
    return handler && handler->SendAgentButtonsStateNotification(ifName, bits);
}

bool CAgentBackendMessageProcessor::SendInterfaceDownNotification(const std::wstring& ifName)
{
    std::shared_ptr<CAgentBackendMessageHandler> handler = GetMessageHandler();
    return handler && handler->SendInterfaceDownNotification(ifName);
}

bool CAgentBackendMessageProcessor::SendUpdateStatusNotification(const std::wstring& level,
                                                                 const std::wstring& status)
{
    std::shared_ptr<CAgentBackendMessageHandler> handler = GetMessageHandler();
    return handler && handler->SendUpdateStatusNotification(level, status);
}

} // namespace AGENT_SERVICE
