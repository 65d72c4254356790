// The SDK's request and reply documents as messages of the message model:
// COesisJsonMessage (method id and named attributes), COesisJsonInput (the
// request {"input":{"method":id,...}}) and COesisJsonResult (the common part
// {"result":{"method","code","timing","timestamp"}} of every reply, which the
// per-method reply classes extend).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "JSONWrapper/messaging/Message.h"

namespace JSON_WRAPPER {

class COesisJsonMessage : public Message {
public:
    COesisJsonMessage();
    explicit COesisJsonMessage(int32_t methodId);
    ~COesisJsonMessage() override = default;

    int32_t GetMethodId() const { return m_methodId; }
    void SetMethodId(int32_t id) { m_methodId = id; }
    std::map<std::wstring, ValueObj> GetAttributes() const { return m_attributes; }
    void SetAttributes(const std::map<std::wstring, ValueObj>& attributes) { m_attributes = attributes; }

    int Serialize(int) override { return 0; }
    int Deserialize(MessageObj&) override { return 0; }

protected:
    int32_t m_methodId;
    std::map<std::wstring, ValueObj> m_attributes;
};

class COesisJsonInput : public COesisJsonMessage {
public:
    explicit COesisJsonInput(int32_t methodId) : COesisJsonMessage(methodId) {}
    // Writes the whole envelope: {"input":{"method":id, name:value...}}.
    int Serialize(int) override;
    int Deserialize(MessageObj&) override { return 0; }
};

// A JSON integer of the replies: jsoncpp's signed kind within 32 bits.
bool IsOesisJsonInteger(const Json::Value& value);

class COesisJsonResult : public COesisJsonMessage {
public:
    ~COesisJsonResult() override = default;

    int32_t GetErrorCode() const { return m_errorCode; }
    void SetErrorCode(int32_t code) { m_errorCode = code; }
    int64_t GetTiming() const { return m_timing; }
    void SetTiming(int64_t timing) { m_timing = timing; }
    std::string GetTimeStamp() const { return m_timeStamp; }
    void SetTimeStamp(const std::string& stamp) { m_timeStamp = stamp; }

    int Serialize(int) override { return 0; }
    // 0 when the common part was read, 1 at the first missing or mistyped
    // member (those read before it stay set).
    int Deserialize(MessageObj& reply) override;
    virtual std::string ToString();

protected:
    int32_t m_errorCode = -1;
    int64_t m_timing = 0;
    std::string m_timeStamp;
};

} // namespace JSON_WRAPPER
