// The interface changes a buffer of netlink route messages announces. The
// walk checks every length (NLMSG_OK, RTA_OK); unknown, truncated or foreign
// messages are skipped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qs_platform {

struct NetlinkChange {
    enum Kind { LINK, ADDRESS };
    Kind kind = LINK;
    int ifIndex = 0;
    // AF_INET or AF_INET6 for an address; 0 for a link.
    int family = 0;
    // From the message when it carries the name, else empty.
    std::string ifName;
};

std::vector<NetlinkChange> ParseNetlinkMessages(const void* data, std::size_t length);

// "State:/Network/Interface/<name>/IPv6" for an IPv6 address change,
// ".../IPv4" otherwise.
std::string InterfaceChangeKey(const std::string& ifName, int family);

} // namespace qs_platform
