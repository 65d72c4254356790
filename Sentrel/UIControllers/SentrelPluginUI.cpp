/*
 * Turns agent notifications, bus messages and button presses into view updates and agent calls.
 * Notifications come from the broker through HandleNotification to handleUIListnerMessage, which
 * picks a handler by message type; bus messages come through BusReceiver to MessageHandler.
 * Handlers keep the server's settings, labels and button flags in members, and later handlers
 * build on them. Login, logout and reset go to the process-wide listener or wrapper, while
 * credentials are asked for over the bus and come back as a bus message. The view controller is
 * optional: without one, view updates are skipped and the rest still runs.
 */
#include "Sentrel/UIControllers/SentrelPluginUI.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <vector>

#include "Base/Commom/KNLocalizedString.h"
#include "Base/Commom/KnPreferences.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "Base/Utils/TrayStates.h"
#include "Sentrel/UIControllers/SentrelViewController.h"
#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/CoreFoundationUtils/NSAttributedStringExt.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/UIMessages/UIMessages.h"
#include "platform/AppKit/NSAlert.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFPreferences.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

const VELMAR_COMMON::Logger& Log()
{
    static const VELMAR_COMMON::Logger s_log("SentrelPlugin.SentrelPluginUI");
    return s_log;
}

// Process-wide state, shared by every controller.
std::shared_ptr<CUIInterfaceStateListener> s_listener;
// Holds a raw pointer to the listener, so it has to be destroyed before the listener it was
// started with.
std::unique_ptr<IMacSentrelPluginWrapper> s_wrapper;
// 0 stands for no mode received yet; handleUpdateAgentRunAsMode never stores 0 over a known mode.
int32_t s_runAsMode = 0;

const char* const kAuthManager = "CommonAuthManager";
const char* const kAppDelegate = "AppDelegate";
const char* const kNotificationManager = "CommonNotificationManager";
const char* const kRestartObject = "RestartSentrelSessions";

NSColor Orange()
{
    return NSColor::colorWithRGBA(1, 0.5, 0, 1);
}
NSColor Gray()
{
    return NSColor::colorWithRGBA(0.5, 0.5, 0.5, 1);
}
NSColor White()
{
    return NSColor::colorWithRGBA(1, 1, 1, 1);
}

// Copies run by run, so each piece keeps its own colour or link when texts are joined.
void Append(NSAttributedString& out, const NSAttributedString& more)
{
    for (const NSAttributedRun& run : more.runs())
        out.append(more.characters().substr(run.range.location, run.range.length), run.attributes);
}

NSAttributedString Styled(const std::string& text, const NSColor& color)
{
    return NSAttributedStringExt::attributedString(text, color);
}

// Goes through a CFString, which this function owns and releases. Text that gives no CFString
// comes back empty, so callers can't tell it from empty text.
std::string Utf8(const std::wstring& text)
{
    bool ok = true;
    const CFStringRef string = C_STLCFAdapter::wstringToCFString(text, ok);
    if (string == nullptr)
        return std::string();
    std::string out = C_STLCFAdapter::CFStringTostring(string, ok);
    CFRelease(string);
    return out;
}

// nullopt means the reader gave no text for the key. An item that is there but empty comes back as
// an empty string, and several handlers treat the two differently.
std::optional<std::string> TextItem(CFDictionaryRef message, CFStringRef key)
{
    const std::optional<std::wstring> text = UIMessageReader(message).Text(key);
    if (!text)
        return std::nullopt;
    return Utf8(*text);
}

UINumber NumberItem(CFDictionaryRef message, CFStringRef key)
{
    return UIMessageReader(message).Number(key);
}

// The caller owns the result and must CFRelease it after a null check, since the conversion can
// fail and CFRelease does not accept null.
CFStringRef NewCFString(const std::string& text)
{
    bool ok = true;
    return C_STLCFAdapter::stringToCFString(text, ok);
}

// The host's "HideQuitOption" default.
bool HostHideQuitOption()
{
    const CFStringRef key = NewCFString("HideQuitOption");
    const CFStringRef domain = NewCFString(kKNPreferencesDomain);
    const CFPropertyListRef value = (key && domain) ? CFPreferencesCopyAppValue(key, domain) : nullptr;
    bool hide = false;
    // Only a real boolean counts. A default stored as the string "YES" or the number 1 leaves hide
    // false, and so does a missing one.
    if (value != nullptr && CFGetTypeID(value) == CFBooleanGetTypeID())
        hide = CFBooleanGetValue(static_cast<CFBooleanRef>(value));
    if (value != nullptr)
        CFRelease(value);
    if (domain != nullptr)
        CFRelease(domain);
    if (key != nullptr)
        CFRelease(key);
    return hide;
}

std::shared_ptr<QSServiceDelegate> Bus()
{
    return QSServiceDelegate::getServiceDelegate();
}

// The certificate warning as an alert of the application.
class AlertCertificateWarning : public ICertificateWarningAlert {
public:
    int Run(const CertificateWarningTexts& texts) override
    {
        NSAlert alert;
        alert.setMessageText(Utf8(texts.messageText));
        alert.setInformativeText(Utf8(texts.informativeText));
        alert.addButtonWithTitle(Utf8(texts.yesButton));
        alert.addButtonWithTitle(Utf8(texts.noButton));
        // The first button added is the one that returns NSAlertFirstButtonReturn, so the yes
        // button has to be added before the no button for 1 to mean yes.
        return alert.runModal() == NSAlertFirstButtonReturn ? 1 : 0;
    }
};

