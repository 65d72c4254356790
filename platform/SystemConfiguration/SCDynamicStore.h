// Stand-in for the dynamic store of the system configuration: a read-only set
// of keys ("Setup:/Network/Service/<id>/Interface" and the like), each holding
// a dictionary of text and text-array properties. The store of this machine is
// built from the Linux network interfaces and the services state file (see
// NetworkServices.h); tests install a factory that hands out stores of their
// own.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qs_platform {

// Domains, components, entities and properties of the network-service keys.
extern const char* const kSCDynamicStoreDomainSetup;    // "Setup:"
extern const char* const kSCDynamicStoreDomainState;    // "State:"
extern const char* const kSCCompNetwork;                // "Network"
extern const char* const kSCCompService;                // "Service"
extern const char* const kSCCompGlobal;                 // "Global"
extern const char* const kSCCompAnyRegex;               // "[^/]+"
extern const char* const kSCEntNetInterface;            // "Interface"
extern const char* const kSCEntNetIPv4;                 // "IPv4"
extern const char* const kSCPropUserDefinedName;        // "UserDefinedName"
extern const char* const kSCPropInterfaceName;          // "InterfaceName"
extern const char* const kSCPropNetInterfaceType;       // "Type"
extern const char* const kSCPropNetInterfaceSubType;    // "SubType"
extern const char* const kSCPropNetInterfaceDeviceName; // "DeviceName"
extern const char* const kSCPropNetInterfaceHardware;   // "Hardware"
extern const char* const kSCPropNetIPv4Addresses;       // "Addresses"

// The value of one key.
struct SCDictionary {
    std::map<std::string, std::string> strings;
    std::map<std::string, std::vector<std::string>> arrays;

    // Null when the property is absent or of the other kind.
    const std::string* GetString(const std::string& property) const;
    const std::vector<std::string>* GetArray(const std::string& property) const;
};

class SCDynamicStore {
public:
    virtual ~SCDynamicStore() = default;

    // Keys that match the regular expression as a whole, in key order. False
    // when the store has no list to give.
    virtual bool CopyKeyList(const std::string& pattern, std::vector<std::string>& keys) = 0;
    // False when the key has no value.
    virtual bool CopyValue(const std::string& key, SCDictionary& value) = 0;
};

// A store over a fixed set of keys; what the machine's store and the test
// fixtures are made of.
class SCStaticDynamicStore : public SCDynamicStore {
public:
    SCStaticDynamicStore() = default;
    explicit SCStaticDynamicStore(std::map<std::string, SCDictionary> values) : m_values(std::move(values)) {}

    bool CopyKeyList(const std::string& pattern, std::vector<std::string>& keys) override;
    bool CopyValue(const std::string& key, SCDictionary& value) override;

    const std::map<std::string, SCDictionary>& Values() const { return m_values; }

private:
    std::map<std::string, SCDictionary> m_values;
};

// Opens a store for the named client; null when the store refuses.
std::unique_ptr<SCDynamicStore> SCDynamicStoreCreate(const std::string& name);

// Replaces what SCDynamicStoreCreate hands out; an empty factory restores the
// machine's store. The factory may be called from several threads at once.
using SCDynamicStoreFactory = std::function<std::unique_ptr<SCDynamicStore>(const std::string& name)>;
void SetSCDynamicStoreFactory(SCDynamicStoreFactory factory);

// "<domain>/Network/Service/<serviceID>[/<entity>]"; "" for an empty domain
// or service id.
std::string SCDynamicStoreKeyCreateNetworkServiceEntity(const std::string& domain,
                                                        const std::string& serviceID,
                                                        const std::string& entity);
// "<domain>/Network/Global/<entity>"; "" for an empty domain or entity.
std::string SCDynamicStoreKeyCreateNetworkGlobalEntity(const std::string& domain, const std::string& entity);
// The format with each "%@" replaced by the next argument; "" when the numbers
// of "%@" and arguments differ.
std::string SCDynamicStoreKeyCreate(const std::string& format, std::initializer_list<std::string> arguments);

} // namespace qs_platform
