#include "Sentrel/SentrelPlugin/src/UIInterfaceStateListener.h"

#include <cctype>
#include <climits>
#include <condition_variable>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/TextStore/TextStore.h"
#include "common/UIMessages/UIMessages.h"
#include "platform/Dispatch/Dispatch.h"

using VELMAR_COMMON::Logger;
using VELMAR_COMMON::Logging::LogExcerpt;

#ifndef QS_AGENT_VERSION_NUMBERS
#define QS_AGENT_VERSION_NUMBERS 0, 0, 0, 0
#endif

namespace {

Logger s_log("SentrelPlugin.UIInterfaceStateListener");

// Interface-down events suppressed during sleep; only every 721st goes through.
constexpr int kSleepDownPassEvery = 720;
std::atomic<int> s_suppressedDowns{0};
// Upgrade offers: the first after load is shown, then every fifth.
constexpr int kUpgradeOfferEvery = 5;
std::atomic<int> s_upgradeOffers{-1};

void Wipe(std::string& secret)
{
    if (!secret.empty())
        VELMAR_COMMON::SystemUtils::SecureClearMemory(&secret[0], static_cast<int32_t>(secret.size()));
    secret.clear();
}

// A credential handed on outside the lock; wiped when it goes.
struct Credentials {
    std::string user;
    std::string password;
    ~Credentials()
    {
        Wipe(user);
        Wipe(password);
    }
};

std::string ToUTF8(CFStringRef text)
{
    bool ok = true;
    return C_STLCFAdapter::CFStringTostring(text, ok);
}

std::vector<UIText> Lines(const std::list<std::wstring>& lines)
{
    return std::vector<UIText>(lines.begin(), lines.end());
}

bool IsActive(const InterfaceInfo& info)
{
    return info.state != IF_STATE_IDLE;
}

// Four integers, each followed by one separator of any kind; a component that
// cannot be read, and every one after it, is 0.
CUIInterfaceStateListener::Version ReadVersion(const std::string& text)
{
    CUIInterfaceStateListener::Version version{0, 0, 0, 0};
    size_t pos = 0;
    for (int& component : version) {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
        bool negative = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            negative = text[pos++] == '-';
        size_t digits = 0;
        long long value = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            if (value <= INT_MAX)
                value = value * 10 + (text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0)
            break;
        if (value > INT_MAX)
            value = negative ? -static_cast<long long>(INT_MAX) - 1 : INT_MAX;
        else if (negative)
            value = -value;
        component = static_cast<int>(value);
        if (pos >= text.size())
            break;
        ++pos; // the separator
    }
    return version;
}

std::string VersionText(const CUIInterfaceStateListener::Version& v)
{
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
}

// Runs body; what it throws is logged, never passed to the core.
template <typename Body> void Guarded(const wchar_t* operation, Body&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, operation << L": failed: " << VELMAR_COMMON::Logging::Widen(e.what()));
    } catch (...) {
        QS_LOG_ERROR(s_log, operation << L": failed");
    }
}

} // namespace

CUIInterfaceStateListener::Version CUIInterfaceStateListener::BuildVersion()
{
    return Version{QS_AGENT_VERSION_NUMBERS};
}

void CUIInterfaceStateListener::ResetProcessCounters()
{
    s_suppressedDowns = 0;
    s_upgradeOffers = -1;
}

CUIInterfaceStateListener::CUIInterfaceStateListener(std::shared_ptr<IUIMessagePoster> poster,
                                                     std::shared_ptr<ICertificateWarningAlert> alert,
                                                     Version runningVersion)
    : m_poster(std::move(poster)), m_alert(std::move(alert)), m_runningVersion(runningVersion),
      m_warnings(std::make_shared<WarningState>())
{
    if (!m_poster)
        m_poster = std::make_shared<CUIMessagePoster>(kUIListenerComponentName);
}

CUIInterfaceStateListener::~CUIInterfaceStateListener()
{
    StopCertificateWarnings();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_interfaces.clear();
    ClearCachedCredentials();
}

void CUIInterfaceStateListener::Post(std::unique_ptr<C_Message> message)
{
    if (!message) {
        QS_LOG_ERROR(s_log, L"Post: the message could not be made");
        return;
    }
    // Under the lock, so that posts leave in the order of the state changes.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_poster->Post(KNStaticUtilities::GetSentrelPluginId(), message.get());
}

bool CUIInterfaceStateListener::HasCachedCredentials() const
{
    return !m_cachedUserName.empty() && !m_cachedPassword.empty();
}

void CUIInterfaceStateListener::ClearCachedCredentials()
{
    Wipe(m_cachedUserName);
    Wipe(m_cachedPassword);
}

// ---- Internal state operations (called with the lock held) ----

