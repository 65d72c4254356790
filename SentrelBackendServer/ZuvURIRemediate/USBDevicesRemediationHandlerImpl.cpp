#include "SentrelBackendServer/ZuvURIRemediate/USBDevicesRemediationHandlerImpl.h"

#include <chrono>
#include <set>

#include "common/Logging/Log.h"
#include "common/Probes/USBDeviceHelper.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/Volumes/VolumeEject.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

constexpr int kAttempts = 3;
constexpr std::chrono::milliseconds kPause(500);
constexpr std::chrono::seconds kEjectTimeout(60);

} // namespace

const VELMAR_COMMON::Logger& CUSBDevicesRemediationHandlerImpl::logger()
{
    static const VELMAR_COMMON::Logger s_logger("ZuvURIRemediate.USBDevicesRemediationHandlerImpl");
    return s_logger;
}

BOOL CUSBDevicesRemediationHandlerImpl::GetUSBMassStorageDrivesList(std::list<std::wstring>& volumes,
                                                                    std::list<std::string>& devices)
{
    const qs_platform::VolumeTable table = qs_platform::LoadVolumeTable();
    if (!table.mountTableRead) {
        QS_LOG_ERROR(logger(),
                     L"GetUSBMassStorageDrivesList: Unable to count mounted filesystems: getfsstat. "
                     L"Error - "
                         << Widen(table.problem));
        return FALSE;
    }
    if (!table.problem.empty())
        QS_LOG_ERROR(logger(), L"GetUSBMassStorageDrivesList: " << Widen(table.problem));

    std::set<std::wstring> volumeSet;
    std::set<std::string> deviceSet;
    for (const qs_platform::UsbDevice& device : table.usbDevices) {
        for (const qs_platform::MountedFileSystem& fs : qs_platform::MountsOfUsbDevice(table, device)) {
            volumeSet.insert(StringUtils::convertStringToWideString(fs.mountedOn, false));
            deviceSet.insert(fs.mountedFrom);
        }
    }

    std::list<VELMAR_COMMON::USBDeviceInfo> probed;
    CUSBDeviceHelper::GetUSBMassStorageDevicesList(probed);
    for (const VELMAR_COMMON::USBDeviceInfo& volume : probed) {
        if (volume.m_mountPath.empty() || volume.m_bsdName.empty())
            continue;
        volumeSet.insert(volume.m_mountPath);
        deviceSet.insert(StringUtils::convertWideStringToString(volume.m_bsdName));
    }

    volumes.insert(volumes.end(), volumeSet.begin(), volumeSet.end());
    devices.insert(devices.end(), deviceSet.begin(), deviceSet.end());
    QS_LOG_INFO(logger(), L"GetUSBMassStorageDrivesList: Number of USB Mass Storage volumes - "
                              << volumes.size() << L" [" << StringUtils::convertListToString(volumes, true)
                              << L"]");
    return TRUE;
}

BOOL CUSBDevicesRemediationHandlerImpl::EjectUSBDiskDrives()
{
    std::list<std::wstring> volumes;
    std::list<std::string> devices;
    GetUSBMassStorageDrivesList(volumes, devices);
    if (devices.empty()) {
        QS_LOG_DEBUG(logger(), L"EjectUSBDiskDrives: List of USB Mass Storage devices is empty ");
        return TRUE;
    }
    int removed = 0;
    int failed = 0;
    for (const std::string& device : devices) {
        const std::string command = VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::DISKUTIL) +
                                    " eject " + ExecuteCommandHelper::GetEscapedArgument(device);
        const VELMAR_COMMON::CommandResult result =
            VELMAR_COMMON::GetCommandRunner().Run(command, kEjectTimeout, true);
        QS_LOG_DEBUG(logger(), L"EjectUSBDiskDrives: Command - "
                                   << Widen(command) << L" started " << result.started << L" timed out "
                                   << result.timedOut << L" exit status " << result.exitStatus);
        if (result.Succeeded()) {
            ++removed;
            continue;
        }
        QS_LOG_ERROR(logger(), L"EjectUSBDiskDrives: Failed to remove Disk drive - "
                                   << Widen(device) << L" Error - " << result.exitStatus
                                   << (result.timedOut ? L" (timed out)" : L""));
        ++failed;
    }
    QS_LOG_DEBUG(logger(), L"EjectUSBDiskDrives: Removed " << removed << L" Failed " << failed);
    return failed == 0 ? TRUE : FALSE;
}

uint32_t CUSBDevicesRemediationHandlerImpl::EjectUSBMassStorageDevices(BOOL, std::wstring&)
{
    std::list<std::wstring> volumes;
    std::list<std::string> devices;
    GetUSBMassStorageDrivesList(volumes, devices);
    if (volumes.empty()) {
        QS_LOG_DEBUG(logger(), L"EjectUSBMassStorageDevices: List of USB Mass Storage devices is empty ");
        return 0;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!EjectUSBDiskDrives())
            QS_LOG_DEBUG(logger(), L"EjectUSBMassStorageDevices: EjectUSBDiskDrives failed ");
        volumes.clear();
        devices.clear();
        GetUSBMassStorageDrivesList(volumes, devices);
        if (volumes.empty()) {
            QS_LOG_DEBUG(logger(), L"EjectUSBMassStorageDevices: All USB Disk drives removed successfully ");
            return 0;
        }
        VELMAR_COMMON::GetClock().Sleep(kPause);
    }
    QS_LOG_ERROR(logger(),
                 L"EjectUSBMassStorageDevices: Some USB Disk drives are in use and could not be removed - ["
                     << StringUtils::convertListToString(volumes, true) << L"].");
    return 1;
}
