// COesisJsonConfig: both directions of the SDK set-up. The settings become
// the request {"config":{settings}}; the reply's "errors" and "configs"
// arrays are kept per module, and the SDK and resource versions are taken
// from the last module entry that carries them. Nothing in the reply fails
// the set-up: missing or mistyped parts are logged and skipped.
#pragma once

#include <map>
#include <set>
#include <string>

#include "JSONWrapper/messaging/Message.h"

namespace JSON_WRAPPER {

class COesisJsonConfig : public Message {
public:
    using ModuleMap = std::map<std::wstring, std::map<std::wstring, ValueObj>>;

    COesisJsonConfig();
    ~COesisJsonConfig() override = default;

    int GetContentType() const override { return 1; }
    using Message::GetContentType;
    // Writes {"config":{key:value...}} into the envelope; 0.
    int Serialize(int) override;
    // Reads the reply's "errors" and "configs"; always 0.
    int Deserialize(MessageObj& reply) override;
    // Empties the settings and both versions; the module maps stay.
    virtual void Clear();
    virtual std::wstring ToString();

    void SetConfigAttributes(const std::map<std::wstring, ValueObj>& attributes)
    {
        m_configAttributes = attributes;
    }
    bool GetV4SDKVersion(std::string& version);
    bool GetV4ResourceVersion(std::string& version);
    ModuleMap GetErrorMap() const { return m_errorMap; }
    bool GetCurrentConfig(ModuleMap& config) const;

    // The keys ToString prints.
    static std::set<std::wstring> m_lstConfigKeysToShow;

private:
    static void FillConfigKeysToShow();
    void ReadModules(const MessageObj& reply, const wchar_t* name, ModuleMap& into);
    bool ParseModuleInfo(const Json::Value& entry, std::wstring& moduleName,
                         std::map<std::wstring, ValueObj>& map);

    std::map<std::wstring, ValueObj> m_configAttributes;
    ModuleMap m_errorMap;
    ModuleMap m_currentConfig;
    std::string m_sdkVersion;
    std::string m_resourceVersion;
};

} // namespace JSON_WRAPPER
