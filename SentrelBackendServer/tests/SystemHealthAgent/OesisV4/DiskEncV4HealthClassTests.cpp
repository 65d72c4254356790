// The disk-encryption class over the fake SDK, a volume state file and
// canned diskutil answers.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/DiskEncV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/VerdictRecords.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/Settings/Settings.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/backendfakes/RecordingRemediationHandler.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

using namespace VELMAR_COMMON;
using namespace std::string_literals;
using qs_test::Counted;
using qs_test::VerdictApp;
using qs_test::VerdictClass;
using std::chrono::seconds;
using DiskEnc = CDiskEncryptionV4HealthClassInfoFactory;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
const std::wstring kHeader = L"\nDisk Encryption Check:\r";

std::string DiskUtil(const std::string& arguments)
{
    return ToolPaths::Command(Tool::DISKUTIL) + " " + arguments;
}

std::string Plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body +
           "</dict>\n</plist>\n";
}

std::string Volume(const std::string& bsd, const std::string& content, const std::string& role)
{
    std::string entries = "<key>DeviceIdentifier</key><string>" + bsd + "</string>";
    if (!content.empty())
        entries += "<key>Content</key><string>" + content + "</string>";
    if (!role.empty())
        entries += "<key>Roles</key><array><string>" + role + "</string></array>";
    return "<dict>" + entries + "</dict>";
}

OesisDiskEncryptionLocation Location(const std::string& path, int32_t state, int32_t type = 1)
{
    OesisDiskEncryptionLocation location;
    location.m_path = path;
    location.m_state = state;
    location.m_type = type;
    location.m_algorithm = "XTS-AES";
    location.m_strength = 128;
    return location;
}

OesisDiskEncryptionState State(std::vector<OesisDiskEncryptionLocation> locations)
{
    OesisDiskEncryptionState state;
    state.m_locations = std::move(locations);
    return state;
}

std::string Locations(std::initializer_list<std::string> items)
{
    std::string value;
    for (const std::string& item : items)
        value += Counted(item);
    return value;
}

class DiskEncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qs_settings::Set("VolumesStateFile", m_dir / "volumes.conf");
        OesisProductInfo vault;
        vault.m_productName = "Vault";
        vault.m_version = "13.1";
        vault.m_vendorName = "Maker";
        vault.m_productId = 100011;
        vault.m_signature = 100145;
        OesisProductInfo shield;
        shield.m_productName = "Shield";
        shield.m_version = "2";
        shield.m_vendorName = "Other";
        Script().products[3] = {vault, shield};
        m_dir.Write("volumes.conf", "mount /dev/disk1s1 /\n"
                                    "disk disk1s1 name=Macintosh\\040HD\n");
    }
    void TearDown() override { qs_settings::Set("VolumesStateFile", ""); }
    qs_test::FakeSdkScript& Script() { return *m_sdk.script; }

    static std::map<UINT16, std::string> Attributes(const CHealthClassInfo& record, const std::string& app)
    {
        std::map<UINT16, std::string> attributes;
        auto found = record.m_applicationMap.find(app);
        if (found == record.m_applicationMap.end())
            return attributes;
        for (const auto& [id, attribute] : found->second.m_attributeMap) {
            EXPECT_EQ(attribute.m_strValue.size(), attribute.m_usLength);
            attributes[id] = attribute.m_strValue;
        }
        return attributes;
    }
    CHealthClassInfo Collect(DiskEnc& disk, HRESULT expected = 0)
    {
        CHealthClassInfo record;
        EXPECT_EQ(expected, disk.GetHealth(record));
        return record;
    }
    HRESULT Evaluate(DiskEnc& disk, CHealthClassInfo evaluation, BOOL remediate = FALSE)
    {
        m_messages = std::make_unique<CShaMessages>();
        return disk.ProcessHealthResponse(evaluation, 1, remediate, *m_messages, m_handler);
    }
    std::list<std::wstring> Messages() { return m_messages->GetMessageList(); }

    qs_test::ScratchDir m_dir;
    qs_test::FakeSdkInstall m_sdk;
    qs_test::ManualClock m_clock;
    qs_test::FakeCommandRunner m_runner;
    qs_test::RecordingRemediationHandler m_handler;
    std::unique_ptr<CShaMessages> m_messages;
};

