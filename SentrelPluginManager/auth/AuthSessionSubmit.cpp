// The web-authentication submit of a session: the request's host attributes,
// the post with its tries and pauses, and the reading of the reply.
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/exceptions.hpp>

#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/auth/AuthRuntime.h"
#include "SentrelPluginManager/auth/AuthSession.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "SentrelPluginManager/auth/SessionTexts.h"
#include "SentrelPluginManager/client/http/AgentHttpErrorException.h"
#include "SentrelPluginManager/client/http/InvalidReplyException.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/HostInfoUtil.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::Logger;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;
using namespace session_texts;

namespace {

Logger s_log("SentrelPlugin.AuthSession");

// Longest server text shown to the user; the rest is cut off.
const std::size_t kMaxServerTextChars = 4096;

std::wstring ServerText(const std::string& text)
{
    std::wstring wide = StringUtils::convertStringToWideString(text, false);
    if (wide.size() > kMaxServerTextChars)
        wide.resize(kMaxServerTextChars);
    return wide;
}

void AddIfSet(std::map<std::string, std::string>& attrs, const char* name, const std::string& value)
{
    if (!value.empty())
        attrs[name] = value;
}

} // namespace

const char* const CAuthSession::HOST_ACTIVEUSERNAME_ATTR = "Host:ActiveUserName";
const char* const CAuthSession::HOST_AGENTLIBRARYVERSION_ATTR = "Host:AgentLibraryVersion";
const char* const CAuthSession::HOST_AGENTTYPE_ATTR = "Host:AgentType";
const char* const CAuthSession::HOST_AGENTVERSION_ATTR = "Host:AgentVersion";
const char* const CAuthSession::HOST_AUTHSERVER_ATTR = "Host:AuthServer";
const char* const CAuthSession::HOST_EVIL_TWIN_ATTR = "Host:EvilTwin";
const char* const CAuthSession::HOST_FQDN_ATTR = "Host:FQDN";
const char* const CAuthSession::HOST_HEALTHCHECKLEVEL_ATTR = "Host:HealthCheckLevel";
const char* const CAuthSession::HOST_IFTYPE_ATTR = "Host:InterfaceType";
const char* const CAuthSession::HOST_MACHINE_TYPE_ATTR = "Host:MachineType";
const char* const CAuthSession::HOST_OSARCH_ATTR = "Host:OSArch";
const char* const CAuthSession::HOST_OSNAME_ATTR = "Host:OSName";
const char* const CAuthSession::HOST_OSTYPE_ATTR = "Host:OSType";
const char* const CAuthSession::HOST_SDKTYPE_ATTR = "Host:SDKType";
const char* const CAuthSession::HOST_SDKVERSION_ATTR = "Host:SDKVersion";
const char* const CAuthSession::HOST_SERVERCERTCHECK_ATTR = "Host:ServerCertificateCheck";
const char* const CAuthSession::HOST_UNIQUEID_ATTR = "Host:UniqueID";
const char* const CAuthSession::EVIL_TWIN_MAY_EXIST = "MayExist";
const char* const CAuthSession::HEALTH_CHECK_LEVEL_USER = "User";
const char* const CAuthSession::HEALTH_CHECK_LEVEL_SYSTEM = "System";
const char* const CAuthSession::SERVER_CERT_CHECK_PASSED = "Passed";
const char* const CAuthSession::SERVER_CERT_CHECK_FAILED = "Failed";
const char* const CAuthSession::AGENT_VERSION = "6.10.1.181134";

std::string CAuthSession::ServerCertCheckValue(int action, int choice)
{
    if (action == VELMAR_COMMON::SERVER_CERT_VALIDATION_REQUIRED)
        return SERVER_CERT_CHECK_PASSED;
    if (action == VELMAR_COMMON::SERVER_CERT_VALIDATION_NOT_SET ||
        action == VELMAR_COMMON::SERVER_CERT_VALIDATION_SKIP ||
        action == VELMAR_COMMON::SERVER_CERT_VALIDATION_WARN_AND_PROCEED)
        return choice == VELMAR_COMMON::SERVER_CERT_WARNING_PROCEED ? SERVER_CERT_CHECK_FAILED
                                                                    : SERVER_CERT_CHECK_PASSED;
    return std::string();
}

CHostInfo CAuthSession::GetHostInfo()
{
    return m_pClientInfoCollector ? m_pClientInfoCollector->GetHostInfo() : CHostInfo();
}

