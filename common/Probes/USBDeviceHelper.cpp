/*
 * Lists mounted volumes whose disk description names the USB protocol. One volume table is loaded
 * per call; the mounted paths and each volume's description are both taken from it, and matching
 * volumes are appended to the caller's list. ToString gives the one-line form that is logged for
 * each find.
 */
#include "common/Probes/USBDeviceHelper.h"

#include <sstream>
#include <vector>

#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/Volumes/Volumes.h"

namespace VELMAR_COMMON {

std::wstring USBDeviceInfo::ToString() const
{
    std::wostringstream out;
    out << L"[MountPath=" << m_mountPath << L", VolumeName=" << m_volumeName << L", BSDName=" << m_bsdName
        << L", Protocol=" << m_protocol << L", IsEjectable=" << (m_isEjectable ? 1 : 0) << L", IsRemovable="
        << (m_isRemovable ? 1 : 0) << L", DeviceType=" << m_deviceType << L"]";
    return out.str();
}

} // namespace VELMAR_COMMON

namespace {

std::wstring Wide(const std::string& utf8)
{
    return StringUtils::convertStringToWideString(utf8, false);
}

} // namespace

VELMAR_COMMON::Logger& CUSBDeviceHelper::logger()
{
    static VELMAR_COMMON::Logger s_logger("ZuvURI.USBDeviceHelper");
    return s_logger;
}

void CUSBDeviceHelper::GetUSBMassStorageDevicesList(std::list<VELMAR_COMMON::USBDeviceInfo>& list)
{
    const qs_platform::VolumeTable table = qs_platform::LoadVolumeTable();
    // A problem with the table is logged but does not end the call; whatever the table still holds
    // is used. Only an empty list of volumes stops the work.
    if (!table.problem.empty())
        QS_LOG_ERROR(logger(),
                     L"GetUSBMassStorageDevicesList: " << VELMAR_COMMON::Logging::Widen(table.problem));
    const std::vector<std::string> volumes = qs_platform::MountedVolumePaths(table, true);
    if (volumes.empty()) {
        QS_LOG_ERROR(logger(), L"GetUSBMassStorageDevicesList: NSFileManager failed to read list of mounted "
                               L"volumes.");
        return;
    }
    for (const std::string& path : volumes) {
        if (path.empty())
            continue;
        // Made anew for each path, so no field of the previous volume can show up in this one.
        qs_platform::DiskDescription description;
        if (!qs_platform::DescribeVolume(table, path, description)) {
            QS_LOG_ERROR(logger(), L"GetUSBMassStorageDevicesList: Failed to create disk from Volume Path.");
            // One volume that cannot be described costs just its own record; the loop goes on with
            // the next.
            continue;
        }
        VELMAR_COMMON::USBDeviceInfo info;
        info.m_mountPath = Wide(path);
        info.m_volumeName = Wide(description.volumeName);
        info.m_bsdName = Wide(description.bsdName);
        info.m_protocol = Wide(description.protocol);
        info.m_isEjectable = description.ejectable;
        info.m_isRemovable = description.removable;
        // Needs a mount path and a BSD name; an empty volume name is accepted. The protocol
        // comparison is exact, so "usb" would not match.
        if (info.m_mountPath.empty() || info.m_bsdName.empty() || info.m_protocol != L"USB")
            continue;
        info.m_deviceType = 0;
        QS_LOG_INFO(logger(),
                    L"GetUSBMassStorageDevicesList: Found USB Mass Storage Device: " << info.ToString());
        list.push_back(info);
    }
}
