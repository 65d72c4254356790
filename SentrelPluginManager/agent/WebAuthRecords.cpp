#include "SentrelPluginManager/agent/WebAuthRecords.h"

#include "common/SystemUtils/SystemUtils.h"

CAuthRequest::~CAuthRequest()
{
    ClearPassword();
}

void CAuthRequest::SetPassword(const std::string& password)
{
    if (&password == &m_sPassword)
        return;
    // Wiped first: assigning a longer text would free the old buffer unwiped.
    ClearPassword();
    m_sPassword = password;
}

void CAuthRequest::ClearPassword()
{
    if (!m_sPassword.empty())
        VELMAR_COMMON::SystemUtils::SecureClearMemory(&m_sPassword[0],
                                                      static_cast<int32_t>(m_sPassword.size()));
    m_sPassword.clear();
}
