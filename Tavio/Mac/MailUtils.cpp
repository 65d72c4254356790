#include "Tavio/Mac/MailUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/Mac/LocalizedText.h"
#include "Tavio/Mac/PropertyListFile.h"
#include "Tavio/Mac/TextExtensions.h"
#include "Tavio/Mac/UserDefaults.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNError.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/ToolPaths.h"

namespace Tavio {

namespace {

const char* const kMailBundleIdentifier = "com.apple.Mail";
const double kAppKitVersion10_9 = 1265;
const std::chrono::milliseconds kToolTimeout(10000);
#define kTavioLocalizedRecoveryOptionsKey CFSTR("NSLocalizedRecoveryOptions")

std::mutex s_platformLock;
std::shared_ptr<MailPlatform> s_platform;

MailPlatform& Platform()
{
    std::lock_guard<std::mutex> lock(s_platformLock);
    if (!s_platform)
        s_platform = std::make_shared<LinuxMailPlatform>();
    return *s_platform;
}

std::string ErrorText(const TavioErrorPtr& error)
{
    if (!error)
        return "(null)";
    return error->domain + " " + std::to_string(error->code) + " " +
           error->Text(kTavioLocalizedDescriptionKey);
}

std::string Joined(const std::vector<std::string>& texts)
{
    std::string out;
    for (const std::string& text : texts)
        out += (out.empty() ? "" : ", ") + text;
    return "(" + out + ")";
}

// Hands a scripting error out; true when there was one.
bool Failed(const TavioErrorPtr& error, TavioErrorPtr* errorOut)
{
    if (!error)
        return false;
    if (errorOut)
        *errorOut = error;
    return true;
}

bool IsFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Each byte of text that is neither an ASCII letter or digit nor one of kept
// as "%XX".
std::string PercentEncoded(const std::string& text, const char* kept)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || (c != 0 && std::strchr(kept, c)))
            out += char(c);
        else
            out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

// The file URL of a path, the bytes outside the path characters escaped.
std::string FileURLOf(const std::string& path)
{
    return path.empty() ? std::string() : "file://" + PercentEncoded(path, "/-._~!$&'()*+,;=:@");
}

// A mailbox of RFC 6068: unreserved characters and "@" stay; everything else
// (the delimiters "?", "&", "#", "%", "," and blanks included) is encoded.
std::string EscapeAddress(const std::string& address)
{
    return PercentEncoded(address, "@.-_~");
}

bool ScriptingBridgeSetting()
{
    const auto values = ReadDictionaryFile(UserDefaults().Path(), "user defaults");
    return values && SwitchValue(static_cast<CFTypeRef>(
                         CFDictionaryGetValue(values.get(), CFSTR("EmailUseScriptingBridgeAPI"))));
}

TavioErrorPtr ExceptionError(const std::string& attachment)
{
    char recovery[4096];
    std::snprintf(recovery, sizeof recovery,
                  LocalizedText("Please add attachment manually. Attachment is placed at %s").c_str(),
                  attachment.c_str());
    auto info = NewDictionary();
    SetValue(info.get(), "NSLocalizedDescription", StringOf(LocalizedText("Failed to send mail")).get());
    const auto text = StringOf(recovery);
    CFDictionarySetValue(info.get(), kTavioLocalizedRecoveryOptionsKey, text ? text.get() : CFSTR(""));
    return MakeTavioError("TavioErrorDomainGeneral", kTavioMailExceptionCode, info.get());
}

} // namespace

void SBApplicationDelegateHandler::eventDidFail(const std::string&, TavioErrorPtr error)
{
    m_error = std::move(error);
    TAVIO_LOG(kTavioLogError, "SendMail failed. Error - %s", ErrorText(m_error).c_str());
}

void NSSharingServiceDelegateHandler::sharingServiceDidFailToShareItems(const std::vector<SharingItem>& items,
                                                                        TavioErrorPtr error)
{
    m_error = std::move(error);
    std::vector<std::string> texts;
    for (const SharingItem& item : items)
        texts.push_back(item.value);
    TAVIO_LOG(kTavioLogError, "SendMail failed to share items - %s. Error - %s", Joined(texts).c_str(),
              ErrorText(m_error).c_str());
}

