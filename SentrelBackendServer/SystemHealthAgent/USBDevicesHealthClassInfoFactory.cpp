/*
 * Lists mounted USB drives for the server and acts on the server's answer about them.
 * GetUSBMassStorageDrivesList is the shared source: GetHealth sends its result, and the
 * remediation method calls it again when the answer arrives, so messages and failed checks name
 * the drives mounted at that moment. ProcessHealthResponse holds no verdict logic itself; it fills
 * a Verdict with texts and two callbacks and hands it to ProcessVerdict. The callbacks share the
 * local pointer usb, which the first one sets and the second one passes on.
 */
#include "SentrelBackendServer/SystemHealthAgent/USBDevicesHealthClassInfoFactory.h"

#include <set>

#include <json/value.h>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/ListAttribute.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"
#include "common/Logging/Log.h"
#include "common/Probes/USBDeviceHelper.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"
#include "platform/Volumes/VolumeEject.h"

using VELMAR_COMMON::CApplicationInfo;
using VELMAR_COMMON::CAttribute;
using VELMAR_COMMON::CHealthClassInfo;
using VELMAR_COMMON::CTextStore;
using VELMAR_COMMON::TextId;
using VELMAR_COMMON::Logging::Widen;

namespace {

constexpr TextId USB_DEVICES_CHECK_TEXT = static_cast<TextId>(538);
constexpr TextId USB_DEVICES_MISSING_APP_TEXT = static_cast<TextId>(539);
constexpr TextId USB_DEVICES_UNKNOWN_REM_ACTION_TEXT = static_cast<TextId>(541);
constexpr TextId USB_DEVICES_DISCONNECT_DEVICE_TEXT = static_cast<TextId>(542);
constexpr TextId USB_DEVICES_DISCONNECT_DEVICES_TEXT = static_cast<TextId>(543);
constexpr TextId USB_DEVICES_REMOVED_DEVICE_TEXT = static_cast<TextId>(544);
constexpr TextId USB_DEVICES_REMOVE_FAILED_TEXT = static_cast<TextId>(546);

const wchar_t* const kActionLog = L"ProcessUSBMassStorageDevicesRemediationActionAttr: ";

// Turns the sorted mount points into the one text that the log lines and user messages below
// share.
std::wstring Join(const std::list<std::wstring>& paths)
{
    return StringUtils::convertListToString(paths, true);
}

} // namespace

const VELMAR_COMMON::Logger& CUSBDevicesHealthClassInfoFactory::logger()
{
    static const VELMAR_COMMON::Logger s_logger("ZuvURI.USBHealthClassInfoFactory");
    return s_logger;
}

CUSBDevicesHealthClassInfoFactory::CUSBDevicesHealthClassInfoFactory(CHealthClassInfoConfig* config)
    : CHealthClassInfoFactory(kClassId, JSON_WRAPPER::MessageConstants::MK_USB_DEVICES, config)
{
    m_bCompareHealth = true;
    SaveLoggerLevel(logger());
    // Without a configuration the flag keeps the value it already has from the base class.
    if (m_config != nullptr)
        m_bEnableCollectHealth = m_config->getEnableCollectHealth(kClassId);
}

