/*
 * Builds the dynamic store of the machine from three sources: devices found in /sys, addresses
 * from getifaddrs, and a text file of extra keys. BuildMachineStore drives it: each hardware port
 * becomes a service whose id is derived from the device name, interface keys are added, and the
 * state file's keys go in last so that they win. Nothing is cached, so each call reads the system
 * again. SetLinkUp stands apart and is the one function here that changes the system.
 */
#include "platform/SystemConfiguration/NetworkServices.h"
#include "platform/SystemConfiguration/InterfaceState.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Settings/Settings.h"

namespace qs_platform {

namespace {

const size_t kMaxStateFileBytes = 1024 * 1024;

std::string Trim(const std::string& s)
{
    const char* ws = " \t\r\n";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return "";
    const size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// An empty file gives true with an empty text: copying nothing sets a failure flag on the string
// stream, which is not checked. There is no size limit here; ReadServicesStateFile applies its own
// before and after the call.
bool ReadSmallFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

// stat follows symbolic links, so a link whose target is gone counts as missing.
bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Whether the kernel reports the device's link as down (switched off, no
// carrier, or its lower layer down). An unknown state counts as up.
bool LinkIsDown(const std::string& device)
{
    std::string state;
    // A state that cannot be read is treated like an unknown one: the link is not down.
    if (!ReadSmallFile(SystemFactsRoot() + "/sys/class/net/" + device + "/operstate", state))
        return false;
    state = Trim(state);
    return state == "down" || state == "lowerlayerdown" || state == "notpresent";
}

// Whether the device is named in the comma-separated "WiredDevices" setting.
bool IsNamedWired(const std::string& device)
{
    std::istringstream names(qs_settings::Get("WiredDevices"));
    std::string name;
    while (std::getline(names, name, ','))
        if (Trim(name) == device)
            return true;
    return false;
}

struct Device {
    std::string name;
    // Sort key only. It stays 0 when ifindex cannot be read, which puts the device before those
    // with a real index, since these start at 1.
    long index = 0;
    std::string mac;
    bool wireless = false;
};

} // namespace

std::string SystemFactsRoot()
{
    std::string r = qs_settings::Get("SystemFactsRoot");
    // A root of "/" becomes "", unlike in RootFolder of the settings, so that appending
    // "/sys/class/net" gives no double slash.
    while (!r.empty() && r.back() == '/')
        r.pop_back();
    return r;
}

std::vector<HardwarePort> ListHardwarePorts(const std::string& sysClassNet)
{
    std::vector<Device> devices;
    DIR* dir = opendir(sysClassNet.c_str());
    if (dir == nullptr)
        return {};
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        const std::string base = sysClassNet + "/" + name;
        std::string text;
        if (!ReadSmallFile(base + "/type", text) || Trim(text) != "1")
            continue; // not Ethernet-type (loopback, tunnels, ...)
        Device d;
        d.name = name;
        // Either entry marks a wireless device. This is settled first because a wireless device is
        // listed even without a "device" link.
        d.wireless = Exists(base + "/wireless") || Exists(base + "/phy80211");
        if (!d.wireless && !Exists(base + "/device") && !IsNamedWired(name))
            continue; // virtual (bridges, veth, ifb, ...)
        if (ReadSmallFile(base + "/ifindex", text))
            d.index = std::strtol(text.c_str(), nullptr, 10);
        if (ReadSmallFile(base + "/address", text))
            d.mac = Trim(text);
        devices.push_back(d);
    }
    closedir(dir);
    // readdir promises no order, and the numbers in the port names follow this one. The name
    // breaks ties, so devices without a readable index still come out in a fixed order.
    std::sort(devices.begin(), devices.end(), [](const Device& a, const Device& b) {
        return a.index != b.index ? a.index < b.index : a.name < b.name;
    });

