#include "Base/Utils/MailUtils.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>

#include "Base/Commom/KNLocalizedString.h"
#include "Base/Utils/KNUtils.h"
#include "Base/Utils/ProgramRunner.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/LogBridge/KNLogBridge.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFPreferences.h"

namespace {

const char* const kDefaultsDomain = "com.korvelnetworks.quillgatesentrel";
const char* const kUseScriptingBridge = "EmailUseScriptingBridgeAPI";
constexpr double kSharingServiceAppKit = 1265;
constexpr std::chrono::seconds kToolTimeout(30);

std::mutex s_mutex;
std::shared_ptr<IMailPlatform> s_platform;

bool UseScriptingBridgeDefault()
{
    bool ok = true;
    const CFStringRef key = C_STLCFAdapter::stringToCFString(kUseScriptingBridge, ok);
    const CFStringRef domain = C_STLCFAdapter::stringToCFString(kDefaultsDomain, ok);
    const CFPropertyListRef value = (key && domain) ? CFPreferencesCopyAppValue(key, domain) : nullptr;
    bool use = false;
    if (value != nullptr && CFGetTypeID(value) == CFBooleanGetTypeID())
        use = CFBooleanGetValue(static_cast<CFBooleanRef>(value));
    if (value != nullptr)
        CFRelease(value);
    if (domain != nullptr)
        CFRelease(domain);
    if (key != nullptr)
        CFRelease(key);
    return use;
}

std::string Join(const std::vector<std::string>& items)
{
    std::string out = "(";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + items[i];
    return out + ")";
}

std::string Describe(const std::vector<SharingItem>& items)
{
    std::vector<std::string> texts;
    for (const SharingItem& item : items)
        texts.push_back(item.kind == SharingItem::Kind::FileURL ? "file://" + item.value : item.value);
    return Join(texts);
}

bool HandOut(const std::optional<MailError>& error, MailError* errorOut)
{
    if (!error)
        return false;
    if (errorOut != nullptr)
        *errorOut = *error;
    return true;
}

bool IsFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// Every byte that is no ASCII letter or digit as "%XX", but for the
// characters an address list keeps as they are.
std::string EscapeAddress(const std::string& address)
{
    static const char* const hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : address) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '@' || c == ',' || c == '.' || c == '-' || c == '_' || c == '~' || c == '+';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string Escape(const std::string& text)
{
    return KNUtils::strEscape(text.c_str()).value_or("");
}

} // namespace

std::string LinuxMailPlatform::defaultMailClient()
{
    const ProgramResult r = RunProgram({VELMAR_COMMON::ToolPaths::Get(VELMAR_COMMON::Tool::XDG_MIME), "query",
                                        "default", "x-scheme-handler/mailto"},
                                       "", kToolTimeout);
    if (!r.Succeeded())
        return std::string();
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::shared_ptr<IScriptedMail> LinuxMailPlatform::connectToMail()
{
    return nullptr;
}

std::shared_ptr<IMailSharingService> LinuxMailPlatform::composeService()
{
    return nullptr;
}

bool LinuxMailPlatform::openURL(const std::string& url)
{
    const ProgramResult r =
        RunProgram({VELMAR_COMMON::ToolPaths::Get(VELMAR_COMMON::Tool::XDG_OPEN), url}, "", kToolTimeout);
    return r.Succeeded();
}

void MailUtils::setPlatform(std::shared_ptr<IMailPlatform> platform)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_platform = std::move(platform);
}

IMailPlatform& MailUtils::platform()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_platform)
        s_platform = std::make_shared<LinuxMailPlatform>();
    return *s_platform;
}

bool MailUtils::sendMailTo(const std::vector<std::string>& recipients, const std::string& subject,
                           const std::optional<std::string>& simpleBody, const std::string& attachment,
                           MailError* errorOut)
{
    return sendMailTo(recipients, subject, NSAttributedString(simpleBody.value_or("")), attachment, errorOut);
}

bool MailUtils::sendMailTo(const std::vector<std::string>& recipients, const std::string& subject,
                           const NSAttributedString& body, const std::string& attachment, MailError* errorOut)
{
    KNLOG(4, "Sending mail to \n recipients - %s\n subject - %s\n body - %s\n attachment - %s",
          Join(recipients).c_str(), subject.c_str(), body.string().c_str(), attachment.c_str());
    try {
        if (isAppleMailDefaultClient()) {
            const bool scripting = UseScriptingBridgeDefault();
            KNLOG(4, "SendMail setting to use scripting bridge api to send email - %d", scripting ? 1 : 0);
            if (scripting || !KNUtils::isMacOSXVersionAboveOrEqual(kSharingServiceAppKit))
                return sendMailUsingScriptingBridgeTo(recipients, subject, body, attachment, errorOut);
            return sendMailUsingSharinServiceTo(recipients, subject, body, attachment, errorOut);
        }
        KNLOG(4, "Apple Mail.app is not default mail client. Sending mail using mailto command");
        return sendMailUsingMailToCommand(recipients, subject, body, attachment, errorOut);
    } catch (const std::exception& e) {
        KNLOG(2, "SendMail failed. Exception caught. Error - %s", e.what());
    } catch (...) {
        KNLOG(2, "SendMail failed. Exception caught. Error - %s", "unknown exception");
    }
    if (errorOut != nullptr) {
        MailError error;
        error.code = 1005;
        error.localizedDescription = KNLocalizedString("Failed to send mail");
        const std::string format =
            KNLocalizedString("Please add attachment manually. Attachment is placed at %s");
        const size_t at = format.find("%s");
        error.localizedRecoveryOptions =
            at == std::string::npos ? format : format.substr(0, at) + attachment + format.substr(at + 2);
        *errorOut = error;
    }
    return false;
}

