#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Base/Commom/KnPreferences.h"
#include "Base/UI/MacSentrelPrefereces.h"
#include "Base/tests/UITestSupport.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/CoreFoundation/CFPreferences.h"
#include "testsupport/ShellRun.h"

namespace {

// Owns a string made from UTF-8 text.
struct Text {
    explicit Text(const std::string& text)
    {
        bool ok = true;
        ref = C_STLCFAdapter::stringToCFString(text, ok);
    }
    ~Text() { CFRelease(ref); }
    CFStringRef ref;
};

std::string TextOf(CFTypeRef value)
{
    bool ok = value != nullptr && CFGetTypeID(value) == CFStringGetTypeID();
    return ok ? C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(value), ok) : "<none>";
}

class PreferencesTest : public qs_base_test::UITest {
protected:
    // A user that has never run the application.
    void NewUser(const std::string& name) { setenv("HOME", ("/Users/" + name).c_str(), 1); }
    std::string File() const
    {
        return scratch.Path() + std::string(std::getenv("HOME")) +
               "/Library/Preferences/com.korvelnetworks.quillgatesentrel.plist";
    }
};

TEST_F(PreferencesTest, MailAddressesCombineAgentFirstAndEmptyCountsAsAbsent)
{
    const struct {
        const char* support;
        const char* agent;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, nullptr},
        {"", "", nullptr},
        {nullptr, "agent@corp.example", "agent@corp.example"},
        {"", "agent@corp.example", "agent@corp.example"},
        {"help@corp.example", nullptr, "help@corp.example"},
        {"help@corp.example", "", "help@corp.example"},
        {"help@corp.example", "agent@corp.example", "agent@corp.example,help@corp.example"},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(row);
        NewUser("mail" + std::to_string(row++));
        if (c.support != nullptr) {
            KNSetEmailId(Text(c.support).ref);
        }
        if (c.agent != nullptr) {
            KNSetSentrelEmailId(Text(c.agent).ref);
        }
        CFStringRef answer = KNCopyeMailId();
        EXPECT_EQ(TextOf(answer), c.expected != nullptr ? c.expected : "<none>");
        CFRelease(answer);
    }
}

TEST_F(PreferencesTest, NumbersReadBackAndAbsentOrOddValuesLeaveTheOutValue)
{
    NewUser("fresh");
    int32_t option = -7;
    EXPECT_FALSE(KnGetSaveCredOption(&option));
    EXPECT_EQ(option, -7);
    EXPECT_FALSE(KnGetSaveCredOption(nullptr));

    KnSetSaveCredOption(2);
    KNSetApplicationMode(3);
    EXPECT_TRUE(KnGetSaveCredOption(&option));
    EXPECT_EQ(option, 2);
    int32_t mode = 0;
    EXPECT_TRUE(KNGetApplicationMode(&mode));
    EXPECT_EQ(mode, 3);

    // Values of another kind read as absent.
    EXPECT_TRUE(KnSetValueInPreference(CFSTR("SaveCredOptionKey"), CFSTR("2")));
    option = -7;
    EXPECT_FALSE(KnGetSaveCredOption(&option));
    EXPECT_EQ(option, -7);
    const int64_t big = 1LL << 40;
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &big);
    EXPECT_TRUE(KnSetValueInPreference(CFSTR("ApplicationMode"), number));
    EXPECT_FALSE(KNGetApplicationMode(&mode)); // not exact in 32 bits
    EXPECT_TRUE(KnSetValueInPreference(CFSTR("SupportMailId"), number));
    EXPECT_EQ(KNCopyeMailId(), nullptr);
    CFRelease(number);
}

