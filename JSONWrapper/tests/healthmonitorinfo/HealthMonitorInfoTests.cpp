/*
 * Takes the health monitor document through its whole life: it is filled, serialized, enciphered,
 * deciphered, stripped of its framing and read into a new document. The remaining tests feed
 * hand-written JSON to single sections and check both the state left behind and the log. Sections
 * answer faulty input differently: name lists drop bad elements, disk encryption rejects the whole
 * list, and the patch agent record falls back to defaults or stays as it was. An envelope reflects
 * the last successful Serialize, so that call comes before m_envelope is read. The last test swaps
 * the shared random source and puts it back.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"
#include "JSONWrapper/messaging/healthmonitorinfo/CustomScriptMonitorInfo.h"
#include "JSONWrapper/messaging/healthmonitorinfo/DiskEncMonitorInfo.h"
#include "JSONWrapper/messaging/healthmonitorinfo/HealthMonitorInfo.h"
#include "JSONWrapper/messaging/healthmonitorinfo/InstalledAppMonitorInfo.h"
#include "JSONWrapper/messaging/healthmonitorinfo/NameListMonitorInfos.h"
#include "JSONWrapper/messaging/healthmonitorinfo/PatchManagementMonitorInfo.h"
#include "JSONWrapper/messaging/healthmonitorinfo/ProcessMonitorInfo.h"
#include "JSONWrapper/messaging/healthmonitorinfo/SwitchOnlyMonitorInfos.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/SoHFactory/HealthTypes.h"
#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"

using namespace JSON_WRAPPER;
using VELMAR_COMMON::SystemUtils;

namespace {

// A decode failure is recorded along with the text and does not stop the test, so the caller's own
// comparison still runs.
Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    EXPECT_TRUE(JSONUtils::DecodeFromJSON(text, value, true)) << text;
    return value;
}

// What the posture service stores: the styled envelope, enciphered as hex text.
std::string StoredForm(CHealthMonitorInfo& document, std::string* plain)
{
    // Fills the envelope that the next line turns into text.
    EXPECT_EQ(document.Serialize(0), 0);
    // False selects the indented form. The caller gets this plain text as well, to compare with
    // what deciphering yields.
    JSONUtils::EncodeToJSON(document.m_envelope, plain, false);
    // The flag is false here and also in the matching DecryptData call of the round trip test. The
    // script contents, which are base64 text, are deciphered with true.
    return SystemUtils::EncryptData(*plain, false);
}

// What it does on start: decipher, drop a leading netstring count, decode the
// envelope and read its content.
bool LoadPlain(std::string plain, CHealthMonitorInfo& document)
{
    // Counts the leading digits. For "12:{...}," digits becomes 2 and three characters are erased,
    // the count and its colon. The closing comma of the netstring stays, so the parser has to
    // accept text after the JSON value.
    size_t digits = 0;
    // The cast is needed because isdigit is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    while (digits < plain.size() && std::isdigit(static_cast<unsigned char>(plain[digits])))
        ++digits;
    // Without a colon right after the digits nothing is erased. The length is tested before the
    // index is used, so text made up of digits alone is left as it is.
    if (digits > 0 && digits < plain.size() && plain[digits] == ':')
        plain.erase(0, digits + 1);
    Message envelope;
    CAgentJSONTransformer transformer;
    // ParseJSON returns 0 on success. Any other result ends the load before the document is
    // touched.
    if (transformer.ParseJSON(plain, &envelope, true) != 0)
        return false;
    // A wrong name fails the test, but the content is still read and the return value depends on
    // that alone.
    EXPECT_EQ(envelope.m_name, "HealthMonitorInfo");
    return document.Deserialize(envelope.m_content) == 0;
}

// Reads one section into a monitor info and returns the info.
template <typename T> void ReadSection(T& info, const std::string& sectionText)
{
    MessageObj section(ParseJson(sectionText));
    // The result is 0 even for the faulty sections used below. Section readers report bad elements
    // in the log, so callers have to check the log and the state that remains.
    EXPECT_EQ(info.Deserialize(section), 0);
}

// Unlike the document, a section has no id, name or content wrapper: its envelope is the bare
// object with the switches and the list. It is returned by value, so later changes to info do not
// reach it.
template <typename T> Json::Value WrittenSection(T& info)
{
    EXPECT_EQ(info.Serialize(0), 0);
    return info.m_envelope;
}

CProcMonitorDetails Process(const std::wstring& name, std::set<std::string> sums)
{
    CProcMonitorDetails p;
    p.m_processName = name;
    p.m_md5CheckSums = std::move(sums);
    return p;
}

CInstalledAppMonitorDetails App(const std::string& name, bool regex)
{
    CInstalledAppMonitorDetails a;
    a.m_appName = name;
    a.m_regexEnabled = regex;
    return a;
}

// The map goes from a location to its encryption state, so an application holds one state per
// location.
CDiskEncAppMonitorDetails DiskEncApp(const std::string& name, std::map<std::wstring, int32_t> locations)
{
    CDiskEncAppMonitorDetails d;
    d.m_appName = name;
    d.m_locationStates = std::move(locations);
    return d;
}

// Fills in a complete record, which the reader needs: a script whose command is cleared is
// dropped, as the CustomScripts test shows. An empty name is allowed and makes the path the key.
CCustomScriptDetails Script(const std::string& name, const std::string& path)
{
    CCustomScriptDetails s;
    s.m_scriptName = name;
    s.m_path = path;
    s.m_command = "/bin/sh " + path;
    s.m_executionLevel = "System";
    s.m_osType = "macOS";
    s.m_outputFormat = CCustomScriptDetails::OUTPUT_FORMAT_KEY_VALUE_PAIR;
    s.m_outputKeys = {"status"};
    s.m_healthCollectionInterval = 60;
    return s;
}

// A document with every switch pattern, list and record filled.
void Fill(CHealthMonitorInfo& doc)
{
    using namespace VELMAR_COMMON;
    // The date text and the time stamp name the same moment in UTC, but they are set and stored as
    // two separate strings.
    doc.SetDateTime("2024-Mar-05 14:07:09");
    doc.SetTimeStamp("1709647629");
    // Services lose notification and patch management loses collection. Since the two switches
    // differ within a section, a mix-up of them would show after a round trip.
    doc.SetEnableUserNotification(HEALTH_CLASS_SERVICES, false);
    doc.SetEnableCollectHealth(HEALTH_CLASS_PATCH_MANAGEMENT, false);
    doc.SetEnableCollectHealth(HEALTH_CLASS_USB_DEVICES, false);
    doc.SetEnableUserNotification(HEALTH_CLASS_CUSTOM_SCRIPT, false);

    // The accented and the Chinese characters check the conversion between wide strings and UTF-8.
    // The set also sorts by character code, so "Bsvc" comes before "asvc".
    doc.SetServicesToMonitorList({L"sshd", L"Caf\u00e9 \u4e2d", L"Bsvc", L"asvc"});
    // The setter for this list belongs to the concrete section class, so the base pointer is cast
    // down. The class id has to match the type, because a failed cast gives null and is used at
    // once. The next three statements rely on the same rule.
    dynamic_cast<CFirewallMonitorInfo*>(doc.GetHealthClassMonitorInfoObj(HEALTH_CLASS_FIREWALL))
        ->SetFirewallToMonitorList({L"Firewall One"});
    dynamic_cast<CAntiVirusMonitorInfo*>(doc.GetHealthClassMonitorInfoObj(HEALTH_CLASS_ANTIVIRUS))
        ->SetAntiVirusToMonitorList({L"AV One", L"AV Two"});
    dynamic_cast<CAntiSpywareMonitorInfo*>(doc.GetHealthClassMonitorInfoObj(HEALTH_CLASS_ANTISPYWARE))
        ->SetAntiSpywareToMonitorList({L"AS One"});
    dynamic_cast<CVirtualMachineMonitorInfo*>(doc.GetHealthClassMonitorInfoObj(HEALTH_CLASS_VIRTUAL_MACHINES))
        ->SetVirtualMachineToMonitorList({L"vm-1"});

    // A process is identified by its name and checksums together. The two "proc" entries are
    // therefore separate, and the one with an empty name is valid, which makes three elements.
    doc.SetProcessesToMonitorList(
        {Process(L"proc", {"aa", "bb"}), Process(L"proc", {"cc"}), Process(L"", {"dd"})});

    CPatchAgentMonitorDetails patch;
    patch.m_patchAgentName = "Software Update";
    patch.m_searchCriteria = 2;
    // This is a list and not a set: the second KB1 and the order of the entries have to survive
    // storage.
    patch.m_missingPatches = {L"KB1", L"KB\u00e9", L"KB1"};
    patch.m_lastScanDateTime = "2024-Mar-05 10:00:00";
    patch.m_lastScanTimeStamp = "1709632800";
    patch.m_lastMissingPatchesDetectionDateTime = "2024-Mar-04 10:00:00";
    patch.m_lastMissingPatchesDetectionTimeStamp = "1709546400";
    patch.m_gracePeriod = 86400;
    patch.m_scanInterval = 3600;
    doc.SetPatchAgentAppToMonitor(patch);

    // The second application has no locations, which is written as an empty array and must not
    // make the application disappear on reading.
    doc.SetDiskEncAppsToMonitorList(
        {{"FileVault", DiskEncApp("FileVault", {{L"/", 1}, {L"/Volumes/D\u00e9", 0}})},
         {"NoLocations", DiskEncApp("NoLocations", {})}});
    doc.SetInstalledAppsToMonitorList({App("Safari", false), App("^Office.*$", true)});
    doc.SetFilesToMonitorList({"/etc/hosts", "/Users/b\xC3\xA9/file"});
    // The reader uses the script name as the key, or the path when the name is empty. The same
    // keys are used here so that the round trip can look the scripts up by key.
    doc.SetScriptsToMonitorList(
        {{"check", Script("check", "/s/check.sh")}, {"/s/unnamed.sh", Script("", "/s/unnamed.sh")}});
}

} // namespace

// ---- the document ----

TEST(HealthMonitorInfo, FreshDocumentSections)
{
    CHealthMonitorInfo doc;
    ASSERT_EQ(doc.Serialize(0), 0);
    EXPECT_EQ(doc.m_envelope["id"], 0);
    EXPECT_EQ(doc.m_envelope["name"], "HealthMonitorInfo");
    const Json::Value& content = doc.m_envelope["content"];
    EXPECT_EQ(content["DateTime"], "");
    EXPECT_EQ(content["TimeStamp"], "");
    // The two times plus 15 sections, which agrees with the 15 class ids that the round trip test
    // goes through.
    EXPECT_EQ(content.size(), 17u);
    // These sections consist of their two switches and have no InfoList member, not even a null
    // one.
    const std::set<std::string> withoutList = {"SystemMonitorInfo", "P2PMonitorInfo", "USBDevicesMonitorInfo",
                                               "NetConnMonitorInfo"};
    for (const std::string& key : content.getMemberNames()) {
        if (key == "DateTime" || key == "TimeStamp")
            continue;
        SCOPED_TRACE(key);
        const Json::Value& section = content[key];
        EXPECT_EQ(section["UserNotification"], true);
        EXPECT_EQ(section["CollectHealth"], true);
        EXPECT_FALSE(section.isMember("id"));
        if (withoutList.count(key) != 0) {
            EXPECT_EQ(section.size(), 2u);
        } else if (key == "PatchManagementMonitorInfo") {
            // Here InfoList is one object instead of an array. Numbers that were not set are
            // written as -1 and an empty patch list as null.
            EXPECT_EQ(section["InfoList"],
                      ParseJson(R"({"AppName":"","SearchCriteria":-1,"MissingPatchesList":null,
                "LastScanDateTime":"","LastScanTimeStamp":"","LastMissingPatchesDetectionDateTime":"",
                "LastMissingPatchesDetectionTimeStamp":"","GracePeriod":-1,"ScanInterval":-1})"));
        } else {
            // Reading an absent member of a const Json::Value also gives null, so isMember is what
            // proves that the key was written.
            EXPECT_TRUE(section.isMember("InfoList") && section["InfoList"].isNull());
        }
    }
    EXPECT_FALSE(content.isMember("RegistryKeysMonitorInfo"));
    EXPECT_FALSE(content.isMember("HotfixesMonitorInfo"));
}

TEST(HealthMonitorInfo, ClassesWithoutAnEntry)
{
    CHealthMonitorInfo doc;
    // Ids 10 and 12 have no section in the document. The lookup gives null, the setters below have
    // no effect, and the getters still answer true.
    EXPECT_EQ(doc.GetHealthClassMonitorInfoObj(10), nullptr);
    EXPECT_EQ(doc.GetHealthClassMonitorInfoObj(12), nullptr);
    doc.SetEnableCollectHealth(10, false);
    doc.SetEnableUserNotification(12, false);
    EXPECT_TRUE(doc.GetEnableCollectHealth(10));
    EXPECT_TRUE(doc.GetEnableUserNotification(12));
    // An id that does have a section, for contrast: the value is stored, and the other switch of
    // that section keeps its default.
    doc.SetEnableCollectHealth(18, false);
    EXPECT_FALSE(doc.GetEnableCollectHealth(18));
    EXPECT_TRUE(doc.GetEnableUserNotification(18));
    EXPECT_EQ(doc.GetPatchAgentAppToMonitor().m_searchCriteria, -1);
    EXPECT_NE(dynamic_cast<CCustomScriptMonitorInfo*>(doc.GetHealthClassMonitorInfoObj(19)), nullptr);
}

TEST(HealthMonitorInfo, StoredFileRoundTrip)
{
    // Has to exist before anything is serialized, because each script request is stamped with the
    // time. The value 1700000000 expected below depends on it.
    qs_test::ManualClock clock;
    CHealthMonitorInfo written;
    Fill(written);
    std::string plain;
    const std::string file = StoredForm(written, &plain);

    // The file is the lower-case hex cipher of the styled envelope text.
    ASSERT_FALSE(file.empty());
    // Finds the first character outside the lower-case hex digits, and npos means there is none.
    // An empty string would pass too, hence the assertion before it.
    EXPECT_EQ(file.find_first_not_of("0123456789abcdef"), std::string::npos);
    const std::string deciphered = SystemUtils::DecryptData(file, false);
    EXPECT_EQ(deciphered, plain);
    // With a start position of 0, rfind can match at the beginning only, so this tests for a
    // prefix. Members are sorted by key, which puts content before id and name, and
    // AntiSpywareMonitorInfo first among the sections.
    EXPECT_EQ(deciphered.rfind("{\n   \"content\" : {\n      \"AntiSpywareMonitorInfo\" : {\n", 0), 0u);
    EXPECT_NE(deciphered.find("\n   \"id\" : 0,\n   \"name\" : \"HealthMonitorInfo\"\n}"), std::string::npos);
    EXPECT_EQ(ParseJson(deciphered), written.m_envelope);

    // Each watched script is a whole script-request envelope with its own
    // enciphered content.
    const Json::Value& scripts = written.m_envelope["content"]["CustomScriptMonitorInfo"]["InfoList"];
    // An assertion, because the lines below index into the array. Scripts are written in key
    // order, and "/s/unnamed.sh" sorts before "check", so element 0 is the unnamed script.
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0]["name"], "AgentScriptRequest");
    EXPECT_EQ(scripts[0]["id"], 0);
    ASSERT_TRUE(scripts[0]["content"].isString());
    // The content is wrapped in layers that have to be undone from the outside in: first base64,
    // then the cipher, and the result is JSON text.
    const Json::Value script = ParseJson(
        SystemUtils::DecryptData(SystemUtils::DecodeBase64(scripts[0]["content"].asString()), true));
    EXPECT_EQ(script["MessageTimeStamp"], "1700000000");
    EXPECT_EQ(JSONUtils::ConvertArrayValueToString(script["Path"]), "/s/unnamed.sh");

    // Read back, from the plain form and from the netstring-framed form.
    for (const std::string& text : {deciphered, std::to_string(deciphered.size()) + ":" + deciphered + ","}) {
        CHealthMonitorInfo read;
        ASSERT_TRUE(LoadPlain(text, read));
        EXPECT_EQ(read.GetDateTime(), "2024-Mar-05 14:07:09");
        EXPECT_EQ(read.GetTimeStamp(), "1709647629");
        // These are the ids that have a section. Ids 10 and 12 are left out, since the getters
        // answer true for them whatever was stored.
        for (unsigned id : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 11u, 13u, 14u, 15u, 16u, 17u, 18u, 19u}) {
            EXPECT_EQ(read.GetEnableUserNotification(id), written.GetEnableUserNotification(id)) << id;
            EXPECT_EQ(read.GetEnableCollectHealth(id), written.GetEnableCollectHealth(id)) << id;
        }
        // Comparing the read document with the written one would also pass if both ignored a
        // setter, so one switched-off value of each kind is checked outright.
        EXPECT_FALSE(read.GetEnableUserNotification(1));
        EXPECT_FALSE(read.GetEnableCollectHealth(13));
        EXPECT_EQ(read.GetServicesToMonitorList(), written.GetServicesToMonitorList());
        // The std::equal call below takes its length from the first range alone, so the sizes have
        // to agree for the comparison to cover both sets.
        EXPECT_EQ(read.GetProcessesToMonitorList().size(), 3u);
        EXPECT_TRUE(std::equal(read.GetProcessesToMonitorList().begin(),
                               read.GetProcessesToMonitorList().end(),
                               written.GetProcessesToMonitorList().begin()));
        EXPECT_TRUE(read.GetPatchAgentAppToMonitor() == written.GetPatchAgentAppToMonitor());
        // Checked against literal values, so that a lost duplicate or a changed order shows up
        // whatever operator== takes into account.
        EXPECT_EQ(read.GetPatchAgentAppToMonitor().m_missingPatches,
                  (std::list<std::wstring>{L"KB1", L"KB\u00e9", L"KB1"}));
        // The application without locations survives the restart.
        ASSERT_EQ(read.GetDiskEncAppsToMonitorList().size(), 2u);
        // A key that was not read back makes at() throw, which also fails the test.
        for (const auto& entry : written.GetDiskEncAppsToMonitorList())
            EXPECT_TRUE(read.GetDiskEncAppsToMonitorList().at(entry.first) == entry.second) << entry.first;
        // The text form includes the regex flag, so this compares more than the application names.
        EXPECT_EQ(CInstalledAppMonitorDetailsCmp::SetToString(read.GetInstalledAppsToMonitorList()),
                  CInstalledAppMonitorDetailsCmp::SetToString(written.GetInstalledAppsToMonitorList()));
        EXPECT_EQ(read.GetFilesToMonitorList(), written.GetFilesToMonitorList());
        ASSERT_EQ(read.GetScriptsToMonitorList().size(), 2u);
        for (const auto& entry : written.GetScriptsToMonitorList())
            EXPECT_EQ(read.GetScriptsToMonitorList().at(entry.first).ToString(), entry.second.ToString());
        // Ids 2 and 3 lead to the firewall and antivirus sections. Their lists are reached through
        // the concrete class, as when they were filled.
        auto* firewall = dynamic_cast<CFirewallMonitorInfo*>(read.GetHealthClassMonitorInfoObj(2));
        EXPECT_EQ(firewall->GetFirewallToMonitorList(), (std::set<std::wstring>{L"Firewall One"}));
        auto* av = dynamic_cast<CAntiVirusMonitorInfo*>(read.GetHealthClassMonitorInfoObj(3));
        EXPECT_EQ(av->GetAntiVirusToMonitorList().size(), 2u);

        // Written again, the document is the same text.
        std::string again;
        // Writes the document that was just read, so a value lost in either direction is missing
        // from the second text.
        StoredForm(read, &again);
        CHealthMonitorInfo reread;
        ASSERT_TRUE(LoadPlain(again, reread));
        // Compares the parsed sections and not the raw text. The application without locations has
        // to show up again with its empty array.
        EXPECT_EQ(ParseJson(again)["content"]["DiskEncMonitorInfo"],
                  written.m_envelope["content"]["DiskEncMonitorInfo"]);
    }
}

TEST(HealthMonitorInfo, DeserializeLeavesWhatIsNotCarried)
{
    CHealthMonitorInfo doc;
    Fill(doc);
    ASSERT_EQ(doc.Serialize(0), 0);
    // A copy, so the edits below change the input for the target and leave doc as the reference to
    // compare with.
    Json::Value content = doc.m_envelope["content"];
    // One section is removed and the next is set to null. Both count as not carried: the target
    // keeps its list and logs the class number, 16 for disk encryption and 18 for files.
    content.removeMember("DiskEncMonitorInfo");
    content["FileCheckMonitorInfo"] = Json::Value();
    // A section that matches no class of the document is passed over and does not change the
    // result.
    content["RegistryKeysMonitorInfo"] = ParseJson(R"({"UserNotification":false})");

    qs_test::LogCapture log;
    CHealthMonitorInfo target;
    // Set to a value although the content carries a DateTime. The check at the end shows that a
    // carried value replaces the old one.
    target.SetDateTime("kept");
    target.SetDiskEncAppsToMonitorList({{"Old", DiskEncApp("Old", {{L"/", 2}})}});
    target.SetFilesToMonitorList({"/old"});
    MessageObj c(content);
    EXPECT_EQ(target.Deserialize(c), 0);
    EXPECT_EQ(target.GetDiskEncAppsToMonitorList().count("Old"), 1u);
    EXPECT_EQ(target.GetFilesToMonitorList(), (std::set<std::string>{"/old"}));
    EXPECT_TRUE(log.Contains(L"Deserialize: Monitor Info is empty for health class - 16"));
    EXPECT_TRUE(log.Contains(L"Deserialize: Monitor Info is empty for health class - 18"));
    EXPECT_EQ(target.GetServicesToMonitorList(), doc.GetServicesToMonitorList());
    EXPECT_EQ(target.GetDateTime(), "2024-Mar-05 14:07:09");
}

// A "DateTime" or "TimeStamp" that is not a string is reported and treated as
// missing; the rest of the document still loads.
TEST(HealthMonitorInfo, DateTimeAndTimeStampOfOtherTypes)
{
    // The same value is put into both time members, and a null log means that no message is looked
    // for. A string is taken and any other type keeps "old". Null is reported as empty and the
    // rest by JsonCpp type number, such as 3 for a real and 6 for an array.
    struct Case {
        Json::Value value;
        const char* expected;
        const wchar_t* log;
    } cases[] = {
        {"1709647629", "1709647629", nullptr},
        {Json::Value(), "old", L"Deserialize: TimeStamp is empty"},
        {1709647629, "old", L"Deserialize: Invalid TimeStamp data type = 1"},
        {1.5, "old", L"Deserialize: Invalid TimeStamp data type = 3"},
        {true, "old", L"Deserialize: Invalid TimeStamp data type = 5"},
        {Json::Value(Json::arrayValue), "old", L"Deserialize: Invalid TimeStamp data type = 6"},
        {Json::Value(Json::objectValue), "old", L"Deserialize: Invalid TimeStamp data type = 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStyledString());
        CHealthMonitorInfo source;
        Fill(source);
        ASSERT_EQ(source.Serialize(0), 0);
        Json::Value content = source.m_envelope["content"];
        content["TimeStamp"] = c.value;
        content["DateTime"] = c.value;
        qs_test::LogCapture log;
        CHealthMonitorInfo target;
        target.SetTimeStamp("old");
        target.SetDateTime("old");
        MessageObj m(content);
        // JsonCpp throws when an array or object is converted to a string, and it converts numbers
        // and booleans without complaint. The type therefore has to be checked before the value is
        // read.
        EXPECT_NO_THROW(EXPECT_EQ(target.Deserialize(m), 0));
        EXPECT_EQ(target.GetTimeStamp(), c.expected);
        EXPECT_EQ(target.GetDateTime(), c.expected);
        if (c.log != nullptr) {
            EXPECT_TRUE(log.Contains(c.log));
        }
        // Sections are still loaded after a bad time value, here two scripts and two files.
        EXPECT_EQ(target.GetScriptsToMonitorList().size(), 2u);
        EXPECT_EQ(target.GetFilesToMonitorList().size(), 2u);
    }
}

// ---- switches and name lists ----

TEST(MonitorInfoSections, Switches)
{
    // A switch that is missing, null or not a boolean becomes true, whatever it was before. So 0
    // does not count as false, and a section that is a plain string behaves like one with neither
    // member. A null section is different: it is not read, and both switches stay as they were.
    struct Case {
        const char* section;
        bool notify;
        bool collect;
        const wchar_t* log;
    } cases[] = {
        {R"({"UserNotification":false,"CollectHealth":false})", false, false, nullptr},
        {R"({"UserNotification":"false","CollectHealth":false})", true, false,
         L"Deserialize: Invalid UserNotification content data type = 4"},
        {R"({"UserNotification":false})", false, true, L"Deserialize: CollectHealth is empty"},
        {R"({"UserNotification":0,"CollectHealth":null})", true, true,
         L"Deserialize: Invalid UserNotification content data type = 1"},
        {R"("a string")", true, true, L"Deserialize: UserNotification is empty"},
        {"null", false, false, L"Deserialize: Monitor info is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        qs_test::LogCapture log;
        CServiceMonitorInfo info;
        // Both start as false, so a switch that fell back to true can be told from one that was
        // left alone.
        info.SetEnableUserNotification(false);
        info.SetEnableCollectHealth(false);
        info.SetServicesToMonitorList({L"old"});
        ReadSection(info, c.section);
        EXPECT_EQ(info.GetEnableUserNotification(), c.notify);
        EXPECT_EQ(info.GetEnableCollectHealth(), c.collect);
        // None of the rows carries an InfoList, so the names have to stay in place even when the
        // switches change.
        EXPECT_EQ(info.GetServicesToMonitorList(), (std::set<std::wstring>{L"old"}));
        if (c.log != nullptr) {
            EXPECT_TRUE(log.Contains(c.log));
        }
    }
}

TEST(MonitorInfoSections, ServiceListElements)
{
    qs_test::LogCapture log;
    CServiceMonitorInfo info;
    info.SetServicesToMonitorList({L"old"});
    // Of the five elements one name is left: the repeated "x" merges in the set, and the empty
    // string, the null and the number are dropped. The new set replaces "old" instead of being
    // added to it.
    ReadSection(info, R"({"InfoList":["x","","x",null,7]})");
    EXPECT_EQ(info.GetServicesToMonitorList(), (std::set<std::wstring>{L"x"}));
    // The empty string and the null together give a single message of this kind.
    EXPECT_EQ(log.Count(L"Deserialize: Service Name is empty"), 1u);
    EXPECT_TRUE(log.Contains(L"Deserialize: Invalid ServiceName content data type = 1"));
    // The size is that of the array as received, before bad and repeated elements are dropped.
    EXPECT_TRUE(log.Contains(L"Deserialize: Services To Monitor List contents size = 5"));
    EXPECT_TRUE(log.Contains(L"Deserialize: Service To Monitor List=[x]"));

    // A list that is not an array, or null, keeps the set.
    ReadSection(info, R"({"InfoList":{}})");
    EXPECT_TRUE(log.Contains(L"Deserialize: Invalid Services To Monitor list data type = 7"));
    // An empty set is written as null, and null on reading keeps the current set. Reading a
    // section written from an empty list thus does not clear names that are already there.
    info.SetServicesToMonitorList({});
    EXPECT_TRUE(WrittenSection(info)["InfoList"].isNull());
    info.SetServicesToMonitorList({L"kept"});
    ReadSection(info, R"({"InfoList":null})");
    EXPECT_EQ(info.GetServicesToMonitorList(), (std::set<std::wstring>{L"kept"}));
    EXPECT_TRUE(log.Contains(L"Deserialize: Services To Monitor list is empty"));
}

TEST(MonitorInfoSections, NameListsKeepTextAndOrder)
{
    CVirtualMachineMonitorInfo vms;
    // Given out of order on purpose of the check below: the set sorts by character code, so "B"
    // (66) is written before "a" (97).
    vms.SetVirtualMachineToMonitorList({L"a", L"B", L"\u00e9\U0001F600"});
    const Json::Value section = WrittenSection(vms);
    EXPECT_EQ(section["InfoList"], ParseJson(R"(["B","a","\u00e9\ud83d\ude00"])"));
    CVirtualMachineMonitorInfo back;
    MessageObj m(section);
    back.Deserialize(m);
    EXPECT_EQ(back.GetVirtualMachineToMonitorList(), vms.GetVirtualMachineToMonitorList());

    qs_test::LogCapture log;
    CFileCheckMonitorInfo files;
    // Two of the five elements are kept. The empty string, the null and the boolean are left out,
    // and the boolean is reported with type 5.
    ReadSection(files, R"({"InfoList":["/a","/B","",null,false]})");
    EXPECT_EQ(files.GetFilesToMonitorList(), (std::set<std::string>{"/B", "/a"}));
    EXPECT_EQ(*files.GetFilesToMonitorList().begin(), "/B");
    EXPECT_TRUE(log.Contains(L"Deserialize: File Path is empty"));
    EXPECT_TRUE(log.Contains(L"Deserialize: Invalid File Path content data type = 5"));
    EXPECT_TRUE(log.Contains(L"Deserialize: Files To Monitor List=[/B,/a]"));

    CNetConnMonitorInfo netConn;
    // A section made of switches alone writes exactly these two members, with both true by
    // default.
    EXPECT_EQ(WrittenSection(netConn), ParseJson(R"({"UserNotification":true,"CollectHealth":true})"));
}

// ---- detail records ----

TEST(MonitorDetailSections, Processes)
{
    qs_test::LogCapture log;
    CProcessMonitorInfo info;
    // Three of the seven elements remain. An entry needs a name or at least one checksum, so {}
    // and the plain string go, and so does the last one, where both members have the wrong type.
    // The two "p" entries with a and b are equal, since checksum order does not matter.
    ReadSection(info, R"({"InfoList":[
        {},
        "just a string",
        {"MD5CheckSumList":["ff"]},
        {"Name":"p","MD5CheckSumList":["b","a"]},
        {"Name":"p","MD5CheckSumList":["a","b"]},
        {"Name":"p","MD5CheckSumList":["c",null,3]},
        {"Name":5,"MD5CheckSumList":"x"}]})");
    const auto& list = info.GetProcessesToMonitorList();
    ASSERT_EQ(list.size(), 3u);
    // The set is ordered by name and then by checksums: first the empty name, then p with a and b,
    // then p with c.
    EXPECT_EQ(list.begin()->m_processName, L"");
    EXPECT_EQ(list.begin()->m_md5CheckSums, (std::set<std::string>{"ff"}));
    EXPECT_EQ(std::next(list.begin())->m_md5CheckSums, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(std::prev(list.end())->m_md5CheckSums, (std::set<std::string>{"c"}));
    // Three entries lack a name: {}, the plain string and the one with just checksums. The first
    // two also lack checksums, which gives the count of 2 on the next line.
    EXPECT_EQ(log.Count(L"Deserialize: Process::Name is empty"), 3u);
    EXPECT_EQ(log.Count(L"Deserialize: Process::MD5CheckSumSet is empty"), 2u);
    EXPECT_TRUE(log.Contains(L"Deserialize: MD5 Check Sum is empty"));
    EXPECT_TRUE(log.Contains(L"Deserialize: Invalid MD5 Check Sum content data type = 1"));
    EXPECT_TRUE(log.Contains(L"Deserialize: Invalid Process::Name content data type = 1"));
    EXPECT_TRUE(log.Contains(L"Deserialize: Invalid Process::MD5CheckSumSet content data type = 4"));
    // The logged list has four entries where the set has three. It shows each accepted entry,
    // including the second p with a and b that the set then merges.
    EXPECT_TRUE(log.Contains(L"Deserialize: Processes To Monitor List = [Name=|MD5CheckSumList=[ff], "
                             L"Name=p|MD5CheckSumList=[a, b], Name=p|MD5CheckSumList=[a, b], "
                             L"Name=p|MD5CheckSumList=[c]]"));

    // A process without checksums is written with a null list.
    info.SetProcessesToMonitorList({Process(L"q", {})});
    EXPECT_EQ(WrittenSection(info)["InfoList"], ParseJson(R"([{"Name":"q","MD5CheckSumList":null}])"));
    // Checksums are compared with regard to case, so "a" and "A" make two different processes.
    EXPECT_TRUE(Process(L"q", {"a"}) == Process(L"q", {"a"}));
    EXPECT_FALSE(Process(L"q", {"a"}) == Process(L"q", {"A"}));
}

TEST(MonitorDetailSections, InstalledApplications)
{
    qs_test::LogCapture log;
    CInstalledAppMonitorInfo info;
    // An entry is either an object or a plain string holding the name, in which case the regex
    // flag is false. For a repeated name the first entry wins, so Dup keeps its flag set. The text
    // "true" is not a boolean and leaves the flag off. Entries without a usable name are dropped.
    ReadSection(info, R"({"InfoList":[
        {"AppName":"Dup","RegexEnabled":true},
        {"AppName":"Dup","RegexEnabled":false},
        "Plain",
        {"AppName":"Flag","RegexEnabled":"true"},
        {"RegexEnabled":true},
        "",
        null,
        4]})");
    EXPECT_EQ(
        CInstalledAppMonitorDetailsCmp::SetToString(info.GetInstalledAppsToMonitorList()),
        L"AppName=Dup | RegexEnabled=1 | RemediationMsg=, AppName=Flag | RegexEnabled=0 | RemediationMsg=, "
        L"AppName=Plain | RegexEnabled=0 | RemediationMsg=");
    // An object without AppName is reported with type 0, the JsonCpp number for null, because that
    // is what looking up an absent member yields.
    EXPECT_TRUE(log.Contains(L"Deserialize: Invalid App Name content data type = 0"));
    EXPECT_TRUE(log.Contains(L"Deserialize: App Name is empty"));
    EXPECT_TRUE(log.Contains(L"Deserialize: Invalid content data type in Info List = 1"));

    // A plain-string application is written back as an object.
    const Json::Value section = WrittenSection(info);
    // Index 2 is Plain, as the set sorts by name: Dup, Flag, Plain. The remediation message
    // appears in the text form but is not written.
    EXPECT_EQ(section["InfoList"][2], ParseJson(R"({"AppName":"Plain","RegexEnabled":false})"));
}

// Disk encryption is all or nothing: any faulty element keeps the old map.
TEST(MonitorDetailSections, DiskEncryptionFaultsKeepThePreviousMap)
{
    // In the first row a good application comes before the bad one, and even the good one is not
    // taken over. The state 3000000000 is above the 32-bit signed maximum of 2147483647, so
    // JsonCpp holds it as type 2, unsigned, and it is refused.
    struct Case {
        const char* list;
        const wchar_t* log;
    } cases[] = {
        {R"([{"AppName":"A","InfoList":[]},{"AppName":5,"InfoList":[]}])",
         L"Deserialize: Invalid DiskEncApp::Name content data type = 1"},
        {R"([{"AppName":"A","InfoList":"x"}])", L"Deserialize: Invalid DiskEnc::EncList data type = 4"},
        {R"([{"AppName":"A","InfoList":[{"State":1}]}])", L"Deserialize: DiskEnc::Location is empty"},
        {R"([{"AppName":"A","InfoList":["/"]}])", L"Deserialize: DiskEnc::Location is empty"},
        {R"([{"AppName":"A","InfoList":[{"Location":7,"State":1}]}])",
         L"Deserialize: Invalid DiskEnc::Location data type = 1"},
        {R"([{"AppName":"A","InfoList":[{"Location":"/"}]}])", L"Deserialize: DiskEnc::State is empty"},
        {R"([{"AppName":"A","InfoList":[{"Location":"/","State":"1"}]}])",
         L"Deserialize: Invalid DiskEnc::State data type = 4"},
        {R"([{"AppName":"A","InfoList":[{"Location":"/","State":3000000000}]}])",
         L"Deserialize: Invalid DiskEnc::State data type = 2"},
        {R"([{"AppName":"A","InfoList":[]},"not an object"])", L"Deserialize: DiskEnc::EncList is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        qs_test::LogCapture log;
        CDiskEncMonitorInfo info;
        // The entry to be kept. With an empty map to start from, a rejected list would look the
        // same as an accepted empty one.
        info.SetDiskEncAppsToMonitorList({{"Old", DiskEncApp("Old", {{L"/", 1}})}});
        ReadSection(info, std::string(R"({"InfoList":)") + c.list + "}");
        ASSERT_EQ(info.GetDiskEncAppsToMonitorList().size(), 1u);
        EXPECT_EQ(info.GetDiskEncAppsToMonitorList().count("Old"), 1u);
        EXPECT_TRUE(log.Contains(c.log));
    }
}

TEST(MonitorDetailSections, DiskEncryptionElements)
{
    CDiskEncMonitorInfo info;
    // A null name skips that element and is not a fault, unlike a name of another type. Within one
    // element the last state for a location wins, so "/" goes from 1 to 2. When App comes again
    // its known locations are kept, so the 5 is ignored, and new ones are added, here "/w" with 6.
    ReadSection(info, R"({"InfoList":[
        {"AppName":null,"InfoList":[{"Location":"/","State":1}]},
        {"AppName":"App","InfoList":[{"Location":"/","State":1},{"Location":"/","State":2},
                                     {"Location":"/v","State":0}]},
        {"AppName":"App","InfoList":[{"Location":"/","State":5},{"Location":"/w","State":6}]},
        {"AppName":"Empty","InfoList":[]},
        {"AppName":"Older","InfoList":null},
        {"AppName":"Missing"}]})");
    const auto& map = info.GetDiskEncAppsToMonitorList();
    // App, Empty, Older and Missing. A location list that is empty, null or absent all leads to an
    // application without locations.
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map.at("App").m_appName, "App");
    EXPECT_EQ(map.at("App").m_locationStates,
              (std::map<std::wstring, int32_t>{{L"/", 2}, {L"/v", 0}, {L"/w", 6}}));
    EXPECT_TRUE(map.at("Empty").m_locationStates.empty());
    EXPECT_TRUE(map.at("Older").m_locationStates.empty());
    EXPECT_TRUE(map.at("Missing").m_locationStates.empty());

    // An application without locations is written with an empty location
    // array, and comes back.
    const Json::Value section = WrittenSection(info);
    // Index 1 is Empty, because the map writes its keys in order: App, Empty, Missing, Older.
    EXPECT_EQ(section["InfoList"][1], ParseJson(R"({"AppName":"Empty","InfoList":[]})"));
    CDiskEncMonitorInfo back;
    MessageObj m(section);
    back.Deserialize(m);
    ASSERT_EQ(back.GetDiskEncAppsToMonitorList().size(), 4u);
    for (const auto& entry : map)
        EXPECT_TRUE(back.GetDiskEncAppsToMonitorList().at(entry.first) == entry.second) << entry.first;

    // Application names are compared without regard to case, while the locations and their states
    // have to match exactly and in number.
    EXPECT_TRUE(DiskEncApp("fv", {{L"/", 1}}) == DiskEncApp("FV", {{L"/", 1}}));
    EXPECT_FALSE(DiskEncApp("fv", {{L"/", 1}}) == DiskEncApp("fv", {{L"/", 2}}));
    EXPECT_FALSE(DiskEncApp("fv", {{L"/", 1}}) == DiskEncApp("fv", {{L"/", 1}, {L"/x", 1}}));
}

// The patch agent record: unchanged, reset, or replaced with defaults for the
// faulty members.
TEST(MonitorDetailSections, PatchAgentRecord)
{
    // Stands for the record held before reading. Its update time of 99 has no counterpart in the
    // JSON, so it shows whether the old record was kept or replaced.
    CPatchAgentMonitorDetails previous;
    previous.m_patchAgentName = "Previous";
    previous.m_searchCriteria = 4;
    previous.m_missingPatchesListUpdateTime = 99;
    // A null section or a name of the wrong type leaves the record alone. A missing InfoList
    // resets it. An array in place of the object has none of the members, which also ends in the
    // defaults. Otherwise a new record is built, and a faulty member gets its default without
    // affecting the others.
    struct Case {
        const char* section;
        std::function<void(const CPatchAgentMonitorDetails&)> check;
        const wchar_t* log;
    } cases[] = {
        {"null", [&](const CPatchAgentMonitorDetails& p) { EXPECT_TRUE(p == previous); },
         L"Deserialize: Patch Agent App Info is empty"},
        {R"({"InfoList":{"AppName":5,"SearchCriteria":1}})",
         [&](const CPatchAgentMonitorDetails& p) { EXPECT_TRUE(p == previous); },
         L"Deserialize: Invalid PatchAgentApp::Name content data type = 1"},
        {R"({"UserNotification":true})",
         [](const CPatchAgentMonitorDetails& p) { EXPECT_TRUE(p == CPatchAgentMonitorDetails()); },
         L"Deserialize: Patch Agent App Info is empty"},
        {R"({"InfoList":[1,2]})",
         [](const CPatchAgentMonitorDetails& p) { EXPECT_TRUE(p == CPatchAgentMonitorDetails()); },
         L"Deserialize: PatchAgentApp::LastMissingPatchesDetectionTimeStamp is empty"},
        {R"({"InfoList":{"AppName":"SU","GracePeriod":3000000000,"ScanInterval":60,"SearchCriteria":"1"}})",
         [](const CPatchAgentMonitorDetails& p) {
             EXPECT_EQ(p.m_patchAgentName, "SU");
             // 3000000000 does not fit a signed 32-bit number and falls back to -1, while the
             // valid ScanInterval next to it is taken.
             EXPECT_EQ(p.m_gracePeriod, -1);
             EXPECT_EQ(p.m_scanInterval, 60);
             EXPECT_EQ(p.m_searchCriteria, -1);
             // Back to 0 and not 99, so the record is rebuilt and not merged into the previous
             // one.
             EXPECT_EQ(p.m_missingPatchesListUpdateTime, 0);
         },
         L"Deserialize: Invalid PatchAgentApp::GracePeriod content data type = 2"},
        {R"({"InfoList":{"AppName":null,"MissingPatchesList":["p","",null,"p",1],"LastScanDateTime":7}})",
         [](const CPatchAgentMonitorDetails& p) {
             EXPECT_EQ(p.m_patchAgentName, "");
             // The empty string and the repeated "p" stay, while the null and the number are
             // dropped. This differs from the name lists, where empty names are left out.
             EXPECT_EQ(p.m_missingPatches, (std::list<std::wstring>{L"p", L"", L"p"}));
             EXPECT_EQ(p.m_lastScanDateTime, "");
         },
         L"Deserialize: Invalid PatchAgentApp::ScanDateTime content data type = 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        qs_test::LogCapture log;
        CPatchManagementMonitorInfo info;
        info.SetPatchAgentAppToMonitor(previous);
        ReadSection(info, c.section);
        c.check(info.GetPatchAgentAppToMonitor());
        EXPECT_TRUE(log.Contains(c.log));
    }

    CPatchAgentMonitorDetails p = previous;
    p.m_missingPatches = {L"KB1"};
    // Resetting gives the record the new name and returns the patches, the search criteria and the
    // update time to their defaults.
    p.reset("New");
    EXPECT_EQ(p.m_patchAgentName, "New");
    EXPECT_TRUE(p.m_missingPatches.empty());
    EXPECT_EQ(p.m_missingPatchesListUpdateTime, 0);
    EXPECT_EQ(p.m_searchCriteria, -1);
    CPatchAgentMonitorDetails q = p;
    q.m_patchAgentName = "NEW";
    // Equality ignores the case of the agent name and, as checked next, of the patch names. The
    // scan time does count.
    EXPECT_TRUE(p == q);
    q.m_missingPatches = {L"kb1"};
    p.m_missingPatches = {L"KB1"};
    EXPECT_TRUE(p == q);
    q.m_lastScanDateTime = "x";
    EXPECT_FALSE(p == q);
    EXPECT_EQ(previous.ToString(),
              L"Name=Previous | SearchCriteria=4 | LastScanDateTime= | LastScanTimeStamp= | "
              L"LastMissingPatchesDetectionDateTime= | LastMissingPatchesDetectionTimeStamp= | "
              L"MissingPatchesGracePeriod=-1 | MissingPatchesScanInterval=-1 | "
              L"MissingPatchesListUpdateTime=99 | MissingPatchesList=[]");
}

TEST(MonitorDetailSections, CustomScripts)
{
    // Produces the form in which a script is stored in the list: a whole AgentScriptRequest
    // envelope, with its content enciphered by Serialize.
    auto envelope = [](const CCustomScriptDetails& d) {
        CAgentScriptRequest request(d);
        EXPECT_EQ(request.Serialize(0), 0);
        return request.m_envelope;
    };
    CCustomScriptDetails noCommand = Script("nocmd", "/s/nocmd.sh");
    noCommand.m_command.clear();
    CCustomScriptDetails first = Script("dup", "/s/first.sh");
    CCustomScriptDetails second = Script("dup", "/s/second.sh");

    Json::Value list(Json::arrayValue);
    // Seven elements go in and two scripts come out. The script without a command, the null, the
    // plain string and the envelope whose content yields no script are left out, and of the two
    // named "dup" the first is kept.
    list.append(envelope(noCommand));
    list.append(envelope(first));
    list.append(envelope(second));
    list.append(Json::Value());
    list.append("text");
    list.append(ParseJson(R"({"id":0,"name":"AgentScriptRequest","content":"bm90IGNpcGhlcg=="})"));
    list.append(envelope(Script("", "/s/unnamed.sh")));
    Json::Value section(Json::objectValue);
    section["InfoList"] = list;

    qs_test::LogCapture log;
    CCustomScriptMonitorInfo info;
    MessageObj m(section);
    info.Deserialize(m);
    const auto& scripts = info.GetScriptsToMonitorList();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts.at("dup").m_path, "/s/first.sh");
    // The unnamed script is found under its path, and its output keys have come through the
    // enciphered content.
    EXPECT_EQ(scripts.at("/s/unnamed.sh").m_outputKeys, (std::set<std::string>{"status"}));
    EXPECT_TRUE(log.Contains(L"Deserialize: Custom Script is empty"));
    EXPECT_TRUE(log.Contains(L"Deserialize: Invalid Custom Script content data type = 4"));
    // The log names dup twice because it lists the scripts that were accepted, before the map
    // drops the repeated key. The script without a command is not among them.
    EXPECT_TRUE(log.Contains(L"Deserialize: Scripts To Monitor List=[dup, dup, /s/unnamed.sh]"));

    info.SetScriptsToMonitorList({});
    EXPECT_TRUE(WrittenSection(info)["InfoList"].isNull());
}

namespace {
// Leaves the buffer untouched and returns 0, which reports to Crypto that no random bytes were
// produced.
int FailingRandom(unsigned char*, int)
{
    return 0;
}
} // namespace

// A script that cannot be enciphered fails its section and the document;
// neither is left with a list short of that script.
TEST(MonitorDetailSections, AScriptThatCannotBeEncipheredFailsTheWrite)
{
    CHealthMonitorInfo doc;
    doc.SetScriptsToMonitorList({{"check", Script("check", "/s/check.sh")}});
    // A first successful write gives both envelopes a content, so that the comparison at the end
    // has something to protect.
    ASSERT_EQ(doc.Serialize(0), 0);
    const Json::Value before = doc.m_envelope;
    // Points to the section inside the document, so the scripts set below are seen by the
    // section's Serialize as well as by the document's.
    auto* section = doc.GetHealthClassMonitorInfoObj(VELMAR_COMMON::HEALTH_CLASS_CUSTOM_SCRIPT);
    const Json::Value sectionBefore = section->m_envelope;

    doc.SetScriptsToMonitorList(
        {{"check", Script("check", "/s/check.sh")}, {"other", Script("other", "/s/other.sh")}});
    qs_test::LogCapture log;
    // The source is shared by all users of Crypto. Between here and the call that restores it the
    // results are only stored, because a failed assertion would leave the test early and pass the
    // failing source on to later tests.
    const auto previous = VELMAR_COMMON::Crypto::SetRandomSource(&FailingRandom);
    const int sectionResult = section->Serialize(0);
    const int documentResult = doc.Serialize(0);
    VELMAR_COMMON::Crypto::SetRandomSource(previous);
    EXPECT_EQ(sectionResult, 1);
    EXPECT_EQ(documentResult, 1);
    // The scripts are written in key order, so "check" is the first to fail.
    EXPECT_TRUE(log.Contains(L"Serialize: Failed to serialize custom script - check"));
    // A failed write leaves the earlier envelope whole, with its one script. A caller must go by
    // the return value, since the envelope still looks complete but does not reflect the new list.
    EXPECT_EQ(section->m_envelope, sectionBefore);
    EXPECT_EQ(doc.m_envelope, before);
}