    // Counted before naming, because a port gets a number only when its kind has several. Wired
    // eth0 and eth1 with wireless wlan0 give "Ethernet 1", "Ethernet 2" and "Wi-Fi"; without eth1,
    // eth0 is plain "Ethernet". A port's name can therefore change when another device appears,
    // while its service id, made from the device name, does not.
    size_t wired = 0;
    size_t wireless = 0;
    for (const Device& d : devices)
        ++(d.wireless ? wireless : wired);
    std::vector<HardwarePort> ports;
    size_t wiredNo = 0;
    size_t wirelessNo = 0;
    for (const Device& d : devices) {
        HardwarePort p;
        p.device = d.name;
        p.macAddress = d.mac;
        p.wireless = d.wireless;
        if (d.wireless)
            p.name = wireless > 1 ? "Wi-Fi " + std::to_string(++wirelessNo) : "Wi-Fi";
        else
            p.name = wired > 1 ? "Ethernet " + std::to_string(++wiredNo) : "Ethernet";
        ports.push_back(p);
    }
    return ports;
}

std::vector<HardwarePort> ListHardwarePorts()
{
    return ListHardwarePorts(SystemFactsRoot() + "/sys/class/net");
}

std::map<std::string, std::vector<std::string>> ReadIPv4Addresses()
{
    std::map<std::string, std::vector<std::string>> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // getifaddrs lists interfaces without an address with a null ifa_addr, so that test must
        // come before the family is read. An interface with several IPv4 addresses has an entry
        // for each, and they collect under one name.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || a->ifa_name == nullptr)
            continue;
        char text[INET_ADDRSTRLEN] = {0};
        const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) != nullptr)
            out[a->ifa_name].push_back(text);
    }
    freeifaddrs(list);
    return out;
}

std::string ServicesStateFilePath()
{
    // A path from the setting is used as it stands; only the default path is placed under the root
    // folder.
    const std::string file = qs_settings::Get("ServicesStateFile");
    if (!file.empty())
        return file;
    return qs_settings::RootedPath("/var/run/systemconfiguration/services.conf");
}

void ParseServicesState(const std::string& text, std::map<std::string, SCDictionary>& out,
                        std::vector<std::string>* errors)
{
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        const size_t blank = line.find_first_of(" \t");
        // The '=' is searched for only after the first blank, so the key may contain one, and the
        // value keeps any after the first: "K Name=A=B" gives key "K", property "Name" and value
        // "A=B". A line without a blank has no property and is reported.
        const size_t eq = blank == std::string::npos ? std::string::npos : line.find('=', blank);
        if (eq == std::string::npos) {
            if (errors)
                errors->push_back("line " + std::to_string(lineNo) + ": expected <key> <property>=<value>");
            continue;
        }
        const std::string key = line.substr(0, blank);
        std::string property = Trim(line.substr(blank, eq - blank));
        const std::string value = Trim(line.substr(eq + 1));
        bool append = false;
        // "Addresses[]" is cut to "Addresses" and marked for appending. A bare "[]" is too short
        // for this branch, keeps its brackets and is refused by the check below.
        if (property.size() > 2 && property.compare(property.size() - 2, 2, "[]") == 0) {
            append = true;
            property.resize(property.size() - 2);
        }
        if (property.empty() || property.find_first_of(" \t[]") != std::string::npos) {
            if (errors)
                errors->push_back("line " + std::to_string(lineNo) + ": bad property name");
            continue;
        }
        // Created only once the line has passed every check, so a bad line leaves no empty key
        // behind. A repeated text property keeps its last value, while array values collect in
        // line order.
        SCDictionary& dict = out[key];
        if (append)
            dict.arrays[property].push_back(value);
        else
            dict.strings[property] = value;
    }
}

bool ReadServicesStateFile(const std::string& path, std::map<std::string, SCDictionary>& out,
                           std::vector<std::string>* errors)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxStateFileBytes) {
        if (errors)
            errors->push_back(path + ": not a regular file of at most 1 MiB");
        return false;
    }
    std::string text;
    // The size is checked again because the file may have grown since stat.
    if (!ReadSmallFile(path, text) || text.size() > kMaxStateFileBytes) {
        if (errors)
            errors->push_back(path + ": cannot be read");
        return false;
    }
    // Parsing starts only after every check has passed; this is what leaves out unchanged when the
    // result is false.
    ParseServicesState(text, out, errors);
    return true;
}