void CUIInterfaceStateListener::SetInterfaceState(const std::wstring& ifName, bool authenticated,
                                                  tagInterfaceState state)
{
    QS_LOG_DEBUG(s_log, L"SetInterfaceState: Auth status=" << (authenticated ? 1 : 0) << L". Health state="
                                                           << static_cast<int>(state));
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_interfaces.find(ifName);
    if (it == m_interfaces.end()) {
        QS_LOG_ERROR(s_log,
                     L"SetInterfaceState: Interface State entry not found in map for - " << ifName << L".");
        return;
    }
    it->second.authenticated = authenticated;
    it->second.state = state;
}

tagInterfaceState CUIInterfaceStateListener::GetInterfaceState(const std::wstring& ifName) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_interfaces.find(ifName);
    if (it == m_interfaces.end()) {
        QS_LOG_ERROR(s_log, L"GetInterfaceState: Interface State entry not found in map for - " << ifName);
        return IF_STATE_IDLE;
    }
    return it->second.state;
}

IInterfaceActionListener*
CUIInterfaceStateListener::GetInterfaceActionListener(const std::wstring& ifName) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_interfaces.find(ifName);
    if (it == m_interfaces.end()) {
        QS_LOG_ERROR(s_log, L"GetInterfaceActionListener: Action Listetener entry not found in map for - "
                                << ifName);
        return nullptr;
    }
    return it->second.actionListener;
}

bool CUIInterfaceStateListener::IsAnyInterfaceActive() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto& entry : m_interfaces)
        if (IsActive(entry.second))
            return true;
    return false;
}

bool CUIInterfaceStateListener::IsAnyInterfaceForInterfaceState(tagInterfaceState state) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto& entry : m_interfaces)
        if (entry.second.state == state)
            return true;
    return false;
}

bool CUIInterfaceStateListener::IsAuthenticated(const std::wstring& ifName) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_interfaces.find(ifName);
    if (it == m_interfaces.end()) {
        QS_LOG_ERROR(s_log, L"IsAuthenticated: Interface State entry not found in map for - " << ifName);
        return false;
    }
    return it->second.authenticated;
}

QS_SESSION_AUTH_STATE CUIInterfaceStateListener::GetSessionAuthState() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_sessionAuthState;
}

int32_t CUIInterfaceStateListener::GetUpCount(const std::wstring& ifName) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_interfaces.find(ifName);
    return it == m_interfaces.end() ? 0 : it->second.upCount;
}

VELMAR_COMMON::ApplicationRunTypeMode CUIInterfaceStateListener::GetAgentRunAsMode() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_runAsMode;
}

// ---- Interface life ----

void CUIInterfaceStateListener::NewInterface(const CClientNetworkInterface& iface,
                                             IInterfaceActionListener* actionListener)
{
    Guarded(L"NewInterface", [&] {
        const std::wstring& name = iface.m_wsIfName;
        QS_LOG_INFO(s_log, L"NewInterface: Creating new interface for - " << name << L" Display Name - "
                                                                          << iface.m_wsDisplayName);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_interfaces.count(name) != 0)
            QS_LOG_INFO(s_log, L"NewInterface: Action Listetener map already has an entry for - "
                                   << name << L". Updating same entry ");
        InterfaceInfo info;
        info.actionListener = actionListener;
        info.displayName = iface.m_wsDisplayName;
        info.interfaceName = name;
        m_interfaces[name] = info;
        UIMessages::Built message = UIMessages::NewInterface(UIText(iface.m_wsDisplayName));
        if (!message) {
            QS_LOG_ERROR(s_log,
                         L"NewInterface: Failed to create insterface name to CFString - " << name << L".");
            return;
        }
        Post(std::move(message));
    });
}

void CUIInterfaceStateListener::RemoveInterface(const std::wstring& ifName)
{
    Guarded(L"RemoveInterface", [&] {
        QS_LOG_INFO(s_log, L"RemoveInterface: Removing interface - " << ifName);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_interfaces.count(ifName) == 0) {
            QS_LOG_ERROR(s_log, L"RemoveInterface: Action Listetener entry not found in map for - " << ifName
                                                                                                    << L".");
            return;
        }
        ResetState(ifName);
        m_interfaces.erase(ifName);
        if (!IsAnyInterfaceActive()) {
            Post(UIMessages::RemoveInterface());
            QS_LOG_INFO(s_log, L"All interfaces are down state, sending ui to remove interface ");
        }
    });
}

