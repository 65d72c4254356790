#include "common/UIMessages/UIMessages.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFNumber.h"

const char* UIDiagnosticLevelText(int level)
{
    switch (level) {
    case 2:
        return "DIAG_LOG_LEVEL_ERROR";
    case 1:
        return "DIAG_LOG_LEVEL_WARN";
    default:
        return "DIAG_LOG_LEVEL_INFO";
    }
}

CFStringRef UIText::Create() const
{
    bool ok = true;
    CFStringRef string = m_wide ? C_STLCFAdapter::wstringToCFString(m_wideText, ok)
                                : C_STLCFAdapter::stringToCFString(m_narrow, ok);
    if (!ok) {
        CFQRelease(string);
        return nullptr;
    }
    return string;
}

namespace UIMessages {

namespace {

Built Make(int32_t type)
{
    Built message(new C_Message());
    if (message->m_messageDict == nullptr)
        return nullptr;
    message->SetMessage(kUIKeyMessageType, type);
    return message;
}

// False when the text does not convert (and then nothing is stored).
bool PutText(C_Message& message, CFStringRef key, const UIText& text)
{
    CFStringRef string = text.Create();
    if (string == nullptr)
        return false;
    message.SetMessage(key, string);
    CFQRelease(string);
    return true;
}

// The texts that convert, in order; the list is present even when empty.
void PutTextList(C_Message& message, CFStringRef key, const std::vector<UIText>& texts)
{
    CFMutableArrayRef array = nullptr;
    if (CFQArrayCreateMutable(&array) != kCFQNoErr)
        return;
    for (const UIText& text : texts) {
        CFStringRef string = text.Create();
        if (string == nullptr)
            continue;
        CFArrayAppendValue(array, string);
        CFQRelease(string);
    }
    message.SetMessage(key, array);
    CFQRelease(array);
}

Built TypeOnly(int32_t type)
{
    return Make(type);
}

Built WithText(int32_t type, CFStringRef key, const UIText& text)
{
    Built message = Make(type);
    if (message)
        PutText(*message, key, text);
    return message;
}

Built WithNumber(int32_t type, CFStringRef key, int64_t value)
{
    Built message = Make(type);
    if (message)
        message->SetMessage(key, value);
    return message;
}

} // namespace

Built NewInterface(const UIText& displayName)
{
    Built message = Make(UI_MSG_NEW_INTERFACE);
    if (!message || !PutText(*message, kUIKeyInterfaceName, displayName))
        return nullptr;
    return message;
}

Built WaitingForCredentials(const UIText& interfaceName)
{
    return WithText(UI_MSG_WAITING_FOR_CREDENTIALS, kUIKeyInterfaceName, interfaceName);
}

Built AgentSettingsMessage(const AgentSettings& settings)
{
    Built message = Make(UI_MSG_AGENT_SETTINGS);
    if (!message)
        return nullptr;
    message->SetMessage(kUIKeyHealthOnlyMode, settings.healthOnlyMode ? 1 : 0);
    message->SetMessage(kUIKeyOperationMode, settings.operationMode);
    message->SetMessage(kUIKeyCacheCredsForDays, settings.cacheCredsForDays);
    message->SetMessage(kUIKeyApplicationMode, settings.applicationMode);
    PutText(*message, kUIKeySupportEmailAddress, settings.supportEmailAddress);
    PutText(*message, kUIKeyUserNameLabel, settings.userNameLabel);
    PutText(*message, kUIKeyPasswordLabel, settings.passwordLabel);
    return message;
}

Built AuthSuccess(int64_t authState, const std::vector<UIText>& messages, const UIText& url,
                  int64_t healthState)
{
    Built message = Make(UI_MSG_AUTH_STATE);
    if (!message)
        return nullptr;
    message->SetMessage(kUIKeyAuthState, authState);
    PutTextList(*message, kUIKeyMessageList, messages);
    PutText(*message, kUIKeyMessageURL, url);
    message->SetMessage(kUIKeyHealthState, healthState);
    return message;
}

Built AuthFailure(int64_t authState, const UIText& text)
{
    Built message = Make(UI_MSG_AUTH_STATE);
    if (!message)
        return nullptr;
    message->SetMessage(kUIKeyAuthState, authState);
    PutText(*message, kUIKeyMessage, text);
    return message;
}

Built AuthStatus(int64_t authState)
{
    return WithNumber(UI_MSG_AUTH_STATE, kUIKeyAuthState, authState);
}

Built InterfaceDown()
{
    return TypeOnly(UI_MSG_INTERFACE_DOWN);
}

Built AuthInProgress()
{
    return TypeOnly(UI_MSG_AUTH_IN_PROGRESS);
}

Built Status(const UIText& text, int64_t textId)
{
    Built message = WithText(UI_MSG_STATUS, kUIKeyMessage, text);
    if (message)
        message->SetMessage(kUIKeyHealthState, textId);
    return message;
}

Built ReadyForAuth()
{
    return TypeOnly(UI_MSG_READY_FOR_AUTH);
}

Built RemoveInterface()
{
    return TypeOnly(UI_MSG_REMOVE_INTERFACE);
}

Built RemediationResult(const std::vector<UIText>& messages, const UIText& url, int64_t healthState)
{
    Built message = Make(UI_MSG_REMEDIATION_RESULT);
    if (!message)
        return nullptr;
    PutTextList(*message, kUIKeyMessageList, messages);
    PutText(*message, kUIKeyMessageURL, url);
    message->SetMessage(kUIKeyHealthState, healthState);
    return message;
}

Built Notice(const UIText& text, const UIText& url)
{
    Built message = WithText(UI_MSG_NOTIFY, kUIKeyMessage, text);
    if (message)
        PutText(*message, kUIKeyMessageURL, url);
    return message;
}

Built AuthServerAvailable()
{
    return TypeOnly(UI_MSG_AUTH_SERVER_AVAILABLE);
}

Built DiagnosticLog(const UIText& text, int level)
{
    Built message = WithText(UI_MSG_DIAGNOSTIC_LOG, kUIKeyDiagnosticMessage, text);
    if (message)
        PutText(*message, kUIKeyDiagnosticMessageLevel, UIText(UIDiagnosticLevelText(level)));
    return message;
}

Built ButtonStates(bool hideLogOut, bool hideRetry, bool hideQuit)
{
    Built message = Make(UI_MSG_BUTTON_STATES);
    if (!message)
        return nullptr;
    message->SetMessage(kUIKeyHideLogOutButton, hideLogOut ? 1 : 0);
    message->SetMessage(kUIKeyHideRetryButton, hideRetry ? 1 : 0);
    message->SetMessage(kUIKeyHideQuitOption, hideQuit ? 1 : 0);
    return message;
}

namespace {
Built UrlAndVersion(int32_t type, const UIText& url, const UIText& version)
{
    Built message = WithText(type, kUIKeyMessageURL, url);
    if (message)
        PutText(*message, kUIKeyInstallerVersion, version);
    return message;
}
} // namespace

Built UpgradeOffer(const UIText& url, const UIText& version)
{
    return UrlAndVersion(UI_MSG_UPGRADE_OFFER, url, version);
}

Built DownloadRequest(const UIText& url, const UIText& version)
{
    return UrlAndVersion(UI_MSG_DOWNLOAD_REQUEST, url, version);
}

Built DownloadFinished(const UIText& path)
{
    return WithText(UI_MSG_DOWNLOAD_FINISHED, kUIKeyMessageURL, path);
}

Built DownloadFailed(const UIText& description, const UIText& failureReason, const UIText& recovery)
{
    Built message = Make(UI_MSG_DOWNLOAD_FAILED);
    if (!message)
        return nullptr;
    C_Message error;
    if (error.m_messageDict == nullptr)
        return message;
    PutText(error, kUIKeyErrorDescription, description);
    PutText(error, kUIKeyErrorFailureReason, failureReason);
    PutText(error, kUIKeyErrorRecoveryOptions, recovery);
    message->SetMessage(kUIKeyDownloadError, error.m_messageDict);
    return message;
}

Built DownloadFailed(const std::vector<UIText>& errorTexts)
{
    Built message = Make(UI_MSG_DOWNLOAD_FAILED);
    if (!message)
        return nullptr;
    C_Message error;
    if (error.m_messageDict == nullptr)
        return message;
    const CFStringRef keys[] = {kUIKeyErrorDescription, kUIKeyErrorFailureReason, kUIKeyErrorRecoveryOptions};
    for (size_t i = 0; i < errorTexts.size() && i < 3; ++i)
        PutText(error, keys[i], errorTexts[i]);
    message->SetMessage(kUIKeyDownloadError, error.m_messageDict);
    return message;
}

Built DownloadProgress(int64_t percent)
{
    return WithNumber(UI_MSG_DOWNLOAD_PROGRESS, kUIKeyDownloadProgress, percent);
}

Built VPNUserName(const UIText& name)
{
    return WithText(UI_MSG_VPN_USER_NAME, kUIKeyUsername, name);
}

Built RunAsMode(int64_t mode)
{
    return WithNumber(UI_MSG_RUN_AS_MODE, kUIKeyRunMode, mode);
}

Built ReloadPlugin(int64_t waitSeconds)
{
    return WithNumber(UI_MSG_RELOAD_PLUGIN, kUIKeyReloadWaitTime, waitSeconds);
}

Built RestartRequest()
{
    Built message(new C_Message());
    if (message->m_messageDict == nullptr)
        return nullptr;
    return message;
}

} // namespace UIMessages