// The helper program's path, without the blank and quotes the path function
// gives it for a command line.
std::string HelperPath()
{
    std::string path = VELMAR_COMMON::MacAgentSystemInfo::GetQuillgateAgentHelperFilePath();
    // Takes what lies between the first and last quote: for ' "/a b/c"' first is 1 and last is 8,
    // so substr(2, 6) gives /a b/c. The quotes have to go because the path becomes argv[0] as it
    // stands, with no shell to strip them. A path with no quote, or just one, is returned
    // unchanged.
    const size_t first = path.find('"');
    const size_t last = path.rfind('"');
    if (first != std::string::npos && last != first)
        path = path.substr(first + 1, last - first - 1);
    return path;
}

} // namespace

// Forwards bus messages to the controller while it exists; the bus keeps
// its registration after the controller has gone.
class SentrelPluginUI::BusReceiver : public KNMessageHandler {
public:
    explicit BusReceiver(SentrelPluginUI* owner) : owner_(owner) {}
    KNItem MessageHandler(const char* sender, const KNOCMessage& message, bool broadcast) override
    {
        // After Detach a late message gets an empty KNItem, the same answer MessageHandler gives.
        return owner_ != nullptr ? owner_->MessageHandler(sender, message, broadcast) : KNItem();
    }
    void Detach() { owner_ = nullptr; }

private:
    // Not owned. The controller clears it through Detach in its destructor; without that the bus
    // would call into a destroyed object.
    SentrelPluginUI* owner_;
};

// Missing parts are filled in first, because the listener takes the certificate alert and the
// reload handler uses the spawner without a null check.
SentrelPluginUI::SentrelPluginUI(Dependencies dependencies) : deps_(std::move(dependencies))
{
    if (!deps_.spawner)
        deps_.spawner = std::make_shared<CPosixProcessSpawner>();
    if (!deps_.certificateAlert)
        deps_.certificateAlert = std::make_shared<AlertCertificateWarning>();
    s_listener = std::make_shared<CUIInterfaceStateListener>(deps_.poster, deps_.certificateAlert);
    broker_ = std::make_unique<CUINotificationBroker>(
        [this](const std::string& name, const std::string& object, CFDictionaryRef userInfo) {
            HandleNotification(name, object, userInfo);
        },
        deps_.senderCheck);
    // A failed start is only logged: the controller goes on with whatever the broker could
    // observe.
    if (!broker_->Start())
        QS_LOG_ERROR(Log(), L"SentrelPluginUI: cannot observe every user-interface notification");
    // Comes after the broker's start, so that notifications posted while the core starts find an
    // observer, and after the listener is made, because InitializePlugin is given its raw pointer.
    StartPluginUI();
    receiver_ = std::make_shared<BusReceiver>(this);
    Bus()->registerMessageHandler(kBusName, receiver_);
    interfacesLogin_ = false;
    userNameLabel_.reset();
    passwordLabel_.reset();
}

SentrelPluginUI::~SentrelPluginUI()
{
    receiver_->Detach();
    // The broker's callback captures this, so the broker goes first, while the other members still
    // exist. The agent core is not stopped here; StopPluginUI does that.
    broker_.reset();
}

void SentrelPluginUI::setControllerObject(SentrelViewController* controller)
{
    sentrelViewController_ = controller;
}

void SentrelPluginUI::StartPluginUI()
{
    if (s_wrapper) {
        QS_LOG_INFO(Log(), L"StartPluginUI: Deleting previous Mac Sentrel plugin.");
        // Deleting the old wrapper stops its core. This has to happen before the new one is made,
        // or two cores would run side by side.
        s_wrapper.reset();
    }
    QS_LOG_INFO(Log(), L"StartPluginUI: Creating Mac Sentrel plugin.");
    // Having no factory is an allowed set-up. s_wrapper then stays null, which is why its users
    // test it before each call.
    if (!deps_.makeWrapper) {
        QS_LOG_ERROR(Log(), L"StartPluginUI: no agent core in this build; running without one.");
        return;
    }
    s_wrapper = deps_.makeWrapper();
    if (!s_wrapper) {
        QS_LOG_ERROR(Log(), L"StartPluginUI: no Mac Sentrel plugin was made.");
        return;
    }
    const int32_t status = s_wrapper->InitializePlugin(s_listener.get());
    if (status < 0)
        QS_LOG_ERROR(Log(), L"StartPluginUI:  Mac Sentrel plugin Initialize Failed. Error - " << status);
}

void SentrelPluginUI::StopPluginUI()
{
    // With no wrapper there is no core to stop, and the listener is left as it is, so a second
    // call does nothing.
    if (!s_wrapper)
        return;
    QS_LOG_INFO(Log(), L"StopPluginUI: Deleting Mac Sentrel plugin.");
    // The core's threads may wait on a certificate warning of the main loop.
    if (s_listener)
        s_listener->StopCertificateWarnings();
    s_wrapper.reset();
}

std::shared_ptr<CUIInterfaceStateListener> SentrelPluginUI::listener()
{
    return s_listener;
}

IMacSentrelPluginWrapper* SentrelPluginUI::wrapper()
{
    return s_wrapper.get();
}

