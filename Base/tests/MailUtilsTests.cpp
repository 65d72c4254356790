// Which way a mail takes and what each way hands over, with a fake that
// plays Mail and the desktop.
#include <gtest/gtest.h>

#include "Base/Utils/MailUtils.h"
#include "Base/tests/FakeMailPlatform.h"
#include "Base/tests/UITestSupport.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFPreferences.h"
#include "platform/Settings/Settings.h"

namespace {

using qs_base_test::FakeMailPlatform;
using Kind = SharingItem::Kind;

class MailUtilsTest : public qs_base_test::UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        fake = std::make_shared<FakeMailPlatform>();
        MailUtils::setPlatform(fake);
    }
    void TearDown() override
    {
        MailUtils::setPlatform(nullptr);
        SetScriptingDefault(std::nullopt);
        qs_settings::Set("AppKitVersionNumber", "");
        UITest::TearDown();
    }
    static void SetScriptingDefault(std::optional<bool> on)
    {
        const CFStringRef key = CFSTR("EmailUseScriptingBridgeAPI");
        const CFStringRef domain = CFSTR("com.korvelnetworks.quillgatesentrel");
        CFPreferencesSetAppValue(key, on ? (*on ? kCFBooleanTrue : kCFBooleanFalse) : nullptr, domain);
        CFPreferencesAppSynchronize(domain);
    }

    std::shared_ptr<FakeMailPlatform> fake;
};

TEST_F(MailUtilsTest, TheDefaultClientAndTheSettingsChooseTheWay)
{
    const std::string archive = scratch.Write("logs/QuillgateSentrel_user1.tar", "bz");
    struct Case {
        const char* what;
        const char* client;
        std::optional<bool> scripting;
        const char* appKit;
        const char* way; // "scripting", "sharing" or "mailto"
    };
    const Case cases[] = {
        {"Mail, scripting asked", "/Applications/Mail.app", true, "2299", "scripting"},
        {"Mail, old AppKit", "/Applications/MAIL.APP/", std::nullopt, "1264", "scripting"},
        {"Mail, AppKit 1265", "/Applications/Mail.app", std::nullopt, "1265", "sharing"},
        {"Mail, scripting off", "/Applications/Mail.app", false, "2299", "sharing"},
        {"another client", "thunderbird.desktop", true, "2299", "mailto"},
        {"no client", "", std::nullopt, "2299", "mailto"},
    };
    for (const Case& c : cases) {
        fake = std::make_shared<FakeMailPlatform>();
        fake->defaultClient = c.client;
        MailUtils::setPlatform(fake);
        SetScriptingDefault(c.scripting);
        qs_settings::Set("AppKitVersionNumber", c.appKit);

        MailError error;
        EXPECT_TRUE(MailUtils::sendMailTo({"help@example.com", "ops@example.com"}, "Logs",
                                          NSAttributedString("See attached"), archive, &error))
            << c.what;
        const std::string way = c.way;
        EXPECT_EQ(fake->mail->activated, way == "scripting") << c.what;
        EXPECT_EQ(!fake->sharing->performed.empty(), way == "sharing") << c.what;
        EXPECT_EQ(fake->opened.size(), way == "mailto" ? 1u : 0u) << c.what;
        if (way == "scripting") {
            EXPECT_EQ(fake->mail->subject, "Logs");
            EXPECT_EQ(fake->mail->content, "See attached");
            EXPECT_EQ(fake->mail->recipients,
                      (std::vector<std::string>{"help@example.com", "ops@example.com"}));
            EXPECT_EQ(fake->mail->attachments, std::vector<std::string>{"file://" + archive});
        } else if (way == "sharing") {
            EXPECT_EQ(fake->sharing->recipients.size(), 2u);
            EXPECT_EQ(fake->sharing->performed,
                      (std::vector<SharingItem>{{Kind::FileURL, archive}, {Kind::Text, "See attached"}}));
        } else {
            // Only the first address; the attachment cannot go along.
            EXPECT_EQ(fake->opened[0], "mailto:help@example.com?subject=Logs&body=See%20attached");
        }
    }
}

TEST_F(MailUtilsTest, MissingAttachmentAndMissingBody)
{
    qs_settings::Set("AppKitVersionNumber", "2299");
    // Sharing: only the body is offered for a file that does not exist.
    EXPECT_TRUE(MailUtils::sendMailTo({"a@example.com"}, "S", std::optional<std::string>("Body"),
                                      scratch / "gone.tar", nullptr));
    EXPECT_EQ(fake->sharing->performed, (std::vector<SharingItem>{{Kind::Text, "Body"}}));
    // Scripting still names it.
    SetScriptingDefault(true);
    EXPECT_TRUE(MailUtils::sendMailTo({"a@example.com"}, "S", std::nullopt, scratch / "gone.tar", nullptr));
    EXPECT_EQ(fake->mail->attachments, std::vector<std::string>{"file://" + scratch / "gone.tar"});
    EXPECT_EQ(fake->mail->content, "");
    // A nil body through the mailto way is an empty body.
    fake->defaultClient = "evolution.desktop";
    EXPECT_TRUE(MailUtils::sendMailTo({}, "", std::nullopt, "", nullptr));
    EXPECT_EQ(fake->opened.back(), "mailto:?subject=&body=");
}

