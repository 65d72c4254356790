// The kernel's list of interface addresses (getifaddrs) as the network code
// reads it, behind a seam that tests replace. Families carry the numbers the
// network code is written for, whatever the platform's own numbers are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VELMAR_COMMON {

enum : uint16_t {
    IFADDR_FAMILY_NONE = 0,   // entry without an address
    IFADDR_FAMILY_INET = 2,   // IPv4
    IFADDR_FAMILY_LINK = 18,  // link layer (hardware address)
    IFADDR_FAMILY_INET6 = 30, // IPv6
    IFADDR_FAMILY_OTHER = 0xFFFF,
};

struct InterfaceAddress {
    std::string name;
    unsigned int flags = 0; // IFF_* flags of <net/if.h>
    uint16_t family = IFADDR_FAMILY_NONE;
    // Raw bytes: 4 for IPv4 and 16 for IPv6 (network order), the link-layer
    // address for a link entry (any length, possibly none).
    std::string address;
};

class IInterfaceAddressSource {
public:
    virtual ~IInterfaceAddressSource() = default;
    // The entries in the kernel's order; false with errorNumber set when the
    // list cannot be read.
    virtual bool Read(std::vector<InterfaceAddress>& entries, int& errorNumber) = 0;
};

IInterfaceAddressSource& GetInterfaceAddressSource();
// Replaces the system's list; nullptr restores it. The caller keeps ownership
// and restores before the source is destroyed.
void SetInterfaceAddressSource(IInterfaceAddressSource* source);

// Whether an interface with these IFF_* flags is in use: switched on and with
// its link (IFF_UP and IFF_RUNNING). A down link may keep its addresses.
bool IsLinkActive(unsigned int flags);

// GetInterfaceAddressSource().Read(...).
bool ReadInterfaceAddresses(std::vector<InterfaceAddress>& entries, int& errorNumber);

} // namespace VELMAR_COMMON