int32_t SentrelPluginUI::runAsMode()
{
    return s_runAsMode;
}

void SentrelPluginUI::ResetProcessState()
{
    // The wrapper goes before the listener, because the core may use the listener until the
    // wrapper's destructor has stopped it.
    s_wrapper.reset();
    s_listener.reset();
    s_runAsMode = 0;
}

// ---- Notification intake and dispatch ----

void SentrelPluginUI::HandleNotification(const std::string& name, const std::string& object,
                                         CFDictionaryRef userInfo)
{
    // A restart notification with an object ends here even if the object is not the expected one;
    // its userInfo is not read. One with an empty object goes on below and is handled like any
    // other message.
    if (name == kUINotificationRestartSessions && !object.empty()) {
        if (object == kRestartObject) {
            QS_LOG_INFO(Log(), L"SentrelPluginUI: HandleNotification - calling restartSentrelSessions.");
            if (sentrelViewController_ != nullptr)
                sentrelViewController_->restartSentrelSessions();
        }
        return;
    }
    if (userInfo == nullptr)
        return;
    handleUIListnerMessage(userInfo);
}

void SentrelPluginUI::handleUIListnerMessage(CFDictionaryRef message)
{
    // Counts every call, including those with a null message or without a type.
    ++handled_;
    if (message == nullptr)
        return;
    const UINumber type = UIMessageReader(message).Type();
    QS_LOG_INFO(Log(), L"handleUIListnerMessage is called message " << type.value);
    // A missing type is told apart by the present flag, not by the value, so the switch runs only
    // on a type that was really sent.
    if (!type.present)
        return;
    // One failing handler must not stop later messages: whatever it throws is logged and ends
    // here, instead of passing into the broker that made the call.
    try {
        switch (type.value) {
        case UI_MSG_WAITING_FOR_CREDENTIALS:
            handleWaitForCred(message);
            break;
        case UI_MSG_AGENT_SETTINGS:
            handleUpdateSetting(message);
            break;
        case UI_MSG_AUTH_STATE:
            handleAuthState(message);
            break;
        case UI_MSG_INTERFACE_DOWN:
        // A removed interface is shown just like one that is down.
        case UI_MSG_REMOVE_INTERFACE:
            handleInterfaceDown();
            break;
        case UI_MSG_AUTH_IN_PROGRESS:
            handleAuthInProgress();
            break;
        case UI_MSG_STATUS:
            handleUpdateStatusMsg(message);
            break;
        case UI_MSG_READY_FOR_AUTH:
            handleReadyForAuthServer();
            break;
        case UI_MSG_REMEDIATION_RESULT:
            handleRemediationResult(message);
            break;
        case UI_MSG_NOTIFY:
            handleNotifyMessage(message);
            break;
        case UI_MSG_DIAGNOSTIC_LOG:
            handleNotifyHealthLog(message);
            break;
        case UI_MSG_BUTTON_STATES:
            handleSetButtonStates(message);
            break;
        case UI_MSG_UPGRADE_OFFER:
            handleAutoUpdate(message);
            break;
        case UI_MSG_DOWNLOAD_FINISHED:
            handleDownloadDMGInstallerSuccess(message);
            break;
        case UI_MSG_DOWNLOAD_FAILED:
            handleDownloadDMGInstallerFailure(message);
            break;
        case UI_MSG_DOWNLOAD_PROGRESS:
            handleDownloadDMGInstallerProgress(message);
            break;
        case UI_MSG_VPN_USER_NAME:
            handleVPNUserName(UIMessageReader(message).Text(kUIKeyUsername), false);
            break;
        case UI_MSG_RUN_AS_MODE:
            handleUpdateAgentRunAsMode(message);
            break;
        case UI_MSG_RELOAD_PLUGIN:
            handleSentrelPluginReload(message);
            break;
        default: // 1, 2, 13, 17 and types outside the table
            break;
        }
    } catch (const std::exception& e) {
        QS_LOG_ERROR(Log(),
                     L"handleUIListnerMessage: message " << type.value << L" failed - " << Widen(e.what()));
    } catch (...) {
        QS_LOG_ERROR(Log(), L"handleUIListnerMessage: message " << type.value << L" failed");
    }
}

// ---- Handlers ----

void SentrelPluginUI::handleWaitForCred(CFDictionaryRef message)
{
    setOneMessageField(KNLocalizedString("auth_server_available"));
    // The status text changes for every such message, but credentials are asked for only when it
    // names an interface. Both flags are false, so the login box is neither forced nor are stored
    // credentials cleared.
    if (UIMessageReader(message).Text(kUIKeyInterfaceName))
        sendCredRequestToAuthManager(false, false);
}

