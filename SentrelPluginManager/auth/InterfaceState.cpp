#include "SentrelPluginManager/auth/InterfaceState.h"

CInterfaceState::CInterfaceState(const std::string& authServer) : m_sAuthServer(authServer) {}

CInterfaceState::CInterfaceState(const std::string& authServer, const URL& codeBase,
                                 const CAgentSettingsSPtr& settings)
    : m_sAuthServer(authServer), m_CodeBase(codeBase), m_spSettings(settings)
{
}

CInterfaceState::~CInterfaceState() = default;

bool CInterfaceState::IsManaged() const
{
    return !m_sAuthServer.empty() && m_spSettings != nullptr;
}
