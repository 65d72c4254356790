// CAgentInterfaceManagerFactory: makes, for one interface, its interface
// manager and its action listener, and registers the interface with the user
// interface. Runs on the controller thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SentrelPluginManager/agent/InterfaceManagerFactory.h"
#include "SentrelPluginManager/agent/NetworkInterfaceActionListener.h"
#include "SentrelPluginManager/ui/UIAgentComponent.h"

class CAgentInterfaceManagerFactory : public CInterfaceManagerFactory {
public:
    // The user-interface component is not owned.
    explicit CAgentInterfaceManagerFactory(IUIAgentComponent* ui);
    // The controller's manager-factory creator of the deliverables
    // (CAgentController::SetManagerFactoryCreator).
    static std::shared_ptr<CInterfaceManagerFactory> Make(IUIAgentComponent* ui);
    ~CAgentInterfaceManagerFactory() override;

    // Every failure is logged and answered with an empty pointer.
    CInterfaceManagerSPtr CreateInterfaceManager(const CClientNetworkInterface& iface,
                                                 CAgentController* controller) override;

    // The listener recorded for the interface; null when there is none.
    CNetworkInterfaceActionListener* GetActionListener(const std::wstring& ifName) const;

private:
    IUIAgentComponent* m_pUIComponent;
    std::map<std::wstring, std::unique_ptr<CNetworkInterfaceActionListener>> m_mActionListeners;
    // Listeners replaced by a later creation for the same name: the user
    // interface and an earlier manager may still hold them.
    std::vector<std::unique_ptr<CNetworkInterfaceActionListener>> m_vRetiredListeners;
};
