// The credential component on the bus: answers from saved credentials or
// through its box, validity in calendar days on the manual clock, saving
// under this user's own key set.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Base/Commom/KNLocalizedString.h"
#include "Base/Commom/KnPreferences.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "Base/UI/AuthManager.h"
#include "Base/Utils/KNUtils.h"
#include "Base/tests/UITestSupport.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "platform/CoreFoundation/CFDate.h"
#include "platform/Settings/Settings.h"
#include "testsupport/TimeZone.h"

namespace {

using namespace std::chrono_literals;

struct Answer {
    std::string receiver;
    std::string type;
    std::string user;
    std::string rawPwd;
    std::optional<std::string> pwd;
};

class Requester : public KNMessageHandler {
public:
    Requester(std::string name, std::vector<Answer>* answers) : m_name(std::move(name)), m_answers(answers) {}
    KNItem MessageHandler(const char* sender, const KNOCMessage& message, bool) override
    {
        EXPECT_STREQ(sender, "CommonAuthManager");
        m_answers->push_back({m_name, message.messageType(), message.item("user").text().value_or("-"),
                              message.item("pwd").text().value_or(""), message.secureItem("pwd")});
        return KNItem();
    }

private:
    std::string m_name;
    std::vector<Answer>* m_answers;
};

std::optional<std::string> StoredText(const char* key)
{
    const CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    const CFPropertyListRef value = KnCopyValueFromPreference(k);
    CFRelease(k);
    if (value == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    if (CFGetTypeID(value) == CFStringGetTypeID()) {
        bool ok = true;
        text = C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(value), ok);
    }
    CFRelease(value);
    return text;
}

bool HasDate()
{
    const CFPropertyListRef value = KnCopyValueFromPreference(CFSTR("SavedCredDate"));
    if (value != nullptr) {
        CFRelease(value);
    }
    return value != nullptr;
}

struct Request {
    std::optional<int64_t> days;
    bool force = false;
    bool clear = false;
    std::optional<std::string> userLabel;
    std::optional<std::string> passwordLabel;
};

Request Days(std::optional<int64_t> days, bool force = false, bool clear = false)
{
    return {days, force, clear, std::nullopt, std::nullopt};
}

class AuthManagerTest : public qs_base_test::UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        bus = std::make_shared<QSServiceDelegate>();
        QSServiceDelegate::setServiceDelegate(bus);
        answers.clear();
        requesters.clear();
        for (const char* name : {"SentrelPluginUI", "Other"}) {
            requesters.push_back(std::make_shared<Requester>(name, &answers));
            bus->registerMessageHandler(name, requesters.back());
        }
        // Each case starts from a fresh installation.
        AuthManager::resetAuthManager();
        for (const CFStringRef key :
             {CFSTR("user"), CFSTR("pwd"), CFSTR("SavedCredDate"), CFSTR("SaveCredOptionKey")}) {
            KnSetValueInPreference(key, nullptr);
        }
        ::unlink(AuthManager::keySetPath().c_str());
        auth = AuthManager::getAuthManager();
    }
    void TearDown() override
    {
        auth.reset();
        AuthManager::resetAuthManager();
        QSServiceDelegate::setServiceDelegate(std::make_shared<QSServiceDelegate>());
        UITest::TearDown();
    }

    void Send(const Request& r, const char* from = "SentrelPluginUI")
    {
        KNOCMessage message("CredRequested");
        if (r.days) {
            message.setNumberItem(*r.days, "CacheCredsForDays");
        }
        message.setNumberItem(r.force ? 1 : 0, "ForceToShowLoginBox");
        message.setNumberItem(r.clear ? 1 : 0, "ClearCredsAndShowLoginBox");
        if (r.userLabel) {
            message.setItem(KNItem::Text(*r.userLabel), "UserNameLabel");
        }
        if (r.passwordLabel) {
            message.setItem(KNItem::Text(*r.passwordLabel), "PasswordLabel");
        }
        bus->sendMessageToCompnent("CommonAuthManager", message, from);
    }
    void SaveRequest()
    {
        KNOCMessage save("CredSaveRequest");
        bus->sendMessageToCompnent("CommonAuthManager", save, "SentrelPluginUI");
    }
    bool BoxShown() const { return auth->credBox() && auth->credBox()->isVisible(); }
    bool Ok(const std::string& user, const std::string& password)
    {
        auth->userName()->setStringValue(user);
        auth->password()->setStringValue(password);
        return auth->okButton()->performClick();
    }
    // Saves alice's credentials now (save option 1).
    void SaveAlice()
    {
        KnSetSaveCredOption(1);
        Send({{}, true, false, {}, {}});
        ASSERT_TRUE(BoxShown());
        Ok("alice", "pa55 word");
        SaveRequest();
        ASSERT_TRUE(HasDate());
        answers.clear();
    }
    void SetWall(const char* utc)
    {
        std::tm tm{};
        strptime(utc, "%Y-%m-%d %H:%M", &tm);
        clock.SetWall(std::chrono::system_clock::from_time_t(timegm(&tm)));
    }

    qs_test::TimeZone zone{"UTC0"};
    std::shared_ptr<QSServiceDelegate> bus;
    std::vector<std::shared_ptr<Requester>> requesters;
    std::vector<Answer> answers;
    std::shared_ptr<AuthManager> auth;
};

