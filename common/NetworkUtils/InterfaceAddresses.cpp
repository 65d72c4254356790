#include "common/NetworkUtils/InterfaceAddresses.h"

#include <atomic>
#include <cerrno>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace VELMAR_COMMON {

namespace {

// Linux lists link-layer addresses as AF_PACKET entries.
class SystemInterfaceAddressSource final : public IInterfaceAddressSource {
public:
    bool Read(std::vector<InterfaceAddress>& entries, int& errorNumber) override
    {
        entries.clear();
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) {
            errorNumber = errno;
            return false;
        }
        for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
            InterfaceAddress e;
            e.name = a->ifa_name != nullptr ? a->ifa_name : "";
            e.flags = a->ifa_flags;
            if (a->ifa_addr == nullptr) {
                entries.push_back(e);
                continue;
            }
            switch (a->ifa_addr->sa_family) {
            case AF_INET: {
                const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
                e.family = IFADDR_FAMILY_INET;
                e.address.assign(reinterpret_cast<const char*>(&sin->sin_addr), 4);
                break;
            }
            case AF_INET6: {
                const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
                e.family = IFADDR_FAMILY_INET6;
                e.address.assign(reinterpret_cast<const char*>(&sin6->sin6_addr), 16);
                break;
            }
            case AF_PACKET: {
                const auto* sll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
                e.family = IFADDR_FAMILY_LINK;
                const size_t length = sll->sll_halen <= sizeof sll->sll_addr ? sll->sll_halen : 0;
                e.address.assign(reinterpret_cast<const char*>(sll->sll_addr), length);
                break;
            }
            default:
                e.family = IFADDR_FAMILY_OTHER;
            }
            entries.push_back(e);
        }
        freeifaddrs(list);
        return true;
    }
};

SystemInterfaceAddressSource g_system;
std::atomic<IInterfaceAddressSource*> g_source{nullptr};

} // namespace

IInterfaceAddressSource& GetInterfaceAddressSource()
{
    IInterfaceAddressSource* s = g_source.load();
    return s != nullptr ? *s : g_system;
}

void SetInterfaceAddressSource(IInterfaceAddressSource* source)
{
    g_source.store(source);
}

bool IsLinkActive(unsigned int flags)
{
    const unsigned int active = IFF_UP | IFF_RUNNING;
    return (flags & active) == active;
}

bool ReadInterfaceAddresses(std::vector<InterfaceAddress>& entries, int& errorNumber)
{
    return GetInterfaceAddressSource().Read(entries, errorNumber);
}

} // namespace VELMAR_COMMON
