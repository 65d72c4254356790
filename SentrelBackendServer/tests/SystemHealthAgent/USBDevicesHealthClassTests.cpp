#include <gtest/gtest.h>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/LoggingRemediationHandlers.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/SystemHealthAgent/USBDevicesHealthClassInfoFactory.h"
#include "platform/Settings/Settings.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/VolumeFixture.h"
#include "testsupport/backendfakes/RecordingRemediationHandler.h"

using namespace VELMAR_COMMON;
using Usb = CUSBDevicesHealthClassInfoFactory;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
const std::wstring kHeader = L"\nUSB Devices Check:\r";

// A stick with two partitions, seen both by the registry and by the disk
// descriptions.
const char* const kTwoPartitions = "mount /dev/disk0s2 /\n"
                                   "mount /dev/disk4s1 /Volumes/STICK\n"
                                   "mount /dev/disk4s2 /Volumes/A-PART\n"
                                   "disk disk0s2 protocol=PCI-Express name=Macintosh\\040HD\n"
                                   "disk disk4s1 protocol=USB name=STICK ejectable removable\n"
                                   "disk disk4s2 protocol=USB name=A-PART ejectable\n"
                                   "usb 20-1 disk4 disk4s1 disk4s2\n";
const char* const kOneDrive = "mount /dev/disk4s1 /Volumes/STICK\n"
                              "disk disk4s1 protocol=USB ejectable removable\n";

CHealthClassInfo Response(HRESULT status, std::map<UINT16, std::string> attributes, bool withApp = true)
{
    CHealthClassInfo info;
    info.m_classId = static_cast<tagHealthClassType>(13);
    info.m_hrStatus = status;
    if (withApp) {
        CApplicationInfo app;
        app.m_strName = "MacUSBDevices";
        for (const auto& [id, value] : attributes)
            app.AddAttribute(CAttribute(id, value));
        info.AddApplication(app);
    }
    return info;
}

class UsbClassTest : public ::testing::Test {
protected:
    void SetUp() override { qs_settings::Set("VolumesStateFile", m_dir / "volumes.conf"); }
    void TearDown() override
    {
        qs_settings::Set("VolumesStateFile", "");
        qs_settings::Set("SystemFactsRoot", "");
    }
    void State(const std::string& text) { m_dir.Write("volumes.conf", text); }
    std::list<std::wstring> Drives()
    {
        std::list<std::wstring> drives;
        EXPECT_TRUE(Usb::GetUSBMassStorageDrivesList(drives));
        return drives;
    }
    HRESULT Evaluate(CHealthClassInfo info, BOOL remediate, CRemediationHandler& handler)
    {
        m_messages = std::make_unique<CShaMessages>();
        return m_usb.ProcessHealthResponse(info, 1, remediate, *m_messages, handler);
    }
    std::list<std::wstring> Messages() { return m_messages->GetMessageList(); }
    Json::Value FailedChecks() { return m_usb.getLastHealthCheckResult()["usb_devices"]["failed_checks"]; }

    qs_test::ScratchDir m_dir;
    CHealthClassInfoConfig m_config{m_dir / "HealthMonitor.info"};
    Usb m_usb{&m_config};
    qs_test::RecordingRemediationHandler m_handler;
    CLoggingAVRemediationHandler m_avOnly;
    std::unique_ptr<CShaMessages> m_messages;
};

} // namespace

TEST_F(UsbClassTest, DrivesFoundEitherWayAreListedOnceInOrder)
{
    // STICK both ways, RAW only in the registry (no description), CARD only
    // through the descriptions (no registry entry).
    State(std::string(kTwoPartitions) + "mount /dev/disk6s1 /Volumes/RAW\n"
                                        "usb 20-3 disk6 disk6s1\n"
                                        "usb 20-4\n"
                                        "mount /dev/disk7s1 /Volumes/CARD\n"
                                        "disk disk7s1 protocol=USB\n");
    std::list<std::wstring> drives = {L"/earlier"};
    ASSERT_TRUE(Usb::GetUSBMassStorageDrivesList(drives));
    EXPECT_EQ(drives, (std::list<std::wstring>{L"/earlier", L"/Volumes/A-PART", L"/Volumes/CARD",
                                               L"/Volumes/RAW", L"/Volumes/STICK"}));
}

TEST_F(UsbClassTest, RegistryMatchesOnlyTheDevicesOwnNodes)
{
    // In the Linux fixture "/dev/sda" (a stick) is a text prefix of
    // "/dev/sdaa1", an internal disk mounted on /data.
    qs_test::ScratchDir facts;
    qs_test::WriteLinuxVolumeFixture(facts);
    qs_settings::Set("VolumesStateFile", m_dir / "absent.conf");
    qs_settings::Set("SystemFactsRoot", facts.Path());
    EXPECT_EQ(Drives(), (std::list<std::wstring>{L"/media/B TWO", L"/media/B1", L"/media/STICK"}));

    // The same machine, the descriptions silent: the registry half alone.
    State("mount /dev/sdaa1 /data\nmount /dev/sda1 /media/STICK\nusb 2-1 sda sda1\n");
    qs_settings::Set("VolumesStateFile", m_dir / "volumes.conf");
    EXPECT_EQ(Drives(), std::list<std::wstring>{L"/media/STICK"});
}