bool MailUtils::isAppleMailDefaultClient()
{
    const std::string path = platform().defaultMailClient();
    KNLOG(5, "Default mail client - %s", path.c_str());
    std::string lower;
    for (char c : path)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find("mail.app") != std::string::npos;
}

bool MailUtils::sendMailUsingScriptingBridgeTo(const std::vector<std::string>& recipients,
                                               const std::string& subject, const NSAttributedString& body,
                                               const std::string& attachment, MailError* errorOut)
{
    const std::shared_ptr<IScriptedMail> mail = platform().connectToMail();
    if (!mail)
        throw std::runtime_error("Mail cannot be scripted on this system");
    mail->makeOutgoingMessage(subject, body.string());
    if (HandOut(mail->lastError(), errorOut))
        return false;
    for (const std::string& address : recipients)
        mail->addToRecipient(address);
    if (HandOut(mail->lastError(), errorOut))
        return false;
    if (!attachment.empty()) {
        mail->addAttachment("file://" + attachment);
        if (HandOut(mail->lastError(), errorOut))
            return false;
    }
    mail->activate();
    return true;
}

bool MailUtils::sendMailUsingSharinServiceTo(const std::vector<std::string>& recipients,
                                             const std::string& subject, const NSAttributedString& body,
                                             const std::string& attachment, MailError* errorOut)
{
    KNLOG(4, "Sending mail using Sharing Service");
    const std::shared_ptr<IMailSharingService> service = platform().composeService();
    if (!service) {
        KNLOG(2, "Failed to create mail sharing service");
        if (errorOut != nullptr) {
            *errorOut = MailError();
            errorOut->code = -1;
        }
        return false;
    }
    service->setRecipients(recipients);
    service->setSubject(subject);
    std::vector<SharingItem> items;
    if (IsFile(attachment))
        items.push_back({SharingItem::Kind::FileURL, attachment});
    const std::string text = body.string();
    if (!text.empty())
        items.push_back({SharingItem::Kind::Text, text});
    if (service->canPerformWithItems(items)) {
        service->performWithItems(items);
        return true;
    }
    KNLOG(2, "Sharing service can't be performed with provided items - %s", Describe(items).c_str());
    if (HandOut(service->delegateError(), errorOut))
        return false;
    if (errorOut != nullptr) {
        *errorOut = MailError();
        errorOut->code = 1004;
        errorOut->localizedDescription = KNLocalizedString("Failed to send mail. Unknown error");
    }
    return false;
}

std::string MailUtils::mailtoURL(const std::string& to, const std::string& subject, const std::string& body)
{
    std::string escapedBody;
    std::string piece;
    for (size_t i = 0; i <= body.size(); ++i) {
        size_t breakLength = 0;
        if (i < body.size()) {
            const char c = body[i];
            if (c == '\r')
                breakLength = (i + 1 < body.size() && body[i + 1] == '\n') ? 2 : 1;
            else if (c == '\n')
                breakLength = 1;
        }
        if (i < body.size() && breakLength == 0) {
            piece += body[i];
            continue;
        }
        escapedBody += Escape(piece);
        piece.clear();
        if (breakLength > 0) {
            escapedBody += "%0D%0A";
            i += breakLength - 1;
        }
    }
    return "mailto:" + EscapeAddress(to) + "?subject=" + Escape(subject) + "&body=" + escapedBody;
}

bool MailUtils::sendMailUsingMailToCommand(const std::vector<std::string>& recipients,
                                           const std::string& subject, const NSAttributedString& body,
                                           const std::string&, MailError*)
{
    const std::string to = recipients.empty() ? std::string() : recipients.front();
    const std::string url = mailtoURL(to, subject, body.string());
    const bool opened = platform().openURL(url);
    KNLOG(4, "Mailto command - %s. NSWorkspace open result - %s", url.c_str(), opened ? "Success" : "Failed");
    return opened;
}

NSAttributedString MailUtils::defaultSendLogBodyMessage()
{
    return NSAttributedString(
        KNLocalizedString("email_body_line_1") + "\n" + KNLocalizedString("email_body_line_2") + "\n" +
        KNLocalizedString("email_body_line_3") + "\n" + KNLocalizedString("email_body_line_4"));
}
