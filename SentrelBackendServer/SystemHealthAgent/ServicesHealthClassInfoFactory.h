// CServicesHealthClassInfoFactory: the health class "services" (id 1). It
// reports which monitored launchd services run and which do not, starts and
// stops the services the server names (when remediation is allowed), and
// keeps the monitored set, stored in the configuration store, up to date from
// the server's lists.
//
// Attributes of the application "MacServices", each a service list (entries
// of a 2-byte big-endian byte count and a UTF-8 label):
//   1 RunningServices, 2 StoppedServices (to the server);
//   3 StartServices, 4 StopServices, 5 DonotMonitorServices (from the server).
#pragma once

#include <memory>
#include <set>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"

namespace VELMAR_COMMON {
class MacServiceManager;
}

class CServicesHealthClassInfoFactory : public CHealthClassInfoFactory {
public:
    static constexpr uint32_t kClassId = 1;
    static constexpr UINT16 kRunningServices = 1;
    static constexpr UINT16 kStoppedServices = 2;
    static constexpr UINT16 kStartServices = 3;
    static constexpr UINT16 kStopServices = 4;
    static constexpr UINT16 kDonotMonitorServices = 5;

    // The store must not be null.
    explicit CServicesHealthClassInfoFactory(CHealthClassInfoConfig* config);
    // With the given service manager (null: none could be made).
    CServicesHealthClassInfoFactory(CHealthClassInfoConfig* config,
                                    std::unique_ptr<VELMAR_COMMON::MacServiceManager> manager);
    ~CServicesHealthClassInfoFactory() override;

    void setHealthClassInfoConfig(CHealthClassInfoConfig* config) override;
    HRESULT GetHealth(VELMAR_COMMON::CHealthClassInfo& info) override;
    HRESULT ProcessHealthResponse(VELMAR_COMMON::CHealthClassInfo& info, UINT8 sohVersion, BOOL remediate,
                                  CShaMessages& messages, CRemediationHandler& handler) override;

    HRESULT ReadServicesToMonitor();
    HRESULT WriteServicesToMonitor();
    // Adds the labels of a service list to out; 0, or 0x80000008 when an entry
    // runs past the end (labels read before it stay in out).
    static HRESULT ParseSvcListStr(const std::string& value, std::set<std::wstring>& out);
    HRESULT ProcessStartServicesAttr(const VELMAR_COMMON::CApplicationInfo& app, BOOL remediate,
                                     CShaMessages& messages, Json::Value& remediationResult);
    HRESULT ProcessStopServicesAttr(const VELMAR_COMMON::CApplicationInfo& app, BOOL remediate,
                                    CShaMessages& messages, Json::Value& remediationResult);
    HRESULT ProcessDonotMonitorServicesAttr(const VELMAR_COMMON::CApplicationInfo& app);
    BOOL StartService(const std::wstring& label);
    BOOL StopService(const std::wstring& label);

    const std::set<std::wstring>& GetServicesToMonitor() const { return m_servicesToMonitor; }
    static const VELMAR_COMMON::Logger& logger();

private:
    struct ListAction;
    HRESULT ProcessListAction(const ListAction& action, const VELMAR_COMMON::CApplicationInfo& app,
                              bool remediate, CShaMessages& messages, Json::Value& remediationResult);

    std::wstring m_applicationName = L"MacServices";
    std::unique_ptr<VELMAR_COMMON::MacServiceManager> m_serviceManager;
    std::set<std::wstring> m_servicesToMonitor;
    bool m_bMonitoredServicesChanged = false;
};
