/*
 * Runs CTextStore against small .lproj folders written to a scratch directory and compares the
 * texts it returns with the translation or the compiled default. Captured log lines show which way
 * a lookup went, for example whether it reached a bundle or was answered from the cache. The store
 * is a single instance for the process, and the active language and preferred languages are
 * process-wide too, so the fixture resets them around the tests. A test that needs translations
 * has to call GetInstance with the bundle path before its first lookup, because a lookup without a
 * store creates one that has no bundles. The last two tests make the same calls from several
 * threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"
#include "platform/CoreFoundation/CoreFoundation.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"

using namespace VELMAR_COMMON;

namespace {

// The remarks on French hold for the rows of kFrenchTable below, so editing a row there can move
// an id out of the case it stands for.
const TextId kProcessesCheck = TextId(504);     // translated in en and fr
const TextId kStartedProcess = TextId(508);     // "%ls", translated in fr
const TextId kStartProcess = TextId(510);       // not translated anywhere
const TextId kStopProcess = TextId(514);        // fr asks for two strings
const TextId kStopProcesses = TextId(515);      // fr asks for an integer
const TextId kServicesCheck = TextId(524);      // fr equals the key
const TextId kNotAllowedByPolicy = TextId(667); // no key

// The four wordings of this one id differ, so a comparison also tells which source answered: the
// fr folder, the en folder, the main bundle or the compiled default.
const std::wstring kFrProcessesCheck = L"\nV\u00e9rification des processus:\r";
const std::wstring kEnProcessesCheck = L"\nProcesses Check (en):\r";
const std::wstring kMainFrProcessesCheck = L"\nV\u00e9rification (principal):\r";
const std::wstring kDefaultProcessesCheck = L"\nProcesses Check:\r";

// In a raw literal the backslashes reach the file unchanged, so \n, \r and \U00e9 are resolved by
// the reader of the .strings file. The other rows carry their accents as plain UTF-8, which covers
// both spellings.
const char* const kFrenchTable = R"(/* French */
"PROCESSES_CHECK_TEXT" = "\nV\U00e9rification des processus:\r";
"PROCESSES_STARTED_PROCESS_TEXT" = "Processus démarré - [%ls].\r";
"PROCESSES_STOP_PROCESS_TEXT" = "Arrêter %ls et %ls.\r";
"PROCESSES_STOP_PROCESSES_TEXT" = "Arrêter %d processus.\r";
"SERVICES_CHECK_TEXT" = "services_check_text";
)";

std::wstring Wide(const std::string& s)
{
    return StringUtils::convertStringToWideString(s);
}

// Stores the tags as the application's AppleLanguages preference. An empty vector stores an empty
// array, which is not the same state as removing the key with a null value.
void SetPreferredLanguages(const std::vector<std::string>& tags)
{
    std::vector<CFTypeRef> values;
    for (const auto& t : tags) {
        values.push_back(CFStringCreateWithCString(nullptr, t.c_str(), kCFStringEncodingUTF8));
    }
    CFArrayRef array = CFArrayCreate(nullptr, values.data(), CFIndex(values.size()), &kCFTypeArrayCallBacks);
    // The array retains its strings through kCFTypeArrayCallBacks, so the references obtained when
    // creating them can be given back at once.
    for (CFTypeRef v : values)
        CFRelease(v);
    CFPreferencesSetAppValue(CFSTR("AppleLanguages"), array, kCFPreferencesCurrentApplication);
    CFRelease(array);
}

class TextStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The en table has a single row. Other ids therefore end at the compiled default even
        // while English is active.
        m_dir.Write("App/Resources/en.lproj/Localizable.strings",
                    R"("PROCESSES_CHECK_TEXT" = "\nProcesses Check (en):\r";)");
        m_dir.Write("App/Resources/fr.lproj/Localizable.strings", kFrenchTable);
        m_dir.Write("Main/Resources/fr.lproj/Localizable.strings",
                    R"("PROCESSES_CHECK_TEXT" = "\nV\U00e9rification (principal):\r";)");
        m_dir.Write("Empty/.keep", "");
        m_app = Wide(m_dir / "App");
        // GetInstance returns an existing store as it is, whatever path it is given, so a store
        // left by an earlier test would hide the folders written here.
        Reset();
        // The main bundle starts out as a folder without translations. A lookup that falls through
        // to it ends at the compiled default until a test calls UseMainBundleInFrench.
        QSCFBundleSetMainBundlePath((m_dir / "Empty").c_str());
        SetPreferredLanguages({"en"});
    }

    void TearDown() override
    {
        Reset();
        QSCFBundleSetMainBundlePath(nullptr);
        // A null value removes the key from the application's preferences, so this test's language
        // list does not reach the next test.
        CFPreferencesSetAppValue(CFSTR("AppleLanguages"), nullptr, kCFPreferencesCurrentApplication);
    }

    // Also called in the middle of tests to begin again with no store. It leaves the main bundle
    // and the preferred languages as they are.
    static void Reset()
    {
        CTextStore::FreeInstance();
        CTextStore::SetCurrentActiveLanguage("en");
    }

    // Both settings are needed: the main bundle chooses its folder by the preferred languages and
    // not by the store's active language, and Main has just an fr folder.
    void UseMainBundleInFrench()
    {
        SetPreferredLanguages({"fr"});
        QSCFBundleSetMainBundlePath((m_dir / "Main").c_str());
    }

    static std::wstring Text(TextId id) { return CTextStore::GetTextFromResource(id); }

    qs_test::ScratchDir m_dir;
    std::wstring m_app;
};

} // namespace

TEST_F(TextStoreTest, FrenchCanadaGivesFrenchAndTheSecondLookupComesFromTheCache)
{
    ASSERT_NE(CTextStore::GetInstance(m_app), nullptr);
    // App has no fr-CA folder, so the region has to be dropped to arrive at fr.
    CTextStore::SetCurrentActiveLanguage("fr-CA");
    qs_test::LogCapture log;
    EXPECT_EQ(Text(kProcessesCheck), kFrProcessesCheck);
    EXPECT_GT(log.Count(L"GetTextFromResourceMac: Looking up PROCESSES_CHECK_TEXT in the language bundle"),
              0u);
    // Clearing here makes the zero counts below speak for the second lookup alone. A cached text
    // has to be returned before either function writes its line.
    log.Clear();
    EXPECT_EQ(Text(kProcessesCheck), kFrProcessesCheck);
    EXPECT_EQ(log.Count(L"GetTextFromResourceMac"), 0u);
    EXPECT_EQ(log.Count(L"GetResourceBundleFromMap"), 0u);
}

TEST_F(TextStoreTest, OtherLanguagesUseTheEnglishFolderOrTheDefault)
{
    ASSERT_NE(CTextStore::GetInstance(m_app), nullptr);
    // App holds en and fr. The tags en-GB and EN come down to en by dropping the region and
    // ignoring case, while pt-BR and zh-Hans have no folder and end at the same English text.
    for (const char* language : {"pt-BR", "en-GB", "zh-Hans", "EN"}) {
        CTextStore::SetCurrentActiveLanguage(language);
        EXPECT_EQ(Text(kProcessesCheck), kEnProcessesCheck) << language;
        // The en table has no row for this id, so the default comes back, with its %ls still
        // unfilled in a plain lookup.
        EXPECT_EQ(Text(kStartedProcess), L"Started the following process - [%ls].\r") << language;
    }
}

TEST_F(TextStoreTest, TranslationEqualToItsKeyOrMissingGivesTheDefault)
{
    ASSERT_NE(CTextStore::GetInstance(m_app), nullptr);
    CTextStore::SetCurrentActiveLanguage("fr");
    // The fr row holds the key in lower case and still counts as untranslated, so the comparison
    // with the key ignores case.
    EXPECT_EQ(Text(kServicesCheck), L"\nSystem Services Check:\r");
    EXPECT_EQ(Text(kStartProcess), L"Start the following process - [%ls].\r");
}

