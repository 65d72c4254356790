// The records of the web-authentication exchange: the three requests the agent
// posts, the three replies of the policy server and the name/value attribute
// both carry. Data only: no checks, no locks, no input or output. Text fields
// hold UTF-8; bytes fields (statements of health, opaque state) hold any byte
// values, zero bytes included. Getters return copies.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "SentrelPluginManager/auth/NetworkInterfaceInfo.h"

class CAuthAttribute {
public:
    CAuthAttribute() = default;
    CAuthAttribute(const std::string& name, const std::string& value) : m_sName(name), m_sValue(value) {}
    virtual ~CAuthAttribute() = default;
    CAuthAttribute(const CAuthAttribute&) = default;
    CAuthAttribute& operator=(const CAuthAttribute&) = default;

    std::string GetName() const { return m_sName; }
    void SetName(std::string name) { m_sName = std::move(name); }
    std::string GetValue() const { return m_sValue; }
    void SetValue(std::string value) { m_sValue = std::move(value); }

private:
    std::string m_sName;
    std::string m_sValue;
};

typedef std::list<CAuthAttribute> AuthAttributeList;
typedef std::list<CNetworkInterfaceInfo> NetworkInterfaceInfoList;

// The password is wiped (SystemUtils::SecureClearMemory) when it is replaced,
// cleared and when the record goes; a copy from GetPassword is the caller's
// to wipe.
class CAuthRequest {
public:
    CAuthRequest() = default;
    virtual ~CAuthRequest();
    CAuthRequest(const CAuthRequest&) = delete;
    CAuthRequest& operator=(const CAuthRequest&) = delete;

    AuthAttributeList GetAttributes() const { return m_Attributes; }
    void SetAttributes(AuthAttributeList list) { m_Attributes = std::move(list); }
    NetworkInterfaceInfoList GetNetworkInterfaceInfo() const { return m_NetworkInterfaceInfo; }
    void SetNetworkInterfaceInfo(NetworkInterfaceInfoList list) { m_NetworkInterfaceInfo = std::move(list); }
    std::string GetPassword() const { return m_sPassword; }
    void SetPassword(const std::string& password);
    void ClearPassword();
    std::string GetSoh() const { return m_sSoh; }
    void SetSoh(std::string soh) { m_sSoh = std::move(soh); }
    std::string GetStatusMessage() const { return m_sStatusMessage; }
    void SetStatusMessage(std::string message) { m_sStatusMessage = std::move(message); }
    std::string GetUsername() const { return m_sUsername; }
    void SetUsername(std::string name) { m_sUsername = std::move(name); }
    // True when the password holds the stored form (Base64 of the hex text of
    // the data cipher's output); only the headless service sets it.
    bool GetIsPasswordEncrypted() const { return m_bIsPasswordEncrypted; }
    void SetIsPasswordEncrypted(bool encrypted) { m_bIsPasswordEncrypted = encrypted; }
    std::wstring GetClientCertFilePath() const { return m_wsClientCertFilePath; }
    void SetClientCertFilePath(std::wstring path) { m_wsClientCertFilePath = std::move(path); }

private:
    AuthAttributeList m_Attributes;
    NetworkInterfaceInfoList m_NetworkInterfaceInfo;
    std::string m_sPassword;
    std::string m_sSoh;
    std::string m_sStatusMessage;
    std::string m_sUsername;
    bool m_bIsPasswordEncrypted = false;
    std::wstring m_wsClientCertFilePath;
};

enum AuthStatusCheck : int32_t {
    AUTH_STATUS_SUCCESS = 0,
    AUTH_STATUS_FAILED = 1,
    AUTH_STATUS_ERROR = 2,
    AUTH_STATUS_DENY = 3,
    AUTH_STATUS_NONE = 4, // no reply has filled the record
};

class CAuthStatus {
public:
    CAuthStatus() = default;
    virtual ~CAuthStatus() = default;

