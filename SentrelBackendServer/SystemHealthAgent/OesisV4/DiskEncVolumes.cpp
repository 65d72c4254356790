// The volume inventory of the disk-encryption class: the root volume's name
// and the data volumes' names, from the mount table, the disk descriptions,
// the diskutil listings (content types, APFS roles) and diskutil info (the
// recovery disk of a volume).
#include <array>
#include <chrono>
#include <sstream>

#include "SentrelBackendServer/SystemHealthAgent/OesisV4/DiskEncV4HealthClassInfoFactory.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/Volumes/Volumes.h"

using VELMAR_COMMON::CAttribute;
using VELMAR_COMMON::Logging::Widen;

namespace {

constexpr std::chrono::seconds kDiskUtilTimeout{30};
// The volume name buffer of the disk description: 255 bytes of UTF-8.
constexpr size_t kMaxVolumeNameBytes = 255;
const char* const kBlanks = " \t\r\n";

std::string DiskUtil(const std::string& arguments)
{
    return VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::DISKUTIL) + " " + arguments;
}

// The last word of the first "Recovery Disk:" line, or "".
std::string RecoveryDiskOf(const std::string& info)
{
    std::istringstream lines(info);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("Recovery Disk:") == std::string::npos)
            continue;
        std::istringstream words(line);
        std::string word;
        std::string last;
        while (words >> word)
            last = word;
        return last;
    }
    return "";
}

// A skip role of a data volume with its log word, tested in this order.
struct SkipRole {
    const char* role;
    const wchar_t* word;
};
constexpr std::array<SkipRole, 6> kSkipRoles{{{"preboot", L"Preboot"},
                                              {"recovery", L"Recovery"},
                                              {"vm", L"VM"},
                                              {"update", L"Update"},
                                              {"xart", L"xART"},
                                              {"hardware", L"Hardware"}}};

} // namespace

void CDiskEncryptionV4HealthClassInfoFactory::UpdateDiskInfoMap()
{
    m_diskInfo.clear();
    CDiskUtils parser;
    VELMAR_COMMON::CommandResult list = VELMAR_COMMON::RunCommand(DiskUtil("list -plist"), kDiskUtilTimeout);
    if (list.Succeeded() && !list.output.empty() && !list.truncated)
        parser.ParseDiskUtilListCommandOutput(list.output, m_diskInfo);
    else
        QS_LOG_ERROR(
            logger(),
            L"UpdateDiskInfoMap: Failed to execute 'diskutil list' command or command result is empty.");
    VELMAR_COMMON::CommandResult apfs =
        VELMAR_COMMON::RunCommand(DiskUtil("apfs list -plist"), kDiskUtilTimeout);
    if (apfs.Succeeded() && !apfs.output.empty() && !apfs.truncated)
        parser.ParseDiskUtilAPFSListCommandOutput(apfs.output, m_diskInfo);
    else
        QS_LOG_ERROR(logger(),
                     L"UpdateDiskInfoMap: Failed to execute 'diskutil apfs list' command or command "
                     L"result is empty.");
    for (const auto& entry : m_diskInfo)
        QS_LOG_DEBUG(logger(), L"UpdateDiskInfoMap: " << Widen(entry.second.toString()));
}

bool CDiskEncryptionV4HealthClassInfoFactory::GetMountedDrivesList(
    std::map<std::string, std::string>& mountPaths, std::map<std::string, std::string>& drives)
{
    const qs_platform::VolumeTable table = qs_platform::LoadVolumeTable();
    if (!table.mountTableRead) {
        QS_LOG_ERROR(logger(),
                     L"GetMountedDrivesList: Unable to count mounted filesystems: getfsstat. Error - "
                         << Widen(table.problem));
        return false;
    }
    m_scanTable = &table;
    for (const qs_platform::MountedFileSystem& mount : table.mounts) {
        std::string bsd;
        const std::string name = GetMountedDriveVolumeName(mount.mountedFrom, bsd);
        if (StringUtils::toLower(mount.mountedOn) == "/private/var/vm")
            continue;
        if (name.empty()) {
            // A file system of no disk (proc, tmpfs, ...) or a disk without a
            // volume name: nothing to check for encryption.
            QS_LOG_DEBUG(logger(), L"GetMountedDrivesList: Volume Name not found for '"
                                       << Widen(bsd) << L"' (" << Widen(mount.mountedFrom)
                                       << L") mounted on '" << Widen(mount.mountedOn) << L"'.");
            continue;
        }
        mountPaths[mount.mountedOn] = name;
        drives[bsd.empty() ? mount.mountedOn : bsd] = name;
    }
    m_scanTable = nullptr;
    return true;
}

