// A mail platform that records what each way of sending did: it plays Mail
// (scripting and the sharing service) and the desktop's URL opener.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Utils/MailUtils.h"

namespace qs_base_test {

// A test sets the public fields to choose how the platform behaves and reads the others to see
// what was sent. The defaults describe a desktop where everything works, so a test changes only
// the part it wants to fail.
class FakeMailPlatform : public IMailPlatform {
public:
    // A new message overwrites subject and content, but recipients and attachments are added up
    // over the life of the object, so counts include earlier messages.
    struct Mail : IScriptedMail {
        void makeOutgoingMessage(const std::string& s, const std::string& c) override
        {
            subject = s;
            content = c;
        }
        void addToRecipient(const std::string& address) override { recipients.push_back(address); }
        void addAttachment(const std::string& fileName) override { attachments.push_back(fileName); }
        void activate() override { activated = true; }
        // Returns whatever error the test has set, at each call, and does not clear it.
        std::optional<MailError> lastError() override { return error; }

        std::string subject, content;
        std::vector<std::string> recipients, attachments;
        bool activated = false;
        std::optional<MailError> error;
    };
    struct Sharing : IMailSharingService {
        void setRecipients(const std::vector<std::string>& r) override { recipients = r; }
        void setSubject(const std::string& s) override { subject = s; }
        bool canPerformWithItems(const std::vector<SharingItem>& items) override
        {
            // An empty list is refused even when the service is set to accept items.
            return acceptsItems && !items.empty();
        }
        // Keeps the latest list only; an earlier one is replaced.
        void performWithItems(const std::vector<SharingItem>& items) override { performed = items; }
        std::optional<MailError> delegateError() override { return error; }

        std::vector<std::string> recipients;
        std::string subject;
        bool acceptsItems = true;
        std::vector<SharingItem> performed;
        std::optional<MailError> error;
    };

    std::string defaultMailClient() override { return defaultClient; }
    // Null stands for Mail being out of reach. Otherwise the same object is handed out each time,
    // so a test can inspect it through the field.
    std::shared_ptr<IScriptedMail> connectToMail() override { return mailReachable ? mail : nullptr; }
    std::shared_ptr<IMailSharingService> composeService() override { return hasSharing ? sharing : nullptr; }
    bool openURL(const std::string& url) override
    {
        // The URL is recorded before the result is chosen, so a refused opening can be told from
        // one that was not tried.
        opened.push_back(url);
        return opens;
    }

    std::string defaultClient = "/Applications/Mail.app";
    bool mailReachable = true;
    bool hasSharing = true;
    bool opens = true;
    std::shared_ptr<Mail> mail = std::make_shared<Mail>();
    std::shared_ptr<Sharing> sharing = std::make_shared<Sharing>();
    std::vector<std::string> opened;
};

} // namespace qs_base_test