TEST_F(AuthManagerTest, ValidityAndRequestTable)
{
    struct Row {
        const char* name;
        const char* savedAt; // null: nothing saved
        const char* askedAt;
        Request request;
        bool answered; // at once, without the box
    } rows[] = {
        {"3 days, saved 2 days ago", "2023-11-10 12:00", "2023-11-12 08:00", Days(3), true},
        {"3 days, saved 3 days ago", "2023-11-10 12:00", "2023-11-13 08:00", Days(3), false},
        {"2 days, 23:59 then 00:01", "2023-11-10 23:59", "2023-11-11 00:01", Days(2), true},
        {"1 day, 23:59 then 00:01", "2023-11-10 23:59", "2023-11-11 00:01", Days(1), false},
        {"0 days, same minute", "2023-11-10 12:00", "2023-11-10 12:00", Days(0), false},
        {"no days given", "2023-11-01 12:00", "2023-11-30 12:00", Days({}), true},
        {"first request after installation", nullptr, "2023-11-10 12:00", Days(15), false},
        {"clear", "2023-11-10 12:00", "2023-11-10 13:00", Days(15, false, true), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        if (row.savedAt != nullptr) {
            SetWall(row.savedAt);
            SaveAlice();
        }
        SetWall(row.askedAt);
        Send(row.request);
        if (row.answered) {
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].receiver, "SentrelPluginUI");
            EXPECT_EQ(answers[0].type, "CredRequested");
            EXPECT_EQ(answers[0].user, "alice");
            EXPECT_EQ(answers[0].pwd, std::optional<std::string>("pa55 word"));
            EXPECT_NE(answers[0].rawPwd, "pa55 word");
            EXPECT_FALSE(BoxShown());
            EXPECT_EQ(auth->receiver(), std::nullopt);
        } else {
            EXPECT_TRUE(answers.empty());
            EXPECT_TRUE(BoxShown());
            EXPECT_EQ(auth->password()->stringValue(), "");
            // Cleared: an empty user name is stored (save option 1), no date.
            EXPECT_FALSE(HasDate());
            if (row.savedAt != nullptr) {
                EXPECT_EQ(StoredText("user"), std::optional<std::string>(""));
            }
        }
    }
}

TEST_F(AuthManagerTest, ForceShowsTheFilledBoxAndSendsOnlyOnOk)
{
    SaveAlice();
    Send({{15}, true, false, std::string("USERNAME"), std::string("PIN")});
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(BoxShown());
    EXPECT_EQ(auth->userName()->stringValue(), "alice");
    EXPECT_EQ(auth->password()->stringValue(), "pa55 word");
    EXPECT_EQ(auth->userNameLabel()->stringValue(), KNLocalizedString("Username"));
    EXPECT_EQ(auth->passwordLabel()->stringValue(), "PIN");
    EXPECT_EQ(auth->okButton()->title(), KNLocalizedString("ok_button_title"));
    EXPECT_EQ(auth->credBox()->level(), CGWindowLevelForKey(kCGUtilityWindowLevelKey));
    ASSERT_TRUE(auth->okButton()->performClick());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].user, "alice");
    EXPECT_EQ(answers[0].pwd, std::optional<std::string>("pa55 word"));
    EXPECT_EQ(auth->password()->stringValue(), "");
}

