// The per-user helper's reply document: one bare XML document whose root is
// agentHelperResponse, enumVMsResponse, stopVMsResponse or pauseVMsResponse,
// in the namespace of the setting "AgentHelperNamespace". CWebServiceFactory
// writes it (Marshal, in the helper) and reads it strictly (Unmarshal, in the
// posture service): expat, at most "AgentHelperReplyCap" bytes, no document
// type declaration, no entities, at most three levels of elements.
//
// Every failure is thrown as a plain text (const char*) after an error line on
// "MacAgentHelper.WebServiceFactory"; callers catch it.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "common/Logging/Log.h"

namespace VELMAR_COMMON {

// One guest virtual machine as the helper reports it. The codes are carried
// unchanged from the SDK's report.
struct VirtualMachineInfo {
    std::wstring m_sUserFriendlyName;
    std::wstring m_sNameLocation;
    int32_t m_nState = 0;
    int32_t m_nHypervisorType = 0;
    int32_t m_nOsType = 0;
    std::wstring m_sOsVersion;
    std::wstring m_sOsDistName;
    std::wstring m_sProductName;
    std::wstring m_sProductVersion;
    int32_t m_nProductId = 0;
    // Never written, never read (vmId is accepted and ignored).
    std::wstring m_sVmId;
};

} // namespace VELMAR_COMMON

class CAgentHelperResponse {
public:
    CAgentHelperResponse() = default;
    CAgentHelperResponse(bool success, int32_t errorCode) : m_bSuccess(success), m_nErrorCode(errorCode) {}
    bool m_bSuccess = false;
    int32_t m_nErrorCode = 0;
};

class CEnumVMResponse {
public:
    CEnumVMResponse() = default;
    CEnumVMResponse(bool success, int32_t errorCode, std::list<VELMAR_COMMON::VirtualMachineInfo> machines)
        : m_bSuccess(success), m_nErrorCode(errorCode), m_VMList(std::move(machines))
    {
    }
    bool m_bSuccess = false;
    int32_t m_nErrorCode = 0;
    std::list<VELMAR_COMMON::VirtualMachineInfo> m_VMList;
};

class CStopVMResponse {
public:
    CStopVMResponse() = default;
    CStopVMResponse(bool success, int32_t errorCode, std::vector<std::string> names)
        : m_bSuccess(success), m_nErrorCode(errorCode), m_GuestVMNotStopped(std::move(names))
    {
    }
    bool m_bSuccess = false;
    int32_t m_nErrorCode = 0;
    std::vector<std::string> m_GuestVMNotStopped;
};

class CPauseVMResponse {
public:
    CPauseVMResponse() = default;
    CPauseVMResponse(bool success, int32_t errorCode, std::vector<std::string> names)
        : m_bSuccess(success), m_nErrorCode(errorCode), m_GuestVMNotPaused(std::move(names))
    {
    }
    bool m_bSuccess = false;
    int32_t m_nErrorCode = 0;
    std::vector<std::string> m_GuestVMNotPaused;
};

class CWebServiceFactory {
public:
    // The namespace is the setting's value at construction.
    CWebServiceFactory();
    virtual ~CWebServiceFactory();
    CWebServiceFactory(const CWebServiceFactory&) = delete;
    CWebServiceFactory& operator=(const CWebServiceFactory&) = delete;

    std::string Marshal(const CAgentHelperResponse& response);
    std::string Marshal(const CEnumVMResponse& response);
    std::string Marshal(const CStopVMResponse& response);
    std::string Marshal(const CPauseVMResponse& response);

    // Lists and vectors are appended to. A machine without one of the eight
    // fields the record needs throws that field's text; the machines read
    // before it stay in the record.
    void Unmarshal(const std::string& text, CAgentHelperResponse& response);
    void Unmarshal(const std::string& text, CEnumVMResponse& response);
    void Unmarshal(const std::string& text, CStopVMResponse& response);
    void Unmarshal(const std::string& text, CPauseVMResponse& response);

    static VELMAR_COMMON::Logger& logger();

private:
    std::string m_sNamespace;
};
