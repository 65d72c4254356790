// Health class ids, health states and the shared names of the health model.
// Header only and free of heavy includes: message classes and health classes
// include it alike.
#pragma once

#include <cstdint>
#include <string>

namespace VELMAR_COMMON {

// Health class ids as carried in statements of health and messages (32 bits).
enum tagHealthClassType : uint32_t {
    HEALTH_CLASS_SYSTEM_INFO = 0,
    HEALTH_CLASS_SERVICES = 1,
    HEALTH_CLASS_FIREWALL = 2,
    HEALTH_CLASS_ANTIVIRUS = 3,
    HEALTH_CLASS_ANTISPYWARE = 4,
    HEALTH_CLASS_P2P = 5,
    HEALTH_CLASS_PROCESSES = 6,
    HEALTH_CLASS_REGISTRY_KEYS = 10,
    HEALTH_CLASS_PATCH_MANAGEMENT = 11,
    HEALTH_CLASS_HOTFIXES = 12,
    HEALTH_CLASS_USB_DEVICES = 13,
    HEALTH_CLASS_VIRTUAL_MACHINES = 14,
    HEALTH_CLASS_NETWORK_CONNECTIONS = 15,
    HEALTH_CLASS_DISK_ENCRYPTION = 16,
    HEALTH_CLASS_INSTALLED_APPLICATIONS = 17,
    HEALTH_CLASS_FILE_CHECK = 18,
    HEALTH_CLASS_CUSTOM_SCRIPT = 19,
};

// Health state of an evaluation; stored in signed 32-bit fields.
enum tagHealthState : int32_t {
    NOTSET = 0,
    HEALTHY = 1,
    PENDING = 2,
    QUARANTINE = 3,
};

// Health class names.
inline constexpr const wchar_t SystemInfoHealthClassName[] = L"SystemInfo";
inline constexpr const wchar_t ServicesHealthClassName[] = L"Services";
inline constexpr const wchar_t FirewallHealthClassName[] = L"Firewall";
inline constexpr const wchar_t AntiVirusHealthClassName[] = L"AntiVirus";
inline constexpr const wchar_t AntiSpywareHealthClassName[] = L"AntiSpyware";
inline constexpr const wchar_t P2PHealthClassName[] = L"P2P";
inline constexpr const wchar_t ProcessesHealthClassName[] = L"Processes";
inline constexpr const wchar_t RegistryHealthClassName[] = L"RegistryKeys";
inline constexpr const wchar_t PatchManagementHealthClassName[] = L"PatchManagement";
inline constexpr const wchar_t HotFixesHealthClassName[] = L"Hotfixes";
inline constexpr const wchar_t USBDevicesHealthClassName[] = L"USBDevices";
inline constexpr const wchar_t VirtualMachineHealthClassName[] = L"VirtualMachines";
inline constexpr const wchar_t NetworkConnectionsHealthClassName[] = L"NetworkConnections";
inline constexpr const wchar_t DiskEncryptionHealthClassName[] = L"DiskEncryption";
inline constexpr const wchar_t InstalledAppHealthClassName[] = L"InstalledApplications";
inline constexpr const wchar_t FileCheckHealthClassName[] = L"FileCheck";
inline constexpr const wchar_t CustomScriptHealthClassName[] = L"CustomScript";
inline constexpr const wchar_t UnknownHealthClassName[] = L"Unknown";

// Host machine types as the health check engine reports them.
inline constexpr const char HostMachineTypeDesktop[] = "Desktop";
inline constexpr const char HostMachineTypeLaptop[] = "Laptop";
inline constexpr const char HostMachineTypeVirtualMachine[] = "VirtualMachine";
inline constexpr const char HostMachineTypeServer[] = "Server";
inline constexpr const char HostMachineTypeOther[] = "Other";
inline constexpr const char HostMachineTypeUnknown[] = "Unknown";

// Name of a health class id; "Unknown" for ids without a class.
inline const wchar_t* GetVelmarHealthClassNameText(uint32_t id)
{
    switch (id) {
    case HEALTH_CLASS_SYSTEM_INFO:
        return SystemInfoHealthClassName;
    case HEALTH_CLASS_SERVICES:
        return ServicesHealthClassName;
    case HEALTH_CLASS_FIREWALL:
        return FirewallHealthClassName;
    case HEALTH_CLASS_ANTIVIRUS:
        return AntiVirusHealthClassName;
    case HEALTH_CLASS_ANTISPYWARE:
        return AntiSpywareHealthClassName;
    case HEALTH_CLASS_P2P:
        return P2PHealthClassName;
    case HEALTH_CLASS_PROCESSES:
        return ProcessesHealthClassName;
    case HEALTH_CLASS_REGISTRY_KEYS:
        return RegistryHealthClassName;
    case HEALTH_CLASS_PATCH_MANAGEMENT:
        return PatchManagementHealthClassName;
    case HEALTH_CLASS_HOTFIXES:
        return HotFixesHealthClassName;
    case HEALTH_CLASS_USB_DEVICES:
        return USBDevicesHealthClassName;
    case HEALTH_CLASS_VIRTUAL_MACHINES:
        return VirtualMachineHealthClassName;
    case HEALTH_CLASS_NETWORK_CONNECTIONS:
        return NetworkConnectionsHealthClassName;
    case HEALTH_CLASS_DISK_ENCRYPTION:
        return DiskEncryptionHealthClassName;
    case HEALTH_CLASS_INSTALLED_APPLICATIONS:
        return InstalledAppHealthClassName;
    case HEALTH_CLASS_FILE_CHECK:
        return FileCheckHealthClassName;
    case HEALTH_CLASS_CUSTOM_SCRIPT:
        return CustomScriptHealthClassName;
    default:
        return UnknownHealthClassName;
    }
}

inline std::wstring GetVelmarHealthClassName(uint32_t id)
{
    return GetVelmarHealthClassNameText(id);
}

// Name of a health state: "NOTSET", "HEALTHY", "PENDING", "QUARANTINE"; any
// other value gives unknownText (callers differ: "Unknown" or "UNKNOWN").
inline const char* GetHealthStateName(int32_t state, const char* unknownText = "Unknown")
{
    switch (state) {
    case NOTSET:
        return "NOTSET";
    case HEALTHY:
        return "HEALTHY";
    case PENDING:
        return "PENDING";
    case QUARANTINE:
        return "QUARANTINE";
    default:
        return unknownText;
    }
}

} // namespace VELMAR_COMMON
