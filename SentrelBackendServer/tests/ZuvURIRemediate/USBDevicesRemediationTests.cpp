#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "SentrelBackendServer/ZuvURIRemediate/USBDevicesRemediationHandlerImpl.h"
#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/Settings/Settings.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"

namespace {

// One stick (disk2, one volume that the disk descriptions also report), a
// stick with two partitions (disk3), a keyboard, a USB network adapter, and
// an internal disk10 whose node "/dev/disk10s1" starts with "/dev/disk1",
// the BSD name of a USB reader without a medium mounted.
const char* const kMachine = "mount /dev/disk0s2 /\n"
                             "mount /dev/disk10s1 /Volumes/Internal\n"
                             "mount /dev/disk2s1 /Volumes/STICK\n"
                             "mount /dev/disk3s1 /Volumes/B\\040ONE\n"
                             "mount /dev/disk3s2 /Volumes/B2\n"
                             "disk disk2s1 protocol=USB name=STICK ejectable removable\n"
                             "disk disk10s1 protocol=SATA name=Internal\n"
                             "usb 20-1 disk2 disk2s1\n"
                             "usb 20-2 disk3 disk3s1 disk3s2\n"
                             "usb 20-3\n"
                             "usb 20-4 en5\n"
                             "usb 20-5 disk1\n";

const char* const kOneStick = "mount /dev/disk0s2 /\n"
                              "mount /dev/disk2s1 /Volumes/STICK\n"
                              "disk disk2s1 protocol=USB name=STICK ejectable removable\n"
                              "usb 20-1 disk2 disk2s1\n";

std::string Eject(const std::string& device)
{
    return VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::DISKUTIL) + " eject '" + device + "'";
}

// Records each command and hands it to the real runner.
class RecordingRealRunner : public VELMAR_COMMON::ICommandRunner {
public:
    RecordingRealRunner() : m_real(VELMAR_COMMON::GetCommandRunner())
    {
        VELMAR_COMMON::SetCommandRunner(this);
    }
    ~RecordingRealRunner() override { VELMAR_COMMON::SetCommandRunner(nullptr); }
    VELMAR_COMMON::CommandResult Run(const std::string& command, std::chrono::milliseconds timeout,
                                     bool capture) override
    {
        VELMAR_COMMON::CommandResult result = m_real.Run(command, timeout, capture);
        commands.push_back(command);
        statuses.push_back(result.exitStatus);
        return result;
    }
    std::vector<std::string> commands;
    std::vector<int> statuses;

private:
    VELMAR_COMMON::ICommandRunner& m_real;
};

class UsbEjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VELMAR_COMMON::SetCommandRunner(nullptr);
        qs_settings::Set("VolumesStateFile", m_dir / "volumes.conf");
    }
    void TearDown() override
    {
        qs_settings::Set("VolumesStateFile", "");
        qs_settings::Set("SystemFactsRoot", "");
    }
    void State(const std::string& text) { m_dir.Write("volumes.conf", text); }
    std::string StateText()
    {
        std::ifstream in(m_dir / "volumes.conf");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    qs_test::ScratchDir m_dir;
    qs_test::ManualClock m_clock;
    qs_test::LogCapture m_log;
    CUSBDevicesRemediationHandlerImpl m_impl;
};

TEST_F(UsbEjectTest, ListsTheVolumesOfUsbDisksByTheirOwnNodes)
{
    State(kMachine);
    std::list<std::wstring> volumes = {L"/before"};
    std::list<std::string> devices;
    ASSERT_TRUE(m_impl.GetUSBMassStorageDrivesList(volumes, devices));
    EXPECT_EQ(volumes,
              (std::list<std::wstring>{L"/before", L"/Volumes/B ONE", L"/Volumes/B2", L"/Volumes/STICK"}));
    EXPECT_EQ(devices, (std::list<std::string>{"/dev/disk2s1", "/dev/disk3s1", "/dev/disk3s2", "disk2s1"}));
}

TEST_F(UsbEjectTest, UnreadableMountTableMeansNoUsbVolume)
{
    ::unlink((m_dir / "volumes.conf").c_str());
    qs_settings::Set("SystemFactsRoot", m_dir / "no-such-root");
    qs_test::FakeCommandRunner runner;
    std::list<std::wstring> volumes;
    std::list<std::string> devices;
    EXPECT_FALSE(m_impl.GetUSBMassStorageDrivesList(volumes, devices));
    EXPECT_TRUE(volumes.empty() && devices.empty());
    std::wstring text = L"as given";
    EXPECT_EQ(m_impl.EjectUSBMassStorageDevices(TRUE, text), 0u);
    EXPECT_TRUE(runner.Commands().empty());
    EXPECT_EQ(text, L"as given");
}

TEST_F(UsbEjectTest, EjectsEveryDeviceNameAndStopsWhenNothingIsLeft)
{
    // The stand-in tool removes the disk on the first command; the second,
    // for the probe's name of the same volume, finds nothing and fails.
    State(kOneStick);
    RecordingRealRunner runner;
    std::wstring text = L"as given";
    EXPECT_EQ(m_impl.EjectUSBMassStorageDevices(FALSE, text), 0u);
    EXPECT_EQ(text, L"as given");
    EXPECT_EQ(runner.commands, (std::vector<std::string>{Eject("/dev/disk2s1"), Eject("disk2s1")}));
    EXPECT_EQ(runner.statuses, (std::vector<int>{0, 1}));
    EXPECT_TRUE(m_clock.Sleeps().empty());
    EXPECT_EQ(StateText(), "mount /dev/disk0s2 /\nusb 20-1\n");
}

TEST_F(UsbEjectTest, BusyVolumeGetsThreeAttemptsAndIsNamedOnce)
{
    State(std::string(kOneStick) + "busy disk2s1\n");
    RecordingRealRunner runner;
    std::wstring text;
    EXPECT_EQ(m_impl.EjectUSBMassStorageDevices(TRUE, text), 1u);
    EXPECT_EQ(runner.commands.size(), 6u);
    for (int status : runner.statuses)
        EXPECT_EQ(status, 1);
    EXPECT_EQ(m_clock.Sleeps(), std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(500)));
    EXPECT_EQ(m_log.Count(L"could not be removed - [/Volumes/STICK]."), 1);
}

TEST_F(UsbEjectTest, EachPartitionOfOneDiskGetsItsCommand)
{
    State(kMachine);
    qs_test::FakeCommandRunner runner;
    EXPECT_TRUE(m_impl.EjectUSBDiskDrives() == FALSE); // the fake runs nothing
    EXPECT_EQ(runner.Commands(), (std::vector<std::string>{Eject("/dev/disk2s1"), Eject("/dev/disk3s1"),
                                                           Eject("/dev/disk3s2"), Eject("disk2s1")}));
    for (const std::chrono::milliseconds& timeout : runner.Timeouts())
        EXPECT_GT(timeout.count(), 0);
}

TEST_F(UsbEjectTest, CompositeForwardsAndEmptiesTheText)
{
    State(kOneStick);
    RecordingRealRunner runner;
    CZuvURIRemediationHandler composite;
    std::wstring text = L"old";
    EXPECT_EQ(composite.EjectUSBMassStorageDevices(TRUE, text), 0u);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(runner.commands.size(), 2u);
}

} // namespace
