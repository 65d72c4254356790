/*
 * Drives the preferences functions against a scratch directory that serves as the file system
 * root, so the plist files they write stay out of the real home folder. The fixture points
 * RootFolder and HOME there for the length of one test and collects diagnostic lines in a list
 * that the whole file shares. Its helpers wrap plain text in owned Core Foundation strings, so a
 * test can set, synchronise and read back by name. A value that is set lives in process memory
 * until a synchronisation, which is why the tests keep to different domain names.
 */
#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/CoreFoundation/CFBundle.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFPreferences.h"
#include "platform/CoreFoundation/CFURL.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ScratchDir.h"

using qs_platform::cf::Owned;

namespace {

// The diagnostic handler is a plain function with no context argument, so what it hears has to go
// to a list at file level. The list outlives a fixture, hence the clearing in SetUp.
std::vector<std::string> g_lines;
void Record(const char* line)
{
    g_lines.push_back(line);
}

// Preferences of a user "u" whose home lies in a scratch root.
class PreferencesFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        qs_settings::Set("RootFolder", scratch.Path());
        const char* home = std::getenv("HOME");
        m_oldHome = home != nullptr ? home : "";
        // HOME is given as seen from inside the root: /Users/u here means Users/u below the
        // scratch directory.
        setenv("HOME", "/Users/u", 1);
        QSCFSetDiagnosticHandler(Record);
        g_lines.clear();
    }
    void TearDown() override
    {
        QSCFSetDiagnosticHandler(nullptr);
        setenv("HOME", m_oldHome.c_str(), 1);
        qs_settings::Set("RootFolder", "");
    }
    static CFStringRef Str(const std::string& text)
    {
        return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    }
    static std::string Value(const char* key, const char* domain)
    {
        Owned<CFStringRef> k(Str(key));
        Owned<CFStringRef> d(Str(domain));
        Owned<CFPropertyListRef> v(CFPreferencesCopyAppValue(k.get(), d.get()));
        // A preference can hold other property-list types, so the type is checked before the cast.
        // A missing value and a value of another type give the same marker text.
        if (!v || CFGetTypeID(v.get()) != CFStringGetTypeID()) {
            return "<none>";
        }
        return qs_platform::cf::StringUtf8(static_cast<CFStringRef>(v.get()));
    }
    static void Set(const char* key, CFPropertyListRef value, const char* domain)
    {
        Owned<CFStringRef> k(Str(key));
        Owned<CFStringRef> d(Str(domain));
        CFPreferencesSetAppValue(k.get(), value, d.get());
    }
    static bool Sync(const char* domain)
    {
        Owned<CFStringRef> d(Str(domain));
        return CFPreferencesAppSynchronize(d.get());
    }

    qs_test::ScratchDir scratch;
    std::string m_oldHome;
};

TEST_F(PreferencesFile, PathFollowsHomeInsideTheRoot)
{
    EXPECT_EQ(QSCFPreferencesPath("com.example.a"),
              scratch / "Users/u/Library/Preferences/com.example.a.plist");
    // An empty name, a dot name and a name with a slash are refused by an empty path. A missing
    // HOME gives the same answer.
    for (const char* bad : {"", ".", "..", "a/b"}) {
        EXPECT_EQ(QSCFPreferencesPath(bad), "") << bad;
    }
    unsetenv("HOME");
    EXPECT_EQ(QSCFPreferencesPath("com.example.a"), "");
}

TEST_F(PreferencesFile, SynchronisingWritesAndReadsWhatOthersWrote)
{
    Owned<CFStringRef> v(Str("one"));
    Set("k", v.get(), "com.example.sync");
    const std::string path = QSCFPreferencesPath("com.example.sync");
    struct stat st {};
    EXPECT_NE(::stat(path.c_str(), &st), 0) << "nothing is written before a synchronisation";
    ASSERT_TRUE(Sync("com.example.sync"));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file-type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = qs_test::ReadFile(path);
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_NE(text.find("<key>k</key>"), std::string::npos);

    // Another process replaces the file; the next synchronisation takes it up.
    scratch.Write("Users/u/Library/Preferences/com.example.sync.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key>"
                  "<string>two</string></dict></plist>\n");
    // The replaced file does not show yet: reads are answered from memory until the next
    // synchronisation.
    EXPECT_EQ(Value("k", "com.example.sync"), "one");
    ASSERT_TRUE(Sync("com.example.sync"));
    EXPECT_EQ(Value("k", "com.example.sync"), "two");
}

TEST_F(PreferencesFile, ValuesAreCopiesAndOnlyPropertyListValuesAreKept)
{
    Owned<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                 &kCFTypeDictionaryValueCallBacks));
    Owned<CFStringRef> a(Str("a"));
    CFDictionarySetValue(dict.get(), a.get(), a.get());
    Set("dict", dict.get(), "com.example.copy");
    Owned<CFStringRef> changed(Str("changed"));
    CFDictionarySetValue(dict.get(), a.get(), changed.get()); // after the set: the store keeps its own copy
    Owned<CFStringRef> dk(Str("dict"));
    Owned<CFStringRef> domain(Str("com.example.copy"));
    Owned<CFPropertyListRef> stored(CFPreferencesCopyAppValue(dk.get(), domain.get()));
    ASSERT_TRUE(stored);
    const auto* kept =
        static_cast<CFStringRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(stored.get()), a.get()));
    EXPECT_EQ(qs_platform::cf::StringUtf8(kept), "a");

    Owned<CFStringRef> path(Str(scratch.Path()));
    Owned<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true));
    // A CFURL is a Core Foundation object but no property-list type, so the set is refused with a
    // diagnostic and leaves no value behind.
    Set("url", url.get(), "com.example.copy");
    EXPECT_EQ(Value("url", "com.example.copy"), "<none>");
    // Calling back() on an empty vector is undefined, so this check has to end the test first.
    ASSERT_FALSE(g_lines.empty());
    EXPECT_EQ(g_lines.back(), "CoreFoundation: preference url refused: not a property-list value");
}

TEST_F(PreferencesFile, WithoutHomeValuesStayInTheProcess)
{
    unsetenv("HOME");
    Owned<CFStringRef> v(Str("kept"));
    Set("k", v.get(), "com.example.nohome");
    EXPECT_EQ(Value("k", "com.example.nohome"), "kept");
    // A named domain needs a file, and without HOME it has no path. The current application's
    // domain, in which this test set nothing, still reports success.
    EXPECT_FALSE(Sync("com.example.nohome"));
    EXPECT_TRUE(Sync("kCFPreferencesCurrentApplication"));
}

} // namespace