void SentrelPluginUI::handleUpdateSetting(CFDictionaryRef message)
{
    // These settings steer later messages: health-only mode suppresses credential requests and
    // saving, the operation mode picks the healthy text, and the cache days travel with each
    // credential request.
    qsAgentServerSideSetting_.m_bIsHealthOnly = NumberItem(message, kUIKeyHealthOnlyMode).value != 0;
    qsAgentServerSideSetting_.m_SentrelMode = NumberItem(message, kUIKeyOperationMode).value;
    qsAgentServerSideSetting_.m_iCacheCredentialsForDays = NumberItem(message, kUIKeyCacheCredsForDays).value;
    qsAgentServerSideSetting_.m_iApplicationMode = NumberItem(message, kUIKeyApplicationMode).value;
    QS_LOG_INFO(Log(), L"handleApplicationModeChange: applicationMode = "
                           << qsAgentServerSideSetting_.m_iApplicationMode);
    // Each settings message replaces the labels. One that is missing becomes nullopt, and an
    // earlier label is not kept.
    userNameLabel_ = TextItem(message, kUIKeyUserNameLabel);
    passwordLabel_ = TextItem(message, kUIKeyPasswordLabel);
    supportEmailAddress_ = TextItem(message, kUIKeySupportEmailAddress);
    // Without an address the member is cleared, but the value set earlier through
    // KNSetSentrelEmailId stays in force.
    if (supportEmailAddress_) {
        const CFStringRef address = NewCFString(*supportEmailAddress_);
        if (address != nullptr) {
            KNSetSentrelEmailId(address);
            CFRelease(address);
        }
    }
}

void SentrelPluginUI::handleAuthState(CFDictionaryRef message)
{
    const UINumber state = NumberItem(message, kUIKeyAuthState);
    // States other than these three are ignored, leaving the view as it was.
    if (state.value == UI_AUTH_SUCCESS)
        handleAuthSuccess(message);
    else if (state.value == UI_AUTH_FAILED || state.value == UI_AUTH_FAILED_WITH_ERROR)
        handleAuthFailure(message, state.value);
}

void SentrelPluginUI::handleAuthSuccess(CFDictionaryRef message)
{
    showMessageList(message, "\nMessage Link");
    // Uses the hide flags from the last button-state message, so a choice made by the server
    // before login still holds after it. The quit option follows the host's preference.
    enableButtons(KNLocalizedString("Logout"), true, true, hideLoginOutButton_, hideRetryButton_,
                  HostHideQuitOption());
    // Credentials are saved only at this point, once the agent has reported that they worked.
    sendSaveCredMessageToAuthManager();
}

void SentrelPluginUI::handleAuthFailure(CFDictionaryRef message, int32_t state)
{
    // Only the plain failure gives the login button back and, further down, asks again. A failure
    // with an error changes the texts and the tray state and leaves the buttons alone.
    if (state == UI_AUTH_FAILED)
        enableButtons(KNLocalizedString("Login"), true, false);
    NSAttributedString text = Styled(currentTime(), NSColor::blackColor());
    Append(text, Styled(KNLocalizedString("auth_failed"), NSColor::blueColor()));
    showMessage(text);
    const std::optional<std::string> zarn = TextItem(message, kUIKeyMessage);
    // The agent's own text wins; the localized one is used only when the message has none. An
    // empty text counts as present and is shown empty.
    setOneMessageField(zarn ? *zarn : KNLocalizedString("auth_failed"));
    setStatus(QsTrayStateError);
    // Forces the login box and clears the stored credentials, since trying the rejected ones again
    // would fail the same way. In health-only mode there are no credentials to ask for.
    if (state == UI_AUTH_FAILED && !qsAgentServerSideSetting_.m_bIsHealthOnly)
        sendCredRequestToAuthManager(true, true);
}

void SentrelPluginUI::handleInterfaceDown()
{
    QS_LOG_INFO(Log(), L"handle interface down!!!");
    // An empty text clears the message view, so results from the lost interface do not stay on
    // screen.
    showMessage(NSAttributedString());
    setOneMessageField(KNLocalizedString("auth_server_not_available"));
    setStatus(QsTrayStateUnknown);
    // Login is disabled too, because there is no server to log in to. handleReadyForAuthServer
    // enables it again.
    enableButtons(KNLocalizedString("Login"), false, false);
}

void SentrelPluginUI::handleAuthInProgress()
{
    setOneMessageField(KNLocalizedString("auth_in_progress"));
    setStatus(QsTrayStateSpin);
    // Keeps the user from starting a second login while one is running. The result, or the next
    // ready message, enables the button again.
    setLoginControlsEnabled(false);
}

void SentrelPluginUI::handleUpdateStatusMsg(CFDictionaryRef message)
{
    const std::optional<std::string> zarn = TextItem(message, kUIKeyMessage);
    if (!zarn) {
        QS_LOG_ERROR(Log(), L"update message call does not have any message.!!!");
        return;
    }
    setOneMessageField(*zarn);
}

void SentrelPluginUI::handleReadyForAuthServer()
{
    setOneMessageField(KNLocalizedString("auth_server_available"));
    setStatus(QsTrayStateLoggedOut);
    enableButtons(KNLocalizedString("Login"), true, false);
}

void SentrelPluginUI::handleRemediationResult(CFDictionaryRef message)
{
    QS_LOG_INFO(Log(), L"Remediation result is called.");
    showMessageList(message, "\nRemediation Link");
}

