#include "platform/Volumes/Volumes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "platform/SystemConfiguration/NetworkServices.h"

namespace qs_platform {

using qs_posix::ReadFileBounded;
using qs_posix::ReadStatus;

namespace {

constexpr std::size_t kMaxStateFileBytes = 1024 * 1024;
constexpr std::size_t kMaxMountTableBytes = 4 * 1024 * 1024;

bool IsOctal(char c)
{
    return c >= '0' && c <= '7';
}

// Undoes the mount table's "\NNN" escapes. With strict, a back-slash that
// does not start one is an error; otherwise it stays as it is.
bool Unescape(const std::string& field, bool strict, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        if (field.size() - i > 3 && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value <= 0xFF) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        if (strict)
            return false;
        out += field[i];
    }
    return true;
}

std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The BSD name of a mounted-from path that is a node directly under /dev.
std::string NodeName(const std::string& mountedFrom)
{
    if (!StartsWith(mountedFrom, "/dev/"))
        return "";
    const std::string name = mountedFrom.substr(5);
    return name.find('/') == std::string::npos ? name : "";
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string BaseName(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string DirName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The names in a folder in byte order, without "." and "..".
std::vector<std::string> FolderNames(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// inner lies inside outer, compared by whole path components.
bool IsBelow(const std::string& inner, const std::string& outer)
{
    return !outer.empty() && inner.size() > outer.size() && StartsWith(inner, outer) &&
           inner[outer.size()] == '/';
}

// A component "usb<N>": the path runs through a USB bus.
bool OnUsbBus(const std::string& sysPath)
{
    std::size_t start = 0;
    while (start < sysPath.size()) {
        std::size_t end = sysPath.find('/', start);
        if (end == std::string::npos)
            end = sysPath.size();
        const std::string part = sysPath.substr(start, end - start);
        if (part.size() > 3 && StartsWith(part, "usb") &&
            std::all_of(part.begin() + 3, part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return true;
        start = end + 1;
    }
    return false;
}

std::string ReadSmallFile(const std::string& path)
{
    std::string text;
    if (ReadFileBounded(path, 4096, text) != ReadStatus::Ok)
        return "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The description of a node of /sys/class/block; false when it has none.
bool DescribeBlockNode(const std::string& root, const std::string& name, const std::string& mountedOn,
                       DiskDescription& out)
{
    const std::string classPath = root + "/sys/class/block/" + name;
    const std::string real = RealPath(classPath);
    if (real.empty())
        return false;
    const std::string diskPath = Exists(classPath + "/partition") ? DirName(real) : real;
    out.bsdName = name;
    out.volumeName = BaseName(mountedOn) == "/" ? std::string() : BaseName(mountedOn);
    out.removable = ReadSmallFile(diskPath + "/removable") == "1";
    const bool usb = OnUsbBus(diskPath);
    out.protocol = usb                                                       ? "USB"
                   : diskPath.find("/devices/virtual/") != std::string::npos ? "Virtual Interface"
                                                                             : "Internal";
    out.ejectable = out.removable || usb;
    return true;
}

std::vector<UsbDevice> ReadUsbDevices(const std::string& root)
{
    struct Found {
        UsbDevice device;
        std::string sysPath;
    };
    std::vector<Found> found;
    const std::string bus = root + "/sys/bus/usb/devices";
    for (const std::string& id : FolderNames(bus)) {
        if (id.find(':') != std::string::npos)
            continue; // an interface of a device, not a device
        Found f;
        f.device.id = id;
        f.sysPath = RealPath(bus + "/" + id);
        if (!f.sysPath.empty())
            found.push_back(std::move(f));
    }
    // Each disk belongs to the innermost device above it (a hub is above
    // every device plugged into it).
    for (const std::string& disk : FolderNames(root + "/sys/block")) {
        const std::string diskPath = RealPath(root + "/sys/block/" + disk);
        Found* owner = nullptr;
        for (Found& f : found)
            if (IsBelow(diskPath, f.sysPath) &&
                (owner == nullptr || f.sysPath.size() > owner->sysPath.size()))
                owner = &f;
        if (owner == nullptr || !owner->device.bsdName.empty())
            continue;
        owner->device.bsdName = disk;
        for (const std::string& part : FolderNames(root + "/sys/block/" + disk))
            if (Exists(root + "/sys/block/" + disk + "/" + part + "/partition"))
                owner->device.partitions.push_back(part);
    }
    std::vector<UsbDevice> devices;
    for (Found& f : found)
        devices.push_back(std::move(f.device));
    return devices;
}

bool ParseDiskRecord(const std::vector<std::string>& fields, VolumeTable& out, std::string& error)
{
    DiskDescription disk;
    if (!Unescape(fields[1], true, disk.bsdName) || disk.bsdName.empty()) {
        error = "bad BSD name";
        return false;
    }
    for (std::size_t i = 2; i < fields.size(); ++i) {
        std::string value;
        const std::string& f = fields[i];
        if (f == "ejectable") {
            disk.ejectable = true;
        } else if (f == "removable") {
            disk.removable = true;
        } else if (StartsWith(f, "protocol=") && Unescape(f.substr(9), true, value)) {
            disk.protocol = value;
        } else if (StartsWith(f, "name=") && Unescape(f.substr(5), true, value)) {
            disk.volumeName = value;
        } else {
            error = "unknown disk property '" + f + "'";
            return false;
        }
    }
    out.disks[disk.bsdName] = disk;
    return true;
}

bool ParseRecord(const std::vector<std::string>& fields, VolumeTable& out, std::string& error)
{
    const std::string& kind = fields[0];
    if (kind == "mount") {
        MountedFileSystem fs;
        if (fields.size() < 3 || fields.size() > 4 || (fields.size() == 4 && fields[3] != "hidden")) {
            error = "expected: mount <mounted-from> <mounted-on> [hidden]";
            return false;
        }
        if (!Unescape(fields[1], true, fs.mountedFrom) || !Unescape(fields[2], true, fs.mountedOn) ||
            fs.mountedOn.empty() || fs.mountedOn[0] != '/') {
            error = "bad mount paths";
            return false;
        }
        fs.hidden = fields.size() == 4;
        out.mounts.push_back(fs);
        return true;
    }
    if (kind == "disk") {
        if (fields.size() < 2) {
            error = "expected: disk <bsd-name> [properties]";
            return false;
        }
        return ParseDiskRecord(fields, out, error);
    }
    if (kind == "usb") {
        if (fields.size() < 2) {
            error = "expected: usb <device-id> [<bsd-name> [<partition> ...]]";
            return false;
        }
        UsbDevice device;
        bool ok = Unescape(fields[1], true, device.id) &&
                  (fields.size() < 3 || Unescape(fields[2], true, device.bsdName));
        for (std::size_t i = 3; ok && i < fields.size(); ++i) {
            std::string part;
            ok = Unescape(fields[i], true, part);
            device.partitions.push_back(part);
        }
        if (!ok) {
            error = "bad escape in usb record";
            return false;
        }
        out.usbDevices.push_back(device);
        return true;
    }
    if (kind == "busy") {
        std::string name;
        if (fields.size() != 2 || !Unescape(fields[1], true, name) || name.empty()) {
            error = "expected: busy <bsd-name>";
            return false;
        }
        out.busy.insert(name);
        return true;
    }
    error = "unknown record '" + kind + "'";
    return false;
}

} // namespace

std::string VolumesStateFilePath()
{
    const std::string file = qs_settings::Get("VolumesStateFile");
    if (!file.empty())
        return file;
    return qs_settings::RootedPath("/var/run/volumes/volumes.conf");
}

std::vector<MountedFileSystem> ParseMountTable(const std::string& text)
{
    std::vector<MountedFileSystem> mounts;
    for (const std::string& line : Lines(text)) {
        const std::vector<std::string> fields = SplitFields(line);
        if (fields.size() < 2)
            continue;
        MountedFileSystem fs;
        Unescape(fields[0], false, fs.mountedFrom);
        Unescape(fields[1], false, fs.mountedOn);
        fs.hidden = !StartsWith(fs.mountedFrom, "/dev/");
        mounts.push_back(std::move(fs));
    }
    return mounts;
}

bool ParseVolumesState(const std::string& text, VolumeTable& out, std::string& error)
{
    VolumeTable table;
    std::size_t number = 0;
    for (const std::string& line : Lines(text)) {
        ++number;
        const std::vector<std::string> fields = SplitFields(line);
        if (fields.empty() || fields[0][0] == '#')
            continue;
        std::string reason;
        if (!ParseRecord(fields, table, reason)) {
            error = "line " + std::to_string(number) + ": " + reason;
            return false;
        }
    }
    out = std::move(table);
    return true;
}

VolumeTable ReadLinuxVolumes(const std::string& factsRoot)
{
    VolumeTable table;
    std::string text;
    const std::string mountsPath = factsRoot + "/proc/self/mounts";
    if (ReadFileBounded(mountsPath, kMaxMountTableBytes, text) != ReadStatus::Ok) {
        table.mountTableRead = false;
        table.problem = "cannot read the mount table " + mountsPath;
        return table;
    }
    table.mounts = ParseMountTable(text);
    for (const MountedFileSystem& fs : table.mounts) {
        const std::string name = NodeName(fs.mountedFrom);
        DiskDescription disk;
        if (!name.empty() && table.disks.count(name) == 0 &&
            DescribeBlockNode(factsRoot, name, fs.mountedOn, disk))
            table.disks[name] = disk;
    }
    table.usbDevices = ReadUsbDevices(factsRoot);
    return table;
}

VolumeTable LoadVolumeTable()
{
    const std::string path = VolumesStateFilePath();
    std::string text;
    const ReadStatus status = ReadFileBounded(path, kMaxStateFileBytes, text);
    if (status == ReadStatus::NotFound)
        return ReadLinuxVolumes(SystemFactsRoot());
    VolumeTable table;
    std::string error;
    if (status != ReadStatus::Ok)
        table.problem = "volume state file " + path + " cannot be read";
    else if (!ParseVolumesState(text, table, error))
        table.problem = "volume state file " + path + ": " + error;
    return table;
}

std::vector<std::string> MountedVolumePaths(const VolumeTable& table, bool skipHidden)
{
    std::vector<std::string> paths;
    for (const MountedFileSystem& fs : table.mounts)
        if (!(skipHidden && fs.hidden))
            paths.push_back(fs.mountedOn);
    return paths;
}

bool DescribeVolume(const VolumeTable& table, const std::string& mountPath, DiskDescription& out)
{
    // The last file system mounted on a path is the one seen there.
    for (auto fs = table.mounts.rbegin(); fs != table.mounts.rend(); ++fs) {
        if (fs->mountedOn != mountPath)
            continue;
        auto disk = table.disks.find(NodeName(fs->mountedFrom));
        if (disk == table.disks.end())
            return false;
        out = disk->second;
        return true;
    }
    return false;
}

} // namespace qs_platform
