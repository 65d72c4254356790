// A new outgoing mail with recipients, subject, body and one attachment (the
// diagnostic archive), handed to the user's mail client by one of three
// routes: Mail driven through its scripting interface, the compose-mail
// sharing service, or a "mailto:" address opened by the workspace. The
// support address is the caller's setting. Class operations only; main thread.
//
// What the platform offers stands behind MailPlatform. On Linux the default
// client comes from xdg-mime and addresses open with xdg-open; Mail cannot be
// scripted and there is no sharing service.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tavio/common/utils/TavioError.h"
#include "platform/AppKit/NSAttributedString.h"

namespace Tavio {

// Codes of the mail errors.
constexpr long kTavioMailCannotShareCode = 1004; // "TavioErrorDomainUI"
constexpr long kTavioMailExceptionCode = 1005;   // "TavioErrorDomainGeneral"

// Collects the error the scripting interface reports.
class SBApplicationDelegateHandler {
public:
    // Stores the error and logs it; there is no result object.
    void eventDidFail(const std::string& event, TavioErrorPtr error);
    TavioErrorPtr error() const { return m_error; }
    void setError(TavioErrorPtr error) { m_error = std::move(error); }

private:
    TavioErrorPtr m_error;
};

// An item handed to the sharing service.
struct SharingItem {
    enum class Kind { FileURL, Text };
    Kind kind;
    std::string value;
    bool operator==(const SharingItem& o) const { return kind == o.kind && value == o.value; }
};

// Collects the error the sharing service reports.
class NSSharingServiceDelegateHandler {
public:
    void sharingServiceDidFailToShareItems(const std::vector<SharingItem>& items, TavioErrorPtr error);
    TavioErrorPtr error() const { return m_error; }
    void setError(TavioErrorPtr error) { m_error = std::move(error); }

private:
    TavioErrorPtr m_error;
};

// Mail as a scripted application. Each call may leave an error that
// lastError reports; a broken connection throws.
class ScriptedMail {
public:
    virtual ~ScriptedMail() = default;
    virtual void setDelegate(std::shared_ptr<SBApplicationDelegateHandler> delegate) = 0;
    // A visible "outgoing message" with its "subject" and "content".
    virtual void makeOutgoingMessage(const std::string& subject, const std::string& content) = 0;
    virtual void addToRecipient(const std::string& address) = 0;
    // An "attachment" whose "fileName" is the file's URL (or path).
    virtual void addAttachment(const std::string& fileName) = 0;
    virtual void activate() = 0;
    virtual TavioErrorPtr lastError() = 0;
};

// The compose-mail sharing service.
class MailSharingService {
public:
    virtual ~MailSharingService() = default;
    // The service keeps the delegate for as long as it may report.
    virtual void setDelegate(std::shared_ptr<NSSharingServiceDelegateHandler> delegate) = 0;
    virtual void setRecipients(const std::vector<std::string>& recipients) = 0;
    virtual void setSubject(const std::string& subject) = 0;
    virtual bool canPerformWithItems(const std::vector<SharingItem>& items) = 0;
    virtual void performWithItems(const std::vector<SharingItem>& items) = 0;
};

class MailPlatform {
public:
    virtual ~MailPlatform() = default;
    // The application registered for "mailto:" addresses ("" when none).
    virtual std::string defaultMailClient() = 0;
    // Mail by its bundle identifier; null when it can't be reached.
    virtual std::shared_ptr<ScriptedMail> scriptedApplication(const std::string& bundleIdentifier) = 0;
    // Null when there is no compose-mail service.
    virtual std::shared_ptr<MailSharingService> composeService() = 0;
    // The workspace's open of an address; true when it was handed over.
    virtual bool openURL(const std::string& url) = 0;
};

// xdg-mime and xdg-open through the command runner; no scripting, no sharing.
class LinuxMailPlatform : public MailPlatform {
public:
    std::string defaultMailClient() override;
    std::shared_ptr<ScriptedMail> scriptedApplication(const std::string& bundleIdentifier) override;
    std::shared_ptr<MailSharingService> composeService() override;
    bool openURL(const std::string& url) override;
};

class MailUtils {
public:
    MailUtils() = delete;

    // The platform of every call (null: LinuxMailPlatform).
    static void setPlatform(std::shared_ptr<MailPlatform> platform);

    // Each returns true when the mail was handed over; otherwise false with
    // *errorOut (when not null) set.
    static bool sendMailTo(const std::vector<std::string>& recipients, const std::string& subject,
                           const std::optional<std::string>& simpleBody, const std::string& attachment,
                           TavioErrorPtr* errorOut);
    static bool sendMailTo(const std::vector<std::string>& recipients, const std::string& subject,
                           const NSAttributedString& attributedBody, const std::string& attachment,
                           TavioErrorPtr* errorOut);
    static bool sendMailUsingScriptingBridgeTo(const std::vector<std::string>& recipients,
                                               const std::string& subject,
                                               const NSAttributedString& attributedBody,
                                               const std::string& attachment, TavioErrorPtr* errorOut);
    static bool sendMailUsingSharinServiceTo(const std::vector<std::string>& recipients,
                                             const std::string& subject,
                                             const NSAttributedString& attributedBody,
                                             const std::string& attachment, TavioErrorPtr* errorOut);
    // The attachment is not part of this route; errorOut is not used.
    static bool sendMailUsingMailToCommand(const std::vector<std::string>& recipients,
                                           const std::string& subject,
                                           const NSAttributedString& attributedBody,
                                           const std::string& attachment, TavioErrorPtr* errorOut);

    static bool isAppleMailDefaultClient();
    static NSAttributedString defaultSendLogBodyMessage();

    // "mailto:<to>?subject=<subject>&body=<body>": the recipient encoded as an
    // address of RFC 6068, subject and body lines percent-escaped, the lines
    // joined by "%0D%0A".
    static std::string mailtoAddress(const std::string& to, const std::string& subject,
                                     const std::string& body);
};

} // namespace Tavio
