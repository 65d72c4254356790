#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CoreFoundation.h"
#include "platform/CoreFoundation/StringsFile.h"
#include "platform/CoreFoundation/Unicode.h"
#include "testsupport/ScratchDir.h"

using namespace qs_platform::cf;

namespace {

std::string Utf8(CFStringRef s)
{
    return StringUtf8(s);
}

CFStringRef Str(const std::string& utf8)
{
    return CFStringCreateWithCString(kCFAllocatorDefault, utf8.c_str(), kCFStringEncodingUTF8);
}

std::string Utf16(const std::u16string& text, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        const char hi = char(u >> 8);
        const char lo = char(u & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

std::string LocalizedString(CFBundleRef bundle, const char* key, const char* value = nullptr)
{
    Owned<CFStringRef> k(Str(key));
    Owned<CFStringRef> v(value == nullptr ? nullptr : Str(value));
    Owned<CFStringRef> s(CFBundleCopyLocalizedString(bundle, k.get(), v.get(), nullptr));
    return s ? Utf8(s.get()) : "<null>";
}

void SetLanguages(const std::vector<std::string>& tags)
{
    std::vector<CFTypeRef> values;
    for (const auto& t : tags)
        values.push_back(Str(t));
    Owned<CFArrayRef> array(
        CFArrayCreate(kCFAllocatorDefault, values.data(), CFIndex(values.size()), &kCFTypeArrayCallBacks));
    for (CFTypeRef v : values)
        CFRelease(v);
    CFPreferencesSetAppValue(CFSTR("AppleLanguages"), array.get(), kCFPreferencesCurrentApplication);
}

} // namespace

TEST(StringsFile, ReadsEntriesCommentsAndEscapes)
{
    const std::string file = "/* header comment\n spanning lines */\n"
                             "// line comment\n"
                             "\"PLAIN_TEXT\" = \"Bonjour\";\n"
                             "\"ESCAPES_TEXT\"=\"a\\\"b\\\\c\\nd\\te\\rf\\'g\";\n"
                             "\"UNICODE_TEXT\" = \"\\U00e9t\\u00E9 \\UD83D\\UDE00\";\n"
                             "unquoted.key-1 = \"u\";\n"
                             "\"KEY_ONLY\";\n"
                             "\"DUP\" = \"first\"; \"DUP\" = \"last\";\n"
                             "\"MULTI\" = \"line one\nline two\"; // trailing\n";
    StringsTable table;
    StringsFileError error;
    ASSERT_TRUE(ParseStringsFile(file, &table, &error)) << error.what;
    EXPECT_EQ(table.size(), 7u);
    EXPECT_EQ(table[U"PLAIN_TEXT"], U"Bonjour");
    EXPECT_EQ(table[U"ESCAPES_TEXT"], U"a\"b\\c\nd\te\rf'g");
    EXPECT_EQ(table[U"UNICODE_TEXT"], U"\u00e9t\u00e9 \U0001F600");
    EXPECT_EQ(table[U"unquoted.key-1"], U"u");
    EXPECT_EQ(table[U"KEY_ONLY"], U"KEY_ONLY");
    EXPECT_EQ(table[U"DUP"], U"last");
    EXPECT_EQ(table[U"MULTI"], U"line one\nline two");
}

TEST(StringsFile, ReadsEveryEncodingWithItsMark)
{
    const std::u16string text = u"\"K\" = \"\u00e9\U0001F600\";";
    const std::vector<std::string> files = {
        "\"K\" = \"\xC3\xA9\xF0\x9F\x98\x80\";",
        "\xEF\xBB\xBF\"K\" = \"\xC3\xA9\xF0\x9F\x98\x80\";",
        Utf16(text, false),
        Utf16(text, true),
    };
    for (const auto& file : files) {
        StringsTable table;
        StringsFileError error;
        ASSERT_TRUE(ParseStringsFile(file, &table, &error)) << error.what;
        EXPECT_EQ(table[U"K"], U"\u00e9\U0001F600");
    }
}

TEST(StringsFile, ReportsWhereTheFirstErrorIs)
{
    struct Case {
        std::string file;
        size_t line;
        size_t column;
        std::string what;
    };
    const std::vector<Case> cases = {
        {"\"A\" = \"x\";\n\"B\" = \"y\"", 2, 10, "expected ';'"},
        {"\"A\" = \"open;\n", 1, 7, "quoted text not closed"},
        {"\"A\" = \"\\q\";", 1, 8, "unknown escape"},
        {"\"A\" = \"\\UD800x\";", 1, 8, "high surrogate without a low one"},
        {"\"A\" = \"\\UDC00\";", 1, 8, "low surrogate without a high one"},
        {"\"A\" = \"\\U12G4\";", 1, 8, "\\U needs four hexadecimal digits"},
        {"\"A\" = ;", 1, 7, "expected a value after '='"},
        {"= \"x\";", 1, 1, "expected a key"},
        {"\"A\" = \"x\"; /* open", 1, 12, "comment not closed"},
        {"\"A\" = \"\xC3\";", 0, 7, "not valid UTF-8 at byte 7"},
        {Utf16(std::u16string{u'"', char16_t(0xD800)}, false), 0, 4, "not valid UTF-16 at byte 4"},
    };
    for (const auto& c : cases) {
        StringsTable table;
        StringsFileError error;
        EXPECT_FALSE(ParseStringsFile(c.file, &table, &error)) << c.file;
        EXPECT_EQ(error.what, c.what) << c.file;
        EXPECT_EQ(error.line, c.line) << c.file;
        EXPECT_EQ(error.column, c.column) << c.file;
        EXPECT_TRUE(table.empty());
    }
}

TEST(StringsFile, RefusesOversizedFilesAndEmptyIsFine)
{
    StringsTable table;
    StringsFileError error;
    EXPECT_TRUE(ParseStringsFile("  /* nothing */ \n", &table, &error));
    EXPECT_TRUE(table.empty());
    EXPECT_FALSE(ParseStringsFile(std::string(kMaxStringsFileBytes + 1, ' '), &table, &error));
    EXPECT_FALSE(ReadStringsFile("/nonexistent/Localizable.strings", &table, &error));
}

TEST(CFString, Utf32RoundTripKeepsCharactersOutsideTheBasicPlane)
{
    const std::u32string text = U"a\u00e9\U0001F600z";
    std::string bytes;
    for (char32_t c : text)
        AppendUtf32(c, false, &bytes);
    Owned<CFStringRef> s(CFStringCreateWithBytes(kCFAllocatorDefault,
                                                 reinterpret_cast<const UInt8*>(bytes.data()),
                                                 CFIndex(bytes.size()), kCFStringEncodingUTF32LE, false));
    ASSERT_TRUE(s);
    EXPECT_EQ(CFStringGetLength(s.get()), 5); // UTF-16 units
    Owned<CFDataRef> back(
        CFStringCreateExternalRepresentation(kCFAllocatorDefault, s.get(), kCFStringEncodingUTF32LE, 0));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(back.get())),
                          size_t(CFDataGetLength(back.get()))),
              bytes);
    EXPECT_EQ(Utf8(s.get()), "a\xC3\xA9\xF0\x9F\x98\x80z");
}