TEST_F(DiskEncTest, VolumeInventoryNamesTheRootAndTheDataVolumes)
{
    const std::string longName(256, 'n');
    m_dir.Write("volumes.conf", "mount /dev/disk1s1 /\n"
                                "mount /dev/disk1s2 /System/Volumes/Data\n"
                                "mount /dev/disk1s3 /System/Volumes/Preboot\n"
                                "mount /dev/disk1s4 /PRIVATE/var/VM\n"
                                "mount /dev/disk1s5 /Volumes/Recovery\n"
                                "mount /dev/disk0s1 /Volumes/EFI\n"
                                "mount /dev/disk4s1 /Volumes/Stick\n"
                                "mount /dev/disk2s1 /Volumes/Caf\\303\\251\n"
                                "mount /dev/disk3s1 /Volumes/Long\n"
                                "mount /dev/disk9s1 /Volumes/Unknown\n"
                                "disk disk1s1 name=\\040Macintosh\\040HD\\011\n"
                                "disk disk1s2 name=Data\n"
                                "disk disk1s3 name=Preboot\n"
                                "disk disk1s4 name=VM\n"
                                "disk disk1s5 name=Recovery\\040HD\n"
                                "disk disk0s1 name=EFI\n"
                                "disk disk4s1 protocol=USB name=Stick ejectable removable\n"
                                "disk disk2s1 name=Caf\\303\\251\n"
                                "disk disk3s1 name=" +
                                    longName + "\n");
    m_runner.Answer(DiskUtil("list -plist"),
                    Plist("<key>AllDisksAndPartitions</key><array><dict><key>DeviceIdentifier</key>"
                          "<string>disk0</string><key>Partitions</key><array>" +
                          Volume("disk0s1", "EFI", "") + "</array></dict></array>"));
    m_runner.Answer(DiskUtil("apfs list -plist"),
                    Plist("<key>Containers</key><array><dict><key>Volumes</key><array>" +
                          Volume("disk1s1", "", "System") + Volume("disk1s2", "", "Data") +
                          Volume("disk1s3", "", "Preboot") + Volume("disk1s4", "", "VM") +
                          "</array></dict></array>"));
    m_runner.Answer(DiskUtil("info 'disk1s1'"), "   Device Identifier:   disk1s1\n"
                                                "   Recovery Disk:       disk1s5\n");
    Script().products[3].clear();
    DiskEnc disk(nullptr);
    qs_test::LogCapture log;
    const CHealthClassInfo record = Collect(disk);
    const std::map<UINT16, std::string> want{
        {DiskEncSystemRootDrive, "Macintosh HD"},
        {DiskEncDrivesList, Locations({"Macintosh HD", "Data", "Caf\xc3\xa9"})}};
    EXPECT_EQ(want, Attributes(record, "DiskEncryptionApp"));
    EXPECT_EQ(1u, record.m_applicationMap.size());
    EXPECT_TRUE(log.Contains(L"Failed to get string from CFString for /dev/disk3s1"));
    EXPECT_TRUE(log.Contains(L"Failed to create disk object for /dev/disk9s1"));
    // Every diskutil run has a time-out.
    for (const auto& timeout : m_runner.Timeouts())
        EXPECT_GT(timeout.count(), 0);

    // The recovery disk stays known when diskutil no longer names it.
    m_runner.Answer(DiskUtil("info 'disk1s1'"), "");
    disk.ProcessHealthResponse(*std::make_unique<CHealthClassInfo>(), 1, TRUE,
                               *std::make_unique<CShaMessages>(), m_handler);
    EXPECT_EQ(want, Attributes(Collect(disk), "DiskEncryptionApp"));
}

TEST_F(DiskEncTest, WithoutListingsTheFiltersAreOffAndWithoutRootAttributeOneIsLeftOut)
{
    m_dir.Write("volumes.conf", "mount /dev/disk1s3 /System/Volumes/Preboot\n"
                                "disk disk1s3 name=Preboot\n");
    m_runner.Answer(DiskUtil("list -plist"), "not a property list");
    m_runner.FailToStart(DiskUtil("apfs list -plist"));
    Script().products[3].clear();
    DiskEnc disk(nullptr);
    EXPECT_EQ((std::map<UINT16, std::string>{{DiskEncDrivesList, Locations({"Preboot"})}}),
              Attributes(Collect(disk), "DiskEncryptionApp"));

    m_dir.Write("volumes.conf", "");
    DiskEnc empty(nullptr);
    EXPECT_TRUE(Collect(empty).m_applicationMap.empty());
}