TEST_F(UsbClassTest, CollectionSendsOneEntryOfTheJoinedMountPoints)
{
    State(kTwoPartitions);
    CHealthClassInfo info;
    ASSERT_EQ(m_usb.GetHealth(info), 0);
    EXPECT_EQ(static_cast<int>(info.m_classId), 13);
    EXPECT_EQ(info.m_hrStatus, 0);
    const CAttribute& attr = info.m_applicationMap["MacUSBDevices"].m_attributeMap[1];
    EXPECT_EQ(attr.m_strValue, std::string("\x00\x1f/Volumes/A-PART, /Volumes/STICK", 33));
    EXPECT_EQ(attr.m_usLength, 33);

    State("mount /dev/disk0s2 /\ndisk disk0s2 protocol=SATA\n");
    CHealthClassInfo none;
    ASSERT_EQ(m_usb.GetHealth(none), 0);
    EXPECT_EQ(static_cast<int>(none.m_classId), 13);
    EXPECT_EQ(none.m_hrStatus, 0);
    EXPECT_TRUE(none.m_applicationMap.empty());
}

TEST_F(UsbClassTest, CollectionFailsWhenTheMountTableCannotBeRead)
{
    qs_test::ScratchDir empty;
    qs_settings::Set("VolumesStateFile", m_dir / "absent.conf");
    qs_settings::Set("SystemFactsRoot", empty.Path());
    qs_test::LogCapture log;
    CHealthClassInfo info;
    EXPECT_EQ(m_usb.GetHealth(info), kFail);
    EXPECT_NE(info.m_hrStatus, 0) << "record untouched";
    EXPECT_TRUE(log.Contains(L"GetHealth: Cannot read list of USB Mass Storage devices."));
}

TEST_F(UsbClassTest, CollectionStopsBeforeTheAttributeWouldPassItsLength)
{
    std::string state;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "disk" + std::to_string(10 + i) + "s1";
        state +=
            "mount /dev/" + name + " /Volumes/" + std::string(2000, 'a' + i % 26) + std::to_string(i) + "\n";
        state += "disk " + name + " protocol=USB\n";
    }
    State(state);
    qs_test::LogCapture log;
    CHealthClassInfo info;
    ASSERT_EQ(m_usb.GetHealth(info), 0);
    const std::string& value = info.m_applicationMap["MacUSBDevices"].m_attributeMap[1].m_strValue;
    ASSERT_GE(value.size(), 2u);
    EXPECT_LE(value.size(), 65535u);
    EXPECT_GT(value.size(), 60000u);
    EXPECT_EQ((static_cast<unsigned char>(value[0]) << 8 | static_cast<unsigned char>(value[1])) + 2u,
              value.size());
    EXPECT_TRUE(log.Contains(L"GetHealth: usbDeviceInfoList attribute full"));
}