TEST_F(TextStoreTest, IdWithoutKeyLogsOncePerLanguage)
{
    ASSERT_NE(CTextStore::GetInstance(m_app), nullptr);
    const std::wstring expected = L"This Client or Operating System is not allowed by policy.";
    qs_test::LogCapture log;
    for (const char* language : {"en", "fr", "ko"}) {
        CTextStore::SetCurrentActiveLanguage(language);
        // The counts below are per language. Without clearing, the second language would find 2
        // lines and the third 3.
        log.Clear();
        EXPECT_EQ(Text(kNotAllowedByPolicy), expected);
        // The first lookup logs and caches the default, and this one is answered silently. A new
        // active language starts over with one more pair of lines.
        EXPECT_EQ(Text(kNotAllowedByPolicy), expected);
        EXPECT_EQ(log.Count(L"GetTextFromResource: Text for id - 667 not found in resource."), 1u)
            << language;
        EXPECT_EQ(log.Count(L"GetTextFromResource: Returning default text - " + expected), 1u) << language;
    }
}

TEST_F(TextStoreTest, IdOutsideTheTableIsEmptyAndNeverCached)
{
    qs_test::LogCapture log;
    EXPECT_EQ(Text(TextId(0)), L"");
    EXPECT_EQ(Text(TextId(0)), L"");
    EXPECT_EQ(CTextStore::GetFormattedTextFromResource(TextId(0), L"x"), L"");
    // Three calls give three lines, because an empty result is not kept and the formatted lookup
    // reports a missing id just like the plain one. Had the first result been cached, the count
    // would stay at 1.
    EXPECT_EQ(log.Count(L"GetTextFromResource: Text for id - 0 not found in resource."), 3u);
}

TEST_F(TextStoreTest, FormattedTextsFillTheTranslationOrTheDefault)
{
    ASSERT_NE(CTextStore::GetInstance(m_app), nullptr);
    EXPECT_EQ(CTextStore::GetFormattedTextFromResource(kStartedProcess, L"ps"),
              L"Started the following process - [ps].\r");
    CTextStore::SetCurrentActiveLanguage("fr");
    // The argument mixes an accent with a character beyond U+FFFF, so formatting has to work on
    // wide text without passing through a narrow locale encoding.
    EXPECT_EQ(CTextStore::GetFormattedTextFromResource(kStartedProcess, L"caf\u00e9 \U0001F600"),
              L"Processus d\u00e9marr\u00e9 - [caf\u00e9 \U0001F600].\r");
    // Three conversions are filled in the order of the arguments. The fr table has no row for 716,
    // so the default is used while French is active.
    EXPECT_EQ(CTextStore::GetFormattedTextFromResource(TextId(716), L"en0", L"1.0", L"2.0"),
              L"en0: Starting update of the Sentrel Agent Library from version 1.0 to version 2.0.");
    // A text without conversions comes back as it is.
    EXPECT_EQ(CTextStore::GetFormattedTextFromResource(kProcessesCheck), kFrProcessesCheck);
}

TEST_F(TextStoreTest, FormattedTextsAreCappedAndTruncatedNeverEmpty)
{
    const std::wstring head = L"Started the following process - [";
    const std::wstring tail = L"].\r";
    // The longest argument that still fits. The result may have 10239 characters, of which head
    // takes 33 and tail 3, leaving 10203.
    const size_t fits = 10239 - head.size() - tail.size();
    struct Case {
        size_t argument;
        size_t length;
        bool truncated;
    };
    // With fits + 1 the whole text would need 10240 characters, so exactly the final \r is lost.
    // The empty argument gives the shortest result, 36 characters.
    for (const Case& c : {Case{fits, 10239, false}, Case{fits + 1, 10239, true}, Case{50000, 10239, true},
                          Case{0, head.size() + tail.size(), false}}) {
        // A capture per case keeps the truncation line of one case out of the counts of the next.
        qs_test::LogCapture log;
        const std::wstring argument(c.argument, L'p');
        const std::wstring text = CTextStore::GetFormattedTextFromResource(kStartedProcess, argument.c_str());
        ASSERT_EQ(text.size(), c.length) << c.argument;
        EXPECT_EQ(text.substr(0, head.size()), head);
        if (c.truncated) {
            // One missing character is enough for this search to fail, which is the situation at
            // fits + 1.
            EXPECT_EQ(text.find(tail), std::wstring::npos);
            EXPECT_EQ(log.Count(L"truncated to 10239 characters"), 1u);
        } else {
            EXPECT_EQ(text, head + argument + tail);
            EXPECT_EQ(log.Count(L"truncated"), 0u);
        }
    }
}