// Attributes 2 and 5 end at the last whole item that fits in 65535 bytes.
TEST_F(DiskEncTest, LocationListsStopBeforePassing65535Bytes)
{
    constexpr int kItems = 300;
    const auto name = [](int i) { return std::string(246, 'v') + std::to_string(1000 + i); };
    std::string volumes;
    std::vector<OesisDiskEncryptionLocation> locations;
    for (int i = 0; i < kItems; ++i) {
        const std::string bsd = "disk" + std::to_string(10 + i) + "s1";
        volumes += "mount /dev/" + bsd + " /Volumes/V" + std::to_string(i) + "\ndisk " + bsd +
                   " name=" + name(i) + "\n";
        locations.push_back(Location(name(i), 2));
    }
    m_dir.Write("volumes.conf", volumes);
    Script().diskStates["Vault"] = State(locations);
    DiskEnc disk(nullptr);
    qs_test::LogCapture log;
    const CHealthClassInfo record = Collect(disk);
    for (const auto& [app, id] : {std::make_pair("DiskEncryptionApp", DiskEncDrivesList),
                                  std::make_pair("Vault", DiskEncEncryptedLocations)}) {
        SCOPED_TRACE(app);
        const std::string value = Attributes(record, app)[id];
        EXPECT_LE(value.size(), 65535u);
        EXPECT_GT(value.size() + 2 + name(0).size(), 65535u); // the next item would not have fitted
        std::list<std::wstring> parsed;
        ASSERT_EQ(0, DiskEnc::ParseLocationsList(value, parsed));
        ASSERT_LT(parsed.size(), static_cast<size_t>(kItems));
        EXPECT_EQ(parsed.back().size(), name(0).size());
    }
    const size_t kept = 65535 / (2 + name(0).size());
    const std::wstring leftOut = L" cut at 65535 bytes; " + std::to_wstring(kItems - kept);
    EXPECT_TRUE(log.Contains(L"GetDrivesList: Drives list" + leftOut + L" volumes left out"));
    EXPECT_TRUE(log.Contains(L"GetEncryptedLocations: Encrypted locations of Vault" + leftOut +
                             L" locations left out"));
}

TEST_F(DiskEncTest, RefreshAfterFiveMinutesDetectionOnlyAfterMore)
{
    DiskEnc disk(nullptr);
    Collect(disk);
    EXPECT_EQ(1u, Script().Calls("DetectProducts"));
    const size_t reads = Script().Calls("GetDiskEncryptionState");
    m_clock.Advance(seconds(100));
    disk.resetCache();
    m_clock.Advance(seconds(199));
    Collect(disk); // 299 s: cached, resetCache changed nothing
    EXPECT_EQ(reads, Script().Calls("GetDiskEncryptionState"));
    m_clock.Advance(seconds(1));
    Collect(disk); // 300 s: refreshed, products not detected again
    EXPECT_EQ(2 * reads, Script().Calls("GetDiskEncryptionState"));
    EXPECT_EQ(1u, Script().Calls("DetectProducts"));
    // Remediate makes the next call refresh; at 301 s it detects.
    m_clock.Advance(seconds(1));
    Evaluate(disk, VerdictClass(16, 0, {}), TRUE);
    Collect(disk);
    EXPECT_EQ(2u, Script().Calls("DetectProducts"));
    EXPECT_EQ(3 * reads, Script().Calls("GetDiskEncryptionState"));
}

