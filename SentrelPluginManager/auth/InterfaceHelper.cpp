#include "SentrelPluginManager/auth/InterfaceHelper.h"

#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/auth/AuthRuntime.h"
#include "SentrelPluginManager/client/backend/ClientInfoCollector.h"
#include "SentrelPluginManager/client/http/URL.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/TextStore/TextStore.h"

using namespace VELMAR_COMMON;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.InterfaceHelper");

const int kCountedAttempts = 2;
const int32_t kTextValidationFailed = 712;

std::wstring ActionName(ServerCertValidationAction action)
{
    return Widen(SystemUtils::GetServerCertValidationActionAsString(action));
}

// The listener's error line for a server given up on its certificate.
void ReportValidationFailed(IInterfaceStateListener* listener, const std::wstring& name,
                            const std::wstring& server)
{
    if (listener)
        listener->DiagnosticLogMessage(DIAG_LOG_LEVEL_ERROR, CTextStore::GetFormattedTextFromResource(
                                                                 static_cast<TextId>(kTextValidationFailed),
                                                                 name.c_str(), server.c_str()));
}

} // namespace

CInterfaceHelper::InterfaceTypeMap CInterfaceHelper::m_lstPermissibleInterfaces;
std::mutex CInterfaceHelper::m_MutexPermissibleInterfaces;

bool CInterfaceHelper::IsInterfaceTypeAllowed(tagInterfaceType type)
{
    std::lock_guard<std::mutex> lock(m_MutexPermissibleInterfaces);
    return m_lstPermissibleInterfaces.empty() ||
           m_lstPermissibleInterfaces.find(type) != m_lstPermissibleInterfaces.end();
}

void CInterfaceHelper::SetPermissibleInterfaces(const InterfaceTypeMap& types)
{
    if (types.empty())
        return;
    std::lock_guard<std::mutex> lock(m_MutexPermissibleInterfaces);
    m_lstPermissibleInterfaces.clear();
    m_lstPermissibleInterfaces.insert(types.begin(), types.end());
}

CInterfaceHelper::InterfaceTypeMap CInterfaceHelper::GetPermissibleInterfaces()
{
    std::lock_guard<std::mutex> lock(m_MutexPermissibleInterfaces);
    return m_lstPermissibleInterfaces;
}

void CInterfaceHelper::ResetPermissibleInterfaces()
{
    std::lock_guard<std::mutex> lock(m_MutexPermissibleInterfaces);
    m_lstPermissibleInterfaces.clear();
}

std::list<CNetworkInterfaceInfo> CInterfaceHelper::GetNetworkInterfaceList(IClientInfoCollector* collector)
{
    std::list<CNetworkInterfaceInfo> out;
    if (!collector) {
        QS_LOG_ERROR(s_log, L"GetNetworkInterfaceList: Invalid Client Info Collector object");
        return out;
    }
    bool requestFailed = false;
    const std::vector<CClientNetworkInterface> records = collector->GetNetworkInterfaceList(requestFailed);
    if (records.empty()) {
        QS_LOG_WARN(s_log, L"GetNetworkInterfaceList: No active network interfaces detected");
        return out;
    }
    QS_LOG_INFO(s_log, L"GetNetworkInterfaceList: Detected " << records.size() << L" network interfaces");
    for (const CClientNetworkInterface& record : records) {
        QS_LOG_INFO(s_log, L"GetNetworkInterfaceList: Adding network interface: MAC="
                               << Widen(record.m_sMacAddress) << L" IP=" << Widen(record.m_sIpAddress));
        out.emplace_back(record.m_sIpAddress, record.m_sMacAddress);
    }
    return out;
}

