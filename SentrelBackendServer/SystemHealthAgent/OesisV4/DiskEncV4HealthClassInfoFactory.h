// CDiskEncryptionV4HealthClassInfoFactory: disk-encryption products found by
// the SDK (category 3) with the locations each reports as encrypted, and the
// pseudo-application "DiskEncryptionApp" that names the Mac's own volumes
// (the root volume and the data volumes). The last known state of every
// location is kept in a store that the health-monitor configuration persists;
// it answers when the SDK cannot read a product's state. No remediation.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "SentrelBackendServer/SystemHealthAgent/OesisV4/SdkHealthClassInfoFactory.h"
#include "common/Probes/DiskUtils.h"

namespace qs_platform {
struct VolumeTable;
}

namespace VELMAR_COMMON {
// Attributes the class reports.
inline constexpr UINT16 DiskEncSystemRootDrive = 1;
inline constexpr UINT16 DiskEncDrivesList = 2;
inline constexpr UINT16 DiskEncProductVersion = 3;
inline constexpr UINT16 DiskEncProductVendor = 4;
inline constexpr UINT16 DiskEncEncryptedLocations = 5;
inline constexpr UINT16 DiskEncProductStatus = 9;
// Attributes of the server's evaluation.
inline constexpr UINT16 DiskEncLocationsNotEncrypted = 6;
inline constexpr UINT16 DiskEncUpgrade = 7;
inline constexpr UINT16 DiskEncInstallProduct = 8;
inline constexpr UINT16 DiskEncUpdateStatus = 10;
} // namespace VELMAR_COMMON

// The stored locations of one product, by path, with a hashed index so that
// merging a reading costs the same per location however many there are.
// Locations are only ever added, so the index's pointers stay valid.
struct EncryptionLocationInfoV4 {
    EncryptionLocationInfoV4() = default;
    EncryptionLocationInfoV4(const EncryptionLocationInfoV4&) = delete;
    EncryptionLocationInfoV4& operator=(const EncryptionLocationInfoV4&) = delete;

    // The stored location of path, or null.
    OesisDiskEncryptionLocation* Find(const std::string& path);
    // Stores location whole under its path (which must be new).
    void Add(const OesisDiskEncryptionLocation& location);

    std::map<std::string, OesisDiskEncryptionLocation> m_locations;

private:
    std::unordered_map<std::string, OesisDiskEncryptionLocation*> m_byPath;
};

const char* GetEncryptionStateAsString(int32_t state);
// "[(Path=p State=Encrypted), ...]" of the locations with a path.
std::string
GetEncryptionStateMapAsString(const std::map<std::string, OesisDiskEncryptionLocation>& locations);

// Items of a location list: a 16-bit big-endian byte count, then the bytes.
// The list stops before the item that would take it past 65535 bytes;
// leftOut, when given, is set to the number of items left out.
std::string EncodeLocationsList(const std::list<std::string>& items, std::size_t* leftOut = nullptr);

class CDiskEncryptionV4HealthClassInfoFactory : public CSdkHealthClassInfoFactory {
public:
    explicit CDiskEncryptionV4HealthClassInfoFactory(CHealthClassInfoConfig* config);
    static const SdkHealthClassTraits kTraits;
    static const VELMAR_COMMON::Logger& logger();

    // Neither cache time is reset.
    void resetCache() override {}

    // Product detection: the SDK's result, or 0x80000008 without an adapter
    // or when the SDK failed.
    HRESULT UpdateDiskEncApps();
    int32_t GetEncryptedLocations(const std::string productName, VELMAR_COMMON::CAttribute& attribute);
    int32_t GetProductStatus(const std::string productName, VELMAR_COMMON::CAttribute& attribute);

    void ReadDiskEncInfoToMonitor();
    int WriteDiskEncInfoToMonitor();
    bool UpdateEncryptionStateInfo(const std::string& product, const OesisDiskEncryptionState& state);
    bool UpdateEncryptionLocationState(const std::string& product, const std::string& path, int32_t state);
    bool GetEncryptionStateFromMap(const std::string& product,
                                   std::map<std::string, OesisDiskEncryptionLocation>& out);

    int ProcessUpgradeAttr(const VELMAR_COMMON::CApplicationInfo& application, CShaMessages& messages);
    int ProcessStatusAttr(const VELMAR_COMMON::CApplicationInfo& application, CShaMessages& messages);
    HRESULT ProcessLocationsNotEncryptedAttr(const VELMAR_COMMON::CApplicationInfo& application,
                                             CShaMessages& messages);
    // 0, or 0x80000008 when an item's length runs past the value.
    static HRESULT ParseLocationsList(const std::string& value, std::list<std::wstring>& list);

    // Volume inventory, run by every collection in this order.
    void UpdateDiskInfoMap();
    bool GetMountedDrivesList(std::map<std::string, std::string>& mountPaths,
                              std::map<std::string, std::string>& drives);
    int GetSystemRootDrive(std::map<std::string, std::string> mountPaths,
                           VELMAR_COMMON::CAttribute& attribute);
    int GetDrivesList(std::map<std::string, std::string> drives, VELMAR_COMMON::CAttribute& attribute);
    // The volume name of the disk mounted from device ("" when the mount is
    // not listed); bsdName gets the disk's BSD name.
    std::string GetMountedDriveVolumeName(const std::string& device, std::string& bsdName);
    // The BSD name of the volume's recovery disk, or "".
    std::string GetRecoveryDiskName(const std::string& bsdName);

    const DiskInfoMap& diskInfoTable() const { return m_diskInfo; }
    const std::map<std::string, std::string>& recoveryDisks() const { return m_recoveryDisks; }

    // Seconds between SDK attempts to read a product's state.
    static constexpr int kRetryDelaySeconds = 8;

protected:
    HRESULT Detect() override;
    void AddLeadingApplications(VELMAR_COMMON::CHealthClassInfo& record) override;
    void AddClassAttributes(const std::string& productName,
                            VELMAR_COMMON::CApplicationInfo& application) override;
    bool TakeRemediationInterface(CRemediationHandler&) override { return true; }
    void DropRemediationInterface() override {}
    bool ProcessClassAttributes(const VELMAR_COMMON::CApplicationInfo& application, BOOL allowed,
                                CShaMessages& messages, BOOL notify) override;
    std::wstring MissingValueText(int, const std::wstring&) const override { return {}; }

private:
    const std::wstring m_diskEncAppName = L"DiskEncryptionApp";
    std::map<std::string, EncryptionLocationInfoV4> m_encryptionStates;
    std::map<std::string, std::string> m_recoveryDisks; // recovery disk -> volume name
    DiskInfoMap m_diskInfo;
    // The volumes of the mount scan under way, so that every mount of one
    // scan is named from the same snapshot.
    const qs_platform::VolumeTable* m_scanTable = nullptr;
    std::mutex m_storeMutex;
};