std::string LinuxMailPlatform::defaultMailClient()
{
    const std::string command = VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::XDG_MIME) +
                                " query default " +
                                ExecuteCommandHelper::QuoteShellWord("x-scheme-handler/mailto");
    const VELMAR_COMMON::CommandResult result = VELMAR_COMMON::RunCommand(command, kToolTimeout);
    if (!result.Succeeded())
        return std::string();
    std::string out = result.output;
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back())))
        out.pop_back();
    return out;
}

std::shared_ptr<ScriptedMail> LinuxMailPlatform::scriptedApplication(const std::string&)
{
    return nullptr;
}

std::shared_ptr<MailSharingService> LinuxMailPlatform::composeService()
{
    return nullptr;
}

bool LinuxMailPlatform::openURL(const std::string& url)
{
    const std::string command = VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::XDG_OPEN) + " " +
                                ::ExecuteCommandHelper::QuoteShellWord(url);
    return VELMAR_COMMON::RunCommand(command, kToolTimeout).Succeeded();
}

void MailUtils::setPlatform(std::shared_ptr<MailPlatform> platform)
{
    std::lock_guard<std::mutex> lock(s_platformLock);
    s_platform = std::move(platform);
}

bool MailUtils::sendMailTo(const std::vector<std::string>& recipients, const std::string& subject,
                           const std::optional<std::string>& simpleBody, const std::string& attachment,
                           TavioErrorPtr* errorOut)
{
    return sendMailTo(recipients, subject, NSAttributedString(simpleBody.value_or(std::string())), attachment,
                      errorOut);
}

bool MailUtils::sendMailTo(const std::vector<std::string>& recipients, const std::string& subject,
                           const NSAttributedString& body, const std::string& attachment,
                           TavioErrorPtr* errorOut)
{
    try {
        TAVIO_LOG(kTavioLogEvent,
                  "Sending mail to \n recipients - %s\n subject - %s\n body - %s\n attachment - %s",
                  Joined(recipients).c_str(), subject.c_str(), body.string().c_str(), attachment.c_str());
        if (isAppleMailDefaultClient()) {
            const bool scripting = ScriptingBridgeSetting();
            TAVIO_LOG(kTavioLogEvent, "SendMail setting to use scripting bridge api to send email - %d",
                      scripting ? 1 : 0);
            if (!scripting && AppConfigurationInfo::isMacOSXVersionAboveOrEqual(kAppKitVersion10_9))
                return sendMailUsingSharinServiceTo(recipients, subject, body, attachment, errorOut);
            return sendMailUsingScriptingBridgeTo(recipients, subject, body, attachment, errorOut);
        }
        TAVIO_LOG(kTavioLogEvent,
                  "Apple Mail.app is not default mail client. Sending mail using mailto command");
        return sendMailUsingMailToCommand(recipients, subject, body, attachment, errorOut);
    } catch (const std::exception& e) {
        TAVIO_LOG(kTavioLogError, "SendMail failed. Exception caught. Error - %s", e.what());
        if (errorOut)
            *errorOut = ExceptionError(attachment);
        return false;
    }
}

bool MailUtils::sendMailUsingScriptingBridgeTo(const std::vector<std::string>& recipients,
                                               const std::string& subject, const NSAttributedString& body,
                                               const std::string& attachment, TavioErrorPtr* errorOut)
{
    const auto mail = Platform().scriptedApplication(kMailBundleIdentifier);
    if (!mail) {
        TAVIO_LOG(kTavioLogError, "SendMail failed. Mail can't be scripted");
        if (errorOut)
            *errorOut = KNError::errorWithCode(-1);
        return false;
    }
    mail->setDelegate(std::make_shared<SBApplicationDelegateHandler>());
    mail->makeOutgoingMessage(subject, body.string());
    if (Failed(mail->lastError(), errorOut))
        return false;
    for (const std::string& recipient : recipients) {
        mail->addToRecipient(recipient);
        if (Failed(mail->lastError(), errorOut))
            return false;
    }
    const std::string url = FileURLOf(attachment);
    if (!url.empty()) {
        mail->addAttachment(url);
        if (Failed(mail->lastError(), errorOut))
            return false;
    }
    mail->activate();
    return true;
}