CInterfaceStateSPtr CInterfaceHelper::PickAuthServer(CClientNetworkInterface nwIf,
                                                     CAuthChannelComponentSPtr& channel,
                                                     std::list<std::string> servers,
                                                     bool overrideManagedState,
                                                     IInterfaceStateListener* listener, bool loggedOut)
{
    if (servers.empty() || !channel) {
        QS_LOG_ERROR(s_log, L"PickAuthServer: Invalid parameters");
        return CInterfaceStateSPtr();
    }
    const std::wstring& name = nwIf.m_wsDisplayName;
    const std::wstring typeText = Widen(nwIf.GetIfTypeAsString());
    QS_LOG_INFO(s_log, L"PickAuthServer: Picking Auth Server for "
                           << name << L" from Auth Server List : "
                           << Widen(StringUtils::convertListToString(servers, true)));
    const bool service = auth_runtime::IsServiceController();

    for (const std::string& server : servers) {
        const std::wstring wServer = Widen(server);
        const std::wstring head = L"PickAuthServer: " + name + L" - Auth Server " + wServer;
        if (server.empty()) {
            QS_LOG_WARN(s_log, L"PickAuthServer: " << name << L" - empty entry in the server list skipped");
            continue;
        }
        int counted = 0;
        bool reattempted = false;
        while (counted < kCountedAttempts) {
            try {
                const ServerCertValidationAction action = SystemUtils::GetServerCertValidationAction();
                URL url("https", server, "/agent", -1);
                CAgentSettingsSPtr settings = channel->Init(url, nwIf.m_eIfType, loggedOut);
                if (!settings && service) {
                    // One attempt and no question in the service; a server
                    // given up on its certificate is still reported as such.
                    if (channel->GetIsServerCertError()) {
                        QS_LOG_ERROR(s_log,
                                     head << L" is not reachable as Server Certificate validation failed.");
                        ReportValidationFailed(listener, name, wServer);
                    }
                    break;
                }
                if (!settings) {
                    ++counted;
                    if (!channel->GetIsServerCertError()) {
                        QS_LOG_ERROR(s_log, head << L" is not reachable.");
                        break;
                    }
                    QS_LOG_ERROR(s_log,
                                 head << L" is not reachable as Server Certificate validation failed.");
                    const ServerCertValidationAction action2 = SystemUtils::GetServerCertValidationAction();
                    QS_LOG_ERROR(s_log, L"PickAuthServer: " << name << L" - Auth Server " << wServer
                                                            << L". Server certificate validation action - "
                                                            << ActionName(action2));
                    const std::string presented = channel->GetServerCertFingerprint();
                    ServerCertWarningSelection stored =
                        CAgentResourceHolder::GetServerCertWarningUserSelection(server);
                    if (stored == SERVER_CERT_WARNING_PROCEED &&
                        action2 == SERVER_CERT_VALIDATION_WARN_AND_PROCEED) {
                        const std::string accepted =
                            CAgentResourceHolder::GetServerCertWarningFingerprint(server);
                        // The choice held for another certificate than this one.
                        if (accepted != presented)
                            stored = SERVER_CERT_WARNING_SELECTION_NONE;
                    }
                    bool retry = false;
                    if (action2 == SERVER_CERT_VALIDATION_SKIP &&
                        stored == SERVER_CERT_WARNING_SELECTION_NONE) {
                        QS_LOG_ERROR(s_log,
                                     L"PickAuthServer: "
                                         << name
                                         << L" - Server Certificate validation failed for first time for "
                                            L"Auth Server "
                                         << wServer << L". Trying again with Proceed option.");
                        CAgentResourceHolder::SetServerCertWarningUserSelection(server,
                                                                                SERVER_CERT_WARNING_PROCEED);
                        retry = true;
                    } else if (action2 == SERVER_CERT_VALIDATION_WARN_AND_PROCEED &&
                               stored == SERVER_CERT_WARNING_SELECTION_NONE && listener) {
                        const ServerCertWarningSelection answer =
                            listener->ShowServerCertificateWarning(wServer, nullptr);
                        QS_LOG_ERROR(s_log, head << L". User selection for ignoring server cert validation - "
                                                 << static_cast<int>(answer));
                        if (answer == SERVER_CERT_WARNING_PROCEED) {
                            CAgentResourceHolder::SetServerCertWarningUserSelection(server, answer,
                                                                                    presented);
                            QS_LOG_ERROR(s_log, head << L". Trying again.");
                            retry = true;
                        } else if (answer == SERVER_CERT_WARNING_DO_NOT_PROCEED) {
                            CAgentResourceHolder::SetServerCertWarningUserSelection(server, answer);
                        }
                        // Any other value is no answer: nothing is stored, the
                        // user is asked again on a later walk.
                    }
                    // Absent, unreadable or unknown actions count as Required.
                    if (retry && counted < kCountedAttempts)
                        continue;
                    ReportValidationFailed(listener, name, wServer);
                    break;
                }
                // Only a verified server's own action counts, as in the fetch.
                CAgentAppHttpClient* app = service ? nullptr : channel->GetAgentAppClient();
                if (app && app->GetLastFetchVerified()) {
                    const ServerCertValidationAction fetched = settings->GetServerCertValidationAction();
                    if (fetched != SERVER_CERT_VALIDATION_NOT_SET && fetched != action) {
                        QS_LOG_DEBUG(s_log, head << L". Server Cert Validation Action has changed from "
                                                 << ActionName(action) << L" to " << ActionName(fetched));
                        CAgentResourceHolder::ClearServerCertWarningUserSelection();
                        // One uncounted re-attempt: agent.conf may stay as it
                        // is, and the values keep differing.
                        if (!reattempted) {
                            reattempted = true;
                            continue;
                        }
                        QS_LOG_DEBUG(s_log, head << L". Already fetched again after the change; going on.");
                    }
                }
                QS_LOG_INFO(s_log, head << L" is reachable.");
                const InterfaceTypeMap types = settings->GetInterfacesToManage();
                SetPermissibleInterfaces(types);
                if (types.find(nwIf.m_eIfType) != types.end()) {
                    QS_LOG_INFO(s_log,
                                L"PickAuthServer: " << name << L": Selecting Auth Server - " << wServer);
                    return std::make_shared<CInterfaceState>(server, url, settings);
                }
                QS_LOG_INFO(s_log, L"PickAuthServer: " << name << L" not an allowed type: " << typeText);
                if (overrideManagedState) {
                    QS_LOG_INFO(s_log, L"PickAuthServer: Overriding managed state sent by server");
                    QS_LOG_INFO(s_log,
                                L"PickAuthServer: " << name << L": Selecting Auth Server - " << wServer);
                    return std::make_shared<CInterfaceState>(server, url, settings);
                }
                QS_LOG_INFO(s_log, L"PickAuthServer: Selected Auth Server - " << wServer);
                return std::make_shared<CInterfaceState>(server);
            } catch (const std::exception& e) {
                // AgentException, and any other failure of one attempt.
                QS_LOG_ERROR(s_log, L"PickAuthServer: Error checking reachability of "
                                        << name << L" to " << wServer << L". Error - " << Widen(e.what()));
                break;
            }
        }
    }
    return CInterfaceStateSPtr();
}