void SentrelPluginUI::handleHealthMode(CFDictionaryRef message)
{
    // Any state other than quarantine or healthy changes neither the tray image nor the text.
    const int32_t health = NumberItem(message, kUIKeyHealthState).value;
    if (health == UI_HEALTH_QUARANTINE) {
        setStatus(QsTrayStateNotHealthy);
        setOneMessageField(KNLocalizedString("system_unhealthy"));
    } else if (health == UI_HEALTH_HEALTHY) {
        setStatus(QsTrayStateHealthy);
        // The healthy text depends on whether health is checked at all: with health-only or
        // combined mode it is "system_healthy", otherwise only the login is confirmed with
        // "auth_succeeded".
        const int32_t mode = qsAgentServerSideSetting_.m_SentrelMode;
        setOneMessageField(KNLocalizedString(
            mode == UI_OPERATION_HEALTH_ONLY || mode == UI_OPERATION_AUTH_AND_HEALTH ? "system_healthy"
                                                                                     : "auth_succeeded"));
    }
}

void SentrelPluginUI::showMessageList(CFDictionaryRef message, const std::string& messageLabel)
{
    // From here on the login button means logout: loginOutInterfaces reads this flag. Both
    // callers, login success and remediation results, set it this way.
    interfacesLogin_ = true;
    handleHealthMode(message);
    NSAttributedString text;
    const std::vector<std::wstring> list =
        UIMessageReader(message).TextList(kUIKeyMessageList).value_or(std::vector<std::wstring>());
    // Lines are joined with nothing between them, so a break has to be in the text itself: "a\n"
    // and "b" show as two lines, "a" and "b" as "ab".
    for (const std::wstring& line : list)
        Append(text, Styled(Utf8(line), NSColor::blueColor()));
    const std::string url = TextItem(message, kUIKeyMessageURL).value_or(std::string());
    if (!url.empty()) {
        if (IsWebURL(url))
            Append(text, NSAttributedStringExt::hyperlinkFromString(messageLabel, url));
        else
            Append(text, Styled(url, NSColor::blueColor()));
    }
    // With neither lines nor an address, the view keeps its earlier content instead of being
    // blanked.
    if (!list.empty() || !url.empty())
        showMessage(text);
}

void SentrelPluginUI::handleNotifyMessage(CFDictionaryRef message)
{
    const std::string text = TextItem(message, kUIKeyMessage).value_or(std::string());
    const std::string url = TextItem(message, kUIKeyMessageURL).value_or(std::string());
    NSAttributedString view = Styled(currentTime(), NSColor::blackColor());
    Append(view, Styled(text, NSColor::blueColor()));
    // The same message is built twice: a dated, coloured one for the view and a white one without
    // the time for the notification panel.
    NSAttributedString panel = Styled(text, White());
    // Text or address alone is enough; only a message with neither is dropped.
    if (text.empty() && url.empty()) {
        QS_LOG_ERROR(Log(), L"handleNotifyMessage: Message string and url are empty.");
        return;
    }
    if (!url.empty()) {
        if (IsWebURL(url)) {
            const NSAttributedString link = NSAttributedStringExt::hyperlinkFromString("\nMessage URL", url);
            Append(view, link);
            Append(panel, link);
        } else {
            Append(view, Styled(url, NSColor::blueColor()));
            Append(panel, Styled(url, White()));
        }
    }
    if (sentrelViewController_ != nullptr)
        sentrelViewController_->appendMessageBefore(view);
    // Sent even when there is no view controller, so the notification still appears. The empty
    // string is its title.
    sendNotificationMessage(panel, std::string());
}

void SentrelPluginUI::handleNotifyHealthLog(CFDictionaryRef message)
{
    const std::string text = TextItem(message, kUIKeyDiagnosticMessage).value_or(std::string());
    if (text.empty()) {
        QS_LOG_ERROR(Log(), L"handleNotifyHealthLog: Message string is empty.");
        return;
    }
    const std::string level = TextItem(message, kUIKeyDiagnosticMessageLevel).value_or(std::string());
    // Black serves for every level other than warning and error, including a missing one.
    NSColor color = NSColor::blackColor();
    if (level == "DIAG_LOG_LEVEL_WARN")
        color = Orange();
    else if (level == "DIAG_LOG_LEVEL_ERROR")
        color = NSColor::redColor();
    NSAttributedString line = Styled("[" + currentTime() + "] ", color);
    Append(line, Styled(text, color));
    if (sentrelViewController_ != nullptr)
        sentrelViewController_->appendHealthLogAfter(line);
}

void SentrelPluginUI::handleSetButtonStates(CFDictionaryRef message)
{
    // Stored as well as applied, because handleAuthSuccess passes both flags again when it
    // rebuilds the buttons.
    hideLoginOutButton_ = NumberItem(message, kUIKeyHideLogOutButton).value != 0;
    hideRetryButton_ = NumberItem(message, kUIKeyHideRetryButton).value != 0;
    // This message changes visibility, not the login state, so the button keeps the title it shows
    // now. "Login" is only the fallback when there is no controller or no button.
    std::string title = KNLocalizedString("Login");
    if (sentrelViewController_ != nullptr) {
        if (const auto button = sentrelViewController_->loginButton())
            title = button->title();
    }
    // The quit flag is passed on but not stored; handleAuthSuccess and the shorter enableButtons
    // send the host's preference instead.
    enableButtons(title, true, true, hideLoginOutButton_, hideRetryButton_,
                  NumberItem(message, kUIKeyHideQuitOption).value != 0);
}

