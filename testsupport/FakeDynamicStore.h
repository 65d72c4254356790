// A dynamic store of fixed keys in place of the machine's. It installs itself
// as the store factory when constructed and restores the machine's store when
// destroyed. Each opened store sees the keys as they were when it was opened.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SystemConfiguration/SCDynamicStore.h"

namespace qs_test {

class FakeDynamicStore {
public:
    FakeDynamicStore()
    {
        qs_platform::SetSCDynamicStoreFactory([this](const std::string& name) { return Open(name); });
    }
    ~FakeDynamicStore() { qs_platform::SetSCDynamicStoreFactory(nullptr); }
    FakeDynamicStore(const FakeDynamicStore&) = delete;
    FakeDynamicStore& operator=(const FakeDynamicStore&) = delete;

    // A configured service: its name, and its Interface entity with the
    // non-empty fields.
    FakeDynamicStore& Service(const std::string& id, const std::string& displayName, const std::string& type,
                              const std::string& hardware, const std::string& device,
                              const std::string& subType = "")
    {
        using namespace qs_platform;
        const std::string serviceKey =
            SCDynamicStoreKeyCreateNetworkServiceEntity(kSCDynamicStoreDomainSetup, id, "");
        const std::string ifKey =
            SCDynamicStoreKeyCreateNetworkServiceEntity(kSCDynamicStoreDomainSetup, id, kSCEntNetInterface);
        std::lock_guard<std::mutex> lock(m_mutex);
        SCDictionary& service = m_values[serviceKey];
        if (!displayName.empty())
            service.strings[kSCPropUserDefinedName] = displayName;
        SCDictionary& iface = m_values[ifKey];
        auto put = [&](const char* property, const std::string& value) {
            if (!value.empty())
                iface.strings[property] = value;
        };
        put(kSCPropNetInterfaceType, type);
        put(kSCPropNetInterfaceSubType, subType);
        put(kSCPropNetInterfaceHardware, hardware);
        put(kSCPropNetInterfaceDeviceName, device);
        return *this;
    }
    // The IPv4 state of a service (interface name left out when empty).
    FakeDynamicStore& State(const std::string& id, const std::string& ifName,
                            const std::vector<std::string>& addresses)
    {
        using namespace qs_platform;
        const std::string key =
            SCDynamicStoreKeyCreateNetworkServiceEntity(kSCDynamicStoreDomainState, id, kSCEntNetIPv4);
        std::lock_guard<std::mutex> lock(m_mutex);
        SCDictionary& ipv4 = m_values[key];
        if (!ifName.empty())
            ipv4.strings[kSCPropInterfaceName] = ifName;
        ipv4.arrays[kSCPropNetIPv4Addresses] = addresses;
        return *this;
    }
    FakeDynamicStore& Set(const std::string& key, const std::string& property, const std::string& value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values[key].strings[property] = value;
        return *this;
    }
    FakeDynamicStore& Remove(const std::string& key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.erase(key);
        return *this;
    }
    // Opening the store fails.
    void Refuse(bool refuse)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_refuse = refuse;
    }
    // Key listings return no list.
    void NoKeyList(bool none)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_noKeyList = none;
    }
    int Opened() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opened;
    }
    std::vector<std::string> Names() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_names;
    }

private:
    class Store : public qs_platform::SCStaticDynamicStore {
    public:
        Store(std::map<std::string, qs_platform::SCDictionary> values, bool noKeyList)
            : SCStaticDynamicStore(std::move(values)), m_noKeyList(noKeyList)
        {
        }
        bool CopyKeyList(const std::string& pattern, std::vector<std::string>& keys) override
        {
            if (m_noKeyList) {
                keys.clear();
                return false;
            }
            return SCStaticDynamicStore::CopyKeyList(pattern, keys);
        }

    private:
        bool m_noKeyList;
    };

    std::unique_ptr<qs_platform::SCDynamicStore> Open(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_opened;
        m_names.push_back(name);
        if (m_refuse)
            return nullptr;
        return std::unique_ptr<qs_platform::SCDynamicStore>(new Store(m_values, m_noKeyList));
    }

    mutable std::mutex m_mutex;
    std::map<std::string, qs_platform::SCDictionary> m_values;
    bool m_refuse = false;
    bool m_noKeyList = false;
    int m_opened = 0;
    std::vector<std::string> m_names;
};

} // namespace qs_test