bool MailUtils::sendMailUsingSharinServiceTo(const std::vector<std::string>& recipients,
                                             const std::string& subject, const NSAttributedString& body,
                                             const std::string& attachment, TavioErrorPtr* errorOut)
{
    TAVIO_LOG(kTavioLogEvent, "Sending mail using Sharing Service");
    const auto service = Platform().composeService();
    if (!service) {
        TAVIO_LOG(kTavioLogError, "Failed to create mail sharing service");
        if (errorOut)
            *errorOut = KNError::errorWithCode(-1);
        return false;
    }
    const auto handler = std::make_shared<NSSharingServiceDelegateHandler>();
    service->setDelegate(handler);
    service->setRecipients(recipients);
    service->setSubject(subject);
    std::vector<SharingItem> items;
    items.reserve(3);
    if (IsFile(attachment))
        items.push_back({SharingItem::Kind::FileURL, FileURLOf(attachment)});
    if (body.length() > 0)
        items.push_back({SharingItem::Kind::Text, body.string()});
    if (service->canPerformWithItems(items)) {
        service->performWithItems(items);
        return true;
    }
    std::vector<std::string> texts;
    for (const SharingItem& item : items)
        texts.push_back(item.value);
    TAVIO_LOG(kTavioLogError, "Sharing service can't be performed with provided items - %s",
              Joined(texts).c_str());
    TavioErrorPtr error = handler->error();
    if (!error)
        error = MakeTavioErrorWithDescription("TavioErrorDomainUI", kTavioMailCannotShareCode,
                                              LocalizedText("Failed to send mail. Unknown error"));
    if (errorOut)
        *errorOut = error;
    return false;
}

std::string MailUtils::mailtoAddress(const std::string& to, const std::string& subject,
                                     const std::string& body)
{
    std::string escapedBody;
    size_t start = 0;
    while (true) {
        const size_t end = body.find('\n', start);
        escapedBody +=
            StringByEscapingCharacters(body.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        escapedBody += "%0D%0A";
        start = end + 1;
    }
    return "mailto:" + EscapeAddress(to) + "?subject=" + StringByEscapingCharacters(subject) +
           "&body=" + escapedBody;
}

bool MailUtils::sendMailUsingMailToCommand(const std::vector<std::string>& recipients,
                                           const std::string& subject, const NSAttributedString& body,
                                           const std::string&, TavioErrorPtr*)
{
    const std::string address =
        mailtoAddress(recipients.empty() ? std::string() : recipients.front(), subject, body.string());
    const bool opened = Platform().openURL(address);
    TAVIO_LOG(kTavioLogEvent, "Mailto command - %s. NSWorkspace open result - %s", address.c_str(),
              opened ? "Success" : "Failed");
    return opened;
}

bool MailUtils::isAppleMailDefaultClient()
{
    const std::string client = Platform().defaultMailClient();
    TAVIO_LOG(kTavioLogTrace, "Default mail client - %s", client.c_str());
    std::string lower = client;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower.find("mail.app") != std::string::npos;
}

NSAttributedString MailUtils::defaultSendLogBodyMessage()
{
    return NSAttributedString(
        std::string("<<PLEASE PROVIDE A BRIEF DESCRIPTION OF THE ISSUE HERE>>\n\n") + "\n" +
        "The attached log files will be sent to Support for troubleshooting your connectivity and TAVIO "
        "issues." +
        "\n" +
        "Please note that We do not collect user privacy information and all the information that are "
        "captured in "
        "the log file are strictly used for troubleshooting purposes." +
        "\n" + "We will not share or sell any user information with third party sources.");
}

} // namespace Tavio
