#include <gmock/gmock.h>

#include "Tavio/Mac/MailUtils.h"
#include "Tavio/Mac/UserDefaults.h"
#include "TavioTestSupport.h"

namespace {

using Tavio::MailUtils;
using Tavio::SharingItem;
using Tavio::TavioErrorPtr;

class FakeScriptedMail : public Tavio::ScriptedMail {
public:
    void setDelegate(std::shared_ptr<Tavio::SBApplicationDelegateHandler>) override {}
    void makeOutgoingMessage(const std::string& subject, const std::string& content) override
    {
        calls.push_back("message " + subject + " | " + content);
    }
    void addToRecipient(const std::string& address) override { calls.push_back("to " + address); }
    void addAttachment(const std::string& fileName) override { calls.push_back("attach " + fileName); }
    void activate() override { calls.push_back("activate"); }
    TavioErrorPtr lastError() override { return calls.size() > failAfter ? error : nullptr; }

    std::vector<std::string> calls;
    size_t failAfter = 1000;
    TavioErrorPtr error = Tavio::MakeTavioErrorWithDescription("MailScriptError", -1700, "no");
};

class FakeSharingService : public Tavio::MailSharingService {
public:
    void setDelegate(std::shared_ptr<Tavio::NSSharingServiceDelegateHandler> d) override { delegate = d; }
    void setRecipients(const std::vector<std::string>& r) override { recipients = r; }
    void setSubject(const std::string& s) override { subject = s; }
    bool canPerformWithItems(const std::vector<SharingItem>& items) override
    {
        offered = items;
        return !items.empty();
    }
    void performWithItems(const std::vector<SharingItem>&) override { ++performed; }

    std::shared_ptr<Tavio::NSSharingServiceDelegateHandler> delegate;
    std::vector<std::string> recipients;
    std::string subject;
    std::vector<SharingItem> offered;
    int performed = 0;
};

class FakeMailPlatform : public Tavio::MailPlatform {
public:
    std::string defaultMailClient() override
    {
        if (throws)
            throw std::runtime_error("launch services gone");
        return client;
    }
    std::shared_ptr<Tavio::ScriptedMail> scriptedApplication(const std::string& id) override
    {
        bundleIdentifier = id;
        return mail;
    }
    std::shared_ptr<Tavio::MailSharingService> composeService() override { return sharing; }
    bool openURL(const std::string& url) override
    {
        opened.push_back(url);
        return true;
    }

    std::string client = "/Applications/Mail.app";
    bool throws = false;
    std::string bundleIdentifier;
    std::shared_ptr<FakeScriptedMail> mail = std::make_shared<FakeScriptedMail>();
    std::shared_ptr<FakeSharingService> sharing = std::make_shared<FakeSharingService>();
    std::vector<std::string> opened;
};

class MailUtilsTest : public tavio_test::ScratchUserTest {
protected:
    void SetUp() override
    {
        ScratchUserTest::SetUp();
        MailUtils::setPlatform(platform);
        attachment = root.Write("logs.tar", "archive");
    }
    void TearDown() override
    {
        MailUtils::setPlatform(nullptr);
        qs_settings::Set("AppKitVersionNumber", "");
        ScratchUserTest::TearDown();
    }
    void SetScriptingDefault(const std::string& value)
    {
        Tavio::UserDefaults defaults;
        defaults.SetString("EmailUseScriptingBridgeAPI", value);
        ASSERT_TRUE(defaults.Synchronize());
    }
    bool Send(TavioErrorPtr* error = nullptr, const std::string& body = "Body")
    {
        return MailUtils::sendMailTo({"support@example.com"}, "Logs", std::optional<std::string>(body),
                                     attachment, error);
    }