std::string CDiskEncryptionV4HealthClassInfoFactory::GetMountedDriveVolumeName(const std::string& device,
                                                                               std::string& bsdName)
{
    bsdName.clear();
    static const std::string kDev = "/dev/";
    const std::string node = device.compare(0, kDev.size(), kDev) == 0 ? device.substr(kDev.size()) : device;
    qs_platform::VolumeTable loaded;
    if (m_scanTable == nullptr)
        loaded = qs_platform::LoadVolumeTable();
    const qs_platform::VolumeTable& table = m_scanTable != nullptr ? *m_scanTable : loaded;
    auto described = table.disks.find(node);
    if (node.empty() || described == table.disks.end()) {
        // Only a device node names a disk; other sources are file systems of none.
        if (device.compare(0, kDev.size(), kDev) == 0)
            QS_LOG_ERROR(logger(),
                         L"GetMountedDriveVolumeName: Failed to create disk object for " << Widen(device));
        else
            QS_LOG_DEBUG(logger(), L"GetMountedDriveVolumeName: No disk for " << Widen(device));
        return "";
    }
    const qs_platform::DiskDescription& disk = described->second;
    bsdName = disk.bsdName.empty() ? node : disk.bsdName;
    const std::string recovery = GetRecoveryDiskName(bsdName);
    if (disk.ejectable) {
        QS_LOG_DEBUG(logger(), L"GetMountedDriveVolumeName: Ignoring ejectable drive - " << Widen(device));
        return "";
    }
    if (disk.volumeName.empty())
        return "";
    if (disk.volumeName.size() > kMaxVolumeNameBytes) {
        QS_LOG_ERROR(logger(), L"GetMountedDriveVolumeName: Failed to get string from CFString for "
                                   << Widen(device) << L" (the name has " << disk.volumeName.size()
                                   << L" bytes of UTF-8)");
        return "";
    }
    const std::string name = StringUtils::trim(disk.volumeName, kBlanks);
    if (!name.empty() && !recovery.empty())
        m_recoveryDisks[recovery] = name;
    return name;
}

std::string CDiskEncryptionV4HealthClassInfoFactory::GetRecoveryDiskName(const std::string& bsdName)
{
    if (bsdName.empty())
        return "";
    const VELMAR_COMMON::CommandResult info = VELMAR_COMMON::RunCommand(
        DiskUtil("info " + ExecuteCommandHelper::GetEscapedArgument(bsdName)), kDiskUtilTimeout);
    if (!info.started || info.timedOut)
        return "";
    return StringUtils::trim(RecoveryDiskOf(info.output), kBlanks);
}

int CDiskEncryptionV4HealthClassInfoFactory::GetSystemRootDrive(std::map<std::string, std::string> mountPaths,
                                                                CAttribute& attribute)
{
    attribute = CAttribute(VELMAR_COMMON::DiskEncSystemRootDrive, "");
    auto root = mountPaths.find("/");
    if (root != mountPaths.end() && !root->second.empty())
        attribute = CAttribute(VELMAR_COMMON::DiskEncSystemRootDrive, root->second);
    return 0;
}

int CDiskEncryptionV4HealthClassInfoFactory::GetDrivesList(std::map<std::string, std::string> drives,
                                                           CAttribute& attribute)
{
    std::list<std::string> names;
    for (const auto& drive : drives) {
        const std::string& key = drive.first;
        const std::string& name = drive.second;
        if (m_recoveryDisks.count(key) != 0) {
            QS_LOG_DEBUG(logger(), L"GetDrivesList: Ignoring recovery disk '"
                                       << Widen(key) << L"' with volume name '" << Widen(name) << L"'.");
            continue;
        }
        auto info = m_diskInfo.find(key);
        if (info != m_diskInfo.end()) {
            if (info->second.m_type == "EFI") {
                QS_LOG_DEBUG(logger(), L"GetDrivesList: Ignoring EFI disk '"
                                           << Widen(key) << L"' with volume name '" << Widen(name) << L"'.");
                continue;
            }
            bool skipped = false;
            for (const SkipRole& skip : kSkipRoles) {
                if (info->second.m_roles.count(skip.role) != 0) {
                    QS_LOG_DEBUG(logger(), L"GetDrivesList: Ignoring "
                                               << skip.word << L" disk '" << Widen(key)
                                               << L"' with volume name '" << Widen(name) << L"'.");
                    skipped = true;
                    break;
                }
            }
            if (skipped)
                continue;
        }
        names.push_back(name);
    }
    std::size_t leftOut = 0;
    attribute = CAttribute(VELMAR_COMMON::DiskEncDrivesList, EncodeLocationsList(names, &leftOut));
    if (leftOut != 0)
        QS_LOG_WARN(logger(),
                    L"GetDrivesList: Drives list cut at 65535 bytes; " << leftOut << L" volumes left out");
    return 0;
}
