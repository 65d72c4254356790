// The interface manager's answers to the authentication server's requests
// (notification, bounce, restart session) and to the loss of the control
// channel, with the evil-twin check on wired interfaces whose profile asks
// for it.
//
//   notification ............ message shown, state kept
//   bounce .................. logout, bounce, record AUTH_SERVER_DISCOVERY
//   restart (AUTH_COMPLETE) . message, soft re-auth, record AUTH_SERVER_DISCOVERY
//   channel lost ............ evil twin: warn, logout, move to discovery;
//                             otherwise ignore, reopen, or bounce when the
//                             health changed
#include <boost/thread/exceptions.hpp>

#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/auth/AuthRuntime.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"

using VELMAR_COMMON::Logger;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.InterfaceManager");

const int32_t kEvilTwinDetectedText = 732;

std::wstring Wide(const std::string& utf8)
{
    return StringUtils::convertStringToWideString(utf8, false);
}

// Message and info URL of a request, as wide texts; empty without one.
template <typename SPtr> void RequestTexts(const SPtr& request, std::wstring& message, std::wstring& url)
{
    if (request.get() == nullptr)
        return;
    message = Wide(request->GetMessage());
    url = Wide(request->GetInfoUrl());
}

} // namespace

void CInterfaceManager::HandleNotification(const CNotificationRequestSPtr& request)
{
    Guarded(L"HandleNotification", [&] {
        if (request.get() == nullptr)
            return;
        std::wstring message;
        std::wstring url;
        RequestTexts(request, message, url);
        if (!m_pInterfaceStateListener)
            return;
        QS_LOG_DEBUG(s_log, L"HandleNotification: msg - " << message);
        m_pInterfaceStateListener->Notify(GetInterfaceName(), message, url);
    });
}

void CInterfaceManager::HandleBounce(const CBounceRequestSPtr& request)
{
    Guarded(L"HandleBounce", [&] {
        std::wstring message;
        std::wstring url;
        RequestTexts(request, message, url);
        QS_LOG_INFO(s_log, L"HandleBounce: Got Bounce for " << GetName() << L" in state="
                                                            << Widen(GetStateAsString(m_eState)));
        m_bNotifyReadyForAuth = true;
        try {
            if (m_spAuthSession)
                m_spAuthSession->Logout();
            TriggerBounce(message, url);
        } catch (const boost::thread_interrupted&) {
            throw;
        } catch (...) {
            QS_LOG_ERROR(s_log, L"HandleBounce: Logout or bounce failed for " << GetName());
        }
        SetState(AUTH_SERVER_DISCOVERY);
    });
}

void CInterfaceManager::HandleRestartSession(const CRestartSessionRequestSPtr& request)
{
    Guarded(L"HandleRestartSession", [&] {
        if (request.get() == nullptr)
            return;
        QS_LOG_INFO(s_log, L"HandleRestartSession: Received RestartSession notification for "
                               << GetName() << L" in state=" << Widen(GetStateAsString(m_eState)));
        std::wstring message;
        std::wstring url;
        RequestTexts(request, message, url);
        QS_LOG_DEBUG(s_log, L"HandleRestartSession: msg - " << message << L" url - " << url);
        if (m_pInterfaceStateListener)
            m_pInterfaceStateListener->Notify(GetInterfaceName(), message, url);
        if (m_eState != AUTH_COMPLETE) {
            QS_LOG_INFO(s_log, L"HandleRestartSession: Ignoring RestartSession notification for "
                                   << GetName() << L" as it is not in AUTH_COMPLETE state.");
            return;
        }
        if (m_bIsClosing) {
            QS_LOG_INFO(s_log, L"HandleRestartSession: Closing, ignoring RestartSession notification for "
                                   << GetName());
            return;
        }
        QS_LOG_INFO(s_log, L"HandleRestartSession: Restarting session for " << GetName());
        m_bNotifyReadyForAuth = true;
        if (m_spAuthSession) {
            QS_LOG_DEBUG(s_log, L"HandleRestartSession: Performing soft re-auth for " << GetName());
            try {
                const int state = m_spAuthSession->DoSoftReAuth();
                QS_LOG_DEBUG(s_log, L"HandleRestartSession: Health state from soft re-auth for "
                                        << GetName() << L" = " << state);
            } catch (const boost::thread_interrupted&) {
                throw;
            } catch (const std::exception& e) {
                QS_LOG_ERROR(s_log, L"HandleRestartSession: Soft re-auth failed for " << GetName() << L" - "
                                                                                      << Widen(e.what()));
            } catch (...) {
                QS_LOG_ERROR(s_log, L"HandleRestartSession: Soft re-auth failed for " << GetName());
            }
        }
        SetState(AUTH_SERVER_DISCOVERY);
    });
}