TEST_F(UsbClassTest, ActionsFollowTheActionByteRemediationAndHandler)
{
    State(kTwoPartitions);
    const std::wstring disconnect =
        L"Disconnect following USB Mass Storage Devices - [/Volumes/A-PART, /Volumes/STICK] manually.\r";
    const std::wstring removed =
        L"Removed following USB Mass Storage Device - [/Volumes/A-PART, /Volumes/STICK] successfully.\r";
    const std::wstring unknown = L"Unknown remediation action specified for USB Mass Storage Devices.\r";
    const std::wstring tryAgain = L"Failed to start remediation for USB Devices. Please try again.\r";
    const struct {
        int action; // the first byte; -1 an empty value
        BOOL remediate;
        bool usbHandler;
        HRESULT result;
        std::wstring text; // after the header; "" none
        bool failedCheck;
        bool ejected;
    } cases[] = {
        {0, TRUE, true, 0, L"", false, false},
        {0, FALSE, true, 0, L"", false, false},
        {0, TRUE, false, kFail, tryAgain, false, false},
        {0, FALSE, false, 0, L"", false, false},
        {-1, TRUE, true, 0, L"", false, false},
        {-1, FALSE, true, 0, L"", false, false},
        {-1, TRUE, false, kFail, tryAgain, false, false},
        {-1, FALSE, false, 0, L"", false, false},
        {1, TRUE, true, 0, removed, true, true},
        {1, FALSE, true, 0, disconnect, true, false},
        {1, TRUE, false, kFail, tryAgain, false, false},
        {1, FALSE, false, 0, disconnect, true, false},
        {2, TRUE, true, kFail, unknown, true, false},
        {2, FALSE, true, 0, disconnect, true, false},
        {2, TRUE, false, kFail, tryAgain, false, false},
        {2, FALSE, false, 0, disconnect, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("action " + std::to_string(c.action) + " remediate " + std::to_string(c.remediate) +
                     " usb handler " + std::to_string(c.usbHandler));
        qs_test::RecordingRemediationHandler usbHandler;
        // A fresh class: a refused handler leaves an earlier result in place.
        Usb usb(&m_config);
        m_messages = std::make_unique<CShaMessages>();
        const std::string value = c.action < 0 ? std::string() : std::string(1, static_cast<char>(c.action));
        std::map<UINT16, std::string> attrs = {{2, value}};
        CHealthClassInfo response = Response(1, attrs);
        const HRESULT result = usb.ProcessHealthResponse(
            response, 1, c.remediate, *m_messages,
            c.usbHandler ? static_cast<CRemediationHandler&>(usbHandler) : m_avOnly);
        EXPECT_EQ(result, c.result);
        std::list<std::wstring> expected = {kHeader};
        if (!c.text.empty())
            expected.push_back(c.text);
        EXPECT_EQ(Messages(), expected);
        const Json::Value failed = usb.getLastHealthCheckResult()["usb_devices"]["failed_checks"];
        if (c.failedCheck) {
            EXPECT_EQ(failed["not_allowed"].size(), 2u);
        } else {
            EXPECT_TRUE(failed.isNull());
        }
        EXPECT_EQ(usbHandler.Calls().size(), c.ejected ? 1u : 0u);
        EXPECT_TRUE(usb.getLastAutoRemediationResult().isNull()) << "the class keeps no remediation result";
    }
}

TEST_F(UsbClassTest, RemovalOffForTheClassTellsTheUserToDisconnectTheOneDrive)
{
    State(kOneDrive);
    EXPECT_EQ(Evaluate(Response(1, {{2, "\x01"}, {65530, std::string(1, '\0')}}), TRUE, m_handler), 0);
    EXPECT_EQ(Messages(),
              (std::list<std::wstring>{
                  kHeader, L"Disconnect following USB Mass Storage Device - [/Volumes/STICK] manually.\r"}));
    EXPECT_EQ(FailedChecks()["not_allowed"][0].asString(), "/Volumes/STICK");
    EXPECT_TRUE(m_handler.Calls().empty());
}

TEST_F(UsbClassTest, EjectFailureNamesTheDevicesLeft)
{
    State(kTwoPartitions);
    const struct {
        int64_t result;
        std::wstring named;
        std::wstring listed;
    } cases[] = {
        {1, L"", L"/Volumes/A-PART, /Volumes/STICK"},
        {static_cast<int64_t>(0x80000008u), L"", L"/Volumes/A-PART, /Volumes/STICK"},
        {0, L"/Volumes/STICK", L"/Volumes/STICK"},
    };
    for (const auto& c : cases) {
        qs_test::RecordingRemediationHandler handler;
        handler.Script("EjectUSBMassStorageDevices", c.result, c.named);
        EXPECT_EQ(Evaluate(Response(1, {{2, "\x01"}, {65529, "\x01"}}), TRUE, handler), kFail);
        EXPECT_EQ(handler.Calls(), std::vector<std::string>{"EjectUSBMassStorageDevices(1)"});
        EXPECT_EQ(Messages().back(), L"Failed to remove following USB Mass Storage Device - [" + c.listed +
                                         L"]. Please remove manually.\r");
        EXPECT_EQ(FailedChecks()["not_allowed"].size(), 2u);
    }
}

TEST_F(UsbClassTest, HealthyOrEmptyVerdictsStillNeedTheHandlerWhenRemediating)
{
    State(kTwoPartitions);
    EXPECT_EQ(Evaluate(Response(0, {{2, "\x01"}}), TRUE, m_avOnly), kFail);
    EXPECT_EQ(Messages(), (std::list<std::wstring>{
                              kHeader, L"Failed to start remediation for USB Devices. Please try again.\r"}));

    EXPECT_EQ(Evaluate(Response(0, {{2, "\x01"}}), FALSE, m_avOnly), 0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(m_usb.getLastHealthCheckResult()["usb_devices"]["apt"].asString(), "HEALTHY");

    EXPECT_EQ(Evaluate(Response(1, {}, false), TRUE, m_handler), kFail);
    EXPECT_EQ(Messages(), (std::list<std::wstring>{
                              kHeader, L"Internal Error - Missing WindowsUSBDevices Application.\r"}));

    State("");
    EXPECT_EQ(Evaluate(Response(1, {{2, "\x01"}}), TRUE, m_handler), 0) << "no drive, nothing to do";
    EXPECT_EQ(Messages(), std::list<std::wstring>{kHeader});
    EXPECT_TRUE(m_handler.Calls().empty());
}

TEST_F(UsbClassTest, CollectSwitchComesFromTheStore)
{
    m_config.setEnableCollectHealth(13, false);
    Usb usb(&m_config);
    State(kTwoPartitions);
    CHealthClassInfo info;
    EXPECT_EQ(usb.GetHealth(info), 0);
    EXPECT_TRUE(info.m_applicationMap.empty());
    EXPECT_NE(info.m_hrStatus, 0);
    Usb noStore(nullptr);
    EXPECT_TRUE(noStore.getEnableCollectHealth());
}
