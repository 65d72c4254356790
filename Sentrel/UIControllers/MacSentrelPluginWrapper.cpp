/*
 * Owns one reference to the entry object and forwards requests to it. InitializePlugin must come
 * first: it creates the object and starts it with the listener, and until then the forwarding
 * calls do nothing. The factory at the end sets up the process-wide creators before it hands out a
 * wrapper.
 */
#include "Sentrel/UIControllers/MacSentrelPluginWrapper.h"

#include <memory>

#include "Sentrel/SentrelPlugin/src/SentrelPlugin.h"
#include "Sentrel/SentrelPlugin/src/UIManager.h"
#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/agent/AgentController.h"
#include "SentrelPluginManager/agent/AgentInterfaceManagerFactory.h"
#include "common/Logging/Log.h"

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.MacSentrelPluginWrapper");

} // namespace

CMacSentrelPluginWrapper::CMacSentrelPluginWrapper(EntryObjectCreator creator) : m_creator(std::move(creator))
{
}

CMacSentrelPluginWrapper::~CMacSentrelPluginWrapper()
{
    // Gives back the reference obtained from the creator; the pointer is null if loading never
    // happened or failed.
    if (m_pPlugin) {
        m_pPlugin->Release();
        m_pPlugin = nullptr;
    }
    UnloadPluginDll();
}

bool CMacSentrelPluginWrapper::LoadPluginDll()
{
    // A creator passed to the constructor takes the place of the real entry object.
    m_pPlugin = m_creator ? m_creator() : CreateSentrelPlugin();
    if (!m_pPlugin) {
        QS_LOG_ERROR(s_log, L"LoadPluginDll: CreateSentrelPlugin returned NULL object. ");
        return false;
    }
    return true;
}

void CMacSentrelPluginWrapper::UnloadPluginDll()
{
    QS_LOG_INFO(s_log, L"UnloadPluginDll: Unloading dll.");
}

int32_t CMacSentrelPluginWrapper::InitializePlugin(IInterfaceStateListener* listener)
{
    QS_LOG_INFO(s_log, L"InitializePlugin: Initializing Plugin Dll.");
    if (!LoadPluginDll()) {
        QS_LOG_ERROR(s_log, L"InitializePlugin: LoadPluginDll Failed.");
        return CSentrelPlugin::E_FAIL_STATUS;
    }
    QS_LOG_INFO(s_log, L"InitializePlugin: LoadPluginDll successful.");
    // Negative means failure; zero and positive values are returned unchanged. After a failure the
    // entry object is kept, so IsLoaded stays true and the destructor still releases it.
    const int32_t status = m_pPlugin->Initialize(listener, AGENT_CONTROLLER_PLUGIN);
    if (status < 0)
        QS_LOG_ERROR(s_log, L"InitializePlugin: Initialize Failed - " << status);
    return status;
}

void CMacSentrelPluginWrapper::SetVPNUserName(std::string name)
{
    if (m_pPlugin)
        m_pPlugin->SetVPNUserName(name);
}

void CMacSentrelPluginWrapper::SystemPowerStateChangeNotification(tagSystemPowerState state)
{
    if (m_pPlugin)
        m_pPlugin->SystemPowerStateChangeNotification(state);
}

void CMacSentrelPluginWrapper::StartReconnect()
{
    if (m_pPlugin)
        m_pPlugin->StartReconnect(std::wstring());
}

MacSentrelPluginWrapperFactory CMacSentrelPluginWrapper::PluginFactory()
{
    // The setup runs each time the returned function is called, not when PluginFactory is. It
    // precedes the wrapper, so the creators are in place before InitializePlugin can start the
    // core.
    return [] {
        // Starts from the defaults so that only the user-interface creator is replaced.
        CAgentComponentFactory::Creators creators = CAgentComponentFactory::Creators::PluginDefaults();
        creators.uiComponent = [](IInterfaceStateListener* listener) -> std::unique_ptr<IUIAgentComponent> {
            return std::make_unique<CUIManager>(listener);
        };
        CAgentComponentFactory::InstallCreators(std::move(creators));
        CAgentController::SetManagerFactoryCreator(&CAgentInterfaceManagerFactory::Make);
        return std::make_unique<CMacSentrelPluginWrapper>();
    };
}
