// CUSBDevicesHealthClassInfoFactory: the health class "usb_devices" (id 13).
// It reports the mount points of the mounted USB mass-storage drives and,
// when the server asks for their removal, has the remediation handler eject
// them or tells the user to disconnect them. Drives are found two ways and
// merged: the USB device registry matched against the mounted file systems,
// and the USB mass-storage probe over the disk descriptions.
//
// Attributes of the application "MacUSBDevices":
//   1 usbDeviceInfoList (to the server): one list entry, the sorted mount
//     points joined by ", ";
//   2 USBMassStorageDevicesRemediationAction (from the server): first byte
//     0 no action, 1 eject; an empty value reads as 0.
#pragma once

#include <list>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"

class CUSBDevicesRemediationHandler;

class CUSBDevicesHealthClassInfoFactory : public CHealthClassInfoFactory {
public:
    static constexpr uint32_t kClassId = 13;
    static constexpr UINT16 kUsbDeviceInfoList = 1;
    static constexpr UINT16 kRemediationAction = 2;

    explicit CUSBDevicesHealthClassInfoFactory(CHealthClassInfoConfig* config);

    void setHealthClassInfoConfig(CHealthClassInfoConfig* config) override { m_config = config; }
    // 0, or 0x80000008 (record untouched) when the drives cannot be listed.
    HRESULT GetHealth(VELMAR_COMMON::CHealthClassInfo& info) override;
    HRESULT ProcessHealthResponse(VELMAR_COMMON::CHealthClassInfo& info, UINT8 sohVersion, BOOL remediate,
                                  CShaMessages& messages, CRemediationHandler& handler) override;

    // Appends the sorted mount points of every USB drive, each once; false
    // when the mount table or the USB registry cannot be read.
    static BOOL GetUSBMassStorageDrivesList(std::list<std::wstring>& out);
    // usb is null when the evaluation does not remediate.
    HRESULT ProcessUSBMassStorageDevicesRemediationActionAttr(const VELMAR_COMMON::CApplicationInfo& app,
                                                              BOOL remediate, CShaMessages& messages,
                                                              CUSBDevicesRemediationHandler* usb,
                                                              BOOL notify);

    static const VELMAR_COMMON::Logger& logger();

private:
    std::wstring m_applicationName = L"MacUSBDevices";
};
