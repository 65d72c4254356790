// Start (type 24) or stop (type 26) managing a list of interfaces, with an
// interface bounce delay; answered by status replies (types 25 and 27).
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/StatusMessage.h"

namespace JSON_WRAPPER {

class CManageInterface : public CEncryptedMessage {
public:
    explicit CManageInterface(const MessageType& type);
    ~CManageInterface() override;

    // An empty list travels as a null "ifNames".
    int Serialize(int id) override;
    // A missing or null "ifNames" reads as the empty list; null and mistyped
    // elements are skipped. A missing delay reads as -1.
    int Deserialize(MessageObj& content) override;

    std::list<std::string> m_lstIfNames;  // UTF-8
    std::int32_t m_iInterfaceBounceDelay; // minutes, -1 until set
};

class CStartManageRequest : public CManageInterface {
public:
    CStartManageRequest();
    ~CStartManageRequest() override;
};

class CStopManageRequest : public CManageInterface {
public:
    CStopManageRequest();
    ~CStopManageRequest() override;
};

class CStartManageResponse : public StatusMessage {
public:
    CStartManageResponse();
    ~CStartManageResponse() override;
};

class CStopManageResponse : public StatusMessage {
public:
    CStopManageResponse();
    ~CStopManageResponse() override;
};

} // namespace JSON_WRAPPER