TEST_F(TextStoreTest, TranslationWithOtherConversionsFallsBackToTheDefault)
{
    ASSERT_NE(CTextStore::GetInstance(m_app), nullptr);
    CTextStore::SetCurrentActiveLanguage("fr");
    qs_test::LogCapture log;
    // Callers pass arguments that match the default text. The fr row for 514 would read a second
    // string nobody passed, and the row for 515 would take a string pointer for an integer, so
    // neither may be used for formatting.
    EXPECT_EQ(CTextStore::GetFormattedTextFromResource(kStopProcess, L"ps"),
              L"Stop the following process - [ps].\r");
    EXPECT_EQ(CTextStore::GetFormattedTextFromResource(kStopProcesses, L"ps"),
              L"Stop the following processes - [ps].\r");
    EXPECT_EQ(log.Count(L"does not have the conversions of its default text"), 2u);
    // Decided once per language: the default is what the cache keeps.
    EXPECT_EQ(Text(kStopProcess), L"Stop the following process - [%ls].\r");
    EXPECT_EQ(log.Count(L"does not have the conversions of its default text"), 2u);
}

TEST_F(TextStoreTest, SetCurrentActiveLanguageStoresLowerCaseAndIgnoresRepeatsAndEmpty)
{
    qs_test::LogCapture log;
    // The fixture left the language at en, so this is a real change and is logged, already in
    // lower case.
    CTextStore::SetCurrentActiveLanguage("FR");
    EXPECT_EQ(CTextStore::GetCurrentActiveLanguage(), "fr");
    EXPECT_EQ(log.Count(L"SetCurrentActiveLanguage: Active language - fr"), 1u);
    log.Clear();
    CTextStore::SetCurrentActiveLanguage("fr");
    CTextStore::SetCurrentActiveLanguage("");
    EXPECT_EQ(CTextStore::GetCurrentActiveLanguage(), "fr");
    // This counts whatever was captured, so neither the repeated tag nor the empty one may log a
    // line of any kind.
    EXPECT_EQ(log.Lines().size(), 0u);
}

TEST_F(TextStoreTest, StoreMadeByAnEarlyLookupStaysWithoutBundles)
{
    // No store exists yet, so the lookup itself creates one, without a bundle path.
    EXPECT_EQ(Text(kProcessesCheck), kDefaultProcessesCheck);
    CTextStore* early = CTextStore::GetInstance(false);
    ASSERT_NE(early, nullptr);
    qs_test::LogCapture log;
    // A path given after the store exists is ignored: the pointer is the same, no path is logged,
    // and French lookups still give the default. Changing bundles takes a FreeInstance first.
    EXPECT_EQ(CTextStore::GetInstance(m_app), early);
    EXPECT_EQ(log.Count(L"CTextStore: Base bundle path"), 0u);
    CTextStore::SetCurrentActiveLanguage("fr");
    EXPECT_EQ(Text(kStartedProcess), L"Started the following process - [%ls].\r");
}

TEST_F(TextStoreTest, FreeInstanceEmptiesTheCachesAndTheNextLookupRebuilds)
{
    ASSERT_NE(CTextStore::GetInstance(m_app), nullptr);
    CTextStore::SetCurrentActiveLanguage("fr");
    EXPECT_EQ(Text(kProcessesCheck), kFrProcessesCheck);
    CTextStore::FreeInstance();
    // The active language is still the one set above, so a surviving cache would answer in French
    // here.
    EXPECT_EQ(Text(kProcessesCheck), kDefaultProcessesCheck); // no bundles now
    CTextStore* store = CTextStore::GetInstance(false);
    ASSERT_NE(store, nullptr);
    // Keys come from the compiled table and not from a bundle, so the rebuilt store still knows
    // them.
    EXPECT_EQ(store->GetTextId(kProcessesCheck), L"PROCESSES_CHECK_TEXT");
}