BOOL CUSBDevicesHealthClassInfoFactory::GetUSBMassStorageDrivesList(std::list<std::wstring>& out)
{
    const qs_platform::VolumeTable table = qs_platform::LoadVolumeTable();
    // A problem text alone does not end the listing. It is logged, and the method goes on as long
    // as the mount table itself was read.
    if (!table.problem.empty())
        QS_LOG_ERROR(logger(), L"GetUSBMassStorageDrivesList: " << Widen(table.problem));
    if (!table.mountTableRead) {
        QS_LOG_ERROR(logger(),
                     L"GetUSBMassStorageDrivesList: Unable to count mounted filesystems: getfsstat. "
                     L"Error - "
                         << Widen(table.problem));
        return FALSE;
    }

    // The set both sorts and removes duplicates, which is needed because the two searches below
    // can find the same volume. If both report "/Volumes/A" and one also reports "/Volumes/B", the
    // result has two entries.
    std::set<std::wstring> drives;
    for (const qs_platform::UsbDevice& device : table.usbDevices) {
        if (device.bsdName.empty())
            continue; // no storage medium
        const std::string devicePath = "/dev/" + device.bsdName;
        QS_LOG_DEBUG(logger(), L"GetUSBMassStorageDrivesList: USB Device Name - "
                                   << Widen(device.bsdName) << L" USB Device Path - " << Widen(devicePath));
        // The device's own nodes only: a text prefix would also take other
        // disks ("/dev/sda" is a prefix of "/dev/sdaa1").
        for (const qs_platform::MountedFileSystem& fs : qs_platform::MountsOfUsbDevice(table, device)) {
            const std::wstring mountPoint = StringUtils::convertStringToWideString(fs.mountedOn, false);
            QS_LOG_DEBUG(logger(), L"GetUSBMassStorageDrivesList: Actual USB Device Path - "
                                       << Widen(fs.mountedFrom) << L" USB Mass Storage Device Volume Name - "
                                       << mountPoint);
            QS_LOG_INFO(logger(), L"GetUSBMassStorageDrivesList: Found USB Drive - " << mountPoint);
            // One device can have several mounted volumes, and each contributes its own mount
            // point.
            drives.insert(mountPoint);
        }
    }

    // The second search adds to the same set, so a drive that one search misses can still come
    // from the other. Volumes without a mount path are skipped, as there is nothing to report or
    // eject by path.
    std::list<VELMAR_COMMON::USBDeviceInfo> volumes;
    CUSBDeviceHelper::GetUSBMassStorageDevicesList(volumes);
    for (const VELMAR_COMMON::USBDeviceInfo& volume : volumes) {
        if (volume.m_mountPath.empty())
            continue;
        QS_LOG_DEBUG(logger(), L"GetUSBMassStorageDrivesList: Found USB Drive - " << volume.m_mountPath);
        drives.insert(volume.m_mountPath);
    }

    // Entries are appended and out is not cleared, so a caller that wants just these drives passes
    // an empty list, as both callers here do. The count logged below covers the drives of this
    // call.
    out.insert(out.end(), drives.begin(), drives.end());
    QS_LOG_INFO(logger(), L"GetUSBMassStorageDrivesList: Found "
                              << drives.size() << L" USB Drives - "
                              << StringUtils::convertSetToString(drives, true));
    return TRUE;
}

HRESULT CUSBDevicesHealthClassInfoFactory::GetHealth(CHealthClassInfo& info)
{
    // Switched-off collection counts as success and leaves info untouched: not even the record
    // header is set.
    if (!m_bEnableCollectHealth) {
        QS_LOG_INFO(logger(), L"GetHealth: Collect Health not enabled. Not collecting health.");
        return HEALTH_CLASS_S_OK;
    }
    QS_LOG_DEBUG(logger(), L"GetHealth: Updating USB Device list");
    std::list<std::wstring> drives;
    if (!GetUSBMassStorageDrivesList(drives)) {
        QS_LOG_ERROR(logger(), L"GetHealth: Cannot read list of USB Mass Storage devices.");
        return HEALTH_CLASS_E_FAIL;
    }

    // One entry: the joined mount points, as many as fit in one attribute.
    std::string joined;
    std::size_t added = 0;
    for (const std::wstring& drive : drives) {
        // The longer text is built in a copy and taken over after the size check, so when a drive
        // does not fit, joined still ends with the last complete mount point and no path is cut.
        std::string next = joined;
        if (!next.empty())
            next += ", ";
        next += StringUtils::convertWideStringToString(drive);
        // The size is counted in bytes of the converted text, separators included, and must stay
        // at least two bytes below the limit. With a limit of 100, a text of 98 bytes passes and
        // one of 99 does not.
        if (next.size() + 2 > HealthListAttribute::kMaxValueBytes) {
            // With five drives and three already added, this logs that two were left out. The loop
            // then stops, so a later, shorter path is not tried and what is sent is the start of
            // the sorted list.
            QS_LOG_ERROR(logger(), L"GetHealth: usbDeviceInfoList attribute full; left out "
                                       << drives.size() - added << L" drives from " << drive);
            break;
        }
        joined = std::move(next);
        ++added;
    }
    CApplicationInfo app;
    app.m_strName = StringUtils::convertWideStringToString(m_applicationName);
    app.m_hrStatus = 0;
    std::string value;
    // With no drives the attribute is not created, and the test further down then leaves out the
    // application as well. The server gets a record with a header and no application, and the
    // method still reports success.
    if (!joined.empty() && HealthListAttribute::AppendEntry(value, joined)) {
        QS_LOG_INFO(logger(),
                    L"GetHealth: Added USB Device Info - " << Widen(joined) << L" to usbDeviceInfoList attr");
        app.AddAttribute(CAttribute(kUsbDeviceInfoList, value));
    }

    SetRecordHeader(info);
    if (!app.m_attributeMap.empty())
        info.AddApplication(app);
    return HEALTH_CLASS_S_OK;
}

