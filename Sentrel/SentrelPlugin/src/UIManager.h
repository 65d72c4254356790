// CUIManager: the agent core's user-interface component. Hands new and
// removed interfaces, the run-as mode and the IP version to the one listener
// of the process and adds a line for the user's health log. The four
// operations hold one lock each for their whole run, so the listener gets
// them one at a time and in call order.
#pragma once

#include <mutex>
#include <string>

#include "SentrelPluginManager/ui/UIAgentComponent.h"

class CUIManager : public IUIAgentComponent {
public:
    // listener: not owned. Null is logged and thrown as the text
    // "Null Interface State Listener Object".
    explicit CUIManager(IInterfaceStateListener* listener);
    ~CUIManager() override;
    CUIManager(const CUIManager&) = delete;
    CUIManager& operator=(const CUIManager&) = delete;

    IInterfaceStateListener* NewInterface(const CClientNetworkInterface& iface,
                                          IInterfaceActionListener* actionListener) override;
    void RemoveInterface(const std::wstring& ifName) override;
    void SetAgentRunAsMode(VELMAR_COMMON::ApplicationRunTypeMode mode) override;
    void SetIPVersion(VELMAR_COMMON::IPVersion version) override;

    // The catalogue's name of the IP version; "Unknown" outside 1 to 5.
    static std::wstring GetIPVersionAsString(VELMAR_COMMON::IPVersion version);

private:
    IInterfaceStateListener* m_pListener;
    std::mutex m_mutex;
};
