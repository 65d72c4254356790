// SentrelPluginUI's agent update relay: the core's upgrade offer goes to the
// root daemon, which downloads the installer; its reports go on to the
// download window, and a finished download ends the application.
#include <syslog.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include "Base/Commom/QSServiceDelegate.h"
#include "Sentrel/SentrelPlugin/SystemLog.h"
#include "Sentrel/UIControllers/RemoteSentrelServiceConnection.h"
#include "Sentrel/UIControllers/SentrelPluginUI.h"
#include "common/CoreFoundationUtils/Message.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/Logging/Log.h"
#include "common/UIMessages/UIMessages.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/CoreFoundation/CFString.h"
#include "platform/Dispatch/Dispatch.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

const VELMAR_COMMON::Logger& Log()
{
    static const VELMAR_COMMON::Logger s_log("SentrelPlugin.SentrelPluginUI");
    return s_log;
}

const char* const kDownloadController = "DownloadController";
const char* const kAppDelegate = "AppDelegate";

std::optional<std::string> Text(CFDictionaryRef message, CFStringRef key)
{
    const CFTypeRef value =
        message != nullptr ? static_cast<CFTypeRef>(CFDictionaryGetValue(message, key)) : nullptr;
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID())
        return std::nullopt;
    bool ok = true;
    std::string text = C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(value), ok);
    if (!ok)
        return std::nullopt;
    return text;
}

CFStringRef NewString(const std::string& text)
{
    bool ok = true;
    return C_STLCFAdapter::stringToCFString(text, ok);
}

// An https URL with a host.
bool IsHttpsURL(const std::string& url)
{
    static const std::string scheme = "https://";
    if (url.size() <= scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    const char first = url[scheme.size()];
    return first != '/' && first != '?' && first != '#' && first != '@' && first != ':';
}

void DescribeEntry(const void* key, const void* value, void* context)
{
    auto* out = static_cast<std::string*>(context);
    const auto k = static_cast<CFTypeRef>(key);
    const auto v = static_cast<CFTypeRef>(value);
    bool ok = true;
    const std::string name = k != nullptr && CFGetTypeID(k) == CFStringGetTypeID()
                                 ? C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(k), ok)
                                 : std::string("?");
    std::string text = "?";
    if (v != nullptr && CFGetTypeID(v) == CFStringGetTypeID()) {
        text = "\"" + C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(v), ok) + "\"";
    } else if (v != nullptr && CFGetTypeID(v) == CFNumberGetTypeID()) {
        int64_t number = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt64Type, &number);
        text = std::to_string(number);
    } else if (v != nullptr && CFGetTypeID(v) == CFDictionaryGetTypeID()) {
        text = "{";
        CFDictionaryApplyFunction(static_cast<CFDictionaryRef>(v), DescribeEntry, &text);
        text += " }";
    }
    *out += " " + name + " = " + text + ";";
}

// The message's items, for the system log.
std::string Describe(CFDictionaryRef message)
{
    if (message == nullptr)
        return "(null)";
    std::string text = "{";
    CFDictionaryApplyFunction(message, DescribeEntry, &text);
    return text + " }";
}

void SendToDownloadWindow(const std::string& type, CFTypeRef item)
{
    KNOCMessage message(type);
    if (item != nullptr)
        message.setItem(KNItem(item), type);
    QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent(kDownloadController, message,
                                                                   SentrelPluginUI::kBusName);
}

} // namespace

void SentrelPluginUI::handleAutoUpdate(CFDictionaryRef message)
{
    const std::optional<std::string> url = Text(message, kUIKeyMessageURL);
    const std::optional<std::string> version = Text(message, kUIKeyInstallerVersion);
    dispatch_after(
        dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_SEC), dispatch_get_main_queue(), [url, version] {
            QS_LOG_INFO(Log(), L"handleAutoUpdate: handle Auto Update!");
            if (!url)
                return;
            QS_LOG_INFO(Log(), L"handleAutoUpdate: User selected auto update!");
            if (!IsHttpsURL(*url)) {
                QS_LOG_ERROR(Log(),
                             L"handleAutoUpdate: installer URL is not https; not relayed - " << Widen(*url));
                return;
            }
            QS_LOG_INFO(
                Log(),
                L"handleAutoUpdate: Sending notification to download dmg installer to backend service.");
            C_Message request;
            request.SetMessage(kUIKeyMessageType, UI_MSG_DOWNLOAD_REQUEST);
            const CFStringRef urlText = NewString(*url);
            request.SetMessage(kUIKeyMessageURL, urlText);
            if (urlText != nullptr)
                CFRelease(urlText);
            if (version) {
                const CFStringRef versionText = NewString(*version);
                request.SetMessage(kUIKeyInstallerVersion, versionText);
                if (versionText != nullptr)
                    CFRelease(versionText);
            }
            RemoteSentrelServiceConnection::sharedService().handleAutoUpdateMessage(request.m_messageDict);
        });
}

void SentrelPluginUI::handleDownloadDMGInstallerSuccess(CFDictionaryRef message)
{
    SentrelPlugin::SystemLog(LOG_NOTICE, "handleDownloadDMGInstallerSuccess : " + Describe(message));
    QS_LOG_INFO(Log(), L"handleDownloadDMGInstallerSuccess: Notification received - DMG download successful");
    SendToDownloadWindow("FileDownloadSuccess",
                         static_cast<CFTypeRef>(CFDictionaryGetValue(message, kUIKeyMessageURL)));
    QS_LOG_INFO(
        Log(), L"handleDownloadDMGInstallerSuccess: Sending message MSG_UI_TERMINATE to APPDELEGATE_SERVICE");
    QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent(kAppDelegate, KNOCMessage("UITerminate"),
                                                                   kBusName);
}

void SentrelPluginUI::handleDownloadDMGInstallerFailure(CFDictionaryRef message)
{
    SentrelPlugin::SystemLog(LOG_NOTICE, "handleDownloadDMGInstallerFailure: " + Describe(message));
    const CFTypeRef error = static_cast<CFTypeRef>(CFDictionaryGetValue(message, kUIKeyDownloadError));
    const bool isDictionary = error != nullptr && CFGetTypeID(error) == CFDictionaryGetTypeID();
    if (isDictionary) {
        const std::string description =
            Text(static_cast<CFDictionaryRef>(error), kUIKeyErrorDescription).value_or("");
        QS_LOG_INFO(Log(),
                    L"handleDownloadDMGInstallerFailure: Notification Received : Failed to download DMG "
                    L"installer. Error - "
                        << Widen(description));
    } else {
        QS_LOG_INFO(Log(),
                    L"handleDownloadDMGInstallerFailure: Notification Received : No error information in "
                    L"notification");
    }
    SendToDownloadWindow("FileDownloadFailed", isDictionary ? error : nullptr);
}

void SentrelPluginUI::handleDownloadDMGInstallerProgress(CFDictionaryRef message)
{
    SendToDownloadWindow("FileDownloadProgress",
                         static_cast<CFTypeRef>(CFDictionaryGetValue(message, kUIKeyDownloadProgress)));
}
