#include <gtest/gtest.h>

#include <vector>

#include "common/Probes/InstalledAppHelper.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/Settings/Settings.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"

namespace Tool = VELMAR_COMMON::Tool;
using VELMAR_COMMON::ToolPaths;

namespace {

// XML property lists of Python values (literals without single quotes),
// written by plistlib, in one interpreter run.
std::vector<std::string> Plists(const std::vector<std::string>& python)
{
    std::string values;
    for (const std::string& value : python)
        values += value + ",";
    const std::string out = qs_test::ShellRun("python3 -c 'import plistlib,sys\nfor v in [" + values +
                                              "]: sys.stdout.buffer.write(plistlib.dumps(v) + bytes(1))'");
    std::vector<std::string> plists;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\0', start)) != std::string::npos; start = end + 1)
        plists.push_back(out.substr(start, end - start));
    EXPECT_EQ(plists.size(), python.size());
    plists.resize(python.size());
    return plists;
}

std::string Report(const std::string& items)
{
    return "[{\"_dataType\": \"SPApplicationsDataType\", \"_items\": [" + items + "]}]";
}

std::string Command()
{
    return ToolPaths::Command(Tool::SYSTEM_PROFILER) + " SPApplicationsDataType -xml";
}

struct Row {
    std::string key;
    std::string name;
    std::string version;
    std::string path;
};

std::vector<Row> Rows(const InstalledAppMap& apps)
{
    std::vector<Row> rows;
    for (const auto& [key, app] : apps)
        rows.push_back({key, app.m_name, app.m_version, app.m_path});
    return rows;
}

} // namespace

TEST(InstalledAppHelperTest, EveryNamedApplicationUnderItsLowerCasedNameInReportOrder)
{
    qs_test::FakeCommandRunner runner;
    runner.Answer(
        Command(),
        Plists({Report(
            "{\"_name\": \"Safari\", \"version\": \"17.1\", \"path\": \"/Applications/Safari.app\", "
            "\"app_store\": \"no\", \"has64BitIntelCode\": \"yes\", \"runtime_environment\": "
            "\"arch_x86\", \"obtained_from\": \"apple\"},"
            "{\"_name\": \"safari\", \"path\": \"/Users/u/Safari.app\"},"
            "{\"version\": \"1.0\", \"path\": \"/Applications/Nameless.app\"},"
            "\"not a dictionary\","
            "{\"_name\": \"SAFARI\", \"version\": 3, \"path\": \"/Volumes/Safari.app\"},"
            "{\"_name\": \"Zoom\", \"version\": \"5.0\", \"path\": \"/Applications/zoom.us.app\"}")})[0]);
    InstalledAppMap apps;
    apps.emplace("kept", InstalledAppInfo{});
    qs_test::LogCapture log;
    CInstalledAppHelper helper;
    ASSERT_TRUE(helper.GetInstalledApps(apps));
    EXPECT_EQ(runner.Commands(), std::vector<std::string>{Command()});

    const std::vector<Row> rows = Rows(apps);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].key, "kept") << "the map is added to, never cleared";
    // Copies share a key in report order; a missing version is empty, never
    // the one before; a version of another type is left out, the entry kept.
    EXPECT_EQ(rows[1].key, "safari");
    EXPECT_EQ(rows[1].name, "Safari");
    EXPECT_EQ(rows[1].version, "17.1");
    EXPECT_EQ(rows[2].key, "safari");
    EXPECT_EQ(rows[2].path, "/Users/u/Safari.app");
    EXPECT_EQ(rows[2].version, "");
    EXPECT_EQ(rows[3].key, "safari");
    EXPECT_EQ(rows[3].name, "SAFARI");
    EXPECT_EQ(rows[3].version, "");
    EXPECT_EQ(rows[3].path, "/Volumes/Safari.app");
    EXPECT_EQ(rows[4].key, "zoom");
    EXPECT_TRUE(log.Contains(L"Value of key version is not a string"));

    const InstalledAppInfo& first = apps.find("safari")->second;
    EXPECT_EQ(first.m_appStore, "no");
    EXPECT_EQ(first.m_has64BitIntelCode, "yes");
    EXPECT_EQ(first.m_runtimeEnvironment, "arch_x86");
    EXPECT_EQ(first.m_vendor, "");
}