void CUIInterfaceStateListener::InterfaceUp(const std::wstring& ifName, const CClientNetworkInterface& iface)
{
    Guarded(L"InterfaceUp", [&] {
        QS_LOG_INFO(s_log, L"InterfaceUp: Received InterfaceUp for - "
                               << ifName << L". New info - "
                               << VELMAR_COMMON::Logging::Widen(iface.ToString()));
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        auto it = m_interfaces.find(ifName);
        if (it == m_interfaces.end()) {
            QS_LOG_ERROR(s_log,
                         L"InterfaceUp: Action Listetener entry not found in map for - " << ifName << L".");
            return;
        }
        ++it->second.upCount;
        ResetState(ifName);
    });
}

void CUIInterfaceStateListener::InterfaceDown(const std::wstring& ifName)
{
    Guarded(L"InterfaceDown", [&] {
        QS_LOG_INFO(s_log, L"InterfaceDown: Received InterfaceDown for - " << ifName);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        auto it = m_interfaces.find(ifName);
        if (it == m_interfaces.end()) {
            QS_LOG_WARN(s_log, L"InterfaceDown: Action Listetener entry not found in map for - " << ifName);
            return;
        }
        if (it->second.upCount > 0) {
            --it->second.upCount;
            if (it->second.upCount > 0) {
                QS_LOG_WARN(s_log, L"InterfaceDown: Reference count is not zero not handling it. count = "
                                       << it->second.upCount);
                return;
            }
        }
        ResetState(ifName);
        if (IsAnyInterfaceActive())
            return;
        if (m_bSleeping) {
            int seen = s_suppressedDowns.load();
            while (
                !s_suppressedDowns.compare_exchange_weak(seen, seen == kSleepDownPassEvery ? 0 : seen + 1)) {
            }
            if (seen != kSleepDownPassEvery) {
                QS_LOG_INFO(s_log, L"InterfaceDown: Ignoring interface down log message in sleep mode.");
                return;
            }
        }
        Post(UIMessages::InterfaceDown());
        QS_LOG_INFO(s_log, L"InterfaceDown: All interfaces are down state, sending ui to remove interface ");
    });
}

void CUIInterfaceStateListener::SessionActive(const std::wstring& ifName)
{
    Guarded(L"SessionActive", [&] {
        QS_LOG_INFO(s_log, L"SessionActive: SessionActive for - " << ifName);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_interfaces.count(ifName) == 0)
            QS_LOG_ERROR(s_log, L"SessionActive: Interface State entry not found in map for - " << ifName);
    });
}

void CUIInterfaceStateListener::StartNewSession(const std::wstring& ifName)
{
    Guarded(L"StartNewSession", [&] {
        QS_LOG_INFO(s_log, L"StartNewSession: StartNewSession for - " << ifName);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_interfaces.count(ifName) == 0)
            QS_LOG_ERROR(s_log, L"StartNewSession: Interface State entry not found in map for - " << ifName);
    });
}

// ---- Authentication ----

void CUIInterfaceStateListener::AuthServerAvailable(const std::wstring& ifName, const std::string& server)
{
    Guarded(L"AuthServerAvailable", [&] {
        if (server.empty()) {
            QS_LOG_INFO(s_log, L"AuthServerAvailable: any Authentication server is not available interface "
                                   << ifName);
            return;
        }
        QS_LOG_INFO(s_log, L"AuthServerAvailable: Authentication server for " << ifName << L" : "
                                                                              << LogExcerpt(server));
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        tagInterfaceState state = IF_STATE_IDLE;
        auto it = m_interfaces.find(ifName);
        if (it != m_interfaces.end())
            state = it->second.state;
        if (state == IF_STATE_READY_FOR_AUTH || state == IF_STATE_AUTHENTICATED ||
            state == IF_STATE_AUTH_SERVER_AVAILABLE) {
            QS_LOG_INFO(s_log, L"AuthServerAvailable: already called  for Auth Server Available   "
                                   << ifName << L" " << LogExcerpt(server));
            return;
        }
        SetInterfaceState(ifName, false, IF_STATE_AUTH_SERVER_AVAILABLE);
        if (IsAnyInterfaceForInterfaceState(IF_STATE_AUTHENTICATED)) {
            QS_LOG_INFO(s_log,
                        L"AuthServerAvailable: There is at least one interface which is already up this "
                        L"interface will be up automatically.   "
                            << ifName << L" " << LogExcerpt(server));
            return;
        }
        if (m_bSleeping) {
            QS_LOG_INFO(s_log, L"AuthServerAvailable: Ignoring Auth Server Available for - "
                                   << ifName << L" in sleep mode.");
            return;
        }
        Post(UIMessages::AuthServerAvailable());
        QS_LOG_INFO(s_log, L"AuthServerAvailable: No interface has auth success Auth Server Available for - "
                               << ifName);
    });
}

