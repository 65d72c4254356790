// IAgentParams: a source of agent parameters, read by the parameters reader
// (CAgentSettingsLoader) and by the settings fetch. tagExtraParams: the
// remediation-window, authentication-type and certificate-filter values.
#pragma once

#include <list>
#include <map>
#include <string>

#include "SentrelPluginManager/agent/AgentSettings.h"

// The remediation-window fields in the order of tagCustomRemediationUIConfig,
// then the authentication type and the certificate filter. Fields a read
// does not write keep the caller's values.
struct tagExtraParams : public tagCustomRemediationUIConfig {
    std::string m_sAuthType;
    std::string m_sCertFilter;
};

class IAgentParams {
public:
    // The member as a list of texts, empty texts kept.
    virtual std::list<std::string> GetList(const std::string& key) = 0;
    // The member as a map of lists; keepEmpty keeps empty texts in the lists.
    virtual std::map<std::string, std::list<std::string>> GetMapOfLists(const std::string& key,
                                                                        bool keepEmpty) = 0;
    // The member's JSON string, "" when missing or of another type.
    virtual std::string GetParameter(const std::string& key) = 0;
    // True and value set only for a JSON integer.
    virtual bool GetParameter(const std::string& key, int& value) = 0;
    virtual bool GetExtraParams(const std::string& key, tagExtraParams& params) = 0;
    // Adds or replaces one entry per node address; the map is not cleared.
    virtual bool GetNodeDetails(const std::string& key, std::map<std::string, tagHostNameInfo>& nodes) = 0;
    virtual ~IAgentParams() = default;
};
