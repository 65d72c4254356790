// One interface change for the agents, and the interface record the agents
// get for an enumerated interface.
#pragma once

#include <vector>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "common/NetworkUtils/NwIfInfo.h"

struct NetworkIfInfoStatus {
    enum ChangeKind { GONE = 0, NEW = 1, ADDRESS_CHANGED = 2 };

    bool changed = false;
    // The previous record for kinds 0 and 2, the current one for kind 1.
    VELMAR_COMMON::NwIfInfo first;
    // The current record for kind 2, empty otherwise.
    VELMAR_COMMON::NwIfInfo second;
    int kind = GONE;

    // Names widened, type code from the type text, IP unchanged, MAC in
    // canonical form (empty stays empty), IPv6 flag. A MAC text that is not a
    // MAC address throws VELMAR_COMMON::InvalidFormatException.
    static CClientNetworkInterface ConvertToClientNetworkInterface(const VELMAR_COMMON::NwIfInfo& record);
    // Every record in order; one whose MAC cannot be normalised is left out
    // with a log line.
    static std::vector<CClientNetworkInterface>
    ConvertToClientNetworkInterfaceList(const std::vector<VELMAR_COMMON::NwIfInfo>& records);
};
