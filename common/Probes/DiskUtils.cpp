#include "common/Probes/DiskUtils.h"

#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::CPListParser;
using VELMAR_COMMON::XMLNodeArray;
using VELMAR_COMMON::XMLNodeElement;
using VELMAR_COMMON::XMLNodeKeyType;
using VELMAR_COMMON::Logging::Widen;

namespace {

std::string JoinRoles(const std::set<std::string>& roles)
{
    std::string text;
    for (const std::string& role : roles) {
        if (!text.empty())
            text += ", ";
        text += role;
    }
    return text;
}

} // namespace

std::string DiskInfo::toString() const
{
    return "[BSD Name - '" + m_bsdName + "', Volume Name - '" + m_volumeName + "', Type - '" + m_type +
           "', Mount Point - '" + m_mountPoint + "', Roles - '" + JoinRoles(m_roles) + "']";
}

VELMAR_COMMON::Logger& CDiskUtils::logger()
{
    static VELMAR_COMMON::Logger s_logger("Common.DiskUtils");
    return s_logger;
}

void CDiskUtils::ReadDiskInfoAttributes(XMLNodeElement node, DiskInfo& record)
{
    std::multimap<XMLNodeKeyType, XMLNodeElement> found;
    const bool container = node.m_NodeType == VELMAR_COMMON::XMLNodeValueType_Dictionary ||
                           node.m_NodeType == VELMAR_COMMON::XMLNodeValueType_Array;
    if (!container ||
        !CPListParser::FindNodes(
            node,
            {VELMAR_COMMON::XMLNodeKeyType_Content, VELMAR_COMMON::XMLNodeKeyType_DeviceIdentifier,
             VELMAR_COMMON::XMLNodeKeyType_VolumeName, VELMAR_COMMON::XMLNodeKeyType_MountPoint,
             VELMAR_COMMON::XMLNodeKeyType_Roles},
            found) ||
        found.empty()) {
        QS_LOG_ERROR(logger(), L"ReadDiskInfoAttributes: Node is not Dictionary");
        return;
    }
    // The multimap keeps the key-table order: Content, DeviceIdentifier,
    // VolumeName, MountPoint, Roles.
    for (const auto& entry : found) {
        std::string text;
        switch (entry.first) {
        case VELMAR_COMMON::XMLNodeKeyType_Content:
            if (CPListParser::GetNodeValueAsString(entry.second, text)) {
                record.m_type = text;
                QS_LOG_INFO(logger(), L"ReadDiskInfoAttributes: Type - " << Widen(text));
            }
            break;
        case VELMAR_COMMON::XMLNodeKeyType_DeviceIdentifier:
            if (CPListParser::GetNodeValueAsString(entry.second, text)) {
                record.m_bsdName = text;
                QS_LOG_INFO(logger(), L"ReadDiskInfoAttributes: Device Id - " << Widen(text));
            }
            break;
        case VELMAR_COMMON::XMLNodeKeyType_VolumeName:
            if (CPListParser::GetNodeValueAsString(entry.second, text)) {
                record.m_volumeName = text;
                QS_LOG_INFO(logger(), L"ReadDiskInfoAttributes: Volume Name - " << Widen(text));
            }
            break;
        case VELMAR_COMMON::XMLNodeKeyType_MountPoint:
            if (CPListParser::GetNodeValueAsString(entry.second, text)) {
                record.m_mountPoint = text;
                QS_LOG_INFO(logger(), L"ReadDiskInfoAttributes: Mount Point - " << Widen(text));
            }
            break;
        case VELMAR_COMMON::XMLNodeKeyType_Roles: {
            XMLNodeArray items;
            if (CPListParser::GetNodeValueAsArray(entry.second, items)) {
                for (const auto& item : items) {
                    std::string role;
                    if (item.second.m_NodeType == VELMAR_COMMON::XMLNodeValueType_String &&
                        CPListParser::GetNodeValueAsString(item.second, role))
                        record.m_roles.insert(StringUtils::toLower(role));
                }
                QS_LOG_INFO(logger(),
                            L"ReadDiskInfoAttributes: Roles - " << Widen(JoinRoles(record.m_roles)));
            }
            break;
        }
        default:
            break;
        }
    }
}

void CDiskUtils::UpdateDiskInfoInMap(DiskInfo record, DiskInfoMap& table)
{
    if (record.m_bsdName.empty()) {
        QS_LOG_WARN(logger(), L"UpdateDiskInfoInMap: Bsd name is empty. Not updating disk info in map.");
        return;
    }
    auto found = table.find(record.m_bsdName);
    if (found == table.end()) {
        QS_LOG_INFO(logger(),
                    L"UpdateDiskInfoInMap: Adding new entry in disk info map - " << Widen(record.toString()));
        table.emplace(record.m_bsdName, record);
        return;
    }
    DiskInfo& stored = found->second;
    QS_LOG_INFO(logger(),
                L"UpdateDiskInfoInMap: Updating entry in disk info map for - " << Widen(record.m_bsdName));
    QS_LOG_INFO(logger(), L"UpdateDiskInfoInMap: Previous Info - " << Widen(stored.toString()));
    QS_LOG_INFO(logger(), L"UpdateDiskInfoInMap: New Info - " << Widen(record.toString()));
    if (!record.m_volumeName.empty())
        stored.m_volumeName = record.m_volumeName;
    if (!record.m_type.empty())
        stored.m_type = record.m_type;
    if (!record.m_mountPoint.empty())
        stored.m_mountPoint = record.m_mountPoint;
    stored.m_roles.insert(record.m_roles.begin(), record.m_roles.end());
}