void CUIInterfaceStateListener::ReadyForAuth(const std::wstring& ifName)
{
    Guarded(L"ReadyForAuth", [&] {
        QS_LOG_INFO(s_log, L"ReadyForAuth: ReadyForAuth for - " << ifName);
        IInterfaceActionListener* listener = nullptr;
        Credentials handOver;
        bool hand = false;
        bool askUser = false;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            listener = GetInterfaceActionListener(ifName);
            if (listener == nullptr) {
                QS_LOG_INFO(s_log, L"ReadyForAuth: No action listner for - " << ifName);
                return;
            }
            SetInterfaceState(ifName, false, IF_STATE_READY_FOR_AUTH);
            if (m_bIsHealthOnly) {
                QS_LOG_INFO(s_log, L"ReadyForAuth: health only - " << ifName << L" interace object state-  "
                                                                   << static_cast<int>(m_sessionAuthState));
                if (m_sessionAuthState == QS_SESSION_AUTH_SUCCESS || m_sessionAuthState == QS_SESSION_RESET)
                    hand = true;
                else
                    Post(UIMessages::ReadyForAuth());
            } else if (IsAnyInterfaceForInterfaceState(IF_STATE_AUTHENTICATED)) {
                if (HasCachedCredentials()) {
                    handOver.user = m_cachedUserName;
                    handOver.password = m_cachedPassword;
                    hand = true;
                } else {
                    QS_LOG_INFO(s_log, L"ReadyForAuth:Auth information is not available asking from user - "
                                           << ifName);
                    askUser = true;
                }
            } else {
                Post(UIMessages::ReadyForAuth());
                QS_LOG_INFO(s_log,
                            L"ReadyForAuth: No interface has auth success ReadyForAuth for - " << ifName);
                if (m_sessionAuthState == QS_SESSION_RESET)
                    QS_LOG_INFO(s_log, L"ReadyForAuth: retry is done therefore going for creds - " << ifName);
            }
        }
        if (hand)
            listener->SetUserAuthInfo(handOver.user, handOver.password, std::wstring());
        else if (askUser)
            WaitingForUserCredentials(ifName);
    });
}

void CUIInterfaceStateListener::WaitingForUserCredentials(const std::wstring& ifName)
{
    Guarded(L"WaitingForUserCredentials", [&] {
        QS_LOG_INFO(s_log, L"WaitingForUserCredentials: WaitingForUserCredentials for - " << ifName);
        IInterfaceActionListener* listener = nullptr;
        Credentials handOver;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            SetInterfaceState(ifName, false, IF_STATE_WAITING_FOR_CREDENTIALS);
            if (!IsAnyInterfaceForInterfaceState(IF_STATE_AUTHENTICATED) || !HasCachedCredentials()) {
                Post(UIMessages::WaitingForCredentials(UIText(ifName)));
                return;
            }
            listener = GetInterfaceActionListener(ifName);
            handOver.user = m_cachedUserName;
            handOver.password = m_cachedPassword;
        }
        if (listener != nullptr)
            listener->SetUserAuthInfo(handOver.user, handOver.password, std::wstring());
        QS_LOG_INFO(s_log, L"WaitingForUserCredentials: Sending local cached creds for - " << ifName);
    });
}

void CUIInterfaceStateListener::UpdateAgentSettings(const std::wstring& ifName,
                                                    const tagAgentSettings& settings)
{
    Guarded(L"UpdateAgentSettings", [&] {
        QS_LOG_INFO(s_log, L"UpdateAgentSettings: "
                               << ifName << L": IsHealthOnly="
                               << (settings.m_bIsHealthOnly ? L"True" : L"False") << L" Username Label="
                               << LogExcerpt(settings.m_sUsernameLabel) << L" Password Label="
                               << LogExcerpt(settings.m_sPasswordLabel) << L" CacheCredentialsForDays="
                               << settings.m_iCacheCredentialsForDays << L" SupportEmailAddress="
                               << LogExcerpt(settings.m_sSupportEmailAddress));
        UIMessages::AgentSettings ui;
        ui.healthOnlyMode = settings.m_bIsHealthOnly;
        ui.operationMode = settings.m_SentrelMode;
        ui.cacheCredsForDays = settings.m_iCacheCredentialsForDays;
        ui.applicationMode = settings.m_iApplicationMode;
        ui.supportEmailAddress = UIText(settings.m_sSupportEmailAddress);
        ui.userNameLabel = UIText(settings.m_sUsernameLabel);
        ui.passwordLabel = UIText(settings.m_sPasswordLabel);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_bIsHealthOnly = settings.m_bIsHealthOnly;
        Post(UIMessages::AgentSettingsMessage(ui));
    });
}

void CUIInterfaceStateListener::AuthInProgress(const std::wstring& ifName)
{
    Guarded(L"AuthInProgress", [&] {
        QS_LOG_INFO(s_log, L"AuthInProgress: AuthInProgress for - " << ifName);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        Post(UIMessages::AuthInProgress());
        SetInterfaceState(ifName, false, IF_STATE_AUTH_IN_PROGRESS);
    });
}

