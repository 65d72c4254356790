// CBaseMonitorInfo: the monitoring switches of one health class (notify the
// user, collect health) and the base of every per-class monitor info. A
// monitor info is one section of the health-monitor configuration: Serialize
// writes its members into m_envelope (no "id" or "name"), which the document
// copies under the class's section key; Deserialize reads a section back.
// Reading never fails: every fault in a section is logged and handled in
// place. Writing fails only where a section enciphers (the custom scripts).
#pragma once

#include "JSONWrapper/messaging/Message.h"

namespace JSON_WRAPPER {

class CBaseMonitorInfo : public Message {
public:
    explicit CBaseMonitorInfo(const MessageType& type);
    ~CBaseMonitorInfo() override;
    CBaseMonitorInfo(const CBaseMonitorInfo&) = delete;
    CBaseMonitorInfo& operator=(const CBaseMonitorInfo&) = delete;

    using Message::GetContentType;
    int GetContentType() const override;
    // "UserNotification" and "CollectHealth"; returns 0.
    int Serialize(int id) override;
    // A null section keeps both switches; a missing, null or non-boolean
    // switch reads as true. Returns 0.
    int Deserialize(MessageObj& section) override;

    virtual bool GetEnableUserNotification();
    virtual void SetEnableUserNotification(bool enable);
    virtual bool GetEnableCollectHealth();
    virtual void SetEnableCollectHealth(bool enable);

protected:
    // m_envelope as an object, for the derived classes to write "InfoList".
    MessageObj& Section();

private:
    bool m_enableUserNotification;
    bool m_enableCollectHealth;
};

} // namespace JSON_WRAPPER