HRESULT CUSBDevicesHealthClassInfoFactory::ProcessHealthResponse(CHealthClassInfo& info, UINT8,
                                                                 BOOL remediate, CShaMessages& messages,
                                                                 CRemediationHandler& handler)
{
    // Starts as null and is set by castHandler. Both lambdas hold it by reference, which is valid
    // because ProcessVerdict is called before this method returns.
    CUSBDevicesRemediationHandler* usb = nullptr;
    Verdict verdict;
    verdict.log = &logger();
    verdict.followsNotification = true;
    verdict.headerText = CTextStore::GetTextFromResource(USB_DEVICES_CHECK_TEXT);
    verdict.missingAppText = CTextStore::GetTextFromResource(USB_DEVICES_MISSING_APP_TEXT);
    verdict.appDescription = "USB Devices application";
    verdict.statusName = "USB Devices";
    // The pointer form of dynamic_cast gives null for a handler of another type, and the callback
    // reports that as false instead of throwing.
    verdict.castHandler = [&usb](CRemediationHandler& h) {
        usb = dynamic_cast<CUSBDevicesRemediationHandler*>(&h);
        return usb != nullptr;
    };
    verdict.tryAgainText = L"Failed to start remediation for USB Devices. Please try again.\r";
    // Reads usb when it is called, not when it is created, so a pointer that castHandler sets in
    // between is seen here. The Json::Value argument is ignored, because the failed checks go
    // through the message collector.
    verdict.actions = [this, &usb](bool remediateNow, bool notify, const CApplicationInfo& app,
                                   CShaMessages& local, Json::Value&) {
        return ProcessUSBMassStorageDevicesRemediationActionAttr(app, remediateNow, local, usb, notify);
    };
    return ProcessVerdict(info, remediate, messages, handler, verdict);
}

