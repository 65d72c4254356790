#include "Tavio/common/services/NetworkUtils.h"

#include <dirent.h>
#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/ServiceDelegates.h"
#include "platform/SystemConfiguration/NetworkServices.h"

namespace Tavio {

namespace {

const char* const kInterfaceHandle = "FindCurrentInterfaceIpMac";
const char* const kPrimaryHandle = "getPrimary";

std::mutex g_wifiLock;
std::shared_ptr<WifiInfoSource> g_wifiSource;

std::shared_ptr<WifiInfoSource> CurrentWifiSource()
{
    std::lock_guard<std::mutex> lock(g_wifiLock);
    return g_wifiSource ? g_wifiSource : LinuxWifiInfoSource();
}

std::string DescribeDictionary(const qs_platform::SCDictionary& dict)
{
    std::string text = "{";
    for (const auto& entry : dict.strings)
        text += " " + entry.first + " = " + entry.second + ";";
    for (const auto& entry : dict.arrays) {
        text += " " + entry.first + " = (";
        for (size_t i = 0; i < entry.second.size(); ++i)
            text += (i ? ", " : "") + entry.second[i];
        text += ");";
    }
    return text + " }";
}

std::string DottedAddress(uint64_t address)
{
    if (address == 0)
        return "";
    const auto ip = static_cast<uint32_t>(address);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return text;
}

bool IsTrue(const std::string& value)
{
    return value == "1" || value == "true" || value == "TRUE" || value == "YES";
}

class LinuxWifi : public WifiInfoSource {
public:
    WifiFacts defaultInterfaceFacts() override
    {
        WifiFacts facts;
        const std::string device = firstWirelessDevice();
        if (device.empty() || device.size() >= IFNAMSIZ)
            return facts;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return facts;
        char essid[IW_ESSID_MAX_SIZE + 1] = {0};
        struct iwreq request;
        std::memset(&request, 0, sizeof request);
        std::strncpy(request.ifr_name, device.c_str(), IFNAMSIZ - 1);
        request.u.essid.pointer = essid;
        request.u.essid.length = IW_ESSID_MAX_SIZE;
        if (::ioctl(fd, SIOCGIWESSID, &request) == 0)
            facts.ssid.assign(essid, strnlen(essid, IW_ESSID_MAX_SIZE));
        std::memset(&request, 0, sizeof request);
        std::strncpy(request.ifr_name, device.c_str(), IFNAMSIZ - 1);
        if (::ioctl(fd, SIOCGIWRATE, &request) == 0 && request.u.bitrate.value > 0)
            facts.transmitRate = request.u.bitrate.value / 1e6;
        ::close(fd);
        return facts;
    }

private:
    static std::string firstWirelessDevice()
    {
        const std::string folder = qs_platform::SystemFactsRoot() + "/sys/class/net";
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            return "";
        std::string found;
        while (struct dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            struct stat info;
            if (name[0] != '.' && ::stat((folder + "/" + name + "/wireless").c_str(), &info) == 0 &&
                (found.empty() || name < found))
                found = name;
        }
        ::closedir(dir);
        return found;
    }
};

} // namespace

bool NetworkInfo::activeState() const
{
    const auto it = nwInfoAttributes.find("ActiveState");
    return it != nwInfoAttributes.end() && it->second == "1";
}

std::string NetworkInfo::description() const
{
    std::string text = "NetworkInfo: {";
    for (const auto& entry : nwInfoAttributes)
        text += " \"" + entry.first + "\" = \"" + entry.second + "\";";
    return text + " }";
}

std::shared_ptr<WifiInfoSource> LinuxWifiInfoSource()
{
    static const std::shared_ptr<WifiInfoSource> source = std::make_shared<LinuxWifi>();
    return source;
}

void NetworkUtils::setWifiInfoSource(std::shared_ptr<WifiInfoSource> source)
{
    std::lock_guard<std::mutex> lock(g_wifiLock);
    g_wifiSource = std::move(source);
}

NetworkInfo NetworkUtils::getNetworkInfoForPrimaryInterface(ApplicationStateQueries* state)
{
    return getNetworkInfoForInterface(getPrimaryInterfaceName().value_or(""), state);
}

NetworkInfo NetworkUtils::getNetworkInfoForInterface(const std::string& name, ApplicationStateQueries* state)
{
    return getNetworkInfoForInterfaceMac(name, state);
}

NetworkInfo NetworkUtils::getNetworkInfoForInterfaceMac(const std::string& name,
                                                        ApplicationStateQueries* state)
{
    NetworkInfo info;
    auto& attributes = info.nwInfoAttributes;
    attributes["Local IP"] = getIPv4AddressForInterfaceMac(name).value_or("");

    std::unique_ptr<qs_platform::SCDynamicStore> store = qs_platform::SCDynamicStoreCreate(kInterfaceHandle);
    const auto netbios = _getValueFromDynamicStore(store.get(), "State:/Network/NetBIOS", "JoinedWorkgroup");
    const std::string* workgroup =
        _getValueFromPropertyList(netbios ? &*netbios : nullptr, "JoinedWorkgroup");
    attributes["Workgroup"] = workgroup ? *workgroup : "";
    bool active = false;
    if (!name.empty()) {
        const auto link =
            _getValueFromDynamicStore(store.get(), "State:/Network/Interface/" + name + "/Link", "Active");
        const std::string* value = _getValueFromPropertyList(link ? &*link : nullptr, "Active");
        active = value && IsTrue(*value);
    }
    attributes["ActiveState"] = active ? "1" : "0";
    attributes["Signal Strength"] = "Unknown";

    const WifiFacts wifi = CurrentWifiSource()->defaultInterfaceFacts();
    attributes["SSID"] = wifi.ssid;
    if (wifi.transmitRate > 0) {
        char speed[64];
        std::snprintf(speed, sizeof speed, "%.0f Mbps", wifi.transmitRate);
        attributes["Connection Speed"] = speed;
    } else {
        attributes["Connection Speed"] = "";
    }
    attributes["Connection Type"] = _getSecurityStringForType(wifi.securityMode);
    attributes["OS"] = operatingSystemVersion();
    attributes["Assigned IP"] = state ? DottedAddress(state->vpnSessionInfo().m_internal_ip) : "";
    return info;
}

std::optional<std::string> NetworkUtils::getPrimaryInterfaceName()
{
    return getPrimaryInterfaceNameMac();
}

std::optional<std::string> NetworkUtils::getPrimaryInterfaceNameMac()
{
    for (const char* name : {"en0", "en1", "en2", "en3"}) {
        if (getIPv4AddressForInterfaceMac(name))
            return std::string(name);
    }
    std::unique_ptr<qs_platform::SCDynamicStore> store = qs_platform::SCDynamicStoreCreate(kPrimaryHandle);
    if (!store) {
        TAVIO_LOG(kTavioLogWarning, "Failed to get primary interface name. SCDynamicStoreCreate failed");
        return std::nullopt;
    }
    const auto global =
        _getValueFromDynamicStore(store.get(), "State:/Network/Global/IPv4", "PrimaryInterface");
    const std::string* primary = _getValueFromPropertyList(global ? &*global : nullptr, "PrimaryInterface");
    if (!primary)
        return std::nullopt;
    return *primary;
}

std::vector<std::string> NetworkUtils::getInterfaceList()
{
    return getInterfaceListMac();
}

std::vector<std::string> NetworkUtils::getInterfaceListMac()
{
    std::unique_ptr<qs_platform::SCDynamicStore> store = qs_platform::SCDynamicStoreCreate(kInterfaceHandle);
    const auto value = _getValueFromDynamicStore(store.get(), "State:/Network/Interface", "Interfaces");
    const std::vector<std::string>* names = value ? value->GetArray("Interfaces") : nullptr;
    return names ? *names : std::vector<std::string>();
}

std::optional<std::string> NetworkUtils::getIPv4AddressForInterfaceMac(const std::string& name)
{
    if (name.empty()) {
        TAVIO_LOG(kTavioLogWarning, "Failed to get ipv4 address. NULL interface provided");
        return std::nullopt;
    }
    std::unique_ptr<qs_platform::SCDynamicStore> store = qs_platform::SCDynamicStoreCreate(kInterfaceHandle);
    const auto value =
        _getValueFromDynamicStore(store.get(), "State:/Network/Interface/" + name + "/IPv4", "Addresses");
    const std::vector<std::string>* addresses = value ? value->GetArray("Addresses") : nullptr;
    if (!addresses || addresses->empty()) {
        TAVIO_LOG(
            kTavioLogWarning,
            "Failed to get ipv4 address for interface - %s. Addresses count is zero in SCDynamicStore - %s",
            name.c_str(), value ? DescribeDictionary(*value).c_str() : "(null)");
        return std::nullopt;
    }
    return addresses->front();
}

std::vector<std::string> NetworkUtils::getSCNetworkInterfaceList()
{
    std::vector<std::string> names;
    for (const qs_platform::HardwarePort& port : qs_platform::ListHardwarePorts())
        names.push_back(port.device);
    return names;
}

std::string NetworkUtils::_getSecurityStringForType(int mode)
{
    static const char* const texts[] = {
        "Open",      "WEP",         "WPA Personal",   "WPA Personal Mixed",   "WPA2 Personal",
        "Personal",  "Dynamic WEP", "WPA Enterprise", "WPA Enterprise Mixed", "WPA2 Enterprise",
        "Enterprise"};
    if (mode < 0 || mode >= static_cast<int>(sizeof texts / sizeof texts[0]))
        return "Unknown";
    return texts[mode];
}

std::optional<qs_platform::SCDictionary>
NetworkUtils::_getValueFromDynamicStore(qs_platform::SCDynamicStore* store, const std::string& stateKey,
                                        const std::string& valueKey)
{
    const char* reason = !store             ? "SCDynamicStore is NULL"
                         : stateKey.empty() ? "State key is empty"
                         : valueKey.empty() ? "Value key is empty"
                                            : nullptr;
    if (reason) {
        TAVIO_LOG(kTavioLogWarning, "Failed to read value from SCDynamicStore. keyState - %s valueKey - %s",
                  stateKey.c_str(), valueKey.c_str());
        TAVIO_LOG(kTavioLogWarning, "%s", reason);
        return std::nullopt;
    }
    qs_platform::SCDictionary dict;
    if (!store->CopyValue(stateKey, dict))
        return std::nullopt;
    return dict;
}

const std::string* NetworkUtils::_getValueFromPropertyList(const qs_platform::SCDictionary* dict,
                                                           const std::string& key)
{
    const std::string* value = dict && !key.empty() ? dict->GetString(key) : nullptr;
    if (!value)
        TAVIO_LOG(kTavioLogWarning, "Failed to read key - %s from plist - %s", key.c_str(),
                  dict ? DescribeDictionary(*dict).c_str() : "(null)");
    return value;
}

std::vector<int> NetworkUtils::operatingSystemVersionNumbers()
{
    std::ifstream file(qs_platform::SystemFactsRoot() + "/etc/os-release");
    std::string line;
    std::string version;
    while (std::getline(file, line)) {
        if (line.rfind("VERSION_ID=", 0) == 0) {
            version = line.substr(11);
            break;
        }
    }
    std::vector<int> numbers;
    bool inNumber = false;
    for (char c : version) {
        if (c >= '0' && c <= '9') {
            if (!inNumber) {
                if (numbers.size() == 3)
                    break;
                numbers.push_back(0);
            }
            if (numbers.back() < 100000)
                numbers.back() = numbers.back() * 10 + (c - '0');
            inNumber = true;
        } else if (c == '.' && inNumber) {
            inNumber = false;
        } else if (c != '"' && c != '\'') {
            break;
        }
    }
    return numbers;
}

std::string NetworkUtils::operatingSystemVersion()
{
    std::vector<int> numbers = operatingSystemVersionNumbers();
    numbers.resize(3, 0);
    char text[48];
    std::snprintf(text, sizeof text, "%d.%d.%d", numbers[0], numbers[1], numbers[2]);
    return text;
}

} // namespace Tavio
