// CAgentScriptRequest (type 28): asks the posture service to run one custom
// script. The descriptor that travels is the second base; the remediation
// script rides along in memory only.
//
// Two JSON forms: the server's configuration objects (mostly strings), read by
// Parse, FillValues and ParseCustomScriptsList, and the message form (typed
// values, free text as byte arrays) written by Serialize and read by
// Deserialize. The log flag of the parse functions only switches their
// diagnostic lines on or off.
#pragma once

#include <map>
#include <string>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/backend/CustomScriptDetails.h"

namespace JSON_WRAPPER {

class CAgentScriptRequest : public CEncryptedMessage, public CCustomScriptDetails {
public:
    CAgentScriptRequest();
    explicit CAgentScriptRequest(const CCustomScriptDetails& details);
    CAgentScriptRequest(const CAgentScriptRequest&) = default;
    CAgentScriptRequest& operator=(const CAgentScriptRequest&) = default;
    ~CAgentScriptRequest() override;

    // One configuration object as text; false when it does not decode, is null
    // or fails FillValues.
    bool Parse(const std::string& text, bool log);
    // One configuration object. False when it is not an object or lacks
    // "Path", "Command" or "ExecutionLevel"; fields read before stay set.
    bool FillValues(Json::Value object, bool log);
    // A configuration array into scripts (not cleared first; the first script
    // of a name wins). Bad elements are skipped; false only when the text does
    // not decode or is not an array.
    bool ParseCustomScriptsList(const std::string& text, std::map<std::string, CCustomScriptDetails>& scripts,
                                bool log);

    int Serialize(int id) override;
    // 1 when the content does not decipher or a required key has another type;
    // the fields read before stay.
    int Deserialize(MessageObj& content) override;

    CCustomScriptDetails GetCustomScriptDetails() const;
    CCustomScriptDetails GetRemediationScript() const;
    void SetRemediationScript(const CCustomScriptDetails& script);

    std::string ToString() const;

private:
    CCustomScriptDetails m_remediationScript;
    Json::Value m_document; // last text decoded by Parse or ParseCustomScriptsList
};

} // namespace JSON_WRAPPER
