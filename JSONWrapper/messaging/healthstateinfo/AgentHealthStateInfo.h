// CAgentHealthStateInfo (43, "AgentHealthStateInfo"): the interface health
// records as the plain text of "HealthState.info". A file format only, never
// sent on a link; the holder enciphers the whole file. Names are written as
// UTF-8 byte arrays (null when empty) and read back the same way.
#pragma once

#include <list>

#include "JSONWrapper/messaging/Message.h"
#include "JSONWrapper/messaging/healthstateinfo/NetworkInterfaceHealthInfo.h"

namespace JSON_WRAPPER {

class CAgentHealthStateInfo : public Message {
public:
    typedef std::list<CNetworkInterfaceHealthInfo> HealthInfoList;

    CAgentHealthStateInfo();
    ~CAgentHealthStateInfo() override;

    int GetContentType() const override;
    using Message::GetContentType;
    int Serialize(int id) override;
    // 0 when "ifList" was read whole (an empty array too); 1 otherwise, with
    // the list as it was.
    int Deserialize(MessageObj& content) override;

    HealthInfoList GetNetworkIfHealthInfoList() const { return m_lstHealthInfo; }
    void SetNetworkIfHealthInfoList(const HealthInfoList& list) { m_lstHealthInfo = list; }

private:
    HealthInfoList m_lstHealthInfo;
};

} // namespace JSON_WRAPPER
