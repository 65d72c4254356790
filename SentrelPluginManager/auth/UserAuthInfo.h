// CUserAuthInfo: the credentials of one user. The password is wiped from
// memory whenever it is cleared, replaced or destroyed, and no text form of
// the record shows it.
#pragma once

#include <string>

class CUserAuthInfo {
public:
    // Empty credentials, password not known to be valid.
    CUserAuthInfo();
    CUserAuthInfo(const std::string& username, const std::string& password,
                  const std::wstring& clientCertFilePath);
    CUserAuthInfo(const std::string& username, const std::string& password, bool passwordValid,
                  const std::wstring& clientCertFilePath);
    CUserAuthInfo(const CUserAuthInfo& other);
    CUserAuthInfo& operator=(const CUserAuthInfo& other);
    virtual ~CUserAuthInfo();

    // The value that stands for no credentials.
    static const CUserAuthInfo EmptyAuthInfo;

    // Empty user name, password and path; password-valid false.
    void Clear();

    void SetUsername(const std::string& username) { m_sUsername = username; }
    void SetPassword(const std::string& password);
    void SetPasswordValid(bool valid) { m_bPasswordValid = valid; }
    void SetClientCertFilePath(const std::wstring& path) { m_wsClientCertFilePath = path; }
    std::string GetUsername() const { return m_sUsername; }
    std::string GetPassword() const { return m_sPassword; }
    bool GetPasswordValid() const { return m_bPasswordValid; }
    std::wstring GetClientCertFilePath() const { return m_wsClientCertFilePath; }

    // True when both user name and password are non-empty.
    bool IsSet() const;
    // Every field equal, case-sensitive.
    bool operator==(const CUserAuthInfo& other) const;
    bool operator!=(const CUserAuthInfo& other) const { return !(*this == other); }
    // Takes over user name, password, password-valid flag and path.
    void Update(const CUserAuthInfo& other);

    // For logs: user name, whether a password is held, the flag and the path.
    std::string ToString() const;

private:
    std::string m_sPassword;
    std::string m_sUsername;
    std::wstring m_wsClientCertFilePath;
    bool m_bPasswordValid;
};