std::string CAuthSession::GetActiveUserInfo()
{
    return VELMAR_COMMON::HostInfoUtil::GetCurrentUserDomainName();
}

std::string CAuthSession::GetHostname()
{
    return m_pClientInfoCollector ? GetHostInfo().m_sHostName : std::string();
}

std::map<std::string, std::string> CAuthSession::BuildHostAttributes(const std::string& sdkType,
                                                                     const std::string& sdkVersion,
                                                                     const std::string& machineType)
{
    std::map<std::string, std::string> attrs;
    const CHostInfo host = GetHostInfo();
    AddIfSet(attrs, HOST_FQDN_ATTR, host.m_sHostName);
    AddIfSet(attrs, HOST_OSARCH_ATTR, host.m_sArch);
    AddIfSet(attrs, HOST_OSTYPE_ATTR, host.m_sOSType);
    AddIfSet(attrs, HOST_OSNAME_ATTR, host.m_sFullOSName);
    attrs[HOST_IFTYPE_ATTR] = m_NetworkInterface.GetIfTypeAsString();
    attrs[HOST_AGENTTYPE_ATTR] = SystemUtils::GetSentrelAgentType();
    attrs[HOST_AGENTVERSION_ATTR] = AGENT_VERSION;
    const std::string consoleUser = SystemUtils::GetCurrentConsoleUsername();
    std::string activeUser = GetActiveUserInfo();
    if (activeUser.empty())
        activeUser = consoleUser;
    AddIfSet(attrs, HOST_ACTIVEUSERNAME_ATTR, activeUser);
    if (m_bEvilTwinSuspected) {
        attrs[HOST_EVIL_TWIN_ATTR] = EVIL_TWIN_MAY_EXIST;
        m_bEvilTwinSuspected = false;
    }
    attrs[HOST_HEALTHCHECKLEVEL_ATTR] =
        consoleUser.empty() ? HEALTH_CHECK_LEVEL_SYSTEM : HEALTH_CHECK_LEVEL_USER;
    AddIfSet(attrs, HOST_SDKTYPE_ATTR, sdkType);
    AddIfSet(attrs, HOST_SDKVERSION_ATTR, sdkVersion);
    const std::string server = m_spInterfaceState ? m_spInterfaceState->GetAuthServer() : std::string();
    AddIfSet(attrs, HOST_AUTHSERVER_ATTR, server);
    AddIfSet(attrs, HOST_MACHINE_TYPE_ATTR, machineType);
    AddIfSet(attrs, HOST_AGENTLIBRARYVERSION_ATTR, SystemUtils::GetAgentLibraryVersion());
    AddIfSet(attrs, HOST_UNIQUEID_ATTR, host.m_sHostId);
    if (!auth_runtime::IsServiceController()) {
        const int choice = server.empty() ? VELMAR_COMMON::SERVER_CERT_WARNING_SELECTION_NONE
                                          : CAgentResourceHolder::GetServerCertWarningUserSelection(server);
        const std::string check = ServerCertCheckValue(SystemUtils::GetServerCertValidationAction(), choice);
        if (!check.empty()) {
            attrs[HOST_SERVERCERTCHECK_ATTR] = check;
            QS_LOG_DEBUG(s_log, L"SubmitWebAuthRequest: ServerCertificateCheck value - " << Widen(check));
        }
    }
    return attrs;
}

CStatusSPtr CAuthSession::SubmitRequest(const std::string& soh, const std::string& sdkType,
                                        const std::string& sdkVersion, const std::string& machineType,
                                        const std::wstring& statusMessage)
{
    if (!m_spSessionHelper || !m_spInterfaceState)
        return CStatusSPtr();
    CUserAuthInfo credentials = m_spInterfaceState->GetAuthInfo();
    const std::string user = m_spSessionHelper->GetUsernameForRequest(m_spInterfaceState->GetSettings(),
                                                                      credentials.GetUsername());
    std::string password = credentials.GetPassword();
    credentials.Clear();
    CStatusSPtr status = SubmitWebAuthRequest(user, password, soh, sdkType, sdkVersion, machineType,
                                              StringUtils::convertWideStringToString(statusMessage, false));
    if (!password.empty())
        SystemUtils::SecureClearMemory(&password[0], static_cast<int32_t>(password.size()));
    return status;
}

