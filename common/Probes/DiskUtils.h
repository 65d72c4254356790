// The disk list parser: the property lists of "diskutil list -plist" and
// "diskutil apfs list -plist" merged into one map of disk records keyed by
// BSD name. Runs no command; every failure is a log line on "Common.DiskUtils"
// and skips the element it concerns.
#pragma once

#include <map>
#include <set>
#include <string>

#include "common/SystemUtils/PListParser.h"

namespace VELMAR_COMMON {
class Logger;
}

struct DiskInfo {
    std::string m_bsdName;         // "DeviceIdentifier"
    std::string m_volumeName;      // "VolumeName"
    std::string m_type;            // "Content", such as "EFI"
    std::string m_mountPoint;      // "MountPoint"
    std::set<std::string> m_roles; // "Roles", lower case

    // "[BSD Name - 'disk1s1', Volume Name - '...', Type - '...', Mount Point -
    // '...', Roles - 'data, system']"
    std::string toString() const;
};

using DiskInfoMap = std::map<std::string, DiskInfo>;

class CDiskUtils {
public:
    CDiskUtils() = default;
    virtual ~CDiskUtils() = default;

    // Fills record from the node's "Content", "DeviceIdentifier",
    // "VolumeName", "MountPoint" and "Roles" entries.
    void ReadDiskInfoAttributes(VELMAR_COMMON::XMLNodeElement node, DiskInfo& record);
    // Adds the record, or merges it into the entry of its BSD name: non-empty
    // texts replace, roles accumulate. A record without BSD name is dropped.
    void UpdateDiskInfoInMap(DiskInfo record, DiskInfoMap& table);
    // "AllDisksAndPartitions" with each disk's "Partitions".
    void ParseDiskUtilListCommandOutput(std::string plist, DiskInfoMap& table);
    // "Containers", their "Volumes" and each volume's "Roles".
    void ParseDiskUtilAPFSListCommandOutput(std::string plist, DiskInfoMap& table);

    static VELMAR_COMMON::Logger& logger();
};