void CUIInterfaceStateListener::UpdateStatus(const tagStatusUpdateInfo& info)
{
    Guarded(L"UpdateStatus", [&] {
        QS_LOG_INFO(s_log,
                    L"UpdateStatus: Level = " << info.m_wsLevelText << L" Msg =" << info.m_wsMessageText);
        Post(UIMessages::Status(UIText(info.m_wsMessageText), info.m_iMessageTextId));
    });
}

void CUIInterfaceStateListener::Notify(const std::wstring& source, const std::wstring& message,
                                       const std::wstring& url)
{
    Guarded(L"Notify", [&] {
        QS_LOG_INFO(s_log, L"Notify: Source = " << source << L" Msg = " << message << L" URL = " << url);
        Post(UIMessages::Notice(UIText(message), UIText(url)));
    });
}

void CUIInterfaceStateListener::AuthSuccess(const std::wstring& ifName,
                                            const std::list<std::wstring>& messages,
                                            VELMAR_COMMON::tagHealthState health,
                                            const std::wstring& remediationUrl)
{
    Guarded(L"AuthSuccess", [&] {
        QS_LOG_INFO(s_log, L"AuthSuccess: AuthSuccess for - "
                               << ifName << L" HealthState: " << static_cast<int>(health)
                               << L" Number of Messages: " << messages.size() << L" URL: " << remediationUrl);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        Post(UIMessages::AuthSuccess(UI_AUTH_SUCCESS, Lines(messages), UIText(remediationUrl), health));
        SetInterfaceState(ifName, true, IF_STATE_AUTHENTICATED);
        m_sessionAuthState = QS_SESSION_AUTH_SUCCESS;
    });
}

void CUIInterfaceStateListener::AuthFail(const std::wstring& ifName, const std::wstring& message,
                                         bool isError)
{
    Guarded(L"AuthFail", [&] {
        QS_LOG_INFO(s_log, L"AuthFail: AuthFail for - " << ifName << L" Msg =" << message << L" Error ="
                                                        << (isError ? 1 : 0));
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        Post(UIMessages::AuthFailure(isError ? UI_AUTH_FAILED_WITH_ERROR : UI_AUTH_FAILED, UIText(message)));
        m_sessionAuthState = QS_SESSION_AUTH_FAILED;
        SetInterfaceState(ifName, false, IF_STATE_WAITING_FOR_CREDENTIALS);
        ClearCachedCredentials();
    });
}

void CUIInterfaceStateListener::RemediationResult(const std::wstring& ifName,
                                                  const std::list<std::wstring>& messages,
                                                  VELMAR_COMMON::tagHealthState health,
                                                  const std::wstring& remediationUrl)
{
    Guarded(L"RemediationResult", [&] {
        QS_LOG_INFO(s_log, L"RemediationResult: Remediation Result for - "
                               << ifName << L" HealthState: " << static_cast<int>(health)
                               << L" Number of Messages: " << messages.size() << L" URL: " << remediationUrl);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        Post(UIMessages::RemediationResult(Lines(messages), UIText(remediationUrl), health));
        // Unless this plug-in's own agent runs (Agent, or both), the results
        // come from the service, for interfaces that this plug-in's agent never
        // announced: shown, not tracked. Its run-as mode may not have arrived
        // yet when the first one does.
        if (m_interfaces.count(ifName) == 0 && m_runAsMode != VELMAR_COMMON::RUN_TYPE_MODE_AGENT &&
            m_runAsMode != VELMAR_COMMON::RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT) {
            QS_LOG_DEBUG(s_log, L"RemediationResult: " << ifName
                                                       << L" is the service's; its state is not kept here.");
            return;
        }
        SetInterfaceState(ifName, true, static_cast<tagInterfaceState>(health));
    });
}

// ---- Callbacks that only log ----

void CUIInterfaceStateListener::SetManagedState(const std::wstring& ifName, bool managed)
{
    QS_LOG_INFO(s_log, L"SetManagedState: Managed State for " << ifName << L" : " << (managed ? 1 : 0));
}

void CUIInterfaceStateListener::ShowManagedAction(const std::wstring& ifName, bool show)
{
    QS_LOG_INFO(s_log, L"ShowManagedAction: for " << ifName << L" : " << (show ? 1 : 0));
}

void CUIInterfaceStateListener::InitiateLogout(const std::wstring& ifName)
{
    QS_LOG_INFO(s_log, L"InitiateLogout: for " << ifName);
}

