#include "SentrelPluginManager/agent/AgentInterfaceManagerFactory.h"

#include <exception>
#include <string>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/agent/AgentController.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.AgentInterfaceManagerFactory");

} // namespace

CAgentInterfaceManagerFactory::CAgentInterfaceManagerFactory(IUIAgentComponent* ui) : m_pUIComponent(ui) {}

std::shared_ptr<CInterfaceManagerFactory> CAgentInterfaceManagerFactory::Make(IUIAgentComponent* ui)
{
    return std::make_shared<CAgentInterfaceManagerFactory>(ui);
}

CAgentInterfaceManagerFactory::~CAgentInterfaceManagerFactory()
{
    m_mActionListeners.clear();
    m_vRetiredListeners.clear();
}

CNetworkInterfaceActionListener*
CAgentInterfaceManagerFactory::GetActionListener(const std::wstring& ifName) const
{
    const auto it = m_mActionListeners.find(ifName);
    return it == m_mActionListeners.end() ? nullptr : it->second.get();
}

CInterfaceManagerSPtr
CAgentInterfaceManagerFactory::CreateInterfaceManager(const CClientNetworkInterface& iface,
                                                      CAgentController* controller)
{
    if (!m_pUIComponent) {
        QS_LOG_ERROR(s_log, L"CreateInterfaceManager: UI Component is null");
        return CInterfaceManagerSPtr();
    }
    try {
        auto listener = std::make_unique<CNetworkInterfaceActionListener>(iface.m_wsIfName, controller);
        CNetworkInterfaceActionListener* actionListener = listener.get();
        std::unique_ptr<CNetworkInterfaceActionListener>& slot = m_mActionListeners[iface.m_wsIfName];
        if (slot)
            m_vRetiredListeners.push_back(std::move(slot));
        slot = std::move(listener);

        IInterfaceStateListener* stateListener = m_pUIComponent->NewInterface(iface, actionListener);
        if (!stateListener) {
            QS_LOG_ERROR(s_log, L"CreateInterfaceManager: Failed to create New Interface.");
            return CInterfaceManagerSPtr();
        }
        IClientInfoCollector* collector = nullptr;
        try {
            CAgentComponentFactory* factory = CAgentComponentFactory::GetInstance();
            if (factory)
                collector = factory->GetBackendAgentComponent()->GetClientInfoCollector();
        } catch (const std::string& text) {
            QS_LOG_ERROR(s_log, L"CreateInterfaceManager: Unable to get Client Info Collector object from "
                                L"Component Factory. Caught Exception - "
                                    << Widen(text));
            return CInterfaceManagerSPtr();
        } catch (const std::exception& e) {
            QS_LOG_ERROR(s_log, L"CreateInterfaceManager: Unable to get Client Info Collector object from "
                                L"Component Factory. Caught Exception - "
                                    << Widen(e.what()));
            return CInterfaceManagerSPtr();
        }
        if (!collector) {
            QS_LOG_ERROR(s_log, L"CreateInterfaceManager: Client Info Collector Object is null");
            return CInterfaceManagerSPtr();
        }
        CInterfaceManagerSPtr manager = std::make_shared<CInterfaceManager>(
            iface, collector, stateListener, static_cast<IControllerNotification*>(controller));
        if (!manager)
            QS_LOG_ERROR(s_log, L"CreateInterfaceManager: Failed to create Interface Manager object");
        return manager;
    } catch (const char* text) {
        QS_LOG_ERROR(s_log, L"CreateInterfaceManager: " << Widen(text ? text : ""));
    } catch (const std::string& text) {
        QS_LOG_ERROR(s_log, L"CreateInterfaceManager: " << Widen(text));
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"CreateInterfaceManager: Caught Exception - " << Widen(e.what()));
    }
    return CInterfaceManagerSPtr();
}
