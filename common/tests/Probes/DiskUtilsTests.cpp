// The disk list parser over listings in the form diskutil prints (written
// here as Python's plistlib writes them).
#include <gtest/gtest.h>

#include "common/Probes/DiskUtils.h"
#include "testsupport/LogCapture.h"

namespace {

std::string Plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           body + "</dict>\n</plist>\n";
}

std::string Key(const std::string& key, const std::string& value)
{
    return "<key>" + key + "</key><string>" + value + "</string>";
}

std::string Dict(const std::string& entries)
{
    return "<dict>" + entries + "</dict>";
}

std::string Roles(std::initializer_list<const char*> roles)
{
    std::string items;
    for (const char* role : roles)
        items += std::string("<string>") + role + "</string>";
    return "<key>Roles</key><array>" + items + "</array>";
}

// One disk's dictionary with its partitions.
std::string Disk(const std::string& entries, const std::string& partitions)
{
    return Dict(entries + "<key>Partitions</key><array>" + partitions + "</array>");
}

std::string List(const std::string& disks)
{
    return Plist("<key>AllDisksAndPartitions</key><array>" + disks + "</array>");
}

std::string Apfs(const std::string& containers)
{
    return Plist("<key>Containers</key><array>" + containers + "</array>");
}

std::string Container(const std::string& volumes)
{
    return Dict("<key>Volumes</key><array>" + volumes + "</array>");
}

DiskInfo Record(const std::string& bsd, const std::string& name, const std::string& type,
                const std::string& mount, std::set<std::string> roles = {})
{
    DiskInfo info;
    info.m_bsdName = bsd;
    info.m_volumeName = name;
    info.m_type = type;
    info.m_mountPoint = mount;
    info.m_roles = std::move(roles);
    return info;
}

void ExpectRecord(const DiskInfoMap& table, const DiskInfo& want)
{
    auto found = table.find(want.m_bsdName);
    ASSERT_NE(found, table.end()) << want.m_bsdName;
    EXPECT_EQ(want.toString(), found->second.toString());
}

} // namespace

TEST(DiskUtils, BothListingsMergeByBsdName)
{
    const std::string list = List(
        Disk(Key("Content", "GUID_partition_scheme"),
             Dict(Key("Content", "EFI") + Key("DeviceIdentifier", "disk0s1") + Key("VolumeName", "EFI")) +
                 Dict(Key("Content", "Apple_APFS") + Key("DeviceIdentifier", "disk0s2"))) +
        Disk(Key("Content", "") + Key("DeviceIdentifier", "disk1"),
             Dict(Key("DeviceIdentifier", "disk1s1") + Key("VolumeName", "Macintosh HD") +
                  Key("MountPoint", "/"))));
    const std::string apfs =
        Apfs(Container(Dict(Key("DeviceIdentifier", "disk1s1") + Key("Name", "Ignored") +
                            Key("VolumeName", "") + Roles({"System", "SYSTEM"})) +
                       Dict(Key("DeviceIdentifier", "disk1s2") + Roles({"Preboot"}))) +
             Dict(Key("Name", "no volumes here")) +
             Container(Dict(Key("DeviceIdentifier", "disk1s1") + Key("MountPoint", "/System/Volumes/Update") +
                            Roles({"Data"}))));
    DiskInfoMap table;
    CDiskUtils parser;
    qs_test::LogCapture log;
    parser.ParseDiskUtilListCommandOutput(list, table);
    parser.ParseDiskUtilAPFSListCommandOutput(apfs, table);

    // The first disk has no BSD name: it is not added, its partitions are.
    EXPECT_EQ(5u, table.size());
    EXPECT_EQ(0u, table.count(""));
    ExpectRecord(table, Record("disk0s1", "EFI", "EFI", ""));
    ExpectRecord(table, Record("disk0s2", "", "Apple_APFS", ""));
    // Empty texts change nothing, a later non-empty one replaces, roles
    // accumulate in lower case once; "Name" does not fill the volume name.
    ExpectRecord(table, Record("disk1s1", "Macintosh HD", "", "/System/Volumes/Update", {"data", "system"}));
    ExpectRecord(table, Record("disk1s2", "", "", "", {"preboot"}));
    ExpectRecord(table, Record("disk1", "", "", ""));
    EXPECT_TRUE(log.Contains(L"ParseDiskUtilListCommandOutput: Failed to read disk info."));
    EXPECT_TRUE(log.Contains(L"ParseDiskUtilAPFSListCommandOutput: Volumes node not found."));
}

TEST(DiskUtils, ElementsWithoutTheKeysOrOfTheWrongTypeAreSkipped)
{
    struct Case {
        const char* name;
        std::string text;
        bool apfs;
        const wchar_t* logged;
    };
    const Case cases[] = {
        {"no key of the five", List(Disk(Key("Size", "1"), Dict(Key("Bus", "x")))), false,
         L"ReadDiskInfoAttributes: Node is not Dictionary"},
        {"partition not a dictionary", List(Disk("", "<string>disk9s1</string>")), false,
         L"Partition Info node is not Dictionary"},
        {"disk not a dictionary", List("<string>disk9</string>"), false,
         L"Element in AllDisksAndPartitions is not Dictionary."},
        {"partitions not an array", List(Dict(Key("Partitions", "x"))), false, L"Partitions is not Array"},
        {"listing not an array", Plist(Key("AllDisksAndPartitions", "x")), false,
         L"AllDisksAndPartitions is not Array"},
        {"not a property list", "<html>", false, L"AllDisksAndPartitions node not found."},
        {"empty text", "", true, L"Containers node not found."},
        {"containers not an array", Plist(Key("Containers", "x")), true, L"Containers is not Array"},
        {"volumes not an array", Apfs(Dict(Key("Volumes", "x"))), true, L"Volumes is not Array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskInfoMap table{{"disk0", Record("disk0", "Kept", "", "")}};
        qs_test::LogCapture log;
        CDiskUtils parser;
        if (c.apfs)
            parser.ParseDiskUtilAPFSListCommandOutput(c.text, table);
        else
            parser.ParseDiskUtilListCommandOutput(c.text, table);
        EXPECT_EQ(1u, table.size());
        EXPECT_EQ("Kept", table["disk0"].m_volumeName);
        EXPECT_TRUE(log.Contains(c.logged));
    }
}

TEST(DiskUtils, RecordTextPrintsEmptyMembersAsNothing)
{
    EXPECT_EQ("[BSD Name - 'disk1s1', Volume Name - '', Type - 'APFS', Mount Point - '', Roles - '']",
              Record("disk1s1", "", "APFS", "").toString());
    EXPECT_EQ("[BSD Name - 'd', Volume Name - 'V', Type - '', Mount Point - '/', Roles - 'data, vm']",
              Record("d", "V", "", "/", {"vm", "data"}).toString());
}