TEST(CFString, RefusesBytesThatAreNotValidInTheEncoding)
{
    const UInt8 surrogate[] = {0x00, 0xD8, 0x00, 0x00};
    const UInt8 tooBig[] = {0x00, 0x00, 0x11, 0x00};
    const UInt8 partial[] = {0x41, 0x00, 0x00};
    const UInt8 badUtf8[] = {0x41, 0xC0, 0x80};
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, surrogate, 4, kCFStringEncodingUTF32LE, false), nullptr);
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, tooBig, 4, kCFStringEncodingUTF32LE, false), nullptr);
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, partial, 3, kCFStringEncodingUTF32LE, false), nullptr);
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, badUtf8, 3, kCFStringEncodingUTF8, false), nullptr);
    Owned<CFStringRef> empty(CFStringCreateWithBytes(nullptr, nullptr, 0, kCFStringEncodingUTF32LE, false));
    ASSERT_TRUE(empty);
    EXPECT_EQ(CFStringGetLength(empty.get()), 0);
}

TEST(CFString, MacRomanRoundTripAndLossByte)
{
    // Every byte decodes, and encodes back to itself.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += char(b);
    Owned<CFStringRef> s(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(all.data()),
                                                 CFIndex(all.size()), kCFStringEncodingMacRoman, false));
    ASSERT_TRUE(s);
    Owned<CFDataRef> back(
        CFStringCreateExternalRepresentation(nullptr, s.get(), kCFStringEncodingMacRoman, 0));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(back.get())),
                          size_t(CFDataGetLength(back.get()))),
              all);
    const UInt8 acute[] = {0x8E};
    Owned<CFStringRef> e(CFStringCreateWithBytes(nullptr, acute, 1, kCFStringEncodingMacRoman, false));
    EXPECT_EQ(Utf8(e.get()), "\xC3\xA9"); // e with acute accent

    Owned<CFStringRef> polish(MakeStringFromUtf8("\xC5\x82\xC3\xA9"));
    Owned<CFDataRef> lossy(
        CFStringCreateExternalRepresentation(nullptr, polish.get(), kCFStringEncodingMacRoman, '?'));
    ASSERT_TRUE(lossy);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(lossy.get())), 2), "?\x8E");
    EXPECT_EQ(CFStringCreateExternalRepresentation(nullptr, polish.get(), kCFStringEncodingMacRoman, 0),
              nullptr);
}

