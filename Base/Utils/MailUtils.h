// Composes a mail with an optional attachment for the user to send, by the
// user's default mail client: Mail through scripting or through the
// compose-mail sharing service (both can attach the file), or a "mailto:"
// URL opened in any other client (no attachment). Stateless; main thread.
//
// What the platform offers stands behind IMailPlatform. On Linux the default
// client comes from xdg-mime and the URL opens with xdg-open; Mail cannot be
// scripted and there is no sharing service, so those two ways fail with
// their errors.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AppKit/NSAttributedString.h"

// An error of the platform's OSStatus domain.
struct MailError {
    std::string domain = "NSOSStatusErrorDomain";
    long code = 0;
    std::string localizedDescription;
    std::string localizedRecoveryOptions;
};

// A connection to Mail's scripting interface. Each call may leave an error
// that lastError reports (and throw when the connection breaks).
class IScriptedMail {
public:
    virtual ~IScriptedMail() = default;
    // A visible "outgoing message" with its "subject" and "content".
    virtual void makeOutgoingMessage(const std::string& subject, const std::string& content) = 0;
    virtual void addToRecipient(const std::string& address) = 0;
    // An "attachment" whose "fileName" is fileName, added to the content.
    virtual void addAttachment(const std::string& fileName) = 0;
    virtual void activate() = 0;
    virtual std::optional<MailError> lastError() = 0;
};

// An item handed to the sharing service.
struct SharingItem {
    enum class Kind { FileURL, Text };
    Kind kind;
    std::string value;
    bool operator==(const SharingItem& o) const { return kind == o.kind && value == o.value; }
};

// The compose-mail sharing service.
class IMailSharingService {
public:
    virtual ~IMailSharingService() = default;
    virtual void setRecipients(const std::vector<std::string>& recipients) = 0;
    virtual void setSubject(const std::string& subject) = 0;
    virtual bool canPerformWithItems(const std::vector<SharingItem>& items) = 0;
    virtual void performWithItems(const std::vector<SharingItem>& items) = 0;
    // What the service's delegate recorded (a failure to share).
    virtual std::optional<MailError> delegateError() = 0;
};

class IMailPlatform {
public:
    virtual ~IMailPlatform() = default;
    // The application that opens "mailto:" URLs ("" when none).
    virtual std::string defaultMailClient() = 0;
    // Null when Mail cannot be reached.
    virtual std::shared_ptr<IScriptedMail> connectToMail() = 0;
    // Null when there is no compose-mail service.
    virtual std::shared_ptr<IMailSharingService> composeService() = 0;
    // True when the URL was handed to its application.
    virtual bool openURL(const std::string& url) = 0;
};

// The desktop's: xdg-mime and xdg-open through the tool table; no scripting,
// no sharing service.
class LinuxMailPlatform : public IMailPlatform {
public:
    std::string defaultMailClient() override;
    std::shared_ptr<IScriptedMail> connectToMail() override;
    std::shared_ptr<IMailSharingService> composeService() override;
    bool openURL(const std::string& url) override;
};

class MailUtils {
public:
    MailUtils() = delete;

    // The platform every call uses (null: the desktop's).
    static void setPlatform(std::shared_ptr<IMailPlatform> platform);
    static IMailPlatform& platform();

    // Each answers true when the mail was handed to the mail client, else
    // false with *errorOut (when given) set.
    static bool sendMailTo(const std::vector<std::string>& recipients, const std::string& subject,
                           const std::optional<std::string>& simpleBody, const std::string& attachment,
                           MailError* errorOut);
    static bool sendMailTo(const std::vector<std::string>& recipients, const std::string& subject,
                           const NSAttributedString& body, const std::string& attachment,
                           MailError* errorOut);
    static bool sendMailUsingScriptingBridgeTo(const std::vector<std::string>& recipients,
                                               const std::string& subject, const NSAttributedString& body,
                                               const std::string& attachment, MailError* errorOut);
    static bool sendMailUsingSharinServiceTo(const std::vector<std::string>& recipients,
                                             const std::string& subject, const NSAttributedString& body,
                                             const std::string& attachment, MailError* errorOut);
    static bool sendMailUsingMailToCommand(const std::vector<std::string>& recipients,
                                           const std::string& subject, const NSAttributedString& body,
                                           const std::string& attachment, MailError* errorOut);

    static bool isAppleMailDefaultClient();
    // The four lines "email_body_line_1" to "email_body_line_4", one a line.
    static NSAttributedString defaultSendLogBodyMessage();

    // "mailto:<to>?subject=<subject>&body=<body>", each part percent-encoded;
    // every line break of the body (LF, CR LF, CR) becomes "%0D%0A".
    static std::string mailtoURL(const std::string& to, const std::string& subject, const std::string& body);
};