void CDiskUtils::ParseDiskUtilListCommandOutput(std::string plist, DiskInfoMap& table)
{
    CPListParser parser;
    const XMLNodeElement root = parser.ParsePlistBuffer(plist);
    XMLNodeElement disks;
    XMLNodeArray diskItems;
    if (!CPListParser::FindNode(root, VELMAR_COMMON::XMLNodeKeyType_AllDisksAndPartitions, disks)) {
        QS_LOG_ERROR(logger(), L"ParseDiskUtilListCommandOutput: AllDisksAndPartitions node not found.");
    } else if (!CPListParser::GetNodeValueAsArray(disks, diskItems)) {
        QS_LOG_ERROR(logger(), L"ParseDiskUtilListCommandOutput: AllDisksAndPartitions is not Array");
    } else {
        QS_LOG_INFO(logger(), L"ParseDiskUtilListCommandOutput: AllDisksAndPartitions array size - "
                                  << diskItems.size());
        for (const auto& item : diskItems) {
            const XMLNodeElement& disk = item.second;
            if (disk.m_NodeType != VELMAR_COMMON::XMLNodeValueType_Dictionary) {
                QS_LOG_ERROR(
                    logger(),
                    L"ParseDiskUtilListCommandOutput: Element in AllDisksAndPartitions is not Dictionary.");
                continue;
            }
            DiskInfo record;
            ReadDiskInfoAttributes(disk, record);
            if (!record.m_bsdName.empty())
                UpdateDiskInfoInMap(record, table);
            else
                QS_LOG_WARN(logger(), L"ParseDiskUtilListCommandOutput: Failed to read disk info.");

            XMLNodeElement partitions;
            XMLNodeArray partitionItems;
            if (!CPListParser::FindNode(disk, VELMAR_COMMON::XMLNodeKeyType_Partitions, partitions)) {
                QS_LOG_ERROR(logger(), L"ParseDiskUtilListCommandOutput: Partitions node not found.");
                continue;
            }
            if (!CPListParser::GetNodeValueAsArray(partitions, partitionItems)) {
                QS_LOG_ERROR(logger(), L"ParseDiskUtilListCommandOutput: Partitions is not Array");
                continue;
            }
            QS_LOG_INFO(logger(), L"ParseDiskUtilListCommandOutput: Partitions List array size - "
                                      << partitionItems.size());
            for (const auto& part : partitionItems) {
                if (part.second.m_NodeType != VELMAR_COMMON::XMLNodeValueType_Dictionary) {
                    QS_LOG_ERROR(logger(),
                                 L"ParseDiskUtilListCommandOutput: Partition Info node is not Dictionary");
                    continue;
                }
                DiskInfo partition;
                ReadDiskInfoAttributes(part.second, partition);
                if (!partition.m_bsdName.empty())
                    UpdateDiskInfoInMap(partition, table);
                else
                    QS_LOG_WARN(logger(), L"ParseDiskUtilListCommandOutput: Failed to read partition info.");
            }
        }
    }
    QS_LOG_INFO(logger(), L"ParseDiskUtilListCommandOutput: Finished parsing diskutil list command output.");
}

void CDiskUtils::ParseDiskUtilAPFSListCommandOutput(std::string plist, DiskInfoMap& table)
{
    CPListParser parser;
    const XMLNodeElement root = parser.ParsePlistBuffer(plist);
    QS_LOG_INFO(logger(), L"ParseDiskUtilAPFSListCommandOutput: Root Node: Name - "
                              << Widen(root.m_NodeName) << L" Type - " << static_cast<int>(root.m_NodeType));
    XMLNodeElement containers;
    XMLNodeArray containerItems;
    if (!CPListParser::FindNode(root, VELMAR_COMMON::XMLNodeKeyType_Containers, containers)) {
        QS_LOG_ERROR(logger(), L"ParseDiskUtilAPFSListCommandOutput: Containers node not found.");
        return;
    }
    if (!CPListParser::GetNodeValueAsArray(containers, containerItems)) {
        QS_LOG_ERROR(logger(), L"ParseDiskUtilAPFSListCommandOutput: Containers is not Array");
        return;
    }
    QS_LOG_INFO(logger(),
                L"ParseDiskUtilAPFSListCommandOutput: Containers array size - " << containerItems.size());
    for (const auto& container : containerItems) {
        XMLNodeElement volumes;
        XMLNodeArray volumeItems;
        if (!CPListParser::FindNode(container.second, VELMAR_COMMON::XMLNodeKeyType_Volumes, volumes)) {
            QS_LOG_ERROR(logger(), L"ParseDiskUtilAPFSListCommandOutput: Volumes node not found.");
            continue;
        }
        QS_LOG_INFO(logger(), L"ParseDiskUtilAPFSListCommandOutput: Volumes node Name - "
                                  << Widen(volumes.m_NodeName) << L" Type - "
                                  << static_cast<int>(volumes.m_NodeType));
        if (!CPListParser::GetNodeValueAsArray(volumes, volumeItems)) {
            QS_LOG_ERROR(logger(), L"ParseDiskUtilAPFSListCommandOutput: Volumes is not Array");
            continue;
        }
        QS_LOG_INFO(logger(),
                    L"ParseDiskUtilAPFSListCommandOutput: Volumes List array size - " << volumeItems.size());
        for (const auto& volume : volumeItems) {
            DiskInfo record;
            ReadDiskInfoAttributes(volume.second, record);
            if (!record.m_bsdName.empty())
                UpdateDiskInfoInMap(record, table);
            else
                QS_LOG_WARN(logger(), L"ParseDiskUtilAPFSListCommandOutput: Failed to read disk info.");
        }
    }
}
