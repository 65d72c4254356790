/*
 * Tests the class that reports watched installed applications and judges the server's verdict on
 * them. The fixture feeds it an installed list through a reader callback, a config in a scratch
 * folder and a clock moved by hand, so cache ages are exact. Make builds the class, Collect asks
 * it for a report, and Evaluate hands it a verdict, after which the texts, the stored JSON and the
 * watch list can be checked. Attributes are addressed by number, and list values are packed as
 * length-prefixed fields.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <set>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/InstalledAppHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/VerdictRecords.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/backendfakes/RecordingRemediationHandler.h"

using namespace VELMAR_COMMON;
using Apps = CInstalledAppHealthClassInfoFactory;
using std::chrono::seconds;

namespace {

// The code for a failed parse and for an unhealthy evaluation. The high bit is set, so the cast
// makes it a negative HRESULT.
constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);

// Packs a text as a two-byte length, high byte first, followed by the bytes: "Safari" becomes 00
// 06 and six letters.
std::string Field(const std::string& text)
{
    return qs_test::Counted(text);
}

// A flagged name list: name, then "\x01" for a regular expression.
std::string Flagged(std::initializer_list<std::pair<std::string, bool>> entries)
{
    std::string value;
    for (const auto& [name, regex] : entries)
        value += Field(name) + Field(std::string(1, regex ? '\x01' : '\0'));
    return value;
}

// Fields one after another with nothing between them. The same form serves as a plain name list
// or, read in pairs, as names each followed by a message.
std::string Names(std::initializer_list<std::string> names)
{
    std::string value;
    for (const std::string& name : names)
        value += Field(name);
    return value;
}

InstalledAppInfo Installed(const std::string& name, const std::string& version, const std::string& path)
{
    InstalledAppInfo app;
    app.m_name = name;
    app.m_version = version;
    app.m_path = path;
    return app;
}

CApplicationInfo App(const std::string& name, HRESULT status, const std::map<UINT16, std::string>& attributes)
{
    return qs_test::VerdictApp(name, status, attributes);
}

// Wraps the applications in a class record with id 17. The status of the class and those of its
// applications are set separately, as the evaluation looks at the single entries too.
CHealthClassInfo Verdict(HRESULT status, std::initializer_list<CApplicationInfo> apps)
{
    return qs_test::VerdictClass(17, status, apps);
}

// Gives the keys of the application map, made up of name, path and version, so a test can tell two
// copies of one application apart.
std::set<std::string> Keys(const CHealthClassInfo& info)
{
    std::set<std::string> keys;
    for (const auto& [key, app] : info.m_applicationMap)
        keys.insert(key);
    return keys;
}

class InstalledAppClassTest : public ::testing::Test {
protected:
    // A class over the fake installed list, watching entries.
    std::unique_ptr<Apps> Make(std::initializer_list<std::pair<std::string, bool>> watched)
    {
        Apps::WatchList list;
        for (const auto& [name, regex] : watched) {
            CInstalledAppMonitorDetails entry;
            entry.m_appName = name;
            entry.m_regexEnabled = regex;
            list.insert(entry);
        }
        // The watch list goes into the config before the class is built, because the class takes
        // it from there.
        m_config.setInstalledAppsToMonitorList(list);
        // Stands in for the read of the installed list and counts how often it is used. The
        // callback holds a pointer to the fixture, so the class must not outlive it.
        return std::make_unique<Apps>(&m_config, [this](InstalledAppMap& apps) {
            ++m_reads;
            apps = m_installed;
            return m_readSucceeds;
        });
    }
    // The key is the lower-case name, as matching ignores case. Two copies with the same name are
    // both kept, which the tests with two Safari paths rely on.
    void Install(const InstalledAppInfo& app) { m_installed.emplace(StringUtils::toLower(app.m_name), app); }
    HRESULT Evaluate(Apps& apps, CHealthClassInfo info)
    {
        // A new message store each time, so Messages shows the texts of the last evaluation only.
        // Messages must not be called before the first Evaluate, since the pointer is null until
        // then.
        m_messages = std::make_unique<CShaMessages>();
        return apps.ProcessHealthResponse(info, 1, TRUE, *m_messages, m_handler);
    }
    std::list<std::wstring> Messages() { return m_messages->GetMessageList(); }
    CHealthClassInfo Collect(Apps& apps)
    {
        CHealthClassInfo info;
        EXPECT_EQ(apps.GetHealth(info), 0);
        return info;
    }

    qs_test::ManualClock m_clock;
    // Must stay above the config, whose path is built from it when the members are initialised in
    // order of declaration.
    qs_test::ScratchDir m_dir;
    CHealthClassInfoConfig m_config{m_dir / "HealthMonitor.info"};
    InstalledAppMap m_installed;
    bool m_readSucceeds = true;
    int m_reads = 0;
    qs_test::RecordingRemediationHandler m_handler;
    std::unique_ptr<CShaMessages> m_messages;
};

} // namespace

// The value is given its length, 23, because it has zero bytes in it: 2+6 for Safari, 2+1 for its
// flag, 2+7 for the pattern and 2+1 for its flag.
TEST(InstalledAppListTest, ParseInstalledAppListStr)
{
    // Safari plain, then ^zoom.* as a regular expression.
    const std::string safariZoom("\x00\x06Safari\x00\x01\x00\x00\x07^zoom.*\x00\x01\x01", 23);
    const struct {
        const char* what;
        std::string value;
        // Says that each name is followed by a flag field; the next member says that a message
        // field follows. With both false every field is a name.
        bool flag;
        bool message;
        // A broken value returns the failure code but keeps complete pairs read before the break.
        // In the overrun row the flag claims 5 bytes and only 1 is left, so even Safari is not
        // added.
        HRESULT result;
        std::vector<std::pair<std::string, bool>> entries;
    } cases[] = {
        {"flagged", safariZoom, true, false, 0, {{"Safari", false}, {"^zoom.*", true}}},
        {"a spare byte at the end",
         safariZoom + '\x00',
         true,
         false,
         kFail,
         {{"Safari", false}, {"^zoom.*", true}}},
        {"a field overrun", std::string("\x00\x06Safari\x00\x05\x01", 11), true, false, kFail, {}},
        {"a flag length cut", std::string("\x00\x06Safari\x00", 9), true, false, kFail, {}},
        {"a name twice keeps the first",
         Flagged({{"Zoom", true}, {"Zoom", false}}),
         true,
         false,
         0,
         {{"Zoom", true}}},
        {"an empty flag is plain, an empty name skipped",
         Names({"A", "", "", "", "B", ""}),
         true,
         false,
         0,
         {{"A", false}, {"B", false}}},
        {"names", Names({"b", "a"}), false, false, 0, {{"a", false}, {"b", false}}},
        {"an empty value", "", true, true, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Apps::WatchList list;
        EXPECT_EQ(Apps::ParseInstalledAppListStr(c.value, list, c.flag, c.message), c.result);
        // Entries come out in the set's name order and not in the order of the value: "b", "a" is
        // read back as "a", "b".
        std::vector<std::pair<std::string, bool>> entries;
        for (const CInstalledAppMonitorDetails& entry : list)
            entries.emplace_back(entry.m_appName, entry.m_regexEnabled);
        EXPECT_EQ(entries, c.entries) << "what came before a break stays; callers drop the set";
    }

    Apps::WatchList messages;
    EXPECT_EQ(Apps::ParseInstalledAppListStr(Names({"Zoom", "Get Zoom", "Word", ""}), messages, false, true),
              0);
    // Sorted by name, so Word comes first although Zoom was given first. An empty message is kept
    // as an empty text.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages.begin()->m_remediationMsg, "") << "Word";
    EXPECT_EQ(messages.rbegin()->m_remediationMsg, "Get Zoom");
}

TEST_F(InstalledAppClassTest, TheReportIsCachedForFiveMinutesOfMonotonicTime)
{
    Install(Installed("Safari", "17.1", "/Applications/Safari.app"));
    auto apps = Make({{"Safari", false}});
    // The class entry comes with every report that has a watch list; the other key is name, path
    // and version joined by underscores.
    EXPECT_EQ(Keys(Collect(*apps)),
              (std::set<std::string>{"InstalledApplications", "Safari_/Applications/Safari.app_17.1"}));
    EXPECT_EQ(m_reads, 1);

    Install(Installed("Safari", "", "/Users/u/Safari.app"));
    // One second short of the limit, so the second copy added above must not show up yet. The wall
    // clock jumps as well to show that only the monotonic clock counts.
    m_clock.Advance(seconds(299));
    m_clock.SetWall(std::chrono::system_clock::time_point()); // a clock change does not matter
    EXPECT_EQ(Collect(*apps).m_applicationMap.size(), 2u) << "answered from the cache";
    EXPECT_EQ(m_reads, 1);

    m_clock.Advance(seconds(1));
    // 299 + 1 = 300 seconds reaches the limit, so the list is read again. The new copy has no
    // version, and its key simply ends after the path.
    EXPECT_EQ(Keys(Collect(*apps)),
              (std::set<std::string>{"InstalledApplications", "Safari_/Applications/Safari.app_17.1",
                                     "Safari_/Users/u/Safari.app"}))
        << "two copies: keys that differ by path";
    EXPECT_EQ(m_reads, 2);

    // An evaluation makes the report stale; the installed list is not read
    // again within 300 s of the last read.
    m_clock.Advance(seconds(10));
    EXPECT_EQ(
        Evaluate(*apps, Verdict(0, {App("InstalledApplications", 0, {{22, Flagged({{"Zoom", false}})}})})),
        0);
    // The verdict has put Zoom on the watch list in place of Safari, so a new report is built and
    // only the class entry is left. It uses the list read 10 seconds ago, hence still 2 reads.
    EXPECT_EQ(Keys(Collect(*apps)), (std::set<std::string>{"InstalledApplications"}));
    EXPECT_EQ(m_reads, 2);
    m_clock.Advance(seconds(290));
    // A verdict without any application is enough to make the cached report stale. 10 + 290
    // seconds have passed since the last read, so the next collection reads again.
    EXPECT_EQ(Evaluate(*apps, Verdict(0, {})), 0);
    Collect(*apps);
    EXPECT_EQ(m_reads, 3) << "300 s after the last read";

    // A failed or empty read keeps the previous map.
    for (bool succeeds : {false, true}) {
        m_readSucceeds = succeeds;
        m_installed.clear();
        // The report cache is dropped and the clock moved on, so that the collection really tries
        // to read: once with a failure, once with success but an empty list. That makes 3 + 2 = 5
        // reads, and the two Safari copies survive both.
        apps->resetCache();
        m_clock.Advance(seconds(300));
        Collect(*apps);
        EXPECT_EQ(apps->InstalledApps().size(), 2u);
    }
    EXPECT_EQ(m_reads, 5);
}

TEST_F(InstalledAppClassTest, CollectionMatchesNamesAndPatterns)
{
    Install(Installed("Microsoft Office", "16", "/Applications/Microsoft Office.app"));
    Install(Installed("Office 365", "", "/Applications/Office 365.app"));
    Install(Installed("zoom.us", "5.0", ""));

    // A pattern has to match the whole name, without regard to case. Lower-casing the pattern
    // itself would turn \D into \d, so the \D+ row would then lose its two names without digits. A
    // pattern that is invalid or too costly finds nothing but doesn't fail the collection.
    const struct {
        const char* what;
        std::string pattern;
        bool regex;
        std::set<std::string> found;
    } cases[] = {
        {"a plain name, any case", "MICROSOFT office", false, {"Microsoft Office"}},
        {"a plain name is no pattern", ".*office.*", false, {}},
        {"a whole-name pattern", ".*office.*", true, {"Microsoft Office", "Office 365"}},
        {"a part of the name is no match", "office", true, {}},
        {"an upper-case class stays what it is", "\\D+", true, {"Microsoft Office", "zoom.us"}},
        {"an invalid pattern", "(office", true, {}},
        {"nested repeats run into the complexity limit, not forever", "(.*)*(.*)*(.*)*(.*)*x", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new class for each row, as the report of the previous one would be answered from its
        // cache.
        auto apps = Make({{c.pattern, c.regex}});
        const CHealthClassInfo info = Collect(*apps);
        std::set<std::string> found;
        for (const auto& [key, app] : info.m_applicationMap)
            if (key != "InstalledApplications")
                found.insert(app.m_strName);
        EXPECT_EQ(found, c.found);
        ASSERT_EQ(info.m_applicationMap.count("InstalledApplications"), 1u)
            << "the class entry is always there";
        // The number of installed applications, 3, as two bytes with the low byte first. It counts
        // all of them, not just those that matched.
        EXPECT_EQ(info.m_applicationMap.at("InstalledApplications").m_attributeMap.at(5).m_strValue,
                  std::string("\x03\x00", 2));
    }

    auto apps = Make({{"zoom.us", false}});
    const CHealthClassInfo info = Collect(*apps);
    // With an empty path the key goes straight from name to version.
    const auto& zoom = info.m_applicationMap.at("zoom.us_5.0").m_attributeMap;
    EXPECT_EQ(zoom.at(1).m_strValue, "zoom.us");
    EXPECT_EQ(zoom.at(2).m_strValue, "5.0");
    EXPECT_EQ(zoom.count(3), 0u) << "an empty path is not sent";
    EXPECT_EQ(zoom.count(4), 0u);
    EXPECT_EQ(info.m_classId, static_cast<tagHealthClassType>(17));
    EXPECT_TRUE(info.m_bCompare);
}

TEST_F(InstalledAppClassTest, AnEmptyWatchListReportsNothingAndTheCountWraps)
{
    // 65536 + 258 applications don't fit into two bytes; what is left is 258, or 0x0102, sent low
    // byte first as 02 01.
    for (int i = 0; i < 65536 + 258; ++i)
        Install(Installed("App " + std::to_string(i), "1", "/Applications/" + std::to_string(i)));
    auto apps = Make({});
    // Without a watch list not even the class entry is reported; one watched name that matches
    // nothing is enough to bring it back.
    EXPECT_TRUE(Collect(*apps).m_applicationMap.empty());

    auto watching = Make({{"nothing like it", false}});
    const CHealthClassInfo info = Collect(*watching);
    ASSERT_EQ(info.m_applicationMap.size(), 1u);
    EXPECT_EQ(info.m_applicationMap.at("InstalledApplications").m_attributeMap.at(5).m_strValue,
              std::string("\x02\x01", 2));
}

TEST_F(InstalledAppClassTest, AnUnhealthyEvaluationGivesTextsAndFailedChecks)
{
    Install(Installed("Safari", "17.1", "/Applications/Safari.app"));
    Install(Installed("safari", "", "/Users/u/Safari.app"));
    auto apps = Make({});
    // Loads the installed list before the verdict, so the versions and paths of both Safari copies
    // are there for the uninstall text.
    Collect(*apps);
    const std::string on(1, '\x01');
    // Attribute 16 names an application to install and 17 one to remove, while 21 carries a text
    // of its own. In the class entry 22 is the flagged watch list, 23 pairs a name with the text
    // to show for it, and 20 switches on the text about allowed applications.
    const HRESULT result = Evaluate(
        *apps, Verdict(1, {App("InstalledApplications", 0,
                               {{20, on},
                                {22, Flagged({{"^zoom.*", true}, {"Safari", false}})},
                                {23, Names({"^zoom.*", "Zoom of any version"})}}),
                           App("a-chrome", 1, {{16, "Chrome"}}), App("b-safari", 1, {{17, "SAFARI"}}),
                           App("c-absent", 1, {{17, "Not There"}}),
                           App("d-word", 1, {{16, "Word"}, {21, "Get Word from the portal."}}),
                           App("e-fine", 0, {{16, "Ignored"}})}));
    EXPECT_EQ(result, kFail);
    // After the heading come the own texts, then the install, uninstall and allowed lists. The two
    // spaces after "safari" stand around its empty version. The pattern ^zoom.* is shown by its
    // replacement text, and the healthy entry is left out.
    EXPECT_EQ(
        Messages(),
        (std::list<std::wstring>{
            L"\nInstalled Applications Check:\r", L"Get Word from the portal.\r",
            L"Please install following applications - [Chrome].\r",
            L"Please uninstall following applications - [Safari 17.1 (/Applications/Safari.app), safari  "
            L"(/Users/u/Safari.app)].\r",
            L"Only following applications are allowed - [Safari, Zoom of any version].\r"}));
    const Json::Value check = apps->getLastHealthCheckResult()["installed_apps"];
    EXPECT_EQ(check["apt"].asString(), "UNHEALTHY");
    const Json::Value& failed = check["failed_checks"];
    // Chrome and Word both count as missing, although Word shows up in the texts only through its
    // own message.
    ASSERT_EQ(failed["missing"].size(), 2u);
    EXPECT_EQ(failed["missing"][1].asString(), "Word") << "a message replaces only the texts";
    ASSERT_EQ(failed["not_allowed"].size(), 2u) << "nothing for an application that is not installed";
    EXPECT_EQ(failed["not_allowed"][0].asString(), "Safari 17.1 (/Applications/Safari.app)");

    // The new watch list was stored.
    EXPECT_EQ(m_config.getInstalledAppsToMonitorList().size(), 2u);

    // A removal of something not installed: no item, no text, still a failure.
    EXPECT_EQ(
        Evaluate(*apps, Verdict(1, {App("InstalledApplications", 0, {}), App("c", 1, {{17, "Not There"}})})),
        kFail);
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(apps->getLastHealthCheckResult()["installed_apps"].isMember("failed_checks"));
}

TEST_F(InstalledAppClassTest, NotificationSwitches)
{
    auto apps = Make({{"Safari", false}});
    const std::string off(1, '\0');
    const std::string on(1, '\x01');
    // Only-allowed: on only with the byte 0x01.
    for (const auto& [value, shown] : {std::make_pair(on, true), std::make_pair(std::string("1"), false),
                                       std::make_pair(std::string(), false)}) {
        // The character "1" is byte 0x31 and not 0x01, so it doesn't switch the text on. The
        // evaluation is healthy in all three rows, and the text comes alone, without a heading.
        EXPECT_EQ(Evaluate(*apps, Verdict(0, {App("InstalledApplications", 0, {{20, value}})})), 0);
        EXPECT_EQ(Messages().size(), shown ? 1u : 0u) << "healthy, only-allowed " << shown;
    }
    // The class-wide switch: off, or no class entry at all, hands nothing over.
    EXPECT_EQ(Evaluate(*apps, Verdict(0, {App("InstalledApplications", 0, {{20, on}, {65529, off}})})), 0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Evaluate(*apps, Verdict(1, {App("a", 1, {{16, "Chrome"}})})), kFail);
    EXPECT_TRUE(Messages().empty());
    // The switch holds back only the texts; the failed check is still recorded in the stored
    // result.
    EXPECT_EQ(apps->getLastHealthCheckResult()["installed_apps"]["failed_checks"]["missing"][0].asString(),
              "Chrome");

    // Per entry: off leaves the entry out of the texts and is stored.
    EXPECT_EQ(Evaluate(*apps, Verdict(1, {App("InstalledApplications", 0, {}),
                                          App("a", 1, {{16, "Chrome"}, {65529, off}}),
                                          App("b", 1, {{16, "Word"}})})),
              kFail);
    EXPECT_EQ(Messages().back(), L"Please install following applications - [Word].\r");
    // Entry a switches notification off, but b comes after it and has no switch, which counts as
    // on.
    EXPECT_TRUE(m_config.getEnableUserNotification(17)) << "the last unhealthy entry decides";
    // The entry is unhealthy but names nothing to install or remove, so the evaluation returns 0.
    // Its switch still takes effect and sets the class's logger to errors only.
    EXPECT_EQ(Evaluate(*apps, Verdict(1, {App("InstalledApplications", 0, {}), App("a", 1, {{65529, off}})})),
              0);
    EXPECT_FALSE(m_config.getEnableUserNotification(17));
    EXPECT_EQ(Apps::logger().Level(), std::optional<LogLevel>(LogLevel::Error));
    // An unhealthy entry without the switch turns notification on again. The logger is shared by
    // the whole class, so this also keeps later tests from running with the reduced level.
    EXPECT_EQ(Evaluate(*apps, Verdict(1, {App("InstalledApplications", 0, {}), App("a", 1, {})})), 0);
    EXPECT_NE(Apps::logger().Level(), std::optional<LogLevel>(LogLevel::Error));
}

TEST_F(InstalledAppClassTest, WatchListUpdates)
{
    auto apps = Make({{"Safari", false}});
    // The rows run in order on one object, and each starts with the list the row before it left.
    // "Zoom" in the third and fourth rows means that nothing changed.
    const struct {
        const char* what;
        std::map<UINT16, std::string> attributes;
        std::string inMemory;
        std::string stored;
    } cases[] = {
        {"nothing", {}, "Safari", "Safari"},
        {"a broken flagged list falls back to names", {{22, "\x05"}, {18, Names({"Zoom"})}}, "Zoom", "Zoom"},
        {"a broken name list", {{18, Names({"Word"}) + std::string(1, '\0')}}, "Zoom", "Zoom"},
        {"an empty flagged list", {{22, ""}, {18, Names({"Word"})}}, "Zoom", "Zoom"},
        {"letter case only: a new list", {{22, Flagged({{"ZOOM", false}})}}, "ZOOM", "ZOOM"},
        {"a new list", {{22, Flagged({{"Word", true}})}}, "Word", "Word"},
    };
    // A broken flagged list gives way to the plain names in attribute 18, but an empty one does
    // not: Word is ignored and Zoom stays. A broken plain list changes nothing either, and none of
    // this makes the evaluation fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Evaluate(*apps, Verdict(0, {App("InstalledApplications", 0, c.attributes)})), 0);
        ASSERT_EQ(apps->WatchedApps().size(), 1u);
        // Compared exactly, because a change of letter case alone, Zoom to ZOOM, has to replace
        // the list although matching ignores case.
        EXPECT_EQ(apps->WatchedApps().begin()->m_appName, c.inMemory);
        // The config has to agree with the list in memory after every row, so a restart would
        // watch the same names.
        const auto stored = m_config.getInstalledAppsToMonitorList();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored.begin()->m_appName, c.stored);
    }
    // The last row sent Word with the byte 0x01, so the pattern flag must have arrived along with
    // the name.
    EXPECT_TRUE(apps->WatchedApps().begin()->m_regexEnabled);
}
