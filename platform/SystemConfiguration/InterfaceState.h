// Interface state keys of the machine's dynamic store, from Linux facts:
//   State:/Network/Interface               Interfaces[] (names in /sys/class/net)
//   State:/Network/Interface/<name>/IPv4   Addresses[] (interfaces with addresses)
//   State:/Network/Interface/<name>/Link   Active=1 or 0 (operstate "up")
//   State:/Network/Global/IPv4             PrimaryInterface (default route of /proc/net/route)
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/SystemConfiguration/SCDynamicStore.h"

namespace qs_platform {

// The interface of the IPv4 default route with the lowest metric in the text
// of /proc/net/route; "" when there is none.
std::string DefaultRouteInterface(const std::string& routeTable);

// Adds the keys above; factsRoot is the folder /sys and /proc are read below.
void AddInterfaceStateKeys(std::map<std::string, SCDictionary>& store, const std::string& factsRoot,
                           const std::map<std::string, std::vector<std::string>>& addresses);

} // namespace qs_platform
