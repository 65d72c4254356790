/*
 * Turns a raw buffer of route messages into a list of link and address changes, and builds the
 * store key for one change. The parser walks message by message, takes index and family from the
 * fixed struct, then scans the attributes behind it for a name. Nothing is kept between calls, and
 * the results hold their own copies of the text.
 */
#include "platform/NetworkEvents/NetlinkMessages.h"

#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace qs_platform {

namespace {

// The name attribute's text, bounded by the attribute's own length.
std::string AttributeText(const rtattr* attribute)
{
    const char* text = static_cast<const char*>(RTA_DATA(attribute));
    const size_t length = RTA_PAYLOAD(attribute);
    // Interface names normally carry a closing zero byte, so a 5-byte payload with eth0 yields 4
    // characters; without one the text ends with the payload.
    return std::string(text, strnlen(text, length));
}

// NLMSG_OK, without its comparison of the header's unsigned length with the
// signed count left.
bool MessageFits(const nlmsghdr* header, int left)
{
    // The signed test comes first because NLMSG_NEXT takes off the aligned length: a last message
    // of 30 bytes with 30 left makes left -2, which would pass the unsigned test as a huge count.
    return left >= static_cast<int>(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
           header->nlmsg_len <= static_cast<unsigned>(left);
}

} // namespace

std::vector<NetlinkChange> ParseNetlinkMessages(const void* data, std::size_t length)
{
    std::vector<NetlinkChange> changes;
    if (!data || length > static_cast<std::size_t>(INT32_MAX))
        return changes;
    // The macros want an aligned header; copy into aligned storage.
    std::vector<nlmsghdr> storage((length + sizeof(nlmsghdr) - 1) / sizeof(nlmsghdr) + 1);
    std::memcpy(storage.data(), data, length);
    int left = static_cast<int>(length);
    for (const nlmsghdr* header = storage.data(); MessageFits(header, left);
         header = NLMSG_NEXT(header, left)) {
        if (header->nlmsg_type == NLMSG_DONE)
            break;
        const size_t payload = header->nlmsg_len - NLMSG_HDRLEN;
        NetlinkChange change;
        int attrLeft = 0;
        const rtattr* attribute = nullptr;
        int nameType = 0;
        switch (header->nlmsg_type) {
        case RTM_NEWLINK:
        case RTM_DELLINK: {
            // The fixed struct must be there in full before it is read; continue moves the outer
            // loop on to the next message, so a short one adds no change.
            if (payload < sizeof(ifinfomsg))
                continue;
            const ifinfomsg* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
            change.kind = NetlinkChange::LINK;
            change.ifIndex = info->ifi_index;
            attribute = IFLA_RTA(info);
            attrLeft = static_cast<int>(payload - NLMSG_ALIGN(sizeof(ifinfomsg)));
            nameType = IFLA_IFNAME;
            break;
        }
        case RTM_NEWADDR:
        case RTM_DELADDR: {
            if (payload < sizeof(ifaddrmsg))
                continue;
            const ifaddrmsg* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
            if (info->ifa_family != AF_INET && info->ifa_family != AF_INET6)
                continue;
            change.kind = NetlinkChange::ADDRESS;
            change.ifIndex = static_cast<int>(info->ifa_index);
            change.family = info->ifa_family;
            attribute = IFA_RTA(info);
            attrLeft = static_cast<int>(payload - NLMSG_ALIGN(sizeof(ifaddrmsg)));
            nameType = IFA_LABEL;
            break;
        }
        default:
            continue;
        }
        for (; attrLeft > 0 && RTA_OK(attribute, attrLeft); attribute = RTA_NEXT(attribute, attrLeft)) {
            if (attribute->rta_type == nameType)
                change.ifName = AttributeText(attribute);
        }
        changes.push_back(change);
    }
    return changes;
}

std::string InterfaceChangeKey(const std::string& ifName, int family)
{
    // A link change has family 0, so for eth0 it yields State:/Network/Interface/eth0/IPv4.
    return "State:/Network/Interface/" + ifName + (family == AF_INET6 ? "/IPv6" : "/IPv4");
}

} // namespace qs_platform