CStatusSPtr CAuthSession::SubmitWebAuthRequest(const std::string& user, const std::string& password,
                                               const std::string& soh, const std::string& sdkType,
                                               const std::string& sdkVersion, const std::string& machineType,
                                               const std::string& statusMessage)
{
    const std::wstring ifName = GetName();
    if (m_pInterfaceStateListener) {
        Progress(TEXT_LEVEL_INFO, TEXT_WEBAUTH_SUBMIT);
        Diagnostic(DIAG_LOG_LEVEL_INFO, ForInterface(ifName, Text(TEXT_WEBAUTH_SUBMIT)));
    }
    const std::string server = m_spInterfaceState ? m_spInterfaceState->GetAuthServer() : std::string();
    std::wstring errorText;
    bool isError = false;
    for (int32_t attempt = 0; attempt < AUTH_RETRY_COUNT; ++attempt) {
        if (m_NetworkInterface.m_sIpAddress.empty()) {
            QS_LOG_WARN(s_log, L"SubmitWebAuthRequest: Interface is not up: " << ifName);
        } else {
            QS_LOG_DEBUG(s_log, L"SubmitWebAuthRequest: Authenticating user "
                                    << Widen(user) << L". Retry count=" << attempt);
            try {
                const std::map<std::string, std::string> attrs =
                    BuildHostAttributes(sdkType, sdkVersion, machineType);
                IWebAuthServicesClient* client =
                    m_spAuthChannel ? m_spAuthChannel->GetWebAuthServicesClient() : nullptr;
                if (client && m_spInterfaceState) {
                    client->SetConnectionRequestTimeout(60);
                    CUserAuthInfo credentials = m_spInterfaceState->GetAuthInfo();
                    bool useStored = false;
                    if (auth_runtime::IsServiceController()) {
                        useStored = m_spInterfaceState->GetSettings() &&
                                    UseSentrelCredentialsInServiceMode() && credentials.GetPasswordValid();
                        QS_LOG_DEBUG(s_log, L"SubmitWebAuthRequest: Use Auth URL - "
                                                << (useStored ? L"True" : L"False"));
                    }
                    CAuthRequestSPtr request =
                        m_spInterfaceState->GetAuthRequest(user, password, useStored, soh, statusMessage,
                                                           attrs, credentials.GetClientCertFilePath());
                    credentials.Clear();
                    CAuthStatusSPtr reply;
                    try {
                        reply = client->SubmitWebAuth(request, useStored);
                    } catch (...) {
                        if (request)
                            request->ClearPassword();
                        throw;
                    }
                    if (request)
                        request->ClearPassword();
                    if (reply)
                        return ProcessResponse(reply);
                    QS_LOG_ERROR(s_log,
                                 L"SubmitWebAuthRequest: Auth Status is null. Failed to send web auth.");
                } else {
                    QS_LOG_ERROR(s_log,
                                 L"SubmitWebAuthRequest: Failed to send web auth as Auth Channel is null");
                }
            } catch (const AgentInvalidReplyException& e) {
                // The server answered with a document that cannot be read:
                // another try would get the same.
                QS_LOG_ERROR(s_log, L"SubmitWebAuthRequest: WebAuth reply unusable - " << Widen(e.what()));
                return ProcessResponse(CAuthStatusSPtr());
            } catch (const AgentHttpErrorException& e) {
                QS_LOG_ERROR(s_log, L"SubmitWebAuthRequest: WebAuth submit failed. HTTP Error code - "
                                        << e.GetStatusCode() << L". Error - " << Widen(e.what()));
                if (!server.empty())
                    CAgentResourceHolder::SetHttpErrorAuthServer(ifName, server);
                errorText = ServerText(e.what());
                isError = true;
                break;
            } catch (const std::exception& e) {
                QS_LOG_ERROR(s_log, L"SubmitWebAuthRequest: WebAuth submit failed - " << Widen(e.what()));
                errorText = ServerText(e.what());
                isError = true;
            }
        }
        QS_LOG_DEBUG(s_log, L"SubmitWebAuthRequest: Will retry after "
                                << AUTH_RETRY_DELAY_SECS << L" seconds. Retry count=" << attempt);
        try {
            SystemUtils::SleepFor(boost::posix_time::seconds(AUTH_RETRY_DELAY_SECS));
        } catch (const boost::thread_interrupted&) {
            QS_LOG_DEBUG(s_log, L"SubmitWebAuthRequest: thread interrupted");
            break;
        }
        if (m_pInterfaceManager)
            m_pInterfaceManager->UpdateIfInfo();
    }
    if (m_pInterfaceStateListener)
        Diagnostic(DIAG_LOG_LEVEL_INFO, ForInterface(ifName, Text(TEXT_CONTROLLER_SUBMIT_FAILED)));
    return AuthFailed(errorText, isError);
}

