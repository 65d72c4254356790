// Stand-in for scutil's network-connection commands.
//
//   scutil --nc list           the VPN connection services, one line each:
//       * (<status>)  <service id> VPN (<kind>)  "<name>"  [VPN:<kind>]
//   scutil --nc status <id>    the status word, then the extra information;
//       a connected service with tunnel addresses has an
//       "IPv4 : <dictionary> {" block holding "Addresses : <array> {" with one
//       "<n> : <address>" line per address. Exit 1 for an unknown service.
//
// Services come from the services state file (NetworkServices.h): a service is
// a VPN connection when its Setup Interface entity has the Type PPP, IPSec or
// VPN. Its status and tunnel addresses are the "Status" and "Addresses" of
// its "Connection:" key; "Connected" when addresses are given without status.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/Settings/Settings.h"
#include "platform/SystemConfiguration/NetworkServices.h"

namespace {

using qs_platform::SCDictionary;
using Store = std::map<std::string, SCDictionary>;

struct Connection {
    std::string id;
    std::string name;
    std::string kind;
    std::string status;
    std::string interfaceName;
    std::vector<std::string> addresses;
};

std::string Get(const Store& store, const std::string& key, const std::string& property)
{
    auto it = store.find(key);
    if (it == store.end())
        return "";
    const std::string* v = it->second.GetString(property);
    return v ? *v : "";
}

std::vector<Connection> Connections(const Store& store)
{
    using namespace qs_platform;
    const std::string prefix =
        std::string(kSCDynamicStoreDomainSetup) + "/" + kSCCompNetwork + "/" + kSCCompService + "/";
    const std::string suffix = std::string("/") + kSCEntNetInterface;
    std::vector<Connection> out;
    for (const auto& entry : store) {
        const std::string& key = entry.first;
        if (key.size() <= prefix.size() + suffix.size() || key.compare(0, prefix.size(), prefix) != 0 ||
            key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string id = key.substr(prefix.size(), key.size() - prefix.size() - suffix.size());
        if (id.find('/') != std::string::npos)
            continue;
        const std::string* type = entry.second.GetString(kSCPropNetInterfaceType);
        if (type == nullptr || (*type != "PPP" && *type != "IPSec" && *type != "VPN"))
            continue;
        Connection c;
        c.id = id;
        const std::string* sub = entry.second.GetString(kSCPropNetInterfaceSubType);
        c.kind = sub && !sub->empty() ? *sub : *type;
        c.name = Get(store, SCDynamicStoreKeyCreateNetworkServiceEntity(kSCDynamicStoreDomainSetup, id, ""),
                     kSCPropUserDefinedName);
        const std::string connKey = SCDynamicStoreKeyCreateNetworkServiceEntity("Connection:", id, "");
        auto conn = store.find(connKey);
        if (conn != store.end()) {
            if (const std::string* s = conn->second.GetString("Status"))
                c.status = *s;
            if (const std::string* n = conn->second.GetString(kSCPropInterfaceName))
                c.interfaceName = *n;
            if (const auto* a = conn->second.GetArray(kSCPropNetIPv4Addresses))
                c.addresses = *a;
        }
        if (c.status.empty())
            c.status = c.addresses.empty() ? "Disconnected" : "Connected";
        out.push_back(c);
    }
    return out;
}

int Usage()
{
    std::fprintf(stderr, "usage: scutil --nc list\n       scutil --nc status <service id>\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The root folder and the signing anchor arrive in the environment.
    qs_settings::ReadInheritedSettings();
    if (argc < 3 || std::string(argv[1]) != "--nc")
        return Usage();
    const std::string command = argv[2];
    Store store;
    std::vector<std::string> errors;
    qs_platform::ReadServicesStateFile(qs_platform::ServicesStateFilePath(), store, &errors);
    for (const std::string& e : errors)
        std::fprintf(stderr, "scutil: %s\n", e.c_str());
    const std::vector<Connection> connections = Connections(store);

    if (command == "list" && argc == 3) {
        std::printf("Available network connection services in the current set (*=enabled):\n");
        for (const Connection& c : connections) {
            const std::string status = "(" + c.status + ")";
            std::printf("* %-17s %s VPN (%s) \"%s\" [VPN:%s]\n", status.c_str(), c.id.c_str(), c.kind.c_str(),
                        c.name.c_str(), c.kind.c_str());
        }
        return 0;
    }
    if (command == "status" && argc == 4) {
        for (const Connection& c : connections) {
            if (c.id != argv[3])
                continue;
            std::printf("%s\nExtra Information:\n<dictionary> {\n", c.status.c_str());
            if (c.status == "Connected" && !c.addresses.empty()) {
                std::printf("  IPv4 : <dictionary> {\n    Addresses : <array> {\n");
                for (size_t i = 0; i < c.addresses.size(); ++i)
                    std::printf("      %zu : %s\n", i, c.addresses[i].c_str());
                std::printf("    }\n");
                if (!c.interfaceName.empty())
                    std::printf("    InterfaceName : %s\n", c.interfaceName.c_str());
                std::printf("  }\n");
            }
            std::printf("  Status : <dictionary> {\n    Status : %d\n  }\n}\n",
                        c.status == "Connected" ? 2 : 0);
            return 0;
        }
        std::printf("No service\n");
        return 1;
    }
    return Usage();
}
