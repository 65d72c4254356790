#include "SentrelPluginManager/auth/UserAuthInfo.h"

#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"

namespace {

// Overwrites the text's bytes, then empties it.
void Wipe(std::string& text)
{
    if (!text.empty())
        VELMAR_COMMON::SystemUtils::SecureClearMemory(&text[0], static_cast<int32_t>(text.size()));
    text.clear();
}

} // namespace

const CUserAuthInfo CUserAuthInfo::EmptyAuthInfo;

CUserAuthInfo::CUserAuthInfo() : m_bPasswordValid(false) {}

CUserAuthInfo::CUserAuthInfo(const std::string& username, const std::string& password,
                             const std::wstring& clientCertFilePath)
    : CUserAuthInfo(username, password, false, clientCertFilePath)
{
}

CUserAuthInfo::CUserAuthInfo(const std::string& username, const std::string& password, bool passwordValid,
                             const std::wstring& clientCertFilePath)
    : m_sPassword(password), m_sUsername(username), m_wsClientCertFilePath(clientCertFilePath),
      m_bPasswordValid(passwordValid)
{
}

CUserAuthInfo::CUserAuthInfo(const CUserAuthInfo& other)
    : m_sPassword(other.m_sPassword), m_sUsername(other.m_sUsername),
      m_wsClientCertFilePath(other.m_wsClientCertFilePath), m_bPasswordValid(other.m_bPasswordValid)
{
}

CUserAuthInfo& CUserAuthInfo::operator=(const CUserAuthInfo& other)
{
    if (this != &other)
        Update(other);
    return *this;
}

CUserAuthInfo::~CUserAuthInfo()
{
    Wipe(m_sPassword);
}

void CUserAuthInfo::Clear()
{
    m_sUsername.clear();
    Wipe(m_sPassword);
    m_bPasswordValid = false;
    m_wsClientCertFilePath.clear();
}

void CUserAuthInfo::SetPassword(const std::string& password)
{
    if (&password == &m_sPassword)
        return;
    // Wiped first: assigning a longer text would free the old buffer unwiped.
    Wipe(m_sPassword);
    m_sPassword = password;
}

bool CUserAuthInfo::IsSet() const
{
    return !m_sUsername.empty() && !m_sPassword.empty();
}

bool CUserAuthInfo::operator==(const CUserAuthInfo& other) const
{
    return m_sUsername == other.m_sUsername && m_sPassword == other.m_sPassword &&
           m_bPasswordValid == other.m_bPasswordValid &&
           m_wsClientCertFilePath == other.m_wsClientCertFilePath;
}

void CUserAuthInfo::Update(const CUserAuthInfo& other)
{
    if (this == &other)
        return;
    m_sUsername = other.m_sUsername;
    SetPassword(other.m_sPassword);
    m_bPasswordValid = other.m_bPasswordValid;
    m_wsClientCertFilePath = other.m_wsClientCertFilePath;
}

std::string CUserAuthInfo::ToString() const
{
    return "UserAuthInfo [username=" + m_sUsername + ", password=" + (m_sPassword.empty() ? "empty" : "set") +
           ", passwordValid=" + (m_bPasswordValid ? "1" : "0") +
           ", clientCertFilePath=" + StringUtils::convertWideStringToString(m_wsClientCertFilePath, false) +
           "]";
}
