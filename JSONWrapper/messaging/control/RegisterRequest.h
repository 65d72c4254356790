// Register (type 36): the agent registers its session on the control channel.
// Content: "ip", "os", "type", "host_id" and "opaqueAuthState" as strings
// (the opaque state even when empty), and "requestAck": true only when an
// acknowledgement is asked for.
#pragma once

#include <memory>
#include <string>

#include "JSONWrapper/messaging/Message.h"

namespace JSON_WRAPPER {

class CRegisterRequest : public Message {
public:
    CRegisterRequest();
    CRegisterRequest(const std::string& ip, const std::string& os, const std::string& type,
                     const std::string& hostID, const std::string& opaqueAuthState, bool requestAck);
    CRegisterRequest(const CRegisterRequest&) = default;
    CRegisterRequest& operator=(const CRegisterRequest&) = default;
    ~CRegisterRequest() override;

    void SetIp(const std::string& ip) { m_sIp = ip; }
    void SetOS(const std::string& os) { m_sOS = os; }
    void SetType(const std::string& type) { m_sType = type; }
    void SetHostID(const std::string& hostID) { m_sHostID = hostID; }
    void SetOpaqueAuthState(const std::string& state) { m_sOpaqueAuthState = state; }
    void SetRequestAck(bool requestAck) { m_bRequestAck = requestAck; }
    std::string GetIp() const { return m_sIp; }
    std::string GetOS() const { return m_sOS; }
    std::string GetType() const { return m_sType; }
    std::string GetHostID() const { return m_sHostID; }
    std::string GetOpaqueAuthState() const { return m_sOpaqueAuthState; }
    bool GetRequestAck() const { return m_bRequestAck; }

    int Serialize(int id) override;
    // The five texts in order, each required to be a string (1 and an error
    // line at the first that is not); "requestAck" is read only when boolean.
    int Deserialize(MessageObj& content) override;
    // Leaves the opaque state out.
    std::string ToString() const;

private:
    std::string m_sIp;
    std::string m_sOS;
    std::string m_sType;
    std::string m_sHostID;
    std::string m_sOpaqueAuthState;
    bool m_bRequestAck = false;
};

} // namespace JSON_WRAPPER

typedef std::shared_ptr<JSON_WRAPPER::CRegisterRequest> CRegisterRequestSPtr;
