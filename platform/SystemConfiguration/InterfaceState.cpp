/*
 * Turns files below a facts root and the caller's address map into interface keys of a dynamic
 * store. AddInterfaceStateKeys lists the interface folders, reads the operstate of each, and hands
 * the route table's text to DefaultRouteInterface, which works on text alone and opens no file. A
 * file that cannot be opened reads as empty text, so a missing fact gives an inactive link or no
 * primary interface, not an error.
 */
#include "platform/SystemConfiguration/InterfaceState.h"

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qs_platform {

namespace {

std::string FirstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string ReadSmallFile(const std::string& path)
{
    std::ifstream file(path);
    std::string text;
    char buffer[4096];
    // The last read usually comes up short and fails the stream, so gcount decides whether its
    // bytes are still to be kept.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(file.gcount()));
        if (text.size() > (1u << 20))
            break;
    }
    return text;
}

} // namespace

std::string DefaultRouteInterface(const std::string& routeTable)
{
    std::istringstream lines(routeTable);
    std::string line;
    std::getline(lines, line); // header
    std::string best;
    long bestMetric = LONG_MAX;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            continue;
        if (destination != "00000000" || mask != "00000000")
            continue;
        char* end = nullptr;
        const long m = std::strtol(metric.c_str(), &end, 10);
        const long f = std::strtol(flags.c_str(), nullptr, 16);
        if (*end != '\0' || !(f & 1)) // RTF_UP
            continue;
        // With metrics 600, 100 and 100 the second route wins, as an equal metric does not replace
        // it.
        if (m < bestMetric) {
            bestMetric = m;
            best = name;
        }
    }
    return best;
}

void AddInterfaceStateKeys(std::map<std::string, SCDictionary>& store, const std::string& factsRoot,
                           const std::map<std::string, std::vector<std::string>>& addresses)
{
    const std::string sysClassNet = factsRoot + "/sys/class/net";
    std::vector<std::string> names;
    if (DIR* dir = opendir(sysClassNet.c_str())) {
        while (struct dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (!name.empty() && name[0] != '.' && name.find('/') == std::string::npos)
                names.push_back(name);
        }
        closedir(dir);
    }
    // readdir promises no order; sorting keeps the list the same from run to run.
    std::sort(names.begin(), names.end());
    store["State:/Network/Interface"].arrays["Interfaces"] = names;
    for (const std::string& name : names) {
        const std::string operstate = FirstLine(sysClassNet + "/" + name + "/operstate");
        // Only the exact text "up" counts; "unknown" or an unreadable file gives "0".
        store["State:/Network/Interface/" + name + "/Link"].strings["Active"] = operstate == "up" ? "1" : "0";
    }
    for (const auto& entry : addresses) {
        if (!entry.second.empty())
            store["State:/Network/Interface/" + entry.first + "/IPv4"].arrays[kSCPropNetIPv4Addresses] =
                entry.second;
    }
    const std::string primary = DefaultRouteInterface(ReadSmallFile(factsRoot + "/proc/net/route"));
    if (!primary.empty())
        store["State:/Network/Global/IPv4"].strings["PrimaryInterface"] = primary;
}

} // namespace qs_platform