// Serves both the agent's notification and the bus message "Username". fromBus changes only the
// wording of one log line.
void SentrelPluginUI::handleVPNUserName(const std::optional<std::wstring>& name, bool fromBus)
{
    if (!name) {
        QS_LOG_ERROR(Log(), L"VPN Username- message received but no user name found.");
        return;
    }
    bool ok = true;
    // The name goes through a CFString to reach UTF-8. A null result means it can't be converted,
    // and it is then dropped instead of being passed on empty as Utf8 would do.
    const CFStringRef check = C_STLCFAdapter::wstringToCFString(*name, ok);
    if (check == nullptr) {
        QS_LOG_ERROR(Log(),
                     L"VPN Username- message received but failed to convert cfstring to string object.");
        return;
    }
    const std::string utf8 = C_STLCFAdapter::CFStringTostring(check, ok);
    CFRelease(check);
    if (!s_wrapper) {
        QS_LOG_ERROR(
            Log(), (fromBus ? L"MessageHandler: NULL pMacPlugin_" : L"handleVPNUserName: NULL pMacPlugin_"));
        return;
    }
    s_wrapper->SetVPNUserName(utf8);
    QS_LOG_INFO(Log(), L"VPN Username- " << Widen(utf8));
}

void SentrelPluginUI::handleUpdateAgentRunAsMode(CFDictionaryRef message)
{
    const int32_t mode = NumberItem(message, kUIKeyRunMode).value;
    // Skips a repeated mode, so the login button is touched only on a real change, and skips 0,
    // which would wipe out a known mode.
    if (mode == s_runAsMode || mode == 0)
        return;
    // Entering service mode only disables the login button. Leaving it does not enable the button
    // here.
    if (mode == UI_RUN_SERVICE)
        setLoginControlsEnabled(false);
    s_runAsMode = mode;
}

void SentrelPluginUI::handleSentrelPluginReload(CFDictionaryRef message)
{
    int64_t wait = 0;
    const bool present = CFQDictionaryGetNumber(message, kUIKeyReloadWaitTime, &wait);
    QS_LOG_INFO(Log(), L"handleSentrelPluginReload: Reload Sentrel Plugin wait time - " << wait);
    const unsigned long long cap = qs_settings::GetNumber("PluginReloadWaitCap", 300);
    // Both ends are allowed: with the default cap of 300, waits of 0 and 300 pass while 301 and -1
    // are refused. The sign is tested before the cast, because -1 would turn into the largest
    // unsigned value.
    if (!present || wait < 0 || static_cast<unsigned long long>(wait) > cap) {
        QS_LOG_ERROR(Log(), L"handleSentrelPluginReload: wait time out of range (0 to "
                                << cap << L" s); not reloading.");
        return;
    }
    KNOCMessage prepare("UIPrepareForRelaunch");
    // The application delegate is told before the helper starts, so that it can get ready while
    // the wait time has not yet begun to run.
    Bus()->sendMessageToCompnent(kAppDelegate, prepare, kBusName);
    // Each argument is its own element, so a blank in the helper's path needs no quoting.
    const std::vector<std::string> argv = {HelperPath(), "RelaunchSentrel", std::to_string(wait)};
    // This joined line is for the log only; the spawner gets argv.
    std::string line;
    for (const std::string& arg : argv)
        line += (line.empty() ? "" : " ") + arg;
    QS_LOG_INFO(Log(), L"handleSentrelPluginReload: Executing command - " << Widen(line));
    // rc says only whether the helper was started, as 0 or an error number that strerror can
    // explain. How the helper itself ends is not known here.
    const int rc = deps_.spawner->SpawnDetached(argv);
    QS_LOG_INFO(Log(), L"handleSentrelPluginReload: Command return value=" << rc << L" Exit Status=" << rc);
    if (rc != 0)
        QS_LOG_ERROR(Log(), L"handleSentrelPluginReload: Command failed - " << Widen(std::strerror(rc)));
    else
        QS_LOG_INFO(Log(), L"handleSentrelPluginReload: Command executed successfully.");
}

// ---- User actions ----

void SentrelPluginUI::loginOutInterfaces()
{
    // One button serves both ways. interfacesLogin_ decides: true logs out, false logs in, and it
    // is showMessageList that turns it true.
    if (interfacesLogin_) {
        QS_LOG_INFO(Log(), L"Logout all interfaces by user!!!");
        if (s_listener)
            s_listener->LogoutAllConnectedInterfaces();
        else
            QS_LOG_ERROR(Log(), L"loginOutInterfaces: NULL IfStateListener");
        // The button stays disabled after a logout until a later message, such as the one for a
        // ready server, enables it.
        disableButtons(KNLocalizedString("Login"));
        interfacesLogin_ = false;
        setOneMessageField(KNLocalizedString("start_compliance_checks"));
        showMessage(Styled(KNLocalizedString("login_to_start_compliance_msg"), Gray()));
        setStatus(QsTrayStateLoggedOut);
        return;
    }
    if (qsAgentServerSideSetting_.m_bIsHealthOnly) {
        QS_LOG_INFO(Log(), L"Health only mode no need to ask creds!!!");
        if (!s_listener) {
            QS_LOG_ERROR(Log(), L"loginOutInterfaces: NULL IfStateListener");
            return;
        }
        const CFStringRef empty = NewCFString(std::string());
        // Empty strings, not null, stand in for the credentials, since this mode has none to ask
        // the user for.
        s_listener->LoginAllAvailableInterfaces(empty, empty);
        if (empty != nullptr)
            CFRelease(empty);
        return;
    }
    QS_LOG_INFO(Log(), L"Login all interfaces by user!!!");
    // Forced, because the user asked for it, but stored credentials are not cleared. The login
    // goes on in handleCredFromUser when the answer arrives, or ends with "CredRequestedCanceled".
    sendCredRequestToAuthManager(true, false);
    disableButtons(KNLocalizedString("Login"));
}

