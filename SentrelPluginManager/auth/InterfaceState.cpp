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

namespace {

AuthAttributeList AttributeList(const std::map<std::string, std::string>& attributes)
{
    AuthAttributeList list;
    for (const auto& entry : attributes)
        list.emplace_back(entry.first, entry.second);
    return list;
}

} // namespace

CAuthRequestSPtr CInterfaceState::GetAuthRequest(const std::string& userName, const std::string& password,
                                                 bool passwordEncrypted, const std::string& soh,
                                                 const std::string& statusMessage,
                                                 const std::map<std::string, std::string>& attributes,
                                                 const std::wstring& clientCertFilePath) const
{
    CAuthRequestSPtr request = std::make_shared<CAuthRequest>();
    request->SetUsername(userName);
    request->SetPassword(password);
    request->SetNetworkInterfaceInfo(m_lstNwIfList);
    request->SetSoh(soh);
    request->SetStatusMessage(statusMessage);
    request->SetClientCertFilePath(clientCertFilePath);
    if (!attributes.empty())
        request->SetAttributes(AttributeList(attributes));
    if (passwordEncrypted)
        request->SetIsPasswordEncrypted(true);
    return request;
}

CPostureNotifyRequestSPtr
CInterfaceState::GetPostureNotificationRequest(const std::string& userName, const std::string& soh,
                                               const std::map<std::string, std::string>& attributes) const
{
    CPostureNotifyRequestSPtr request = std::make_shared<CPostureNotifyRequest>();
    request->SetUsername(userName);
    request->SetSoh(soh);
    request->SetNetworkInterfaceInfo(m_lstNwIfList);
    if (!attributes.empty())
        request->SetAttributes(AttributeList(attributes));
    return request;
}

CPostureReevalRequestSPtr CInterfaceState::GetPostureReevalReq(const std::string& soh) const
{
    CPostureReevalRequestSPtr request = std::make_shared<CPostureReevalRequest>();
    request->SetOpaqueAuthState(m_sOpaqueAuthState);
    request->SetSoh(soh);
    return request;
}
