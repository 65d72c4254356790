// A fixed interface-address list in place of the kernel's. It installs itself
// when constructed and restores the system's list when destroyed.
#pragma once

#include <arpa/inet.h>
#include <cstdio>
#include <mutex>
#include <net/if.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/NetworkUtils/InterfaceAddresses.h"

namespace qs_test {

class FakeInterfaceAddresses : public VELMAR_COMMON::IInterfaceAddressSource {
public:
    FakeInterfaceAddresses() { VELMAR_COMMON::SetInterfaceAddressSource(this); }
    ~FakeInterfaceAddresses() override { VELMAR_COMMON::SetInterfaceAddressSource(nullptr); }
    FakeInterfaceAddresses(const FakeInterfaceAddresses&) = delete;
    FakeInterfaceAddresses& operator=(const FakeInterfaceAddresses&) = delete;

    static constexpr unsigned kUp = IFF_UP | IFF_BROADCAST | IFF_RUNNING | IFF_MULTICAST;
    static constexpr unsigned kLoopback = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;

    // A link-layer entry with the address "xx:xx:..." (any number of bytes; ""
    // for none).
    FakeInterfaceAddresses& Link(const std::string& name, const std::string& mac, unsigned flags = kUp)
    {
        std::string raw;
        for (size_t i = 0; i < mac.size(); i += 3) {
            unsigned v = 0;
            if (std::sscanf(mac.c_str() + i, "%2x", &v) != 1)
                throw std::invalid_argument("bad MAC text " + mac);
            raw += static_cast<char>(v);
        }
        return LinkRaw(name, raw, flags);
    }
    FakeInterfaceAddresses& LinkRaw(const std::string& name, const std::string& raw, unsigned flags = kUp)
    {
        return Add(name, flags, VELMAR_COMMON::IFADDR_FAMILY_LINK, raw);
    }
    FakeInterfaceAddresses& Inet(const std::string& name, const std::string& ip, unsigned flags = kUp)
    {
        in_addr a{};
        if (inet_pton(AF_INET, ip.c_str(), &a) != 1)
            throw std::invalid_argument("bad IPv4 text " + ip);
        return Add(name, flags, VELMAR_COMMON::IFADDR_FAMILY_INET,
                   std::string(reinterpret_cast<char*>(&a), 4));
    }
    FakeInterfaceAddresses& Inet6(const std::string& name, const std::string& ip, unsigned flags = kUp)
    {
        in6_addr a{};
        if (inet_pton(AF_INET6, ip.c_str(), &a) != 1)
            throw std::invalid_argument("bad IPv6 text " + ip);
        return Add(name, flags, VELMAR_COMMON::IFADDR_FAMILY_INET6,
                   std::string(reinterpret_cast<char*>(&a), 16));
    }
    FakeInterfaceAddresses& NoAddress(const std::string& name, unsigned flags = kUp)
    {
        return Add(name, flags, VELMAR_COMMON::IFADDR_FAMILY_NONE, "");
    }
    // Linux's loopback: a six-byte all-zero link address, 127.0.0.1 and ::1.
    FakeInterfaceAddresses& LinuxLoopback()
    {
        Link("lo", "00:00:00:00:00:00", kLoopback);
        Inet("lo", "127.0.0.1", kLoopback);
        return Inet6("lo", "::1", kLoopback);
    }
    FakeInterfaceAddresses& Add(const std::string& name, unsigned flags, uint16_t family,
                                const std::string& raw)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        VELMAR_COMMON::InterfaceAddress e;
        e.name = name;
        e.flags = flags;
        e.family = family;
        e.address = raw;
        m_entries.push_back(e);
        return *this;
    }
    // Every later read fails with the error number (0: reads succeed again).
    void Fail(int errorNumber)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_error = errorNumber;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
    }
    int Reads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads;
    }

    bool Read(std::vector<VELMAR_COMMON::InterfaceAddress>& entries, int& errorNumber) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_reads;
        if (m_error != 0) {
            errorNumber = m_error;
            return false;
        }
        entries = m_entries;
        return true;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<VELMAR_COMMON::InterfaceAddress> m_entries;
    int m_error = 0;
    int m_reads = 0;
};

} // namespace qs_test