TEST_F(MailUtilsTest, EachWayReportsItsErrors)
{
    qs_settings::Set("AppKitVersionNumber", "2299");
    MailError error;
    fake->hasSharing = false;
    EXPECT_FALSE(MailUtils::sendMailTo({"a@example.com"}, "S", NSAttributedString("B"), "", &error));
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(error.domain, "NSOSStatusErrorDomain");
    EXPECT_TRUE(qs_base_test::Logged("Failed to create mail sharing service"));

    fake->hasSharing = true;
    fake->sharing->acceptsItems = false;
    EXPECT_FALSE(MailUtils::sendMailTo({"a@example.com"}, "S", NSAttributedString("B"), "", &error));
    EXPECT_EQ(error.code, 1004);
    EXPECT_EQ(error.localizedDescription, "Failed to send mail. Unknown error");
    MailError refused;
    refused.code = 77;
    fake->sharing->error = refused;
    EXPECT_FALSE(MailUtils::sendMailTo({"a@example.com"}, "S", NSAttributedString("B"), "", &error));
    EXPECT_EQ(error.code, 77);

    // Mail that cannot be reached (as on Linux): the exception's error.
    SetScriptingDefault(true);
    fake->mailReachable = false;
    EXPECT_FALSE(
        MailUtils::sendMailTo({"a@example.com"}, "S", NSAttributedString("B"), "/tmp/x.tar", &error));
    EXPECT_EQ(error.code, 1005);
    EXPECT_EQ(error.localizedDescription, "Failed to send mail");
    EXPECT_EQ(error.localizedRecoveryOptions,
              "Please add attachment manually. Attachment is placed at /tmp/x.tar");
    // Mail's own error stops the composition.
    fake->mailReachable = true;
    MailError scripting;
    scripting.code = -1743;
    fake->mail->error = scripting;
    EXPECT_FALSE(MailUtils::sendMailTo({"a@example.com"}, "S", NSAttributedString("B"), "", &error));
    EXPECT_EQ(error.code, -1743);
    EXPECT_FALSE(fake->mail->activated);

    fake->defaultClient = "thunderbird.desktop";
    fake->opens = false;
    EXPECT_FALSE(MailUtils::sendMailTo({"a@example.com"}, "S", NSAttributedString("B"), "", &error));
    EXPECT_TRUE(qs_base_test::Logged("NSWorkspace open result - Failed"));
}

TEST_F(MailUtilsTest, MailtoEncodesEveryPartAndEveryLineBreak)
{
    struct Case {
        const char* to;
        const char* subject;
        const char* body;
        const char* url;
    };
    const Case cases[] = {
        {"a@example.com", "Logs", "one\ntwo", "mailto:a@example.com?subject=Logs&body=one%0D%0Atwo"},
        {"a@example.com", "Logs", "one\r\ntwo", "mailto:a@example.com?subject=Logs&body=one%0D%0Atwo"},
        {"a@example.com", "Logs", "one\rtwo\n", "mailto:a@example.com?subject=Logs&body=one%0D%0Atwo%0D%0A"},
        {"a@example.com", "Logs", "a\n\nb", "mailto:a@example.com?subject=Logs&body=a%0D%0A%0D%0Ab"},
        // A policy server's address cannot add headers or change the query.
        {"x@example.com?bcc=spy@example.org&", "Hi & bye", "50% = ½",
         "mailto:x@example.com%3fbcc%3dspy@example.org%26?subject=Hi%20%26%20bye&body=50%25%20%3d%20%c2%bd"},
        {"a@example.com,b@example.com", "", "", "mailto:a@example.com,b@example.com?subject=&body="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailUtils::mailtoURL(c.to, c.subject, c.body), c.url) << c.body;

    // The default body: four lines, joined by line breaks in the URL.
    const std::string body = MailUtils::defaultSendLogBodyMessage().string();
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 3);
    const std::string url = MailUtils::mailtoURL("a@example.com", "s", body);
    size_t breaks = 0;
    for (size_t at = url.find("%0D%0A"); at != std::string::npos; at = url.find("%0D%0A", at + 1))
        ++breaks;
    EXPECT_EQ(breaks, 3u);
}

} // namespace
