// CUSBDevicesRemediationHandlerImpl: ejects every mounted volume that lies on
// a USB device with the disk utility, trying again while volumes remain.
// Volumes are found two ways: the USB device registry matched against the
// mounted file systems (by the device's own node or one of its partition
// nodes), and the USB mass-storage probe over the disk descriptions.
#pragma once

#include <list>
#include <string>

#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"

namespace VELMAR_COMMON {
class Logger;
}

class CUSBDevicesRemediationHandlerImpl : public CUSBDevicesRemediationHandler {
public:
    // Appends the mount points and the device names ("/dev/<node>" from the
    // mount table, the bare BSD name from the probe), each list sorted and
    // without duplicates; FALSE (nothing appended) when the mount table
    // cannot be read.
    BOOL GetUSBMassStorageDrivesList(std::list<std::wstring>& volumes, std::list<std::string>& devices);
    // One "diskutil eject" per device; TRUE when there was none or all succeeded.
    BOOL EjectUSBDiskDrives();
    // 0 when no USB volume is mounted at the end, 1 when some stay after
    // three attempts. The text is left as it came.
    uint32_t EjectUSBMassStorageDevices(BOOL notify, std::wstring& message) override;

    static const VELMAR_COMMON::Logger& logger();
};
