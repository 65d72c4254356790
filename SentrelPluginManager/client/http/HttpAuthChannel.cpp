#include "SentrelPluginManager/client/http/HttpAuthChannel.h"

#include "common/Logging/Log.h"

using VELMAR_COMMON::AgentException;
using VELMAR_COMMON::CHttpResponseSPtr;
using VELMAR_COMMON::CHttpUtils;
using VELMAR_COMMON::IpAddress;
using VELMAR_COMMON::Logger;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.HttpAuthChannel");

} // namespace

const char* const CHttpAuthChannel::PROBE_URI = "/agent/index.html";

CHttpAuthChannel::CHttpAuthChannel(IpAddress localAddr, const CClientNetworkInterface& nwIf)
    : CAuthChannelComponent(localAddr, nwIf)
{
    try {
        m_UriHttpConnClient = std::make_shared<CUriHttpConnClient>(PROBE_URI, 0, m_LocalAddr);
    } catch (const std::exception&) {
        QS_LOG_ERROR(s_log, L"CHttpAuthChannel: '" << m_sInterfaceName
                                                   << L"' - Failed to create Uri Http Conn Client Object");
        throw std::runtime_error("Failed to create Http Auth Channel");
    }
}

CHttpAuthChannel::~CHttpAuthChannel()
{
    CancelWebAuthRequest();
    CancelAuthServerReachableRequest();
    delete m_AgentAppClient;
    m_AgentAppClient = nullptr;
    DeleteWebAuthClients();
    m_UriHttpConnClient.reset();
}

CAgentAppHttpClient* CHttpAuthChannel::NewAgentAppClient(const URL& url)
{
    return new CAgentAppHttpClient(url, m_LocalAddr, m_Interface);
}

CControllerHttpClient* CHttpAuthChannel::NewControllerClient(const URL& url, CAgentSettingsSPtr settings)
{
    return new CControllerHttpClient(url, m_LocalAddr, std::move(settings));
}

CWsHttpClient* CHttpAuthChannel::NewWebAuthClient(const URL& url, CAgentSettingsSPtr settings)
{
    return new CWsHttpClient(url, m_LocalAddr, std::move(settings));
}

void CHttpAuthChannel::DeleteWebAuthClients()
{
    if (m_ControllerClient) {
        // In form-submit mode the two pointers name one object.
        if (static_cast<CWsHttpClient*>(m_ControllerClient) == m_WebAuthServicesClient)
            m_WebAuthServicesClient = nullptr;
        delete m_ControllerClient;
        m_ControllerClient = nullptr;
    }
    delete m_WebAuthServicesClient;
    m_WebAuthServicesClient = nullptr;
}

void CHttpAuthChannel::CheckInit() const
{
    if (!m_bInitialized)
        throw AgentException("Component has not been initialized");
}

CAgentAppHttpClient* CHttpAuthChannel::GetAgentAppClient()
{
    CheckInit();
    return m_AgentAppClient;
}

IControllerClient* CHttpAuthChannel::GetControllerConn()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    CheckInit();
    return m_ControllerClient;
}

IWebAuthServicesClient* CHttpAuthChannel::GetWebAuthServicesClient()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    CheckInit();
    return m_WebAuthServicesClient;
}

CAgentSettingsSPtr CHttpAuthChannel::Init(URL url, tagInterfaceType type, bool loggedOut)
{
    if (m_AgentAppClient && m_AgentAppClient->GetHost() != url.m_sHost) {
        delete m_AgentAppClient;
        m_AgentAppClient = nullptr;
    }
    if (!m_AgentAppClient)
        m_AgentAppClient = NewAgentAppClient(url);
    CAgentSettingsSPtr settings;
    try {
        ClearServerCertError();
        settings = m_AgentAppClient->GetAgentSettings(type, loggedOut);
    } catch (const std::exception& e) {
        QS_LOG_WARN(s_log, L"Init: '" << m_sInterfaceName << L"' - Could not fetch Agent Settings - "
                                      << Widen(e.what()));
        return CAgentSettingsSPtr();
    }
    if (!settings)
        return settings;
    Init(url, settings);
    return settings;
}

void CHttpAuthChannel::Init(URL url, CAgentSettingsSPtr settings)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    DeleteWebAuthClients();
    if (settings && settings->GetRequestMode() != REQUEST_MODE_WEB_AUTH) {
        m_ControllerClient = NewControllerClient(url, settings);
        m_WebAuthServicesClient = m_ControllerClient;
    } else {
        m_WebAuthServicesClient = NewWebAuthClient(url, settings);
    }
    m_bInitialized = true;
}

bool CHttpAuthChannel::IsAuthServerReachable(std::string server)
{
    CHttpResponseSPtr response = m_UriHttpConnClient->Submit(server, "", CHttpUtils::CONTENT_TYPE_ASCII);
    if (!response) {
        QS_LOG_ERROR(s_log, L"IsAuthServerReachable: '" << m_sInterfaceName << L"' - Echo to "
                                                        << Widen(server) << L" failed from Local IP: "
                                                        << Widen(m_LocalAddr.toString()) << L".");
        return false;
    }
    if (response->IsError())
        return false;
    if (response->IsRedirectResponse())
        return true;
    return response->IsSuccess();
}

void CHttpAuthChannel::SetLocalAddr(IpAddress address)
{
    QS_LOG_INFO(s_log,
                L"SetLocalAddr: '" << m_sInterfaceName << L"' - New local IP: " << Widen(address.toString()));
    m_LocalAddr = address;
    m_UriHttpConnClient->SetLocalAddress(address);
    if (m_AgentAppClient)
        m_AgentAppClient->SetLocalAddress(address);
    if (m_ControllerClient)
        m_ControllerClient->SetLocalAddress(address);
    else if (m_WebAuthServicesClient)
        m_WebAuthServicesClient->SetLocalAddress(address);
}

void CHttpAuthChannel::SetInterfaceName(const std::wstring& name)
{
    QS_LOG_INFO(s_log, L"SetInterfaceName: '" << m_sInterfaceName << L"' - New Interface Name: " << name);
    m_sInterfaceName = name;
    if (m_AgentAppClient)
        m_AgentAppClient->SetInterfaceName(name);
}

void CHttpAuthChannel::CancelWebAuthRequest()
{
    if (m_AgentAppClient)
        m_AgentAppClient->CancelRequest();
    if (m_ControllerClient)
        m_ControllerClient->CancelWebAuthRequest();
    if (m_WebAuthServicesClient)
        m_WebAuthServicesClient->CancelWebAuthRequest();
}

void CHttpAuthChannel::SetProbeRequestTimeout(int seconds)
{
    if (m_UriHttpConnClient)
        m_UriHttpConnClient->SetConnectionRequestTimeout(seconds);
}

void CHttpAuthChannel::CancelAuthServerReachableRequest()
{
    if (m_UriHttpConnClient)
        m_UriHttpConnClient->CancelRequest();
}

bool CHttpAuthChannel::GetIsServerCertError()
{
    return m_AgentAppClient ? m_AgentAppClient->GetIsServerCertError() : false;
}

std::string CHttpAuthChannel::GetServerCertFingerprint()
{
    return m_AgentAppClient ? m_AgentAppClient->GetServerCertFingerprint() : std::string();
}

void CHttpAuthChannel::ClearServerCertError()
{
    if (m_AgentAppClient)
        m_AgentAppClient->ClearServerCertError();
}
