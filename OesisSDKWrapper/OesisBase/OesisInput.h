// COesisInput: one SDK call as a module fills it (method id and named
// arguments); COesisOutput: its answer (the reply's common part and the typed
// result).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <boost/any.hpp>

#include "JSONWrapper/messaging/MessageObj.h"
#include "OesisSDKWrapper/OesisBase/OesisSDKTypes.h"

class COesisInput {
public:
    COesisInput() = default;
    COesisInput(const COesisInput&) = default;
    COesisInput(COesisInput&&) = default; // a call's arguments may hold large arrays
    COesisInput& operator=(const COesisInput&) = default;
    COesisInput& operator=(COesisInput&&) = default;
    virtual ~COesisInput() = default;

    OesisProductInfo GetProductInfo() const { return m_product; }
    void SetProductInfo(const OesisProductInfo& product) { m_product = product; }
    int32_t GetInterfaceId() const { return m_interfaceId; }
    void SetInterfaceId(int32_t id) { m_interfaceId = id; }
    int32_t GetMethodId() const { return m_methodId; }
    void SetMethodId(int32_t id) { m_methodId = id; }
    std::map<std::wstring, JSON_WRAPPER::ValueObj> GetExtraArguments() const { return m_arguments; }
    // The same without a copy (arguments may hold large arrays).
    const std::map<std::wstring, JSON_WRAPPER::ValueObj>& ExtraArguments() const { return m_arguments; }
    void SetExtraArguments(const std::map<std::wstring, JSON_WRAPPER::ValueObj>& arguments)
    {
        m_arguments = arguments;
    }
    void Clear();

private:
    OesisProductInfo m_product;
    int32_t m_interfaceId = -1;
    int32_t m_methodId = -1;
    std::map<std::wstring, JSON_WRAPPER::ValueObj> m_arguments;
};

class COesisOutput {
public:
    virtual ~COesisOutput() = default;

    int32_t GetErrorCode() const { return m_errorCode; }
    void SetErrorCode(int32_t code) { m_errorCode = code; }
    int32_t GetMethodId() const { return m_methodId; }
    void SetMethodId(int32_t id) { m_methodId = id; }
    int64_t GetTiming() const { return m_timing; }
    void SetTiming(int64_t timing) { m_timing = timing; }
    std::string GetTimeStamp() const { return m_timeStamp; }
    void SetTimeStamp(const std::string& stamp) { m_timeStamp = stamp; }
    // Holds a copy of value; on failure the previous result stays.
    void SetResult(const boost::any& value);
    boost::any GetResult() const { return m_result; }
    // The scalar fields back to their defaults; the result stays.
    void Clear();

private:
    int32_t m_errorCode = -1;
    int32_t m_methodId = -1;
    int64_t m_timing = 0;
    std::string m_timeStamp;
    boost::any m_result;
};