TEST_F(TextStoreTest, MissingLanguageFolderUsesTheMainBundleThenTheDefault)
{
    // Capturing has to begin before GetInstance, since missing language folders are reported while
    // the store is being created.
    qs_test::LogCapture log;
    ASSERT_NE(CTextStore::GetInstance(m_app), nullptr);
    for (const wchar_t* name : {L"Japanese", L"Korean", L"German", L"Spanish", L"Polish"}) {
        EXPECT_EQ(log.Count(std::wstring(L"CTextStore: No ") + name + L" resource bundle"), 1u);
    }
    // A language the bundle does not carry is no failure.
    for (const qs_test::LogLine& line : log.Lines())
        EXPECT_NE(line.level, VELMAR_COMMON::LogLevel::Error) << line.message;
    EXPECT_EQ(log.Count(L"Failed to create English"), 0u);
    EXPECT_EQ(log.Count(L"Failed to create French"), 0u);
    // Done after the store was created, which shows that the main bundle is consulted at lookup
    // time.
    UseMainBundleInFrench();
    CTextStore::SetCurrentActiveLanguage("ko");
    // There is no Korean folder, so the main bundle answers in the preferred language, French,
    // although the active language is ko.
    EXPECT_EQ(Text(kProcessesCheck), kMainFrProcessesCheck);
    // Main has no row for this id, so the search goes one step further, to the default.
    EXPECT_EQ(Text(kStartedProcess), L"Started the following process - [%ls].\r");
    CTextStore::SetCurrentActiveLanguage("fr");
    EXPECT_EQ(Text(kProcessesCheck), kFrProcessesCheck);
}

TEST_F(TextStoreTest, StoreWithoutUsableBundlesTurnsToTheMainBundle)
{
    // The fr table is the same as in App, so using this folder in spite of the missing en folder
    // would show up as kFrProcessesCheck.
    m_dir.Write("NoEnglish/Resources/fr.lproj/Localizable.strings", kFrenchTable);
    struct Case {
        std::wstring path;
        std::wstring logged;
    };
    // Each path fails at its own step: the empty one gives no URL, the absent folder no bundle,
    // the lone surrogate 0xD800 no CFString, and the last one has no English folder.
    const std::vector<Case> cases = {
        {L"", L"CTextStore: Failed to create bundle URL"},
        {Wide(m_dir / "Nowhere"), L"CTextStore: Failed to create resource bundle URL"},
        {std::wstring(L"/tmp/") + wchar_t(0xD800),
         L"CTextStore: Failed to convert bundlePath to CFString - "},
        {Wide(m_dir / "NoEnglish"), L"CTextStore: Failed to create English resource bundle URL"},
    };
    UseMainBundleInFrench();
    for (const auto& c : cases) {
        // Without this, GetInstance would hand back the store of the previous case and ignore
        // c.path.
        Reset();
        qs_test::LogCapture log;
        ASSERT_NE(CTextStore::GetInstance(c.path), nullptr);
        EXPECT_EQ(log.Count(c.logged), 1u);
        CTextStore::SetCurrentActiveLanguage("fr");
        // This also holds for NoEnglish, whose fr folder is complete: when English cannot be
        // opened, the store does not use the other folders either.
        EXPECT_EQ(Text(kProcessesCheck), kMainFrProcessesCheck);
        EXPECT_EQ(Text(kStartedProcess), L"Started the following process - [%ls].\r");
    }
    // A literal path is a path, not the flag of the other overload.
    Reset();
    qs_test::LogCapture log;
    // C++ prefers the built-in conversion from pointer to bool over the one to std::wstring, so
    // without an overload that accepts the literal, this call would pick the flag version.
    ASSERT_NE(CTextStore::GetInstance(L"/nonexistent/App"), nullptr);
    EXPECT_EQ(log.Count(L"CTextStore: Base bundle path - /nonexistent/App"), 1u);
}