TEST(CFString, GetCStringNeedsRoomForTheTerminatingZero)
{
    Owned<CFStringRef> s(Str("caf\xC3\xA9"));
    char buf[6];
    EXPECT_FALSE(CFStringGetCString(s.get(), buf, 5, kCFStringEncodingUTF8));
    ASSERT_TRUE(CFStringGetCString(s.get(), buf, 6, kCFStringEncodingUTF8));
    EXPECT_EQ(std::string(buf), "caf\xC3\xA9");
    EXPECT_FALSE(CFStringGetCString(s.get(), buf, 6, kCFStringEncodingASCII));
}

TEST(CFBase, ReferenceCountingAndConstantStrings)
{
    CFStringRef s = Str("x");
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRetain(s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(s);
    CFTypeRef values[] = {s};
    CFArrayRef array = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(array);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    EXPECT_TRUE(CFEqual(s, CFSTR("x")));
    CFRelease(s);

    EXPECT_EQ(CFSTR("lproj"), CFSTR("lproj"));
    CFRelease(CFSTR("lproj")); // constants ignore releases
    EXPECT_EQ(Utf8(CFSTR("lproj")), "lproj");
    EXPECT_EQ(CFGetTypeID(CFSTR("a")), CFStringGetTypeID());
    CFRelease(nullptr);
}

class CFBundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir.Write("App/Resources/en.lproj/Localizable.strings", "\"HELLO\" = \"Hello\";");
        m_dir.Write("App/Resources/fr.lproj/Localizable.strings",
                    "\"HELLO\" = \"Bonjour\"; \"ONLY_FR\" = \"fr\";");
        m_dir.Write("App/Resources/de.lproj/Localizable.strings", "\"HELLO\" = \"Hallo\" oops");
        m_dir.Write("App/Resources/Other.strings", "\"HELLO\" = \"other\";");
        m_bundle = Open(m_dir / "App");
        QSCFSetDiagnosticHandler(&CFBundleTest::Record);
        s_diagnostics.clear();
    }
    void TearDown() override
    {
        QSCFSetDiagnosticHandler(nullptr);
        CFRelease(m_bundle);
        QSCFBundleSetMainBundlePath(nullptr);
    }
    static CFBundleRef Open(const std::string& path)
    {
        Owned<CFStringRef> p(Str(path));
        Owned<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, p.get(), kCFURLPOSIXPathStyle, false));
        return url ? CFBundleCreate(nullptr, url.get()) : nullptr;
    }
    static CFBundleRef OpenLanguage(CFBundleRef base, const char* code)
    {
        Owned<CFStringRef> c(Str(code));
        Owned<CFURLRef> url(CFBundleCopyResourceURL(base, c.get(), CFSTR("lproj"), nullptr));
        return url ? CFBundleCreate(nullptr, url.get()) : nullptr;
    }
    static void Record(const char* message) { s_diagnostics.push_back(message); }

    static std::vector<std::string> s_diagnostics;
    qs_test::ScratchDir m_dir;
    CFBundleRef m_bundle = nullptr;
};
std::vector<std::string> CFBundleTest::s_diagnostics;

