/*
 * Answers dynamic store queries from a fixed map of keys to dictionaries and builds the key texts
 * used for them. SCDynamicStoreCreate asks the installed factory for a store or, when none is set,
 * wraps a new BuildMachineStore result, so such a store is a snapshot that does not follow later
 * changes of the system. The factory is the only changeable global state here and is guarded by
 * its mutex.
 */
#include "platform/SystemConfiguration/SCDynamicStore.h"

#include <mutex>
#include <regex>

#include "platform/SystemConfiguration/NetworkServices.h"

namespace qs_platform {

const char* const kSCDynamicStoreDomainSetup = "Setup:";
const char* const kSCDynamicStoreDomainState = "State:";
const char* const kSCCompNetwork = "Network";
const char* const kSCCompService = "Service";
const char* const kSCCompGlobal = "Global";
// A pattern for one path component: it matches a service id but cannot run past a slash into the
// entity.
const char* const kSCCompAnyRegex = "[^/]+";
const char* const kSCEntNetInterface = "Interface";
const char* const kSCEntNetIPv4 = "IPv4";
const char* const kSCPropUserDefinedName = "UserDefinedName";
const char* const kSCPropInterfaceName = "InterfaceName";
const char* const kSCPropNetInterfaceType = "Type";
const char* const kSCPropNetInterfaceSubType = "SubType";
const char* const kSCPropNetInterfaceDeviceName = "DeviceName";
const char* const kSCPropNetInterfaceHardware = "Hardware";
const char* const kSCPropNetIPv4Addresses = "Addresses";

// The pointer leads into this dictionary, so it must not outlive it or the removal of the
// property. An empty text gives a valid pointer; null means there is no such property.
const std::string* SCDictionary::GetString(const std::string& property) const
{
    auto it = strings.find(property);
    return it == strings.end() ? nullptr : &it->second;
}

const std::vector<std::string>* SCDictionary::GetArray(const std::string& property) const
{
    auto it = arrays.find(property);
    return it == arrays.end() ? nullptr : &it->second;
}

bool SCStaticDynamicStore::CopyKeyList(const std::string& pattern, std::vector<std::string>& keys)
{
    // Cleared first, so a bad pattern leaves an empty list and not old keys.
    keys.clear();
    std::regex re;
    try {
        re = std::regex(pattern, std::regex::extended);
    } catch (const std::regex_error&) {
        return false;
    }
    for (const auto& entry : m_values)
        if (std::regex_match(entry.first, re))
            keys.push_back(entry.first);
    return true;
}

bool SCStaticDynamicStore::CopyValue(const std::string& key, SCDictionary& value)
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return false;
    value = it->second;
    return true;
}

namespace {

std::mutex g_factoryMutex;
SCDynamicStoreFactory g_factory;

} // namespace

std::unique_ptr<SCDynamicStore> SCDynamicStoreCreate(const std::string& name)
{
    SCDynamicStoreFactory factory;
    {
        // The factory is copied under the lock and called after it is released, so a factory may
        // itself create a store or install another factory without a deadlock.
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        factory = g_factory;
    }
    if (factory)
        return factory(name);
    return std::unique_ptr<SCDynamicStore>(new SCStaticDynamicStore(BuildMachineStore()));
}

void SetSCDynamicStoreFactory(SCDynamicStoreFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    // An empty factory brings back the machine's own store for later calls; stores already handed
    // out are not touched.
    g_factory = std::move(factory);
}

std::string SCDynamicStoreKeyCreateNetworkServiceEntity(const std::string& domain,
                                                        const std::string& serviceID,
                                                        const std::string& entity)
{
    if (domain.empty() || serviceID.empty())
        return "";
    std::string key = domain + "/" + kSCCompNetwork + "/" + kSCCompService + "/" + serviceID;
    if (!entity.empty())
        key += "/" + entity;
    return key;
}

std::string SCDynamicStoreKeyCreateNetworkGlobalEntity(const std::string& domain, const std::string& entity)
{
    if (domain.empty() || entity.empty())
        return "";
    return domain + "/" + kSCCompNetwork + "/" + kSCCompGlobal + "/" + entity;
}

// Copies the format piece by piece, putting the next argument at each "%@": "%@/Network/%@" with
// "State:" and "Global" gives "State:/Network/Global". Too few or too many arguments give "". The
// search goes on in the format, not in the result, so a "%@" inside an argument stays as text.
std::string SCDynamicStoreKeyCreate(const std::string& format, std::initializer_list<std::string> arguments)
{
    std::string key;
    auto next = arguments.begin();
    size_t pos = 0;
    for (;;) {
        const size_t mark = format.find("%@", pos);
        if (mark == std::string::npos)
            break;
        if (next == arguments.end())
            return "";
        key.append(format, pos, mark - pos);
        key += *next++;
        pos = mark + 2;
    }
    if (next != arguments.end())
        return "";
    key.append(format, pos, std::string::npos);
    return key;
}

} // namespace qs_platform