// ---- Reader ----

UINumber UIMessageReader::Number(CFStringRef key) const
{
    UINumber number;
    int64_t value = 0;
    if (m_message != nullptr && CFQDictionaryGetNumber(m_message, key, &value)) {
        number.present = true;
        number.value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
    }
    return number;
}

std::optional<std::wstring> UIMessageReader::TextOf(CFDictionaryRef dict, CFStringRef key)
{
    if (dict == nullptr || key == nullptr)
        return std::nullopt;
    const void* value = CFDictionaryGetValue(dict, key);
    if (value == nullptr || CFGetTypeID(static_cast<CFTypeRef>(value)) != CFStringGetTypeID())
        return std::nullopt;
    bool ok = true;
    std::wstring text = C_STLCFAdapter::CFStringTowstring(static_cast<CFStringRef>(value), ok);
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<std::wstring> UIMessageReader::Text(CFStringRef key) const
{
    return TextOf(m_message, key);
}

std::optional<std::vector<std::wstring>> UIMessageReader::TextList(CFStringRef key) const
{
    if (m_message == nullptr)
        return std::nullopt;
    const void* value = CFDictionaryGetValue(m_message, key);
    if (value == nullptr || CFGetTypeID(static_cast<CFTypeRef>(value)) != CFArrayGetTypeID())
        return std::nullopt;
    const CFArrayRef array = static_cast<CFArrayRef>(value);
    std::vector<std::wstring> texts;
    const CFIndex count = CFArrayGetCount(array);
    for (CFIndex i = 0; i < count; ++i) {
        const CFTypeRef item = CFArrayGetValueAtIndex(array, i);
        if (item == nullptr || CFGetTypeID(item) != CFStringGetTypeID())
            return std::nullopt;
        bool ok = true;
        texts.push_back(C_STLCFAdapter::CFStringTowstring(static_cast<CFStringRef>(item), ok));
        if (!ok)
            return std::nullopt;
    }
    return texts;
}

std::optional<UIDownloadError> UIMessageReader::DownloadError() const
{
    if (m_message == nullptr)
        return std::nullopt;
    const void* value = CFDictionaryGetValue(m_message, kUIKeyDownloadError);
    if (value == nullptr || CFGetTypeID(static_cast<CFTypeRef>(value)) != CFDictionaryGetTypeID())
        return std::nullopt;
    const CFDictionaryRef error = static_cast<CFDictionaryRef>(value);
    UIDownloadError result;
    result.description = TextOf(error, kUIKeyErrorDescription);
    result.failureReason = TextOf(error, kUIKeyErrorFailureReason);
    result.recovery = TextOf(error, kUIKeyErrorRecoveryOptions);
    return result;
}

namespace KNStaticUtilities {

const char* GetSentrelPluginId()
{
    static char name[64];
    static std::once_flag formed;
    std::call_once(formed,
                   [] { std::snprintf(name, sizeof name, "%s.%d", "SentrelPluginUI", int(::getpid())); });
    return name;
}

} // namespace KNStaticUtilities