TEST_F(CFBundleTest, LanguageFoldersOpenAsBundlesOfTheirOwn)
{
    ASSERT_NE(m_bundle, nullptr);
    CFBundleRef fr = OpenLanguage(m_bundle, "fr");
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(LocalizedString(fr, "HELLO", "HELLO"), "Bonjour");
    EXPECT_EQ(LocalizedString(fr, "MISSING", "fallback"), "fallback");
    EXPECT_EQ(LocalizedString(fr, "MISSING"), "MISSING");
    CFRelease(fr);
    EXPECT_EQ(OpenLanguage(m_bundle, "ko"), nullptr);
    EXPECT_EQ(OpenLanguage(m_bundle, "../App/Resources/fr"), nullptr);
    EXPECT_EQ(Open(m_dir / "Nowhere"), nullptr);
    EXPECT_EQ(Open(""), nullptr);

    Owned<CFArrayRef> locs(CFBundleCopyBundleLocalizations(m_bundle));
    ASSERT_EQ(CFArrayGetCount(locs.get()), 3);
    EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(locs.get(), 0))), "de");
}

TEST_F(CFBundleTest, UnreadableTableIsReportedAndGivesTheValue)
{
    CFBundleRef de = OpenLanguage(m_bundle, "de");
    ASSERT_NE(de, nullptr);
    EXPECT_EQ(LocalizedString(de, "HELLO", "HELLO"), "HELLO");
    EXPECT_EQ(LocalizedString(de, "HELLO", "HELLO"), "HELLO");
    ASSERT_EQ(s_diagnostics.size(), 1u); // read once per bundle
    EXPECT_NE(s_diagnostics[0].find("de.lproj/Localizable.strings not read: line 1, column 19: expected ';'"),
              std::string::npos)
        << s_diagnostics[0];
    CFRelease(de);
}

TEST_F(CFBundleTest, MainBundleTakesThePreferredLocalization)
{
    struct Case {
        std::vector<std::string> preferred;
        std::string hello;
    };
    const std::vector<Case> cases = {
        {{"fr-CA"}, "Bonjour"},    {{"FR"}, "Bonjour"},        {{"pt-BR"}, "Hello"},
        {{"ja", "fr"}, "Bonjour"}, {{"en-GB", "fr"}, "Hello"}, {{}, "Hello"},
    };
    for (const auto& c : cases) {
        SetLanguages(c.preferred);
        QSCFBundleSetMainBundlePath((m_dir / "App").c_str());
        EXPECT_EQ(LocalizedString(CFBundleGetMainBundle(), "HELLO"), c.hello) << c.hello;
    }
    Owned<CFStringRef> other(
        CFBundleCopyLocalizedString(CFBundleGetMainBundle(), CFSTR("HELLO"), nullptr, CFSTR("Other")));
    EXPECT_EQ(Utf8(other.get()), "other");
}