void CUIInterfaceStateListener::WaitForAuthServer(const std::wstring& ifName)
{
    QS_LOG_INFO(s_log, L"WaitForAuthServer: for " << ifName);
}

void CUIInterfaceStateListener::UsingCachedCredentials(const std::wstring& ifName, const std::string&,
                                                       const std::string&)
{
    QS_LOG_INFO(s_log, L"UsingCachedCredentials: for " << ifName);
}

// ---- Further messages ----

void CUIInterfaceStateListener::AgentUpgradeInfo(const std::wstring& ifName, const std::string& agentVersion,
                                                 const std::string& upgradeAction,
                                                 const std::string& installerUrl)
{
    Guarded(L"AgentUpgradeInfo", [&] {
        const std::string running = VersionText(m_runningVersion);
        QS_LOG_INFO(s_log, L"!!!Running Sentrel Version " << VELMAR_COMMON::Logging::Widen(running));
        QS_LOG_INFO(s_log, L"Agent upgrade info agent version= "
                               << LogExcerpt(agentVersion) << L" installer url " << LogExcerpt(installerUrl)
                               << L" upgrade actoion " << LogExcerpt(upgradeAction) << L" for " << ifName);
        if (upgradeAction == "DoNothing") {
            QS_LOG_INFO(s_log, L"Upgrade action is DoNothing therefore ignore upgrade action.");
            return;
        }
        if (agentVersion == running) {
            QS_LOG_INFO(s_log, L"Client has already updated version!!!");
            return;
        }
        const Version offered = ReadVersion(agentVersion);
        for (size_t i = 0; i < offered.size(); ++i) {
            if (offered[i] == m_runningVersion[i])
                continue;
            if (offered[i] < m_runningVersion[i]) {
                QS_LOG_INFO(s_log, L"Client has already updated version!!!");
                return;
            }
            break;
        }
        int count = s_upgradeOffers.load();
        int next = 0;
        do {
            next = (count + 1) % kUpgradeOfferEvery;
        } while (!s_upgradeOffers.compare_exchange_weak(count, next));
        if (next != 0) {
            QS_LOG_DEBUG(s_log,
                         L"Upgrade message is displayed after every 5 notifications notification count "
                             << next);
            return;
        }
        if (upgradeAction == "NotifyOnly" || upgradeAction == "DownloadOnly")
            Post(UIMessages::Notice(UIText("New Version " + agentVersion + " is available."),
                                    UIText(installerUrl)));
        else if (upgradeAction == "AutoUpdate")
            Post(UIMessages::UpgradeOffer(UIText(installerUrl), UIText(agentVersion)));
    });
}

void CUIInterfaceStateListener::SetButtonStates(const std::wstring& ifName, unsigned int bits)
{
    Guarded(L"SetButtonStates", [&] {
        const bool hideRetry = (bits & 0x1) != 0;
        const bool hideLogOut = (bits & 0x2) != 0;
        const bool hideQuit = (bits & 0x4) != 0;
        QS_LOG_INFO(s_log, L"SetButtonStates: Set Button States for "
                               << ifName << L" Hide Retry Button - " << hideRetry << L" Hide Logout Button - "
                               << hideLogOut << L" Hide Quit Option - " << hideQuit);
        Post(UIMessages::ButtonStates(hideLogOut, hideRetry, hideQuit));
    });
}

void CUIInterfaceStateListener::DiagnosticLogMessage(const tagDiagnosticLogLevel& level,
                                                     const std::wstring& message)
{
    Guarded(L"DiagnosticLogMessage", [&] {
        QS_LOG_DEBUG(s_log, L"DiagnosticLogMessage: Diagnostic Log Level - "
                                << static_cast<int>(level) << L" Log Message - " << message);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_bSleeping) {
            QS_LOG_INFO(s_log, L"DiagnosticLogMessage: Ignoring diagnostic log message in sleep mode.");
            return;
        }
        Post(UIMessages::DiagnosticLog(UIText(message), static_cast<int>(level)));
    });
}

void CUIInterfaceStateListener::ReloadSentrelPlugin(int waitSeconds)
{
    Guarded(L"ReloadSentrelPlugin", [&] {
        QS_LOG_INFO(s_log, L"ReloadSentrelPlugin: Wait Time (seconds) - " << waitSeconds);
        Post(UIMessages::ReloadPlugin(waitSeconds));
    });
}

void CUIInterfaceStateListener::UpdateAgentRunAsMode(const VELMAR_COMMON::ApplicationRunTypeMode& mode)
{
    Guarded(L"UpdateAgentRunAsMode", [&] {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_runAsMode = mode;
        QS_LOG_INFO(s_log, L"UpdateAgentRunAsMode: RunAsMode - " << static_cast<int>(mode));
        Post(UIMessages::RunAsMode(mode));
    });
}

