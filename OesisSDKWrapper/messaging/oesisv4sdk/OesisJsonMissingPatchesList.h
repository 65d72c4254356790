// COesisJsonMissingPatchesList: reads the missing-patch reply ("patches", an
// array of patch objects) and writes the patch array of an installation
// request. A reply's list always has signature -1.
#pragma once

#include "OesisSDKWrapper/OesisBase/OesisPatchAgentTypes.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"

namespace JSON_WRAPPER {

class COesisJsonMissingPatchesList : public COesisJsonResult {
public:
    OesisPatchAgentPatchesList GetMissingPatchesList() const { return m_list; }
    void SetMissingPatchesList(const OesisPatchAgentPatchesList& list) { m_list = list; }

    // Makes the envelope the array of the held patches, each with the six
    // members "title", "description", "product", "vendor", "severity" and
    // "category" (the identifiers are not sent), or null when there are none.
    int Serialize(int) override;
    // "patches" missing or of another type is success with no patches.
    int Deserialize(MessageObj& reply) override;
    std::string ToString() override;

    // False only for an element that is null or not an object.
    static bool ParsePatchInfo(const Json::Value& element, OesisPatchAgentPatchInfo& out);

private:
    OesisPatchAgentPatchesList m_list;
};

} // namespace JSON_WRAPPER
