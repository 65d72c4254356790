#include <gtest/gtest.h>

#include "platform/Settings/Settings.h"
#include "platform/Volumes/Volumes.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/VolumeFixture.h"

using namespace qs_platform;

TEST(VolumesState, RecordsBecomeTheTable)
{
    const std::string text = "# a stick and a disk image\n"
                             "mount /dev/disk4s1 /Volumes/My\\040Stick\n"
                             "mount\t/dev/disk5 /Volumes/Image hidden\r\n"
                             "\n"
                             "disk disk4s1 protocol=USB name=My\\040Stick ejectable removable\n"
                             "disk disk5 protocol=Disk\\040Image\n"
                             "usb 20-1 disk4 disk4s1 disk4s2\n"
                             "usb 20-2\n";
    VolumeTable table;
    std::string error;
    ASSERT_TRUE(ParseVolumesState(text, table, error)) << error;

    ASSERT_EQ(table.mounts.size(), 2u);
    EXPECT_EQ(table.mounts[0].mountedOn, "/Volumes/My Stick");
    EXPECT_FALSE(table.mounts[0].hidden);
    EXPECT_TRUE(table.mounts[1].hidden);
    EXPECT_EQ(MountedVolumePaths(table, true), std::vector<std::string>{"/Volumes/My Stick"});
    EXPECT_EQ(MountedVolumePaths(table, false).size(), 2u);

    DiskDescription disk;
    ASSERT_TRUE(DescribeVolume(table, "/Volumes/My Stick", disk));
    EXPECT_EQ(disk.bsdName, "disk4s1");
    EXPECT_EQ(disk.volumeName, "My Stick");
    EXPECT_EQ(disk.protocol, "USB");
    EXPECT_TRUE(disk.ejectable && disk.removable);
    ASSERT_TRUE(DescribeVolume(table, "/Volumes/Image", disk));
    EXPECT_EQ(disk.protocol, "Disk Image");
    EXPECT_FALSE(disk.ejectable || disk.removable);
    EXPECT_FALSE(DescribeVolume(table, "/Volumes/None", disk));

    ASSERT_EQ(table.usbDevices.size(), 2u);
    EXPECT_EQ(table.usbDevices[0].bsdName, "disk4");
    EXPECT_EQ(table.usbDevices[0].partitions, (std::vector<std::string>{"disk4s1", "disk4s2"}));
    EXPECT_EQ(table.usbDevices[1].bsdName, "");
}

TEST(VolumesState, MalformedLinesNameTheLineAndLeaveNoVolume)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"floppy /dev/fd0\n", "line 1: unknown record 'floppy'"},
        {"# ok\nmount /dev/disk4s1\n", "line 2: expected: mount <mounted-from> <mounted-on> [hidden]"},
        {"mount /dev/disk4s1 /Volumes/A shown\n", "line 1: expected: mount"},
        {"mount /dev/disk4s1 Volumes/A\n", "line 1: bad mount paths"},
        {"mount /dev/disk4s1 /Volumes/A\\9\n", "line 1: bad mount paths"},
        {"disk disk4 protocol=USB fast\n", "line 1: unknown disk property 'fast'"},
        {"disk\n", "line 1: expected: disk"},
        {"usb\n", "line 1: expected: usb"},
    };
    for (const auto& c : cases) {
        VolumeTable table;
        table.mounts.push_back({"/dev/old", "/old", false});
        std::string error;
        EXPECT_FALSE(ParseVolumesState(c.text, table, error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave " << error;
        EXPECT_EQ(table.mounts.size(), 1u) << "the table is left as it was";
    }
}

class VolumesLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        qs_settings::Set("SystemFactsRoot", m_facts.Path());
        qs_settings::Set("VolumesStateFile", m_state / "volumes.conf");
    }
    void TearDown() override
    {
        qs_settings::Set("SystemFactsRoot", "");
        qs_settings::Set("VolumesStateFile", "");
    }
    qs_test::ScratchDir m_facts;
    qs_test::ScratchDir m_state;
};

TEST_F(VolumesLoad, LinuxFactsDescribeDisksByTheirBus)
{
    qs_test::WriteLinuxVolumeFixture(m_facts);
    const VolumeTable table = LoadVolumeTable();
    ASSERT_TRUE(table.mountTableRead);
    EXPECT_EQ(table.problem, "");
    EXPECT_EQ(MountedVolumePaths(table, true),
              (std::vector<std::string>{"/data", "/media/STICK", "/media/B TWO", "/media/B1"}));
    EXPECT_EQ(MountedVolumePaths(table, false).size(), 6u) << "proc and tmpfs are hidden";

    const struct {
        const char* mount;
        const char* bsd;
        const char* volumeName;
        const char* protocol;
        bool ejectable, removable;
    } cases[] = {
        {"/media/STICK", "sda1", "STICK", "USB", true, true},
        {"/media/B TWO", "sdb1", "B TWO", "USB", true, false},
        {"/data", "sdaa1", "data", "Internal", false, false},
    };
    for (const auto& c : cases) {
        DiskDescription disk;
        ASSERT_TRUE(DescribeVolume(table, c.mount, disk)) << c.mount;
        EXPECT_EQ(disk.bsdName, c.bsd);
        EXPECT_EQ(disk.volumeName, c.volumeName);
        EXPECT_EQ(disk.protocol, c.protocol) << c.mount;
        EXPECT_EQ(disk.ejectable, c.ejectable) << c.mount;
        EXPECT_EQ(disk.removable, c.removable) << c.mount;
    }
    DiskDescription none;
    EXPECT_FALSE(DescribeVolume(table, "/proc", none));

    // The hub holds no disk of its own; each stick holds its own.
    ASSERT_EQ(table.usbDevices.size(), 3u);
    EXPECT_EQ(table.usbDevices[0].id, "2-1");
    EXPECT_EQ(table.usbDevices[0].bsdName, "sda");
    EXPECT_EQ(table.usbDevices[0].partitions, std::vector<std::string>{"sda1"});
    EXPECT_EQ(table.usbDevices[1].id, "2-2");
    EXPECT_EQ(table.usbDevices[1].partitions, (std::vector<std::string>{"sdb1", "sdb2"}));
    EXPECT_EQ(table.usbDevices[2].id, "usb2");
    EXPECT_EQ(table.usbDevices[2].bsdName, "");
}

TEST_F(VolumesLoad, StateFileReplacesTheFactsAndABadOneMeansNoVolume)
{
    qs_test::WriteLinuxVolumeFixture(m_facts);
    m_state.Write("volumes.conf", "mount /dev/disk2 /Volumes/X\n");
    VolumeTable table = LoadVolumeTable();
    EXPECT_EQ(MountedVolumePaths(table, false), std::vector<std::string>{"/Volumes/X"});
    EXPECT_TRUE(table.usbDevices.empty());

    m_state.Write("volumes.conf", "mount /dev/disk2 /Volumes/X\nbogus\n");
    table = LoadVolumeTable();
    EXPECT_TRUE(table.mountTableRead);
    EXPECT_TRUE(table.mounts.empty());
    EXPECT_NE(table.problem.find("volumes.conf: line 2: unknown record 'bogus'"), std::string::npos)
        << table.problem;
}

TEST_F(VolumesLoad, MissingMountTableIsAFailure)
{
    const VolumeTable table = LoadVolumeTable();
    EXPECT_FALSE(table.mountTableRead);
    EXPECT_NE(table.problem.find("/proc/self/mounts"), std::string::npos);
}
