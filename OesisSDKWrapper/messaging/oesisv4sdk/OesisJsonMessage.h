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
#include "common/Logging/Log.h"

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

// The JSON type a reply member must hold. Log lines print a member's type as
// jsoncpp numbers it: 0 null (or absent), 1 signed integer, 2 unsigned, 3 real,
// 4 string, 5 boolean, 6 array, 7 object.
enum class OesisJsonKind { Integer, String, Boolean, Array, Object };
bool IsOesisJsonKind(const Json::Value& value, OesisJsonKind kind);

// One method-specific member of a reply: the member key of object when it
// holds the kind. Otherwise null, after logging at error level wrong followed
// by the member's type number; when missing is given, an absent or null
// member logs missing alone, at missingLevel.
const Json::Value* ReadOesisMember(const VELMAR_COMMON::Logger& log, const Json::Value& object,
                                   const wchar_t* key, OesisJsonKind kind, const wchar_t* wrong,
                                   const wchar_t* missing = nullptr,
                                   VELMAR_COMMON::LogLevel missingLevel = VELMAR_COMMON::LogLevel::Error);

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
    // The start of every method's Deserialize: the common part, then the
    // "result" object, which is returned. Null when either fails, after the
    // failure is logged on log.
    const Json::Value* ReadCommonPart(MessageObj& reply, const VELMAR_COMMON::Logger& log);

    int32_t m_errorCode = -1;
    int64_t m_timing = 0;
    std::string m_timeStamp;
};

} // namespace JSON_WRAPPER
