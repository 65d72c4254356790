// COesisJsonDefinitionStateResult: the reply to a definitions request:
// "is_recent", "signature" and "definitions", an array of definition-file
// objects. Each Deserialize replaces the record.
#pragma once

#include "OesisSDKWrapper/OesisBase/OesisAntiMalwareTypes.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"

namespace JSON_WRAPPER {

class COesisJsonDefinitionStateResult : public COesisJsonResult {
public:
    OesisAVDefinitions GetDefinitions() const { return m_definitions; }
    void SetDefinitions(const OesisAVDefinitions& definitions) { m_definitions = definitions; }

    int Serialize(int) override { return 0; }
    int Deserialize(MessageObj& reply) override;
    std::string ToString() override;

    // False only for an element that is null or not an object; members that
    // are missing or mistyped leave their fields as they were. A whole-number
    // "source_time" is logged and taken as well.
    static bool ParseDefinitionInfo(const Json::Value& element, OesisAVDefinitionsInfo& out);

private:
    OesisAVDefinitions m_definitions;
};

} // namespace JSON_WRAPPER
