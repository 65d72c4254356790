#include "platform/Volumes/VolumeEject.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

#include "platform/Posix/Posix.h"
#include "platform/SystemConfiguration/NetworkServices.h"

namespace qs_platform {

namespace {

constexpr std::size_t kMaxStateFileBytes = 1024 * 1024;

std::string BareName(const std::string& device)
{
    return device.compare(0, 5, "/dev/") == 0 ? device.substr(5) : device;
}

// A field with the state file's octal escapes.
std::string Escape(const std::string& field)
{
    std::string out;
    for (char c : field) {
        switch (c) {
        case ' ':
            out += "\\040";
            break;
        case '\t':
            out += "\\011";
            break;
        case '\\':
            out += "\\134";
            break;
        case '\n':
            out += "\\012";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool OnDisk(const std::set<std::string>& nodes, const MountedFileSystem& fs)
{
    return fs.mountedFrom.compare(0, 5, "/dev/") == 0 && nodes.count(fs.mountedFrom.substr(5)) != 0;
}

bool Named(const VolumeTable& table, const std::string& name)
{
    if (table.disks.count(name) != 0)
        return true;
    for (const MountedFileSystem& fs : table.mounts)
        if (fs.mountedFrom == "/dev/" + name)
            return true;
    for (const UsbDevice& usb : table.usbDevices)
        if (usb.bsdName == name ||
            std::find(usb.partitions.begin(), usb.partitions.end(), name) != usb.partitions.end())
            return true;
    return false;
}

} // namespace

std::vector<MountedFileSystem> MountsOfUsbDevice(const VolumeTable& table, const UsbDevice& device)
{
    std::vector<MountedFileSystem> mounts;
    if (device.bsdName.empty())
        return mounts;
    std::set<std::string> nodes(device.partitions.begin(), device.partitions.end());
    nodes.insert(device.bsdName);
    for (const MountedFileSystem& fs : table.mounts)
        if (OnDisk(nodes, fs))
            mounts.push_back(fs);
    return mounts;
}

std::set<std::string> DiskNodesOf(const VolumeTable& table, const std::string& bsdName)
{
    for (const UsbDevice& usb : table.usbDevices) {
        if (usb.bsdName.empty())
            continue;
        if (usb.bsdName == bsdName ||
            std::find(usb.partitions.begin(), usb.partitions.end(), bsdName) != usb.partitions.end()) {
            std::set<std::string> nodes(usb.partitions.begin(), usb.partitions.end());
            nodes.insert(usb.bsdName);
            return nodes;
        }
    }
    return {bsdName};
}

bool EjectFromTable(VolumeTable& table, const std::string& device, std::string& error)
{
    const std::string name = BareName(device);
    if (name.empty() || !Named(table, name)) {
        error = "Unable to find disk " + device;
        return false;
    }
    const std::set<std::string> nodes = DiskNodesOf(table, name);
    for (const std::string& node : nodes) {
        if (table.busy.count(node) != 0) {
            error = "Unmount of " + node + " failed: at least one volume could not be unmounted";
            return false;
        }
    }
    table.mounts.erase(std::remove_if(table.mounts.begin(), table.mounts.end(),
                                      [&](const MountedFileSystem& fs) { return OnDisk(nodes, fs); }),
                       table.mounts.end());
    for (const std::string& node : nodes)
        table.disks.erase(node);
    for (UsbDevice& usb : table.usbDevices) {
        if (nodes.count(usb.bsdName) != 0) {
            usb.bsdName.clear();
            usb.partitions.clear();
        }
    }
    return true;
}

std::string FormatVolumesState(const VolumeTable& table)
{
    std::string text;
    for (const MountedFileSystem& fs : table.mounts)
        text += "mount " + Escape(fs.mountedFrom) + " " + Escape(fs.mountedOn) +
                (fs.hidden ? " hidden" : "") + "\n";
    for (const auto& [name, disk] : table.disks) {
        text += "disk " + Escape(name);
        if (!disk.protocol.empty())
            text += " protocol=" + Escape(disk.protocol);
        if (!disk.volumeName.empty())
            text += " name=" + Escape(disk.volumeName);
        text += std::string(disk.ejectable ? " ejectable" : "") + (disk.removable ? " removable" : "") + "\n";
    }
    for (const UsbDevice& usb : table.usbDevices) {
        text += "usb " + Escape(usb.id);
        if (!usb.bsdName.empty()) {
            text += " " + Escape(usb.bsdName);
            for (const std::string& part : usb.partitions)
                text += " " + Escape(part);
        }
        text += "\n";
    }
    for (const std::string& name : table.busy)
        text += "busy " + Escape(name) + "\n";
    return text;
}

int EjectDevice(const std::string& device, std::string& error)
{
    const std::string path = VolumesStateFilePath();
    std::string text;
    const qs_posix::ReadStatus status = qs_posix::ReadFileBounded(path, kMaxStateFileBytes, text);
    if (status == qs_posix::ReadStatus::NotFound) {
        const VolumeTable table = ReadLinuxVolumes(SystemFactsRoot());
        if (!table.mountTableRead) {
            error = table.problem;
            return 1;
        }
        const std::string name = BareName(device);
        if (name.empty() || !Named(table, name)) {
            error = "Unable to find disk " + device;
            return 1;
        }
        const std::set<std::string> nodes = DiskNodesOf(table, name);
        // The last file system mounted goes first, so stacked mounts come off.
        for (auto fs = table.mounts.rbegin(); fs != table.mounts.rend(); ++fs) {
            if (OnDisk(nodes, *fs) && ::umount(fs->mountedOn.c_str()) != 0) {
                error = "Unmount of " + fs->mountedOn + " failed: " + std::strerror(errno);
                return 1;
            }
        }
        return 0;
    }
    VolumeTable table;
    if (status != qs_posix::ReadStatus::Ok || !ParseVolumesState(text, table, error)) {
        error = "volume state file " + path + " cannot be read " + error;
        return 1;
    }
    if (!EjectFromTable(table, device, error))
        return 1;
    qs_posix::AtomicWriteOptions options;
    options.mode = 0644;
    options.keepMode = true;
    if (!qs_posix::WriteFileAtomic(path, FormatVolumesState(table), options)) {
        error = "cannot write " + path;
        return 1;
    }
    return 0;
}

} // namespace qs_platform
