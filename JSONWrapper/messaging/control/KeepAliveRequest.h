// KeepAlive (type 37): keeps the control channel open. Its content is
// {"requestAck": true} when an acknowledgement is asked for and the empty
// string otherwise.
#pragma once

#include <memory>
#include <string>

#include "JSONWrapper/messaging/Message.h"

namespace JSON_WRAPPER {

class CKeepAliveRequest : public Message {
public:
    CKeepAliveRequest();
    explicit CKeepAliveRequest(bool requestAck);
    CKeepAliveRequest(const CKeepAliveRequest&) = default;
    CKeepAliveRequest& operator=(const CKeepAliveRequest&) = default;
    ~CKeepAliveRequest() override;

    bool GetRequestAck() const { return m_bRequestAck; }
    void SetRequestAck(bool requestAck) { m_bRequestAck = requestAck; }

    int Serialize(int id) override;
    // Reads nothing; 0.
    int Deserialize(MessageObj& content) override;
    std::string ToString() const;

private:
    bool m_bRequestAck = false;
};

} // namespace JSON_WRAPPER

typedef std::shared_ptr<JSON_WRAPPER::CKeepAliveRequest> CKeepAliveRequestSPtr;
