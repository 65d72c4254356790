// CInterfaceSessionHelper: the part of an authentication session that talks
// to the posture service about health: a fresh statement of health before a
// request, the evaluation (and remediation) of a reply's statement-of-health
// response, and whether the local health changed. Also turns a user name into
// the form the policy server expects. No state besides the client's address;
// runs on the controller thread.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "SentrelPluginManager/agent/AgentSettings.h"
#include "SentrelPluginManager/auth/InterfaceState.h"
#include "SentrelPluginManager/auth/Status.h"
#include "SentrelPluginManager/client/backend/ClientInfoCollector.h"

class IInterfaceStateListener;

class CInterfaceSessionHelper {
public:
    // Progress listener handed to the collector during one collection; keeps
    // the texts of WARN and ERROR lines.
    class CClientInfoStatusListener : public IClientInfoStatusListener {
    public:
        explicit CClientInfoStatusListener(IInterfaceStateListener* listener) : m_pListener(listener) {}
        void UpdateStatus(const tagStatusUpdateInfo& info) override;
        std::list<std::wstring> GetErrorMsgList() const { return m_lstErrorMsgs; }

    private:
        IInterfaceStateListener* m_pListener;
        std::list<std::wstring> m_lstErrorMsgs;
    };

    explicit CInterfaceSessionHelper(IClientInfoCollector* collector) : m_pCollector(collector) {}
    virtual ~CInterfaceSessionHelper() = default;

    // The statement of health (bytes); empty when none was obtained, and then
    // messages holds why.
    std::string CollectHealth(const std::wstring& ifName, std::list<std::wstring>& messages,
                              IInterfaceStateListener* listener, std::string& sdkType,
                              std::string& sdkVersion, std::string& machineType);
    // The evaluation of a statement-of-health response; empty when the
    // posture service gave none.
    CStatusSPtr ProcessSohr(const std::wstring& ifName, const std::string& sohr, bool skipHealth,
                            bool remediate, IInterfaceStateListener* listener, bool softReauth);
    bool IsHealthStateChanged(const CInterfaceStateSPtr& state);
    std::string GetUsernameForRequest(const CAgentSettingsSPtr& settings, const std::string& user);
    std::string GetClientMac();
    // "N hour(s) and M minute(s)" of a session time-out; empty below one
    // minute.
    static std::wstring GenerateSessionExpiryMessage(long seconds);

private:
    IClientInfoCollector* m_pCollector;
};