TEST_F(DiskEncTest, FailedDetectionReportsNothingAndIsRetried)
{
    struct Case {
        const char* name;
        bool adapter;
        const wchar_t* logged;
    } cases[] = {
        {"no adapter", false,
         L"UpdateDiskEncApps: Oesis SDK Wrapper for V4 not initialized. Not updating DiskEncryption "
         L"Application list using V4."},
        {"sdk failure", true,
         L"UpdateDiskEncApps: Failed to detect installed DiskEncryption Apps using V4. "
         L"Error - -5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script().results["DetectProducts"] = -5;
        COesisSDKWrapper::FreeInstance();
        COesisSDKWrapper::Factory previous;
        if (!c.adapter)
            previous =
                COesisSDKWrapper::SetInstanceFactory([] { return static_cast<COesisSDKWrapper*>(nullptr); });
        DiskEnc disk(nullptr);
        if (!c.adapter)
            COesisSDKWrapper::SetInstanceFactory(previous);
        qs_test::LogCapture log;
        CHealthClassInfo record = Collect(disk, kFail);
        EXPECT_TRUE(record.m_applicationMap.empty());
        EXPECT_EQ(1u, log.Count(c.logged));
        EXPECT_EQ(1u, log.Count(L"GetHealth: UpdateDiskEncApps failed. Error - -2147483640"));
        EXPECT_EQ(kFail, disk.UpdateDiskEncApps());
        Collect(disk, kFail); // nothing was kept: detected again
        EXPECT_EQ(2u, log.Count(L"GetHealth: UpdateDiskEncApps failed."));
    }
    EXPECT_EQ(3u, Script().Calls("DetectProducts"));
    // Once the SDK answers, the products come back with their result.
    Script().results["DetectProducts"] = 2;
    DiskEnc disk(nullptr);
    EXPECT_EQ(2, disk.UpdateDiskEncApps());
    EXPECT_EQ(3u, Collect(disk).m_applicationMap.size());
}

TEST_F(DiskEncTest, OnlyEncryptedLocationsAreReportedAndTheOneProductGetsItsStatus)
{
    Script().diskStates["Vault"] = State(
        {Location("\\\\Macintosh HD\\", 2), Location("Data", 1), Location("Ext", 4), Location("Old", 0)});
    Script().diskStates["Shield"] = State({Location("Data", 1), Location("Ext", 4), Location("Old", 0)});
    DiskEnc disk(nullptr);
    const CHealthClassInfo record = Collect(disk);
    EXPECT_EQ((std::map<UINT16, std::string>{{DiskEncProductVersion, "13.1"},
                                             {DiskEncProductVendor, "Maker"},
                                             {DiskEncEncryptedLocations, Locations({"Macintosh HD"})},
                                             {DiskEncProductStatus, "\x00"s}}),
              Attributes(record, "Vault"));
    EXPECT_EQ((std::map<UINT16, std::string>{{DiskEncProductVersion, "2"}, {DiskEncProductVendor, "Other"}}),
              Attributes(record, "Shield"));
    EXPECT_EQ(1u, Script().Calls("GetRunningState"));
    EXPECT_TRUE(m_clock.Sleeps().empty());
}

TEST_F(DiskEncTest, UnreadableStatesFallBackToTheStoreAfterTheRetries)
{
    CHealthClassInfoConfig config(m_dir / "HealthMonitor.info");
    CDiskEncAppMonitorDetails stored;
    stored.m_appName = "Vault";
    stored.m_locationStates = {{L"\\\\Secret\\\\", 2}, {L"\\\\\\", 2}, {L"Plain", 0}};
    CDiskEncAppMonitorDetails shield = stored;
    shield.m_appName = "Shield";
    config.setDiskEncAppsToMonitorList({{"Vault", stored}, {"Shield", shield}});
    struct Case {
        int32_t error;
        size_t sleeps;
        size_t attempts;
    };
    for (const Case c : {Case{-1, 2, 3}, Case{-12, 0, 1}, Case{-11, 0, 1}}) {
        SCOPED_TRACE(c.error);
        qs_test::ManualClock clock;
        qs_test::FakeSdkInstall sdk;
        sdk.script->products[3] = Script().products[3];
        sdk.script->results["GetDiskEncryptionState:Vault"] = c.error;
        sdk.script->results["GetRunningState"] = -1;
        sdk.script->diskStates["Shield"] = State({Location("Fresh", 2)});
        DiskEnc disk(&config);
        const CHealthClassInfo record = Collect(disk);
        EXPECT_EQ(Locations({"Secret"}), Attributes(record, "Vault")[DiskEncEncryptedLocations]);
        EXPECT_EQ(0u, Attributes(record, "Vault").count(DiskEncProductStatus));
        EXPECT_EQ(std::vector<std::chrono::milliseconds>(c.sleeps, seconds(8)), clock.Sleeps());
        EXPECT_EQ(c.attempts + 1, sdk.script->Calls("GetDiskEncryptionState"));
    }
}

TEST_F(DiskEncTest, AFreshReadingChangesOnlyTheStateAndKeepsVanishedLocations)
{
    CHealthClassInfoConfig config(m_dir / "HealthMonitor.info");
    DiskEnc disk(&config);
    Script().diskStates["Vault"] = State({Location("A", 2, 1), Location("B", 0, 1), Location("", 2)});
    Collect(disk);
    std::map<std::string, OesisDiskEncryptionLocation> stored;
    ASSERT_TRUE(disk.GetEncryptionStateFromMap("Vault", stored));
    EXPECT_EQ(2u, stored.size()); // an empty path is not stored for a new product

    OesisDiskEncryptionLocation changed = Location("A", 0, 5);
    changed.m_algorithm = "other";
    Script().diskStates["Vault"] = State({changed, Location("C", 2)});
    disk.ProcessHealthResponse(*std::make_unique<CHealthClassInfo>(), 1, TRUE,
                               *std::make_unique<CShaMessages>(), m_handler);
    Collect(disk);
    stored.clear();
    ASSERT_TRUE(disk.GetEncryptionStateFromMap("Vault", stored));
    ASSERT_EQ(3u, stored.size());
    EXPECT_EQ(0, stored["A"].m_state);
    EXPECT_EQ(1, stored["A"].m_type);
    EXPECT_EQ("XTS-AES", stored["A"].m_algorithm);
    EXPECT_EQ(0, stored["B"].m_state);
    EXPECT_EQ(2, stored["C"].m_state);
    const auto saved = config.getDiskEncAppsToMonitorList();
    EXPECT_EQ((std::map<std::wstring, int32_t>{{L"A", 0}, {L"B", 0}, {L"C", 2}}),
              saved.at("Vault").m_locationStates);
}

TEST_F(DiskEncTest, EvaluationTextsAndResults)
{
    struct Case {
        const char* name;
        std::map<UINT16, std::string> attributes;
        HRESULT result;
        std::list<std::wstring> texts;
        Json::Value checks;
    };
    Json::Value version;
    version["product_version_check"] = "failed";
    Json::Value status;
    status["status_check"] = "failed";
    Json::Value encrypt;
    encrypt["encryption_state_check"] = "failed";
    encrypt["locations_not_encrypted"].append("Macintosh HD");
    encrypt["locations_not_encrypted"].append("Data");
    const Case cases[] = {
        {"upgrade",
         {{DiskEncUpgrade, " "}},
         kFail,
         {L"Upgrade Vault Disk Encryption Application.\r"},
         version},
        {"upgrade to",
         {{DiskEncUpgrade, "14.0"}},
         kFail,
         {L"Upgrade Vault Disk Encryption Application to 14.0.\r"},
         version},
        {"enable",
         {{DiskEncUpdateStatus, "\x01"}},
         kFail,
         {L"Modify the status of Vault application to: Enabled.\r"},
         status},
        {"status 2", {{DiskEncUpdateStatus, "\x02"}}, kFail, {}, Json::Value()},
        {"locations",
         {{DiskEncLocationsNotEncrypted, Locations({"Macintosh HD", "Data"})}},
         0,
         {L"Please encrypt following locations using Vault - [Macintosh HD, Data].\r"},
         encrypt},
        {"malformed locations",
         {{DiskEncLocationsNotEncrypted, "\x00\x07short"s}},
         kFail,
         {L"Internal Error - Cannot parse LocationsNotEncrypted Attribute.\r"},
         Json::Value()},
        {"empty locations", {{DiskEncLocationsNotEncrypted, ""}}, 0, {}, Json::Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskEnc disk(nullptr);
        EXPECT_EQ(c.result, Evaluate(disk, VerdictClass(16, 1, {VerdictApp("Vault", 1, c.attributes)})));
        // No text, no header either.
        std::list<std::wstring> want = c.texts;
        if (!want.empty())
            want.push_front(kHeader);
        EXPECT_EQ(want, Messages());
        EXPECT_EQ(c.checks, disk.getLastHealthCheckResult()["disk_encryption"]["Vault"].get("failed_checks",
                                                                                            Json::Value()));
        EXPECT_TRUE(m_handler.Calls().empty());
    }
}

TEST_F(DiskEncTest, HeaderGoesOnlyWithTheFirstUnhealthyApplication)
{
    DiskEnc disk(nullptr);
    Evaluate(disk, VerdictClass(16, 1,
                                {VerdictApp("A", 1, {{EnableNotification, "\0"s}, {DiskEncUpgrade, " "}}),
                                 VerdictApp("B", 1, {{DiskEncUpgrade, " "}})}));
    EXPECT_EQ((std::list<std::wstring>{L"Upgrade B Disk Encryption Application.\r"}), Messages());
}

TEST_F(DiskEncTest, LocationListParsing)
{
    struct Case {
        std::string value;
        HRESULT result;
        std::list<std::wstring> items;
    };
    const Case cases[] = {
        {"\x00\x05"
         "abcde"s,
         0,
         {L"abcde"}},
        {"\x00\x07"
         "abcde"s,
         kFail,
         {}},
        {"\x00"s, kFail, {}},
        {"", 0, {}},
        {"\x00\x00"s, 0, {L""}},
        {"\x00\x01"
         "a"
         "\x00\x02"
         "bc"s,
         0,
         {L"a", L"bc"}},
        {"\x00\x01"
         "a"
         "\x00"s,
         kFail,
         {L"a"}},
    };
    for (const Case& c : cases) {
        std::list<std::wstring> items;
        EXPECT_EQ(c.result, DiskEnc::ParseLocationsList(c.value, items)) << c.value.size();
        EXPECT_EQ(c.items, items);
    }
}

} // namespace

namespace {

// The inventory through the diskutil stand-in itself, answering from its
// fixture folder below the root folder.
class DiskEncStandInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SystemUtils::SetRootFolder(m_root.Path());
        qs_settings::Set("VolumesStateFile", m_root / "volumes.conf");
    }
    void TearDown() override
    {
        qs_settings::Set("VolumesStateFile", "");
        SystemUtils::SetRootFolder("");
    }
    qs_test::ScratchDir m_root;
    qs_test::FakeSdkInstall m_sdk;
    qs_test::ManualClock m_clock;
};