void SentrelPluginUI::resetAllInterfaces()
{
    QS_LOG_INFO(Log(), L"Resetting interface by user!!!");
    if (!s_listener) {
        QS_LOG_ERROR(Log(), L"resetAllInterfaces: NULL IfStateListener");
        return;
    }
    // The mode is asked of the listener, not read from s_runAsMode. In service mode the agent core
    // reconnects by itself through the wrapper; in other modes the listener resets the interfaces.
    if (s_listener->GetAgentRunAsMode() == VELMAR_COMMON::RUN_TYPE_MODE_SERVICE) {
        QS_LOG_INFO(Log(), L"Reconnecting in service mode");
        if (!s_wrapper) {
            QS_LOG_ERROR(Log(), L"resetAllInterfaces: NULL pMacPlugin_");
            return;
        }
        disableButtons(KNLocalizedString("Login"));
        s_wrapper->StartReconnect();
        return;
    }
    // After a reset the next press of the button must mean login again. The service branch above
    // returns earlier and leaves the flag as it was.
    interfacesLogin_ = false;
    disableButtons(KNLocalizedString("Login"));
    s_listener->ResetAllConnectedInterfaces();
}

// ---- Bus ----

KNItem SentrelPluginUI::MessageHandler(const char*, const KNOCMessage& message, bool)
{
    // An exception is logged and an empty item returned, so a bad message does not throw into the
    // bus. Messages with other names are ignored and get the same empty answer.
    try {
        if (message.isSameMessage("CredRequested")) {
            handleCredFromUser(message);
        } else if (message.isSameMessage("CredRequestedCanceled")) {
            // Undoes the disabling done by loginOutInterfaces when it asked for credentials;
            // without it the user could not try again after a cancel.
            enableButtons(KNLocalizedString("Login"), true, false);
        } else if (message.isSameMessage("Username")) {
            const std::optional<std::string> name = message.item("Username").text();
            // A missing item is passed on as nullopt, so that handleVPNUserName reports it in one
            // place.
            handleVPNUserName(name ? std::optional<std::wstring>(Widen(*name)) : std::nullopt, true);
        } else if (message.isSameMessage("SystemPowerChange")) {
            handleSystemPowerChange(message);
        }
    } catch (const std::exception& e) {
        QS_LOG_ERROR(Log(),
                     L"MessageHandler: " << Widen(message.messageType()) << L" failed - " << Widen(e.what()));
    }
    return KNItem();
}

void SentrelPluginUI::handleCredFromUser(const KNOCMessage& message)
{
    QS_LOG_INFO(Log(), L"User provided creds");
    if (!s_listener) {
        QS_LOG_ERROR(Log(), L"handleCredFromUser: NULL IfStateListener");
        return;
    }
    const std::string user = message.item("user").text().value_or(std::string());
    std::optional<std::string> password = message.secureItem("pwd");
    const CFStringRef cfUser = NewCFString(user);
    // A missing password becomes a null reference, an empty one an empty string, so the listener
    // can tell them apart.
    const CFStringRef cfPassword = password ? NewCFString(*password) : nullptr;
    // Wipes this copy of the password as soon as the CFString has been made; done earlier, the
    // conversion would read wiped bytes. The empty case is skipped because there is nothing to
    // wipe.
    if (password && !password->empty())
        VELMAR_COMMON::SystemUtils::SecureClearMemory(&(*password)[0],
                                                      static_cast<int32_t>(password->size()));
    s_listener->LoginAllAvailableInterfaces(cfUser, cfPassword);
    if (cfUser != nullptr)
        CFRelease(cfUser);
    if (cfPassword != nullptr)
        CFRelease(cfPassword);
}

void SentrelPluginUI::handleSystemPowerChange(const KNOCMessage& message)
{
    QS_LOG_INFO(Log(), L"MessageHandler: MSG_SYSTEM_POWER_CHANGE message received");
    const std::optional<std::string> state = message.item("SystemPowerState").text();
    if (!state) {
        QS_LOG_ERROR(Log(), L"MessageHandler: Power State not present in received notification");
        return;
    }
    QS_LOG_INFO(Log(), L"MessageHandler: Power State - " << Widen(*state));
    // Left unset on purpose of the branches below: each one either assigns it or returns, so it
    // always has a value when used.
    tagSystemPowerState power;
    if (*state == NSWorkspaceWillSleepNotification)
        power = SYSTEM_WILL_SLEEP;
    else if (*state == NSWorkspaceDidWakeNotification)
        power = SYSTEM_DID_WAKE_FROM_SLEEP;
    else
        return;
    // A missing wrapper is logged but does not end the work, since the listener keeps the power
    // state for itself and needs it either way.
    if (s_wrapper)
        s_wrapper->SystemPowerStateChangeNotification(power);
    else
        QS_LOG_ERROR(Log(), L"MessageHandler: Mac Plugin Object is NULL");
    if (s_listener)
        s_listener->SetSystemPowerState(power);
}