TEST_F(AuthManagerTest, BoxInputAndRequesters)
{
    KnSetSaveCredOption(1);
    Send({{15}, false, false, {}, {}}, "Other");
    Send({{15}, false, false, {}, {}}, "SentrelPluginUI");
    ASSERT_TRUE(BoxShown());
    for (const auto& blank :
         std::vector<std::pair<std::string, std::string>>{{"   ", "pw"}, {"bob", " \t\n"}, {"", ""}}) {
        EXPECT_TRUE(Ok(blank.first, blank.second));
        EXPECT_TRUE(answers.empty());
        EXPECT_TRUE(BoxShown());
    }
    Ok("  bob ", " pw ");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].receiver, "SentrelPluginUI");
    EXPECT_EQ(answers[0].user, "  bob ");
    EXPECT_EQ(answers[0].pwd, std::optional<std::string>(" pw "));
    EXPECT_FALSE(BoxShown());

    answers.clear();
    Send({{15}, true, false, {}, {}}, "Other");
    ASSERT_TRUE(auth->cancelButton()->performClick());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].receiver, "Other");
    EXPECT_EQ(answers[0].type, "CredRequestedCanceled");
    EXPECT_FALSE(BoxShown());
}

TEST_F(AuthManagerTest, SavingUnderTheUsersOwnKeySet)
{
    // Saving is opt-in: the first component stored the setting's default.
    int32_t option = -1;
    ASSERT_TRUE(KnGetSaveCredOption(&option));
    EXPECT_EQ(option, 0);
    Send({{}, true, false, {}, {}});
    Ok("alice", "first");
    SaveRequest();
    EXPECT_EQ(StoredText("user"), std::nullopt);

    SaveAlice();
    struct stat st {};
    ASSERT_EQ(::stat(AuthManager::keySetPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 24);
    const std::optional<std::string> pwd = StoredText("pwd");
    ASSERT_TRUE(pwd);
    EXPECT_EQ(pwd->size(), 48u); // 9 bytes: 16 * (9 / 8 + 2)
    EXPECT_NE(KNUtils::plainString(pwd->c_str()), std::optional<std::string>("pa55 word"));

    // The date is that of the first save after clearing.
    const CFPropertyListRef first = KnCopyValueFromPreference(CFSTR("SavedCredDate"));
    Advance(48h);
    Send({{}, true, false, {}, {}});
    Ok("alice", "newer");
    SaveRequest();
    const CFPropertyListRef second = KnCopyValueFromPreference(CFSTR("SavedCredDate"));
    EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(first)),
              CFDateGetAbsoluteTime(static_cast<CFDateRef>(second)));
    CFRelease(first);
    CFRelease(second);

    // A saved value that does not unscramble to UTF-8 counts as absent.
    KorvelKeySet keys{};
    FILE* f = std::fopen(AuthManager::keySetPath().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(keys.bytes, 1, sizeof keys.bytes, f), sizeof keys.bytes);
    std::fclose(f);
    const std::optional<std::string> bad = KNUtils::encryptedString("\xff\xfe", keys);
    ASSERT_TRUE(bad);
    const CFStringRef text = CFStringCreateWithCString(nullptr, bad->c_str(), kCFStringEncodingUTF8);
    KnSetValueInPreference(CFSTR("pwd"), text);
    CFRelease(text);
    answers.clear();
    auth->credBox()->orderOut(nullptr);
    Send({});
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(BoxShown());
    EXPECT_EQ(auth->password()->stringValue(), "");

    // Option 0 removes what is saved.
    auth->credBox()->orderOut(nullptr);
    KnSetSaveCredOption(0);
    Send({});
    EXPECT_TRUE(BoxShown());
    EXPECT_EQ(StoredText("user"), std::nullopt);
    EXPECT_EQ(StoredText("pwd"), std::nullopt);
    EXPECT_FALSE(HasDate());
}

TEST_F(AuthManagerTest, NoPasswordHeldSavesNothingAndPasswordsAreNotLogged)
{
    KnSetSaveCredOption(1);
    SaveRequest();
    EXPECT_EQ(StoredText("user"), std::nullopt);
    Send({{}, true, false, {}, {}});
    Ok("alice", "hunter22");
    SaveRequest();
    for (const std::string& line : qs_base_test::LoggedLines()) {
        EXPECT_EQ(line.find("hunter22"), std::string::npos) << line;
    }
}

} // namespace