TEST_F(DiskEncStandInTest, FixturePlistsFilterTheVolumes)
{
    m_root.Write("volumes.conf", "mount /dev/disk1s1 /\n"
                                 "mount /dev/disk1s2 /System/Volumes/Preboot\n"
                                 "mount /dev/disk1s3 /Volumes/Recovery\n"
                                 "disk disk1s1 name=Macintosh\\040HD\n"
                                 "disk disk1s2 name=Preboot\n"
                                 "disk disk1s3 name=Recovery\n");
    m_root.Write("var/run/diskutil/list.plist", Plist("<key>AllDisksAndPartitions</key><array/>"));
    m_root.Write("var/run/diskutil/apfs-list.plist",
                 Plist("<key>Containers</key><array><dict><key>Volumes</key><array>" +
                       Volume("disk1s2", "", "Preboot") + "</array></dict></array>"));
    m_root.Write("var/run/diskutil/info/disk1s1", "   Recovery Disk:            disk1s3\n");
    DiskEnc disk(nullptr);
    CHealthClassInfo record;
    ASSERT_EQ(0, disk.GetHealth(record));
    const auto& attributes = record.m_applicationMap.at("DiskEncryptionApp").m_attributeMap;
    EXPECT_EQ(Locations({"Macintosh HD"}), attributes.at(DiskEncDrivesList).m_strValue);
    EXPECT_EQ("Macintosh HD", attributes.at(DiskEncSystemRootDrive).m_strValue);
    EXPECT_EQ(1u, disk.recoveryDisks().count("disk1s3"));
}

TEST_F(DiskEncStandInTest, WithoutFixturesTheListingComesFromTheBlockDevices)
{
    const CommandResult list = RunCommand(DiskUtil("list -plist"));
    ASSERT_TRUE(list.Succeeded());
    EXPECT_NE(std::string::npos, list.output.find("<key>AllDisksAndPartitions</key>"));
    const CommandResult apfs = RunCommand(DiskUtil("apfs list -plist"));
    ASSERT_TRUE(apfs.Succeeded());
    DiskInfoMap table;
    CDiskUtils().ParseDiskUtilAPFSListCommandOutput(apfs.output, table);
    EXPECT_TRUE(table.empty());
    const CommandResult info = RunCommand(DiskUtil("info 'sda'"));
    EXPECT_TRUE(info.Succeeded());
    EXPECT_EQ(std::string::npos, info.output.find("Recovery Disk:"));
    EXPECT_FALSE(RunCommand(DiskUtil("info '../x'")).Succeeded());
}

} // namespace