std::string ServiceIdForDevice(const std::string& device)
{
    // Two FNV-1a hashes of the name with different starting values: an id
    // only has to be stable and distinct, and every tool that lists services
    // stays free of a cipher library it would load at each start.
    const std::string input = "network-service:" + device;
    // The starting values, the "network-service:" prefix and the order of the steps below all
    // decide the id. Changing one of them gives every device a new id, and anything that stored an
    // old one no longer finds its service.
    uint64_t halves[2] = {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL};
    for (uint64_t& h : halves)
        for (unsigned char c : input) {
            h ^= c;
            h *= 0x100000001b3ULL;
        }
    unsigned char digest[16];
    // Bytes 0 to 7 come from the first hash and 8 to 15 from the second, lowest byte first: i = 9
    // takes halves[1] >> 8. Shifting, rather than copying memory, gives the same id on machines of
    // either byte order.
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<unsigned char>(halves[i / 8] >> (8 * (i % 8)));
    // 32 hex digits, 4 hyphens and the terminator make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  digest[0], digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7],
                  digest[8], digest[9], digest[10], digest[11], digest[12], digest[13], digest[14],
                  digest[15]);
    return text;
}

std::map<std::string, SCDictionary> BuildMachineStore()
{
    std::map<std::string, SCDictionary> store;
    // Read once and used twice, for the services here and for the interface keys below, so both
    // show the same addresses.
    const auto addresses = ReadIPv4Addresses();
    for (const HardwarePort& port : ListHardwarePorts()) {
        const std::string id = ServiceIdForDevice(port.device);
        if (id.empty())
            continue;
        SCDictionary& service =
            store[SCDynamicStoreKeyCreateNetworkServiceEntity(kSCDynamicStoreDomainSetup, id, "")];
        service.strings[kSCPropUserDefinedName] = port.name;
        SCDictionary& iface = store[SCDynamicStoreKeyCreateNetworkServiceEntity(kSCDynamicStoreDomainSetup,
                                                                                id, kSCEntNetInterface)];
        iface.strings[kSCPropNetInterfaceType] = port.wireless ? "IEEE80211" : "Ethernet";
        iface.strings[kSCPropNetInterfaceHardware] = port.wireless ? "AirPort" : "Ethernet";
        iface.strings[kSCPropNetInterfaceDeviceName] = port.device;
        auto a = addresses.find(port.device);
        // Without this key the service has no IPv4 state and so shows as inactive. The link is
        // tested last, so operstate is read only for ports with addresses. The interface's own
        // IPv4 key, added further down, does not depend on the link.
        if (a != addresses.end() && !a->second.empty() && !LinkIsDown(port.device)) {
            SCDictionary& ipv4 = store[SCDynamicStoreKeyCreateNetworkServiceEntity(kSCDynamicStoreDomainState,
                                                                                   id, kSCEntNetIPv4)];
            ipv4.strings[kSCPropInterfaceName] = port.device;
            ipv4.arrays[kSCPropNetIPv4Addresses] = a->second;
        }
    }
    AddInterfaceStateKeys(store, SystemFactsRoot(), addresses);
    std::map<std::string, SCDictionary> fromFile;
    if (ReadServicesStateFile(ServicesStateFilePath(), fromFile, nullptr))
        for (auto& entry : fromFile)
            store[entry.first] = entry.second;
    return store;
}

bool SetLinkUp(const std::string& device, bool up, std::string& error)
{
    // IFNAMSIZ counts the terminator, so with its value of 16 the longest name has 15 characters.
    // This check keeps the memcpy below within ifr_name, and the zeroed request leaves the name
    // terminated.
    if (device.empty() || device.size() >= IFNAMSIZ || device.find('/') != std::string::npos) {
        error = "interface " + device + " does not exist";
        return false;
    }
    // No traffic goes through this socket; the interface ioctls just need a descriptor to work on.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ifreq req{};
    std::memcpy(req.ifr_name, device.c_str(), device.size());
    bool ok = false;
    // The flags are read first because SIOCSIFFLAGS sets the whole word: only IFF_UP may differ,
    // or other settings of the interface would be lost.
    if (ioctl(fd, SIOCGIFFLAGS, &req) != 0) {
        error = errno == ENODEV ? "interface " + device + " does not exist"
                                : std::string("ioctl (SIOCGIFFLAGS): ") + std::strerror(errno);
    } else {
        if (up)
            req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
        else
            req.ifr_flags = static_cast<short>(req.ifr_flags & ~IFF_UP);
        if (ioctl(fd, SIOCSIFFLAGS, &req) != 0)
            error = std::string("ioctl (SIOCSIFFLAGS): ") + std::strerror(errno);
        else
            ok = true;
    }
    // Closed on every path past the socket call, and after the error texts are built, since close
    // may change errno.
    close(fd);
    return ok;
}

} // namespace qs_platform
