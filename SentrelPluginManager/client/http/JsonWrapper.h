// CJsonWrapper: the agent parameters of one settings reply, over its parsed
// JSON object. Scalars are JSON strings, lists arrays of strings, maps of
// lists objects of such arrays. Wrong member types read as missing and are
// logged; only a text that is not one bounded JSON object, and a list element
// that is a number, an array or an object, fail (AgentException).
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <string>

#include <json/value.h>

#include "SentrelPluginManager/client/http/AgentParams.h"

class CJsonWrapper : public IAgentParams {
public:
    // Longest reply text and deepest nesting that are parsed at all.
    static constexpr size_t MAX_TEXT_BYTES = 1024 * 1024;
    static constexpr int MAX_NESTING_DEPTH = 32;

    // Throws AgentException "Could not parse Json string, " and an excerpt of
    // the text when it is empty, too long, too deep, not JSON or not an object.
    explicit CJsonWrapper(const std::string& text);
    ~CJsonWrapper() override = default;

    std::list<std::string> GetList(const std::string& key) override;
    std::map<std::string, std::list<std::string>> GetMapOfLists(const std::string& key,
                                                                bool keepEmpty) override;
    std::string GetParameter(const std::string& key) override;
    bool GetParameter(const std::string& key, int& value) override;
    bool GetExtraParams(const std::string& key, tagExtraParams& params) override;
    bool GetNodeDetails(const std::string& key, std::map<std::string, tagHostNameInfo>& nodes) override;

    IAgentParams* GetAgentParams() { return this; }
    std::list<std::string> GetStrArray(const std::string& key) { return GetList(key); }
    std::string GetString(const std::string& key) { return GetParameter(key); }
    std::string GetString(const std::string& key, const std::string& defaultValue);

    // The start of a reply body for log lines and exception texts: at most
    // 128 bytes, control and non-ASCII bytes as \xNN, and the full length.
    static std::string Excerpt(const std::string& text);

private:
    const Json::Value& Member(const std::string& key) const;

    Json::Value m_Root;
};