// ---- Server-certificate warning ----

struct CUIInterfaceStateListener::WarningState {
    std::mutex mutex;
    std::condition_variable cond;
    bool stopped = false;
};

namespace {
struct PendingAnswer {
    bool done = false;
    int answer = -1;
};
} // namespace

VELMAR_COMMON::ServerCertWarningSelection
CUIInterfaceStateListener::ShowServerCertificateWarning(const std::wstring& server, const void*)
{
    int answer = -1;
    Guarded(L"ShowServerCertificateWarning", [&] {
        QS_LOG_INFO(s_log, L"ShowServerCertificateWarningServer: Certificate Validation warning");
        using VELMAR_COMMON::CTextStore;
        using VELMAR_COMMON::TextId;
        std::wstring address = server;
        if (CFStringRef string = UIText(server).Create()) {
            CFQRelease(string);
        } else {
            QS_LOG_INFO(s_log, L"ShowServerCertificateWarning: Cannot create NSString");
            address.clear();
        }
        CertificateWarningTexts texts;
        texts.messageText = CTextStore::GetTextFromResource(TextId(727));
        texts.informativeText = CTextStore::GetTextFromResource(TextId(728)) + L" \n " +
                                CTextStore::GetTextFromResource(TextId(729)) + L" " + address;
        texts.yesButton = CTextStore::GetTextFromResource(TextId(730));
        texts.noButton = CTextStore::GetTextFromResource(TextId(731));

        // The main-loop task holds what it touches, so it may run after the
        // wait has ended and the listener is gone.
        std::shared_ptr<ICertificateWarningAlert> alert = m_alert;
        std::shared_ptr<WarningState> state = m_warnings;
        auto pending = std::make_shared<PendingAnswer>();
        std::unique_lock<std::mutex> lock(state->mutex);
        if (alert && !state->stopped) {
            dispatch_async(dispatch_get_main_queue(), [alert, state, pending, texts] {
                {
                    std::lock_guard<std::mutex> ended(state->mutex);
                    if (pending->done)
                        return;
                }
                int shown = -1;
                try {
                    shown = alert->Run(texts);
                } catch (...) {
                    shown = -1;
                }
                std::lock_guard<std::mutex> finished(state->mutex);
                if (pending->done)
                    return;
                pending->answer = shown;
                pending->done = true;
                state->cond.notify_all();
            });
            state->cond.wait(lock, [&] { return pending->done || state->stopped; });
        }
        if (!pending->done) {
            pending->done = true; // a task not yet run now does nothing
            if (alert)
                QS_LOG_INFO(s_log,
                            L"ShowServerCertificateWarning: ended without an answer, the plug-in stops");
        }
        answer = pending->answer;
    });
    if (answer == 1) {
        QS_LOG_INFO(s_log, L"ShowServerCertificateWarning: User selected YES");
        return VELMAR_COMMON::SERVER_CERT_WARNING_PROCEED;
    }
    if (answer == -1) {
        QS_LOG_ERROR(s_log, L"ShowServerCertificateWarning: Cannot create security alert dialog");
        return VELMAR_COMMON::SERVER_CERT_WARNING_SELECTION_NONE;
    }
    QS_LOG_INFO(s_log, L"ShowServerCertificateWarning: User selected NO");
    return VELMAR_COMMON::SERVER_CERT_WARNING_DO_NOT_PROCEED;
}

void CUIInterfaceStateListener::StopCertificateWarnings()
{
    std::lock_guard<std::mutex> lock(m_warnings->mutex);
    m_warnings->stopped = true;
    m_warnings->cond.notify_all();
}

// ---- The plug-in controller's operations ----

void CUIInterfaceStateListener::LoginAllAvailableInterfaces(CFStringRef userName, CFStringRef password)
{
    Guarded(L"LoginAllAvailableInterfaces", [&] {
        Credentials given;
        given.user = ToUTF8(userName);
        given.password = ToUTF8(password);
        std::vector<IInterfaceActionListener*> listeners;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            for (auto& entry : m_interfaces) {
                const std::wstring& name = entry.first;
                InterfaceInfo& info = entry.second;
                QS_LOG_INFO(s_log, L"<---Login attempt interface = --->" << name << L" Username "
                                                                         << LogExcerpt(given.user));
                if (info.state != IF_STATE_WAITING_FOR_CREDENTIALS &&
                    info.state != IF_STATE_AUTH_SERVER_AVAILABLE && info.state != IF_STATE_READY_FOR_AUTH) {
                    QS_LOG_INFO(s_log, L"Login does not attempt since it is not waiting for cred interface = "
                                           << name << L" interface state " << static_cast<int>(info.state));
                    continue;
                }
                if (info.actionListener == nullptr) {
                    QS_LOG_INFO(s_log, L"LoginAllAvailableInterfaces: No action listner for - " << name);
                    continue;
                }
                listeners.push_back(info.actionListener);
                Wipe(m_cachedUserName);
                Wipe(m_cachedPassword);
                m_cachedUserName = given.user;
                m_cachedPassword = given.password;
                m_sessionAuthState = QS_SESSION_CREDENTIALS_SUBMITTED;
                info.authenticated = false;
                info.state = IF_STATE_CREDENTIALS_SUBMITTED;
            }
        }
        for (IInterfaceActionListener* listener : listeners)
            listener->SetUserAuthInfo(given.user, given.password, std::wstring());
    });
}

