/*
 * Runs CUSBDeviceHelper against a made-up set of mounts and disks instead of the machine's own.
 * The fixture points the VolumesStateFile setting at a file in a scratch folder, State fills that
 * file, and the call under test then appends what it finds to the caller's list and logs its
 * steps. The file has to be written before the call.
 */
#include <gtest/gtest.h>

#include "common/Probes/USBDeviceHelper.h"
#include "platform/Settings/Settings.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"

using VELMAR_COMMON::USBDeviceInfo;

namespace {

class USBDeviceHelperTest : public ::testing::Test {
protected:
    void SetUp() override { qs_settings::Set("VolumesStateFile", m_dir / "volumes.conf"); }
    // Cleared so that a later test does not read from this test's scratch folder.
    void TearDown() override { qs_settings::Set("VolumesStateFile", ""); }
    void State(const std::string& text) { m_dir.Write("volumes.conf", text); }

    qs_test::ScratchDir m_dir;
};

} // namespace

TEST_F(USBDeviceHelperTest, ListsEveryMountedUsbPartitionAndNothingElse)
{
    // Only the first two mounts belong in the list. The others stand for what must be left out:
    // lower-case usb, a disk image, an internal disk, a hidden mount and devices without a disk
    // line. In \0402 the octal escape 040 is a space and the 2 is text, which gives "STICK 2".
    State("mount /dev/disk4s1 /Volumes/STICK\n"
          "mount /dev/disk4s2 /Volumes/STICK\\0402\n"
          "mount /dev/disk5s1 /Volumes/Lower\n"
          "mount /dev/disk6 /Volumes/Image\n"
          "mount /dev/disk0s2 /\n"
          "mount /dev/disk7s1 /Volumes/Hidden hidden\n"
          "mount /dev/disk8s1 /Volumes/NoName\n"
          "mount map\\040auto_home /System/Volumes/Data/home\n"
          "disk disk4s1 protocol=USB name=STICK ejectable removable\n"
          "disk disk4s2 protocol=USB name=STICK\\0402 ejectable\n"
          "disk disk5s1 protocol=usb name=Lower ejectable removable\n"
          "disk disk6 protocol=Disk\\040Image name=Image ejectable\n"
          "disk disk0s2 protocol=PCI-Express name=Macintosh\\040HD\n"
          "disk disk7s1 protocol=USB\n");
    std::list<USBDeviceInfo> list;
    qs_test::LogCapture log;
    CUSBDeviceHelper::GetUSBMassStorageDevicesList(list);

    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().ToString(), L"[MountPath=/Volumes/STICK, VolumeName=STICK, BSDName=disk4s1, "
                                       L"Protocol=USB, IsEjectable=1, IsRemovable=1, DeviceType=0]");
    EXPECT_EQ(list.back().m_mountPath, L"/Volumes/STICK 2");
    EXPECT_EQ(list.back().m_bsdName, L"disk4s2");
    EXPECT_FALSE(list.back().m_isRemovable);
    EXPECT_EQ(log.Count(L"GetUSBMassStorageDevicesList: Found USB Mass Storage Device: "), 2u);
    // The volumes without a disk of their own: NoName and the automounted home.
    EXPECT_EQ(log.Count(L"GetUSBMassStorageDevicesList: Failed to create disk from Volume Path."), 2u);

    CUSBDeviceHelper::GetUSBMassStorageDevicesList(list);
    EXPECT_EQ(list.size(), 4u) << "a second call appends again";
}

TEST_F(USBDeviceHelperTest, NoVolumeOrAStateFileThatDoesNotParseLeavesTheListAlone)
{
    // One default entry is there from the start, so a failed read that cleared the list would show
    // as well as one that added to it.
    std::list<USBDeviceInfo> list(1);
    // The second text holds a good USB mount, yet speed=fast on the disk line makes the whole file
    // unusable, so not even that mount is reported.
    for (const char* text :
         {"", "mount /dev/disk4s1 /Volumes/STICK\ndisk disk4s1 protocol=USB speed=fast\n"}) {
        State(text);
        qs_test::LogCapture log;
        CUSBDeviceHelper::GetUSBMassStorageDevicesList(list);
        EXPECT_EQ(list.size(), 1u) << text;
        EXPECT_TRUE(
            log.Contains(L"GetUSBMassStorageDevicesList: NSFileManager failed to read list of mounted "
                         L"volumes."));
    }
}