CStatusSPtr CAuthSession::ProcessResponse(const CAuthStatusSPtr& reply)
{
    const std::wstring ifName = GetName();
    if (m_pInterfaceStateListener) {
        Progress(TEXT_LEVEL_INFO, TEXT_RESPONSE_PROCESS);
        Diagnostic(DIAG_LOG_LEVEL_INFO, ForInterface(ifName, Text(TEXT_RESPONSE_PROCESS)));
    }
    if (!reply) {
        QS_LOG_ERROR(s_log, L"ProcessResponse: Null response");
        return AuthFailed(Text(TEXT_INVALID_AUTH_STATUS), true);
    }
    if (m_spWebAuthMessageFactory) {
        // The opaque state is a credential of the session: logged by length.
        auto shown = std::make_shared<CAuthStatus>(*reply);
        shown->SetOpaqueAuthState(std::string());
        QS_LOG_INFO(s_log, L"ProcessResponse: Response="
                               << Widen(CWebAuthMessageFactory::AuthResponseToString(shown))
                               << L" (opaque state " << reply->GetOpaqueAuthState().size() << L" bytes)");
    }
    if (!reply->GetStatusMessage().empty())
        QS_LOG_INFO(s_log, L"ProcessResponse: Authentication server returned status="
                               << static_cast<int32_t>(reply->GetStatus()) << L" msg="
                               << ServerText(reply->GetStatusMessage()));
    if (!m_spSessionHelper)
        return AuthFailed(Text(TEXT_INVALID_AUTH_STATUS), true);
    CAgentSettingsSPtr settings =
        m_spInterfaceState ? m_spInterfaceState->GetSettings() : CAgentSettingsSPtr();
    const bool skip = settings && settings->IsSkipHealthCheck();
    CStatusSPtr evaluation = m_spSessionHelper->ProcessSohr(ifName, reply->GetSohr(), skip, true,
                                                            m_pInterfaceStateListener, false);
    CStatusSPtr result = ProcessSohrStatus(reply, evaluation);
    if (m_pInterfaceStateListener)
        Progress(TEXT_LEVEL_INFO, TEXT_RESPONSE_PROCESS_DONE);
    return result;
}

CStatusSPtr CAuthSession::ProcessSohrStatus(const CAuthStatusSPtr& reply, const CStatusSPtr& evaluation)
{
    if (!reply || !evaluation)
        return CStatusSPtr();
    if (!auth_runtime::IsServiceController() && UseSentrelCredentialsInServiceMode()) {
        QS_LOG_DEBUG(s_log, L"ProcessSohrStatus: Use Sentrel Credentials in Service mode is enabled.");
        UpdateSentrelInfo(reply->GetStatus() == AUTH_STATUS_SUCCESS);
    }
    std::list<std::wstring> messages = evaluation->GetMsgList();
    if (reply->GetStatus() != AUTH_STATUS_SUCCESS) {
        std::wstring text = ServerText(reply->GetStatusMessage());
        if (text.empty() || StringUtils::caseIgnoreCmpW(text, L"Authentication Failed")) {
            text = Text(TEXT_FAILED_AUTH);
            Diagnostic(DIAG_LOG_LEVEL_ERROR, ForInterface(GetName(), text));
        }
        messages = CStatus::CreateMsgList(text);
        ProcessEnfAttrs(reply, evaluation, messages);
        return CStatus::Fail(messages);
    }
    if (!evaluation->GetRemediationUrl().empty())
        QS_LOG_DEBUG(s_log, L"ProcessSohrStatus: Remediation URL: " << evaluation->GetRemediationUrl());
    else
        QS_LOG_DEBUG(s_log, L"ProcessSohrStatus: No remediation URL in response");
    ProcessEnfAttrs(reply, evaluation, messages);
    return CStatus::Success(messages, evaluation->GetHealthState(), evaluation->GetRemediationUrl());
}

CStatusSPtr CAuthSession::AuthFailed(const std::wstring& message, bool isError)
{
    CStatusSPtr status = isError ? CStatus::Error(message) : CStatus::Fail(message);
    QS_LOG_ERROR(s_log, L"AuthFailed: Authentication failed for "
                            << GetName() << L": "
                            << StringUtils::convertListToString(status->GetMsgList(), true));
    return status;
}
