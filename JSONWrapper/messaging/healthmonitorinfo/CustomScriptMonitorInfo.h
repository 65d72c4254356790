// CCustomScriptMonitorInfo: the watched custom scripts by key (the script's
// name, or its path when it has none). Each script is stored as a complete
// script-request envelope with enciphered content; reading keeps the scripts
// with a path, a command and an execution level, the first of a key winning.
#pragma once

#include <map>
#include <string>

#include "JSONWrapper/messaging/backend/CustomScriptDetails.h"
#include "JSONWrapper/messaging/healthmonitorinfo/BaseMonitorInfo.h"

namespace JSON_WRAPPER {

class CCustomScriptMonitorInfo : public CBaseMonitorInfo {
public:
    using ScriptMap = std::map<std::string, CCustomScriptDetails>;

    CCustomScriptMonitorInfo();
    ~CCustomScriptMonitorInfo() override;
    // 1, with the section left as it was, when a script cannot be enciphered.
    int Serialize(int id) override;
    int Deserialize(MessageObj& section) override;
    const ScriptMap& GetScriptsToMonitorList() const { return m_list; }
    void SetScriptsToMonitorList(const ScriptMap& list);

private:
    ScriptMap m_list;
};

} // namespace JSON_WRAPPER
