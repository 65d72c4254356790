// CNetConnHelper: the process-wide network-connection helper that switches
// one interface on or off. Ordinary interfaces go through the interface
// helper; a VPN interface is handed to the client that owns its service, told
// apart by the service's sub type (case ignored, first match):
//   "korvel"           our own VPN client: the external VPN notice, both ways
//   "cisco.anyconnect" its command-line client; disconnect only
//   "gpd.pan"          GlobalProtect: its two launch agents loaded or unloaded
//                      in the bootstrap context of the console user's login
//                      window
//   anything else      not supported: false
// Every command runs with a time-out. The mutex serialises the switching
// steps of the process (one command, one interface switch, one notice): it
// is held for one bounded step at a time, never across a sequence, so one
// slow VPN client delays another switch by one time-out at most.
#pragma once

#include <mutex>
#include <string>
#include <sys/types.h>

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

    // The pid of the login window of the user uid: the one process of that
    // uid whose command name is exactly "loginwindow"; "" unless there is
    // exactly one. Reads "ps axo pid=,uid=,comm=" output (ps cuts long user
    // names, never uids).
    static std::string FindLoginWindowPid(const std::string& psOutput, uid_t uid);

protected:
    // The uid of user from the user database; false when it has none.
    virtual bool UserId(const std::string& user, uid_t& uid);
    // Takes the mutex for each of its commands.
    bool ChangeGlobalProtectNetworkInterfaceStatus(const VELMAR_COMMON::NwIfInfo& record,
                                                   const VELMAR_COMMON::SCNetworkIfInfo& service,
                                                   bool enable);

private:
    std::mutex m_mutex;
};