TEST_F(TextStoreTest, CurrentLanguageIsTheFirstPreferredOne)
{
    SetPreferredLanguages({"fr-CA", "en"});
    // The tag comes back as listed, region and capitals included, unlike the active language,
    // which is stored in lower case.
    EXPECT_EQ(CTextStore::GetCurrentLanguage(), "fr-CA");
    SetPreferredLanguages({});
    EXPECT_EQ(CTextStore::GetCurrentLanguage(), "en");
    SetPreferredLanguages({""});
    EXPECT_EQ(CTextStore::GetCurrentLanguage(), "en");
    CFPreferencesSetAppValue(CFSTR("AppleLanguages"), CFSTR("de"), kCFPreferencesCurrentApplication);
    EXPECT_EQ(CTextStore::GetCurrentLanguage(), "en"); // not a list

    CFPreferencesSetAppValue(CFSTR("AppleLanguages"), nullptr, kCFPreferencesCurrentApplication);
    // With the preference gone the environment decides. LANGUAGE is cleared so that it cannot
    // compete with LANG, and de_DE.UTF-8 becomes de-DE: the encoding is cut off and the underscore
    // turned into a hyphen.
    unsetenv("LANGUAGE");
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(CTextStore::GetCurrentLanguage(), "de-DE");
    unsetenv("LANG");
    EXPECT_EQ(CTextStore::GetCurrentLanguage(), "en");
}

TEST_F(TextStoreTest, ConcurrentFirstGetInstanceMakesOneStore)
{
    constexpr int kThreads = 8;
    qs_test::LogCapture log;
    std::atomic<int> ready{0};
    std::vector<CTextStore*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            // Waiting until all eight threads have arrived makes the calls overlap. Otherwise the
            // first thread could be done before the last one starts.
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            // Even threads give a path and odd ones do not. Each writes its own element of a
            // vector that is not resized, so no lock is needed.
            seen[size_t(t)] = t % 2 == 0 ? CTextStore::GetInstance(m_app) : CTextStore::GetInstance(false);
        });
    }
    for (auto& th : threads)
        th.join();
    for (CTextStore* s : seen) {
        EXPECT_NE(s, nullptr);
        EXPECT_EQ(s, seen[0]);
    }
    // The count is 1 if a thread with a path created the store and 0 if one without a path came
    // first.
    EXPECT_LE(log.Count(L"CTextStore: Base bundle path"), 1u);
}

TEST_F(TextStoreTest, LookupsLanguageChangesAndFreeInstanceFromManyThreads)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    // Which text is right depends on the language and on whether the store has bundles at that
    // moment, so a lookup is checked against the set of possible answers.
    const std::set<std::wstring> checks = {kFrProcessesCheck, kEnProcessesCheck, kDefaultProcessesCheck};
    const std::set<std::wstring> started = {L"Processus d\u00e9marr\u00e9 - [x].\r",
                                            L"Started the following process - [x].\r"};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            for (int i = 0; i < kRounds; ++i) {
                // In any given round the six threads stand at six different cases, and over six
                // rounds a thread passes through them all.
                switch ((t + i) % 6) {
                case 0:
                    // Here i is odd exactly when t is, so odd threads set French and even ones
                    // English, and the two keep undoing each other.
                    CTextStore::SetCurrentActiveLanguage(i % 2 ? "fr-CA" : "en-GB");
                    break;
                case 1:
                    CTextStore::GetInstance(m_app);
                    break;
                case 2:
                    // Threads 0, 2 and 4 meet both conditions ten times each, thread 2 for example
                    // at i = 0, 30, 60 and so on. The store is thus freed 30 times while other
                    // threads are using it.
                    if (i % 10 == 0)
                        CTextStore::FreeInstance();
                    break;
                case 3:
                    EXPECT_EQ(checks.count(Text(kProcessesCheck)), 1u);
                    break;
                case 4:
                    EXPECT_EQ(started.count(CTextStore::GetFormattedTextFromResource(kStartedProcess, L"x")),
                              1u);
                    break;
                default:
                    EXPECT_FALSE(Text(kNotAllowedByPolicy).empty());
                    break;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
}