void CUIInterfaceStateListener::LogoutAllConnectedInterfaces()
{
    Guarded(L"LogoutAllConnectedInterfaces", [&] {
        std::vector<IInterfaceActionListener*> listeners;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            for (auto& entry : m_interfaces) {
                const std::wstring& name = entry.first;
                InterfaceInfo& info = entry.second;
                QS_LOG_INFO(s_log, L"Logout attempt interface = " << name);
                m_sessionAuthState = QS_SESSION_LOGGED_OUT;
                if (!IsActive(info)) {
                    QS_LOG_INFO(s_log,
                                L"Does not Logout attempt since it is not managed interface = " << name);
                } else if (info.actionListener == nullptr) {
                    QS_LOG_INFO(s_log, L"LogoutAllConnectedInterfaces: No action listner for - " << name);
                } else {
                    listeners.push_back(info.actionListener);
                    info.authenticated = false;
                    info.state = IF_STATE_IDLE;
                }
            }
        }
        for (IInterfaceActionListener* listener : listeners)
            listener->Logout();
    });
}

void CUIInterfaceStateListener::ResetAllConnectedInterfaces()
{
    Guarded(L"ResetAllConnectedInterfaces", [&] {
        std::vector<IInterfaceActionListener*> listeners;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            for (auto& entry : m_interfaces) {
                const std::wstring& name = entry.first;
                InterfaceInfo& info = entry.second;
                if (info.actionListener == nullptr) {
                    QS_LOG_ERROR(s_log, L"ResetAllConnectedInterfaces: No action listner for - " << name);
                    continue;
                }
                m_sessionAuthState = QS_SESSION_RESET;
                if (IsActive(info)) {
                    QS_LOG_INFO(s_log, L"retry attempt interface = " << name);
                    listeners.push_back(info.actionListener);
                } else {
                    QS_LOG_INFO(s_log, L"Does not retry attempt it is not managed interface = " << name);
                }
                info.authenticated = false;
                info.state = IF_STATE_IDLE;
            }
        }
        for (IInterfaceActionListener* listener : listeners)
            listener->Reconnect();
    });
}

void CUIInterfaceStateListener::SetSystemPowerState(tagSystemPowerState state)
{
    Guarded(L"SetSystemPowerState", [&] {
        QS_LOG_INFO(s_log,
                    L"SetSystemPowerState: Received System Power Change - " << static_cast<int>(state));
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        switch (state) {
        case SYSTEM_WILL_SLEEP:
        case SYSTEM_WILL_HIBERNATE:
            m_bSleeping = true;
            QS_LOG_INFO(s_log, L"SetSystemPowerState: System going to Sleep or Hibernate.");
            break;
        case SYSTEM_DID_WAKE_FROM_SLEEP:
        case SYSTEM_DID_WAKE_FROM_HIBERNATE:
            m_bSleeping = false;
            QS_LOG_INFO(s_log, L"SetSystemPowerState: System resumed from Sleep or Hibernate. ");
            break;
        default:
            QS_LOG_INFO(s_log,
                        L"SetSystemPowerState: Ignoring unknown power state - " << static_cast<int>(state));
            break;
        }
    });
}

void CUIInterfaceStateListener::LoginInterface(CFStringRef ifName, CFStringRef userName, CFStringRef password)
{
    Guarded(L"LoginInterface", [&] {
        bool ok = true;
        const std::wstring name = C_STLCFAdapter::CFStringTowstring(ifName, ok);
        Credentials given;
        given.user = ToUTF8(userName);
        given.password = ToUTF8(password);
        IInterfaceActionListener* listener = GetInterfaceActionListener(name);
        if (listener == nullptr) {
            QS_LOG_INFO(s_log, L"LoginInterface: No action listner for - " << name);
            return;
        }
        listener->SetUserAuthInfo(given.user, given.password, std::wstring());
    });
}

void CUIInterfaceStateListener::SendAuthStatus(QS_SESSION_AUTH_STATE state)
{
    Guarded(L"SendAuthStatus", [&] { Post(UIMessages::AuthStatus(state)); });
}
