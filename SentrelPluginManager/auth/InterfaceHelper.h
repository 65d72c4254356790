// CInterfaceHelper: static services of the interface managers: the
// process-wide interface-type filter (the "interfaces" list of the last
// server that sent one; empty admits every type), the posture service's
// interface list as address records, and the server walk that picks the first
// candidate handing out its agent settings over the interface, with the
// server-certificate policy.
#pragma once

#include <list>
#include <map>
#include <mutex>
#include <string>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "SentrelPluginManager/auth/InterfaceState.h"
#include "SentrelPluginManager/auth/NetworkInterfaceInfo.h"
#include "SentrelPluginManager/client/http/HttpAuthChannel.h"

class IClientInfoCollector;
class IInterfaceStateListener;

class CInterfaceHelper {
public:
    typedef std::map<tagInterfaceType, std::string> InterfaceTypeMap;

    CInterfaceHelper() = default;
    virtual ~CInterfaceHelper() = default;

    static bool IsInterfaceTypeAllowed(tagInterfaceType type);
    // Replaces the filter; an empty map leaves it as it is.
    static void SetPermissibleInterfaces(const InterfaceTypeMap& types);
    static InterfaceTypeMap GetPermissibleInterfaces();
    // Empties the filter (for tests).
    static void ResetPermissibleInterfaces();

    static std::list<CNetworkInterfaceInfo> GetNetworkInterfaceList(IClientInfoCollector* collector);

    // The walk over servers in order: null when none answered with settings;
    // a state without settings when the first that answered does not manage
    // the interface's type (unless overrideManagedState); otherwise the
    // managed choice. listener may be null.
    static CInterfaceStateSPtr PickAuthServer(CClientNetworkInterface nwIf,
                                              CAuthChannelComponentSPtr& channel,
                                              std::list<std::string> servers, bool overrideManagedState,
                                              IInterfaceStateListener* listener, bool loggedOut);

private:
    static InterfaceTypeMap m_lstPermissibleInterfaces;
    static std::mutex m_MutexPermissibleInterfaces;
};