TEST_F(PreferencesTest, ValuesAreWrittenPrivatelyAndReadBackByPlistlib)
{
    NewUser("writer");
    KnSetSaveCredOption(1);
    KNSetEmailId(CFSTR("help@corp.example"));
    EXPECT_TRUE(KnSetValueInPreference(CFSTR("user"), CFSTR("jdoe")));
    EXPECT_TRUE(KnSetValueInPreference(CFSTR("user"), nullptr)); // removes it
    CFPropertyListRef gone = KnCopyValueFromPreference(CFSTR("user"));
    EXPECT_EQ(gone, nullptr);

    struct stat st {};
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((scratch.Path() + "/Users/writer/Library/Preferences").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string out =
        qs_test::ShellRun("python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],\"rb\")); "
                          "print(sorted(d.items()))' '" +
                          File() + "'");
    EXPECT_EQ(out, "[('SaveCredOptionKey', 1), ('SupportMailId', 'help@corp.example')]\n");
}

TEST_F(PreferencesTest, UnusableFilesAreSetAsideAndTheStoreStartsEmpty)
{
    const struct {
        const char* name;
        std::string content;
        const char* why;
    } cases[] = {
        {"malformed", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>SupportMailId</key>",
         "is not a readable property list"},
        {"array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>",
         "does not hold a dictionary"},
        {"huge",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>SupportMailId</key><string>" +
             std::string(2 * 1048576, 'a') + "</string></dict></plist>",
         "is larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewUser(c.name);
        scratch.Write(File().substr(scratch.Path().size() + 1), c.content);
        EXPECT_EQ(KNCopyeMailId(), nullptr);
        EXPECT_TRUE(qs_base_test::Diagnosed(File() + " " + c.why + "; moved to " + File() + ".bad"));
        struct stat st {};
        EXPECT_EQ(::stat((File() + ".bad").c_str(), &st), 0);
        EXPECT_NE(::stat(File().c_str(), &st), 0);
        // The store works on afresh.
        KNSetEmailId(CFSTR("help@corp.example"));
        CFStringRef answer = KNCopyeMailId();
        EXPECT_EQ(TextOf(answer), "help@corp.example");
        CFRelease(answer);
    }
}

// A preference page that counts its refreshes.
class Page : public NSViewController {
public:
    Page(const std::string& tip, bool refreshes) : NSViewController("", nullptr), m_refreshes(refreshes)
    {
        auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 300, 200));
        view->setToolTip(tip);
        setView(view);
    }
    bool respondsToSelector(const std::string& selector) const override
    {
        return m_refreshes && selector == "updateView";
    }
    bool performSelector(const std::string& selector) override
    {
        if (!respondsToSelector(selector)) {
            return false;
        }
        ++updates;
        return true;
    }
    int updates = 0;

private:
    bool m_refreshes;
};

TEST_F(PreferencesTest, WindowShowsOneTabPerControllerAddedBeforeItsFirstShow)
{
    MacSentrelPrefereces prefs;
    auto agent = std::make_shared<Page>("Agent", true);
    auto diag = std::make_shared<Page>("Diagnostics", false);
    prefs.addPreferencesViewController(agent);
    prefs.addPreferencesViewController(nullptr);
    prefs.addPreferencesViewController(diag);

    prefs.ShowPreferencesWindow(nullptr);

    EXPECT_TRUE(NSApplication::sharedApplication().isActive());
    ASSERT_NE(prefs.window(), nullptr);
    EXPECT_TRUE(prefs.window()->isVisible());
    EXPECT_TRUE(prefs.window()->isKeyWindow());
    EXPECT_EQ(prefs.window()->title(), "Preferences");
    const auto& tabs = prefs.basePreferenceTab->tabViewItems();
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0]->label(), "Agent");
    EXPECT_EQ(tabs[0]->identifier(), agent->view().get());
    EXPECT_EQ(tabs[0]->view(), agent->view());
    EXPECT_EQ(tabs[1]->label(), "Diagnostics");
    EXPECT_EQ(agent->updates, 1);
    EXPECT_EQ(diag->updates, 0);

    prefs.addPreferencesViewController(std::make_shared<Page>("Late", true));
    prefs.ShowPreferencesWindow(nullptr);
    EXPECT_EQ(prefs.basePreferenceTab->numberOfTabViewItems(), 2);
    EXPECT_EQ(agent->updates, 2);
}

TEST_F(PreferencesTest, WindowWithoutComponentsHasNoTabs)
{
    MacSentrelPrefereces prefs;
    prefs.ShowPreferencesWindow(nullptr);
    ASSERT_NE(prefs.basePreferenceTab, nullptr);
    EXPECT_EQ(prefs.basePreferenceTab->numberOfTabViewItems(), 0);
}

} // namespace