void SentrelPluginUI::sendCredRequestToAuthManager(bool force, bool clear)
{
    KNOCMessage message("CredRequested");
    // The labels go together or not at all; with only one of them set, the request carries
    // neither.
    if (userNameLabel_ && passwordLabel_) {
        message.setItem(KNItem::Text(*userNameLabel_), "UserNameLabel");
        message.setItem(KNItem::Text(*passwordLabel_), "PasswordLabel");
    }
    message.setNumberItem(force ? 1 : 0, "ForceToShowLoginBox");
    message.setNumberItem(clear ? 1 : 0, "ClearCredsAndShowLoginBox");
    message.setNumberItem(qsAgentServerSideSetting_.m_iCacheCredentialsForDays, "CacheCredsForDays");
    Bus()->sendMessageToCompnent(kAuthManager, message, kBusName);
}

void SentrelPluginUI::sendSaveCredMessageToAuthManager()
{
    // No user credentials are involved in health-only mode, so there is nothing to save.
    if (qsAgentServerSideSetting_.m_bIsHealthOnly)
        return;
    KNOCMessage message("CredSaveRequest");
    Bus()->sendMessageToCompnent(kAuthManager, message, kBusName);
}

void SentrelPluginUI::sendNotificationMessage(const NSAttributedString& detail, const std::string& title)
{
    KNOCMessage message("ShowNotification");
    message.setItem(KNItem::Text(title), "NotificationTitle");
    message.setItem(KNItem(detail), "NotificationDetail");
    Bus()->sendMessageToCompnent(kNotificationManager, message, nullptr);
}

// ---- View operations ----

void SentrelPluginUI::enableButtons(const std::string& title, bool login, bool retry, bool hideLoginOut,
                                    bool hideRetry, bool hideQuitOption)
{
    // Only the view part depends on the controller. The message about the quit option goes out in
    // any case, because the application delegate handles it.
    if (sentrelViewController_ != nullptr) {
        sentrelViewController_->setLoginButtonStatus(title);
        sentrelViewController_->enableLoginButton(login);
        sentrelViewController_->enableRetryButton(retry);
        sentrelViewController_->hideLoginOutButton(hideLoginOut);
        sentrelViewController_->hideRetryButton(hideRetry);
    }
    KNOCMessage message("HideQuitOption");
    message.setNumberItem(hideQuitOption ? 1 : 0, "HideQuitOption");
    Bus()->sendMessageToCompnent(kAppDelegate, message, kBusName);
}

void SentrelPluginUI::enableButtons(const std::string& title, bool login, bool retry)
{
    // Shows both the login and the retry button, whatever the last button-state message asked for,
    // and reads the host's quit preference afresh on each call.
    enableButtons(title, login, retry, false, false, HostHideQuitOption());
}

void SentrelPluginUI::disableButtons(const std::string& title)
{
    // Unlike enableButtons, this leaves visibility and the quit option alone and sends nothing
    // over the bus.
    if (sentrelViewController_ == nullptr)
        return;
    sentrelViewController_->setLoginButtonStatus(title);
    sentrelViewController_->enableLoginButton(false);
    sentrelViewController_->enableRetryButton(false);
}

void SentrelPluginUI::setLoginControlsEnabled(bool enabled)
{
    // Affects the login button only; retry keeps its state.
    if (sentrelViewController_ != nullptr)
        sentrelViewController_->enableLoginButton(enabled);
}

void SentrelPluginUI::setOneMessageField(const std::string& text)
{
    if (sentrelViewController_ != nullptr)
        sentrelViewController_->setOneMessageField(text);
}

void SentrelPluginUI::setStatus(int32_t trayState)
{
    if (sentrelViewController_ != nullptr)
        sentrelViewController_->setStatusImage(trayState);
}

void SentrelPluginUI::showMessage(const NSAttributedString& text)
{
    if (sentrelViewController_ != nullptr)
        sentrelViewController_->showMsgAtTextView(text);
}

std::string SentrelPluginUI::currentTime()
{
    const auto now = VELMAR_COMMON::GetClock().Now();
    const time_t seconds = std::chrono::system_clock::to_time_t(now);
    // localtime_r fills this local struct, whereas localtime would share one static buffer between
    // threads.
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    // The format ends in a blank, so callers can append their text directly. strftime returns 0
    // when the result does not fit, and the buffer's content is then undefined.
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &local) == 0)
        return std::string();
    return text;
}

// Decides whether an address from a message may become a link. It checks the scheme, the
// characters and that a host is present, not whether the host exists.
bool SentrelPluginUI::IsWebURL(const std::string& text)
{
    std::string lower;
    for (char c : text)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t start;
    if (lower.compare(0, 7, "http://") == 0)
        start = 7;
    else if (lower.compare(0, 8, "https://") == 0)
        start = 8;
    else
        return false;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Refuses blanks and control characters up to 0x20, DEL, quotes, angle brackets and
        // backslashes anywhere in the text. Bytes from 0x80 up pass, so UTF-8 addresses are
        // accepted.
        if (u <= 0x20 || u == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\')
            return false;
    }
    // The host part ends at the first slash, question mark or hash after the scheme, or at the end
    // of the text.
    const size_t end = text.find_first_of("/?#", start);
    const std::string host = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = host.rfind('@');
    const std::string bare = at == std::string::npos ? host : host.substr(at + 1);
    return !bare.empty() && bare[0] != ':';
}