    AuthAttributeList GetEnfAttributes() const { return m_EnfAttributes; }
    void SetEnfAttributes(AuthAttributeList list) { m_EnfAttributes = std::move(list); }
    std::string GetOpaqueAuthState() const { return m_sOpaqueAuthState; }
    void SetOpaqueAuthState(std::string state) { m_sOpaqueAuthState = std::move(state); }
    std::string GetSohr() const { return m_sSohr; }
    void SetSohr(std::string sohr) { m_sSohr = std::move(sohr); }
    AuthStatusCheck GetStatus() const { return m_eStatus; }
    void SetStatus(AuthStatusCheck status) { m_eStatus = status; }
    std::string GetStatusMessage() const { return m_sStatusMessage; }
    void SetStatusMessage(std::string message) { m_sStatusMessage = std::move(message); }

private:
    AuthAttributeList m_EnfAttributes;
    std::string m_sOpaqueAuthState;
    std::string m_sSohr;
    AuthStatusCheck m_eStatus = AUTH_STATUS_NONE;
    std::string m_sStatusMessage;
};

class CPostureNotifyRequest {
public:
    CPostureNotifyRequest() = default;
    virtual ~CPostureNotifyRequest() = default;

    AuthAttributeList GetAttributes() const { return m_Attributes; }
    void SetAttributes(AuthAttributeList list) { m_Attributes = std::move(list); }
    NetworkInterfaceInfoList GetNetworkInterfaceInfo() const { return m_NetworkInterfaceInfo; }
    void SetNetworkInterfaceInfo(NetworkInterfaceInfoList list) { m_NetworkInterfaceInfo = std::move(list); }
    std::string GetSoh() const { return m_sSoh; }
    void SetSoh(std::string soh) { m_sSoh = std::move(soh); }
    std::string GetUsername() const { return m_sUsername; }
    void SetUsername(std::string name) { m_sUsername = std::move(name); }

private:
    AuthAttributeList m_Attributes;
    NetworkInterfaceInfoList m_NetworkInterfaceInfo;
    std::string m_sSoh;
    std::string m_sUsername;
};

class CPostureNotifyResponse {
public:
    CPostureNotifyResponse() = default;
    virtual ~CPostureNotifyResponse() = default;

    std::string GetStatusQueryUrlPath() const { return m_sStatusQueryUrlPath; }
    void SetStatusQueryUrlPath(std::string path) { m_sStatusQueryUrlPath = std::move(path); }

private:
    std::string m_sStatusQueryUrlPath;
};

class CPostureReevalRequest {
public:
    CPostureReevalRequest() = default;
    virtual ~CPostureReevalRequest() = default;

    std::string GetOpaqueAuthState() const { return m_sOpaqueAuthState; }
    void SetOpaqueAuthState(std::string state) { m_sOpaqueAuthState = std::move(state); }
    std::string GetSoh() const { return m_sSoh; }
    void SetSoh(std::string soh) { m_sSoh = std::move(soh); }

private:
    std::string m_sOpaqueAuthState;
    std::string m_sSoh;
};

class CPostureReevalResponse {
public:
    CPostureReevalResponse() = default;
    virtual ~CPostureReevalResponse() = default;

    std::string GetSohr() const { return m_sSohr; }
    void SetSohr(std::string sohr) { m_sSohr = std::move(sohr); }

private:
    std::string m_sSohr;
};

typedef std::shared_ptr<CAuthRequest> CAuthRequestSPtr;
typedef std::shared_ptr<CAuthStatus> CAuthStatusSPtr;
typedef std::shared_ptr<CPostureNotifyRequest> CPostureNotifyRequestSPtr;
typedef std::shared_ptr<CPostureNotifyResponse> CPostureNotifyResponseSPtr;
typedef std::shared_ptr<CPostureReevalRequest> CPostureReevalRequestSPtr;
typedef std::shared_ptr<CPostureReevalResponse> CPostureReevalResponseSPtr;
