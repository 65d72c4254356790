#include "SentrelAgentService/SentrelPluginWrapper.h"

#include "common/Logging/Log.h"

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.SentrelPluginWrapper");

} // namespace

CSentrelPluginWrapper::CSentrelPluginWrapper(IInterfaceStateListener* listener, EntryObjectCreator creator)
    : m_pListener(listener), m_creator(std::move(creator))
{
}

CSentrelPluginWrapper::~CSentrelPluginWrapper()
{
    delete m_pPlugin;
    m_pPlugin = nullptr;
    UnloadSentrelPlugin();
    m_pListener = nullptr;
}

int32_t CSentrelPluginWrapper::LoadSentrelPlugin()
{
    QS_LOG_INFO(s_log, L"LoadSentrelPlugin: Creating Sentrel Plugin.");
    if (!m_pListener) {
        QS_LOG_ERROR(
            s_log,
            L"LoadSentrelPlugin: Not creating Sentrel Plugin as Interface State Listener object is NULL.");
        return CSentrelPlugin::E_FAIL_STATUS;
    }
    if (m_pPlugin) {
        QS_LOG_DEBUG(s_log, L"LoadSentrelPlugin: Sentrel Plugin is already loaded.");
        return CSentrelPlugin::S_OK_STATUS;
    }
    m_pPlugin = m_creator ? m_creator() : CreateSentrelPlugin();
    if (!m_pPlugin) {
        QS_LOG_ERROR(s_log, L"LoadSentrelPlugin: Failed to create Sentrel Plugin.");
        return CSentrelPlugin::E_FAIL_STATUS;
    }
    QS_LOG_DEBUG(s_log, L"LoadSentrelPlugin: Created Sentrel Plugin successfully.");
    const int32_t status = m_pPlugin->Initialize(m_pListener, AGENT_CONTROLLER_SERVICE);
    if (status < 0)
        QS_LOG_ERROR(s_log, L"LoadSentrelPlugin: Initializing Sentrel Plugin Failed - " << status);
    QS_LOG_DEBUG(s_log, L"LoadSentrelPlugin: Sentrel Plugin initialized.");
    return status;
}

void CSentrelPluginWrapper::UnloadSentrelPlugin()
{
    QS_LOG_INFO(s_log, L"UnloadSentrelPlugin: Unloading dll.");
    if (!m_pPlugin) {
        QS_LOG_DEBUG(s_log, L"UnloadSentrelPlugin: Sentrel Plugin not loaded. Returning...");
        return;
    }
    QS_LOG_DEBUG(s_log, L"UnloadSentrelPlugin: Unloading Sentrel Plugin");
    delete m_pPlugin;
    m_pPlugin = nullptr;
    QS_LOG_DEBUG(s_log, L"UnloadSentrelPlugin: Sentrel Plugin unloaded");
}

bool CSentrelPluginWrapper::StartReconnect(const std::wstring& ifName)
{
    if (!m_pPlugin) {
        QS_LOG_ERROR(s_log, L"StartReconnect: Sentrel Plugin is not loaded");
        return false;
    }
    return m_pPlugin->StartReconnect(ifName);
}

void CSentrelPluginWrapper::SetVPNUserName(std::string name)
{
    if (m_pPlugin)
        m_pPlugin->SetVPNUserName(name);
}