    std::shared_ptr<FakeMailPlatform> platform = std::make_shared<FakeMailPlatform>();
    std::string attachment;
};

TEST_F(MailUtilsTest, RouteFollowsDefaultClientSettingAndAppKitVersion)
{
    struct Case {
        const char* client;
        const char* scripting; // nullptr: unset
        const char* appKit;
        const char* route;
    };
    const Case cases[] = {
        {"/Applications/Mail.app", nullptr, "2299", "sharing"},
        {"/Applications/MAIL.APP", "NO", "2299", "sharing"},
        {"/Applications/Mail.app", "YES", "2299", "scripting"},
        {"/Applications/Mail.app", nullptr, "1187", "scripting"},
        {"thunderbird.desktop", "YES", "2299", "mailto"},
        {"", nullptr, "2299", "mailto"},
    };
    for (const Case& c : cases) {
        platform = std::make_shared<FakeMailPlatform>();
        platform->client = c.client;
        MailUtils::setPlatform(platform);
        SetScriptingDefault(c.scripting ? c.scripting : "");
        qs_settings::Set("AppKitVersionNumber", c.appKit);
        EXPECT_TRUE(Send()) << c.client;
        const std::string route = !platform->mail->calls.empty() ? "scripting"
                                  : platform->sharing->performed ? "sharing"
                                  : !platform->opened.empty()    ? "mailto"
                                                                 : "none";
        EXPECT_EQ(c.route, route) << c.client << " " << (c.scripting ? c.scripting : "unset") << " "
                                  << c.appKit;
    }
}

TEST_F(MailUtilsTest, ScriptingRouteBuildsTheMessageAndStopsAtMailsError)
{
    EXPECT_TRUE(MailUtils::sendMailUsingScriptingBridgeTo({"a@example.com", "b@example.com"}, "Logs",
                                                          NSAttributedString("Body"), attachment, nullptr));
    EXPECT_EQ("com.apple.Mail", platform->bundleIdentifier);
    EXPECT_EQ((std::vector<std::string>{"message Logs | Body", "to a@example.com", "to b@example.com",
                                        "attach file://" + attachment, "activate"}),
              platform->mail->calls);

    platform->mail = std::make_shared<FakeScriptedMail>();
    platform->mail->failAfter = 2; // the second recipient fails
    TavioErrorPtr error;
    EXPECT_FALSE(MailUtils::sendMailUsingScriptingBridgeTo({"a@example.com", "b@example.com"}, "Logs",
                                                           NSAttributedString("Body"), attachment, &error));
    EXPECT_EQ(platform->mail->error, error);
    EXPECT_EQ(3u, platform->mail->calls.size());
}

TEST_F(MailUtilsTest, SharingRouteItemsAndErrors)
{
    EXPECT_TRUE(MailUtils::sendMailUsingSharinServiceTo({"s@example.com"}, "Logs", NSAttributedString("Body"),
                                                        attachment, nullptr));
    EXPECT_EQ((std::vector<SharingItem>{{SharingItem::Kind::FileURL, "file://" + attachment},
                                        {SharingItem::Kind::Text, "Body"}}),
              platform->sharing->offered);
    EXPECT_EQ(std::vector<std::string>{"s@example.com"}, platform->sharing->recipients);
    EXPECT_EQ("Logs", platform->sharing->subject);
    EXPECT_NE(nullptr, platform->sharing->delegate);

    // No file at the path and no body: nothing to share.
    TavioErrorPtr error;
    EXPECT_FALSE(MailUtils::sendMailUsingSharinServiceTo({"s@example.com"}, "Logs", NSAttributedString(""),
                                                         root / "missing.tar", &error));
    EXPECT_TRUE(platform->sharing->offered.empty());
    ASSERT_NE(nullptr, error);
    EXPECT_EQ("TavioErrorDomainUI", error->domain);
    EXPECT_EQ(1004, error->code);
    EXPECT_EQ("Failed to send mail. Unknown error", error->Text(kTavioLocalizedDescriptionKey));

    // The delegate's error wins.
    struct Failing : FakeSharingService {
        bool canPerformWithItems(const std::vector<SharingItem>& items) override
        {
            delegate->sharingServiceDidFailToShareItems(items,
                                                        Tavio::MakeTavioErrorWithDescription("X", 7, "d"));
            return false;
        }
    };
    auto failing = std::make_shared<Failing>();
    platform->sharing = failing;
    EXPECT_FALSE(
        MailUtils::sendMailUsingSharinServiceTo({}, "Logs", NSAttributedString("Body"), attachment, &error));
    EXPECT_EQ(7, error->code);

    platform->sharing = nullptr;
    EXPECT_FALSE(
        MailUtils::sendMailUsingSharinServiceTo({}, "Logs", NSAttributedString("Body"), attachment, &error));
    EXPECT_EQ(-1, error->code);
}

TEST_F(MailUtilsTest, MailtoAddresses)
{
    struct Case {
        std::string to, subject, body, expected;
    };
    const Case cases[] = {
        {"support@example.com", "Logs", "Hello\nWorld",
         "mailto:support@example.com?subject=Logs&body=Hello%0D%0AWorld"},
        {"", "Logs", "", "mailto:?subject=Logs&body="},
        {"a@b.c", "", "one\n\ntwo", "mailto:a@b.c?subject=&body=one%0D%0A%0D%0Atwo"},
        // A gateway's address can't add fields of its own.
        {"x@y.z?cc=evil@e.f&body=hi", "S", "B", "mailto:x@y.z%3Fcc%3Devil@e.f%26body%3Dhi?subject=S&body=B"},
        {"a b@c.d", "Log files", "", "mailto:a%20b@c.d?subject=Log%20files&body="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, MailUtils::mailtoAddress(c.to, c.subject, c.body)) << c.to;

    platform->client = "thunderbird.desktop";
    EXPECT_TRUE(
        MailUtils::sendMailTo({}, "Logs", std::optional<std::string>("Hello\nWorld"), attachment, nullptr));
    EXPECT_EQ(std::vector<std::string>{"mailto:?subject=Logs&body=Hello%0D%0AWorld"}, platform->opened);
}

TEST_F(MailUtilsTest, ExceptionGivesTheAttachmentsPlaceInTheRecoveryText)
{
    platform->throws = true;
    TavioErrorPtr error;
    EXPECT_FALSE(Send(&error));
    ASSERT_NE(nullptr, error);
    EXPECT_EQ("TavioErrorDomainGeneral", error->domain);
    EXPECT_EQ(1005, error->code);
    EXPECT_EQ("Failed to send mail", error->Text(kTavioLocalizedDescriptionKey));
    EXPECT_EQ("Please add attachment manually. Attachment is placed at " + attachment,
              error->Text(CFSTR("NSLocalizedRecoveryOptions")));
    EXPECT_TRUE(qs_tavio::Logged("SendMail failed. Exception caught. Error - launch services gone"));
}

TEST(MailUtilsBodyTest, DefaultLogBodyHasItsFourParts)
{
    const std::string body = MailUtils::defaultSendLogBodyMessage().string();
    EXPECT_EQ(
        0u, body.rfind("<<PLEASE PROVIDE A BRIEF DESCRIPTION OF THE ISSUE HERE>>\n\n\nThe attached log files",
                       0));
    EXPECT_THAT(body, ::testing::EndsWith(
                          "\nWe will not share or sell any user information with third party sources."));
}

TEST(LinuxMailPlatformTest, NoScriptingAndNoSharingService)
{
    Tavio::LinuxMailPlatform desktop;
    EXPECT_EQ(nullptr, desktop.scriptedApplication("com.apple.Mail"));
    EXPECT_EQ(nullptr, desktop.composeService());
}

} // namespace
