// The mounted volumes that sit on a USB mass-storage device, with what the
// disk description tells of each. Stateless: every call reads the volumes
// afresh.
#pragma once

#include <cstdint>
#include <list>
#include <string>

namespace VELMAR_COMMON {

class Logger;

// One mounted volume of a USB mass-storage device.
struct USBDeviceInfo {
    int32_t m_deviceType = 0; // 0 for every volume the probe lists
    std::wstring m_mountPath;
    std::wstring m_volumeName;
    std::wstring m_bsdName; // the medium's own node under /dev
    std::wstring m_protocol;
    bool m_isEjectable = false;
    bool m_isRemovable = false;

    // "[MountPath=..., VolumeName=..., BSDName=..., Protocol=..., IsEjectable=1,
    // IsRemovable=0, DeviceType=0]", for logging.
    std::wstring ToString() const;
};

} // namespace VELMAR_COMMON

class CUSBDeviceHelper {
public:
    // Appends one record per visible mounted volume whose medium has a BSD
    // name and the protocol "USB" (exactly); the list is not cleared first.
    // Failures are logged and skip the volume (or the whole call).
    static void GetUSBMassStorageDevicesList(std::list<VELMAR_COMMON::USBDeviceInfo>& list);
    static VELMAR_COMMON::Logger& logger();
};
