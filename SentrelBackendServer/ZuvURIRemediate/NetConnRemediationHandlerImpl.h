// CNetConnRemediationHandlerImpl: disconnects the named network interfaces
// through the process's network-connection helper and reports which were
// disconnected and which were not.
#pragma once

#include <list>
#include <string>

#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"

namespace VELMAR_COMMON {
class Logger;
}

class CNetConnRemediationHandlerImpl : public CNetConnRemediationHandler {
public:
    // 0 all disconnected, 1 some, 0x80000008 none, 0x80000003 for an empty
    // list and 0x80000002 without a helper (both texts untouched in these
    // two cases). Names are looked up ignoring case and reported as listed;
    // a name listed twice is handled twice.
    uint32_t DisconnectNetworkConnections(BOOL notify, std::list<std::wstring> connections,
                                          std::wstring& disconnected, std::wstring& notDisconnected) override;

    static const VELMAR_COMMON::Logger& logger();
};