HRESULT CUSBDevicesHealthClassInfoFactory::ProcessUSBMassStorageDevicesRemediationActionAttr(
    const CApplicationInfo& app, BOOL remediate, CShaMessages& messages, CUSBDevicesRemediationHandler* usb,
    BOOL notify)
{
    // An answer without this attribute asks for nothing, so it is success and adds no message.
    auto found = app.m_attributeMap.find(kRemediationAction);
    if (found == app.m_attributeMap.end()) {
        QS_LOG_DEBUG(logger(), kActionLog << L"Reply from Server does not contain "
                                             L"USBMassStorageDevicesRemediationAction attribute");
        return HEALTH_CLASS_S_OK;
    }
    const std::string& value = found->second.m_strValue;
    // The cast to unsigned char keeps bytes above 127 positive: 0xFF becomes 255 and is handled as
    // an unknown action, not as a negative number.
    const unsigned action = value.empty() ? 0u : static_cast<unsigned char>(value[0]);
    QS_LOG_DEBUG(logger(), kActionLog << L"USBMassStorageDevicesRemediationAction - " << action);

    std::list<std::wstring> drives;
    // The drives are read anew, since some may have been plugged in or removed since GetHealth
    // ran. With an empty list there is nothing to eject and nothing to tell the user.
    GetUSBMassStorageDrivesList(drives);
    if (drives.empty()) {
        QS_LOG_INFO(logger(), kActionLog << L"list of USB Mass Storage devices is empty ");
        return HEALTH_CLASS_S_OK;
    }
    const std::wstring joined = Join(drives);
    Json::Value paths(Json::arrayValue);
    for (const std::wstring& drive : drives)
        paths.append(StringUtils::convertWideStringToString(drive));

    if (action == 0) {
        QS_LOG_INFO(logger(), kActionLog
                                  << L"Reply from Server contains USBMassStorageDevicesRemediationAction "
                                     L"attribute. No remediation action specified for USB Mass Storage "
                                     L"Devices ");
        return HEALTH_CLASS_S_OK;
    }
    // Recorded before the remediate flag is looked at, so the drives appear as a failed check
    // whether they are ejected, the user is asked to disconnect them, or the action is unknown.
    // Action 0 has already returned and records nothing.
    messages.AddFailedCheck("not_allowed", paths);
    // Without remediation, every action other than 0 leads to the same request to the user; the
    // exact value matters only below. One drive selects the singular text, two or more the plural.
    if (!remediate) {
        QS_LOG_INFO(logger(), kActionLog
                                  << L"Reply from Server contains USBMassStorageDevicesRemediationAction "
                                     L"attribute. Remediate is False");
        messages.AddMessage(CTextStore::GetFormattedTextFromResource(
            drives.size() == 1 ? USB_DEVICES_DISCONNECT_DEVICE_TEXT : USB_DEVICES_DISCONNECT_DEVICES_TEXT,
            joined.c_str()));
        return HEALTH_CLASS_S_OK;
    }
    if (action != 1) {
        QS_LOG_ERROR(logger(), kActionLog
                                   << L"Reply from Server contains USBMassStorageDevicesRemediationAction "
                                      L"attribute. Unknown remediation action specified for USB Mass "
                                      L"Storage Devices "
                                   << action);
        messages.AddMessage(CTextStore::GetTextFromResource(USB_DEVICES_UNKNOWN_REM_ACTION_TEXT));
        return HEALTH_CLASS_E_FAIL;
    }

    std::wstring failedDevices;
    // Starts as a failure, so a null usb skips the call and ends in the failure message below
    // instead of passing for a successful removal.
    uint32_t ejected = HEALTH_CLASS_E_FAIL;
    if (usb != nullptr)
        ejected = usb->EjectUSBMassStorageDevices(notify, failedDevices);
    // Success needs both signs: a zero result and no device named as failed. A zero result with a
    // name in failedDevices is still reported as a failure.
    if (ejected == 0 && failedDevices.empty()) {
        messages.AddMessage(
            CTextStore::GetFormattedTextFromResource(USB_DEVICES_REMOVED_DEVICE_TEXT, joined.c_str()));
        return HEALTH_CLASS_S_OK;
    }
    // When the handler fails without naming a device, the message lists all drives found above, so
    // the user does not get a text with an empty place in it.
    if (failedDevices.empty())
        failedDevices = joined;
    QS_LOG_ERROR(logger(),
                 kActionLog << L"Failed to remove following USB Mass Storage devices - " << failedDevices);
    messages.AddMessage(
        CTextStore::GetFormattedTextFromResource(USB_DEVICES_REMOVE_FAILED_TEXT, failedDevices.c_str()));
    return HEALTH_CLASS_E_FAIL;
}
