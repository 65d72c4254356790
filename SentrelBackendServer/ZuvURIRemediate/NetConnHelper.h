// CNetConnHelper: the process-wide network-connection helper that switches
// one interface on or off. Until the remediation code brings its own, the
// instance switches non-VPN interfaces through the interface helper and
// refuses VPN interfaces.
#pragma once

#include <mutex>

#include "common/NetworkUtils/NwIfInfo.h"
#include "common/NetworkUtils/SCNetworkIfInfo.h"

class CNetConnHelper {
public:
    virtual ~CNetConnHelper() = default;

    // The installed helper, else the process's own, created on first use.
    static CNetConnHelper* GetInstance();
    // Installs a helper in place of the process's own (null restores it); the
    // caller keeps ownership.
    static void SetInstance(CNetConnHelper* helper);

    // True when the interface was switched; false for an empty name.
    virtual bool ChangeNetworkInterfaceStatus(const VELMAR_COMMON::NwIfInfo& record,
                                              const VELMAR_COMMON::SCNetworkIfInfo& service, bool enable);

private:
    std::mutex m_mutex;
};