TEST(CFBundle, PreferredLocalizationsFromAnArray)
{
    struct Case {
        std::vector<std::string> preferred;
        std::vector<std::string> available;
        std::string chosen;
    };
    const std::vector<Case> cases = {
        {{"fr-CA"}, {"en", "fr", "fr-CA"}, "fr-CA"},
        {{"fr_ca"}, {"en", "fr"}, "fr"},
        {{"fr"}, {"de", "fr-CA"}, "fr-CA"},
        {{"pt-BR"}, {"de", "en", "fr"}, "en"},
        {{"pt-BR"}, {"de", "fr"}, "de"},
        {{}, {}, ""},
    };
    for (const auto& c : cases) {
        SetLanguages(c.preferred);
        std::vector<CFTypeRef> values;
        for (const auto& a : c.available)
            values.push_back(Str(a));
        Owned<CFArrayRef> available(
            CFArrayCreate(nullptr, values.data(), CFIndex(values.size()), &kCFTypeArrayCallBacks));
        for (CFTypeRef v : values)
            CFRelease(v);
        Owned<CFArrayRef> chosen(CFBundleCopyPreferredLocalizationsFromArray(available.get()));
        ASSERT_TRUE(chosen);
        const std::string got = CFArrayGetCount(chosen.get()) == 0
                                    ? ""
                                    : Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(chosen.get(), 0)));
        EXPECT_EQ(got, c.chosen);
    }
}

TEST(CFPreferences, LanguagesComeFromTheSettingElseLanguageElseLang)
{
    struct Case {
        const char* language; // null: unset
        const char* lang;
        std::vector<std::string> expected;
    };
    CFPreferencesSetAppValue(CFSTR("AppleLanguages"), nullptr, kCFPreferencesCurrentApplication);
    const std::vector<Case> cases = {
        {"fr_CA:de", "ja_JP.UTF-8", {"fr-CA", "de"}},
        {"", "ja_JP.UTF-8", {"ja-JP"}},
        {nullptr, "pl_PL.UTF-8@euro", {"pl-PL"}},
        {nullptr, "C.UTF-8", {}},
        {nullptr, "POSIX", {}},
        {"::bad tag:es", nullptr, {"es"}},
        {nullptr, nullptr, {}},
    };
    for (const auto& c : cases) {
        if (c.language)
            setenv("LANGUAGE", c.language, 1);
        else
            unsetenv("LANGUAGE");
        if (c.lang)
            setenv("LANG", c.lang, 1);
        else
            unsetenv("LANG");
        EXPECT_EQ(PreferredLanguages(), c.expected) << (c.language ? c.language : "-");
        Owned<CFPropertyListRef> value(
            CFPreferencesCopyAppValue(CFSTR("AppleLanguages"), kCFPreferencesCurrentApplication));
        EXPECT_EQ(bool(value), !c.expected.empty());
    }
    SetLanguages({"ko"});
    EXPECT_EQ(PreferredLanguages(), std::vector<std::string>{"ko"});
    CFPreferencesSetAppValue(CFSTR("AppleLanguages"), nullptr, kCFPreferencesCurrentApplication);
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(PreferredLanguages(), std::vector<std::string>{"de-DE"});
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("Other"), kCFPreferencesCurrentApplication), nullptr);
}

TEST(CFStringTest, WipeOnlyWhatNothingElseHolds)
{
    CFStringRef secret = Str("s3cret");
    CFRetain(secret);
    EXPECT_FALSE(QSCFStringWipeUnshared(secret)) << "held twice";
    CFRelease(secret);
    EXPECT_TRUE(QSCFStringWipeUnshared(secret));
    EXPECT_EQ(0, CFStringGetLength(secret));
    CFRelease(secret);

    CFStringRef constant = CFSTR("a constant");
    EXPECT_FALSE(QSCFStringWipeUnshared(constant));
    EXPECT_EQ("a constant", Utf8(constant));
    EXPECT_FALSE(QSCFStringWipeUnshared(nullptr));
}