void CInterfaceManager::HandleControlConnectionDown()
{
    Guarded(L"HandleControlConnectionDown", [this] {
        const bool service = auth_runtime::IsServiceController();
        std::string consoleUser;
        std::string processUser;
        const bool userActive = service || ConsoleUserIsProcessUser(consoleUser, processUser);
        const auto logOtherUser = [&] {
            if (!consoleUser.empty())
                QS_LOG_DEBUG(s_log, L"HandleControlConnectionDown: Ignore control connection down as another "
                                    L"user ("
                                        << Widen(consoleUser)
                                        << L") is currently Active. Current process user - "
                                        << Widen(processUser));
            else
                QS_LOG_DEBUG(s_log, L"HandleControlConnectionDown: Ignore control connection down as no "
                                    L"active logged on user found. Current process user - "
                                        << Widen(processUser));
        };
        if (m_spAuthSession && m_spAuthSession->GetEnableEvilTwinDetection()) {
            if (!userActive) {
                logOtherUser();
                return;
            }
            if (m_spAuthSession->UpdateControlChannelDownInfo()) {
                QS_LOG_DEBUG(s_log, L"HandleControlConnectionDown: Control connecton down with evil twin "
                                    L"detection enabled. Performing health checks for "
                                        << GetName());
                if (m_pInterfaceStateListener)
                    m_pInterfaceStateListener->Notify(
                        GetInterfaceName(),
                        VELMAR_COMMON::CTextStore::GetTextFromResource(
                            static_cast<VELMAR_COMMON::TextId>(kEvilTwinDetectedText)),
                        std::wstring());
                m_spAuthSession->Logout();
                MoveToState(AUTH_SERVER_DISCOVERY);
                return;
            }
            QS_LOG_DEBUG(s_log,
                         L"HandleControlConnectionDown: Control connecton down with evil twin detection "
                         L"enabled for "
                             << GetName() << L". Trying to establish control channel again.");
            m_spAuthSession->CheckAndEstablishControlChannel();
            return;
        }
        if (InQuietPeriod()) {
            QS_LOG_INFO(
                s_log,
                L"HandleControlConnectionDown: Ignore control connection down in quiet period after auth "
                    << GetName());
            return;
        }
        if (m_spAuthSession && m_spAuthSession->IsControlChannelActive()) {
            QS_LOG_INFO(s_log,
                        L"HandleControlConnectionDown: Ignore control connection down event since there "
                        L"is a channel active now"
                            << GetName());
            return;
        }
        if (m_eState == LOGGED_OUT || m_eState == RECONNECT_USER) {
            QS_LOG_INFO(s_log, L"HandleControlConnectionDown: Ignore control connection down in state="
                                   << Widen(GetStateAsString(m_eState)) << L" for " << GetName());
            return;
        }
        if (userActive)
            BounceAfterControlConnectionDown();
        else
            logOtherUser();
    });
}

void CInterfaceManager::BounceAfterControlConnectionDown()
{
    if (!m_spAuthSession)
        return;
    if (!auth_runtime::IsServiceController()) {
        std::string consoleUser;
        std::string processUser;
        if (!ConsoleUserIsProcessUser(consoleUser, processUser)) {
            if (!consoleUser.empty())
                QS_LOG_DEBUG(s_log, L"BounceAfterControlConnectionDown: "
                                        << GetName() << L" - Another user (" << Widen(consoleUser)
                                        << L") is currently Active. Current Process User - "
                                        << Widen(processUser)
                                        << L". Not checking if health has changed or not.");
            else
                QS_LOG_DEBUG(s_log,
                             L"BounceAfterControlConnectionDown: "
                                 << GetName() << L" - No active logged on user found. Current Process User - "
                                 << Widen(processUser) << L". Not checking if health has changed or not.");
            return;
        }
    }
    bool changed = false;
    try {
        changed = m_spAuthSession->IsHealthStateChanged();
    } catch (const boost::thread_interrupted&) {
        throw;
    } catch (...) {
        QS_LOG_ERROR(s_log, L"BounceAfterControlConnectionDown: "
                                << GetName()
                                << L" - Soft re-auth failed; health taken as "
                                   L"unchanged.");
    }
    if (changed) {
        QS_LOG_DEBUG(s_log, L"BounceAfterControlConnectionDown: "
                                << GetName() << L" - Health state changed. Bouncing interface.");
        HandleBounce(CBounceRequestSPtr());
        return;
    }
    QS_LOG_DEBUG(s_log,
                 L"BounceAfterControlConnectionDown: "
                     << GetName()
                     << L" - Health state has not changed. Not bouncing interface. Trying to establish "
                        L"control channel again.");
    m_spAuthSession->CheckAndEstablishControlChannel();
}

bool CInterfaceManager::DoLogoutIfSupported()
{
    return m_spAuthSession ? m_spAuthSession->Logout() : false;
}