TEST(InstalledAppHelperTest, ReportsOfAnotherShapeFailWithTheMapUnchanged)
{
    const std::vector<std::string> plists =
        Plists({"{\"_items\": []}", "[\"text\", 1]", "[{\"_dataType\": \"SPApplicationsDataType\"}]",
                "[{\"_items\": {\"_name\": \"Safari\"}}]", Report("")});
    const struct {
        std::string output;
        bool result;
        std::wstring log;
    } cases[] = {
        {"", false, L"Root node is not array"},
        {"Applications:\n  Safari:\n", false, L"Root node is not array"},
        {plists[0], false, L"Root node is not array"},
        {plists[1], false, L"Dictionary Element Not found in Plist Array"},
        {plists[2], false, L"_items key Not found in Dictionary"},
        {plists[3], false, L"_items key Not found in Dictionary"},
        {plists[4], true, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        qs_test::FakeCommandRunner runner;
        runner.Answer(Command(), c.output);
        InstalledAppMap apps;
        apps.emplace("kept", InstalledAppInfo{});
        qs_test::LogCapture log;
        EXPECT_EQ(CInstalledAppHelper().GetInstalledAppsMacOSX(apps), c.result);
        EXPECT_EQ(apps.size(), 1u);
        if (!c.log.empty()) {
            EXPECT_TRUE(log.Contains(L"GetInstalledAppsMacOSX: " + c.log));
        }
    }

    qs_test::FakeCommandRunner runner;
    runner.FailToStart(Command());
    InstalledAppMap apps;
    qs_test::LogCapture log;
    EXPECT_FALSE(CInstalledAppHelper().GetInstalledApps(apps));
    EXPECT_TRUE(log.Contains(L"GetInstalledAppsMacOSX: No DATA Found"));
}

// The stand-in tool: a fixture report in its state folder, else the
// installed packages of the package database.
TEST(InstalledAppHelperTest, StandInPrintsItsFixtureOrTheInstalledPackages)
{
    qs_test::ScratchDir root;
    qs_settings::Set("RootFolder", root.Path());
    qs_settings::Set("SystemFactsRoot", root.Path());
    root.Write("var/lib/dpkg/status", "Package: editor\nStatus: install ok installed\nMaintainer: m\n"
                                      "Version: 2:9.0-1\nArchitecture: amd64\nDescription: d\n\n"
                                      "Package: gone\nStatus: deinstall ok config-files\nMaintainer: m\n"
                                      "Version: 1\nArchitecture: amd64\nDescription: d\n\n"
                                      "Package: tool\nStatus: install ok installed\nMaintainer: m\n"
                                      "Version: 1.0\nArchitecture: amd64\nDescription: d\n\n");
    root.Write("usr/share/applications/editor.desktop", "[Desktop Entry]\nName=Editor\n");
    InstalledAppMap apps;
    EXPECT_TRUE(CInstalledAppHelper().GetInstalledApps(apps));
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps.begin()->second.m_version, "2:9.0-1");
    EXPECT_EQ(apps.begin()->second.m_path, "/usr/share/applications/editor.desktop");
    EXPECT_EQ(apps.rbegin()->second.m_path, "/usr/share/doc/tool");

    root.Write(
        "var/run/system_profiler/SPApplicationsDataType.xml",
        Plists({Report(
            "{\"_name\": \"Safari\", \"version\": \"17.1\", \"path\": \"/Applications/Safari.app\"}")})[0]);
    apps.clear();
    EXPECT_TRUE(CInstalledAppHelper().GetInstalledApps(apps));
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps.begin()->first, "safari");
    EXPECT_EQ(apps.begin()->second.m_path, "/Applications/Safari.app");
    qs_settings::Set("SystemFactsRoot", "");
    qs_settings::Set("RootFolder", "");
}
