// Mounted volumes, their disks and the USB devices they sit on, as the volume
// list, disk descriptions and USB device registry of the Mac present them.
// One snapshot (VolumeTable) serves one caller's pass, so the mount table and
// the USB devices of that pass agree. Nothing here changes the machine.
//
// The facts come from Linux by default: the mount table (/proc/self/mounts)
// and sysfs (/sys/block, /sys/class/block, /sys/bus/usb/devices), all below
// SystemFactsRoot. A mounted file system whose mounted-from path is not a
// /dev node (proc, tmpfs, overlay, ...) is hidden. A disk is on the USB bus
// when its sysfs device sits below a USB device; the volume name is the last
// component of the mount point, as on the Mac, where volumes mount at
// /Volumes/<name>.
//
// When the state file (VolumesStateFilePath) exists, it replaces the Linux
// facts whole. One record a line, fields separated by blanks or tabs, "#"
// starting a comment line; a blank, tab, back-slash or line feed inside a
// field is written as an octal escape the way the mount table does
// ("\040", "\011", "\134", "\012"):
//
//   mount <mounted-from> <mounted-on> [hidden]
//   disk <bsd-name> [protocol=<text>] [name=<volume name>] [ejectable] [removable]
//   usb <device-id> [<bsd-name of its disk> [<partition bsd-name> ...]]
//   busy <bsd-name>
//
// for example
//
//   mount /dev/disk4s1 /Volumes/My\040Stick
//   disk disk4s1 protocol=USB name=My\040Stick ejectable removable
//   usb 20-1 disk4 disk4s1 disk4s2
//
// A "disk" record describes the medium of one BSD name (a whole disk or a
// partition); a mounted file system is described by the record of the BSD
// name of its mounted-from node. A file that does not parse gives an empty
// table with the reason in problem: no volume at all.
// A "busy" record marks a medium in use: an eject of its disk fails.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qs_platform {

struct MountedFileSystem {
    std::string mountedFrom; // "/dev/disk4s1"
    std::string mountedOn;   // "/Volumes/My Stick"
    bool hidden = false;
};

// What the disk description of a medium tells.
struct DiskDescription {
    std::string volumeName;
    std::string bsdName; // name of the medium's node under /dev
    std::string protocol;
    bool ejectable = false;
    bool removable = false;
};

// One USB device of the registry: the BSD name of its first disk (empty when
// it has no storage) and that disk's partitions.
struct UsbDevice {
    std::string id;
    std::string bsdName;
    std::vector<std::string> partitions;
};

struct VolumeTable {
    // False when the mount table could not be read.
    bool mountTableRead = true;
    // Why the table is emptier than the machine: an unreadable mount table,
    // a state file that does not parse. "" when nothing went wrong.
    std::string problem;
    std::vector<MountedFileSystem> mounts;
    std::map<std::string, DiskDescription> disks; // by BSD name
    std::vector<UsbDevice> usbDevices;
    // BSD names of media in use, which an eject cannot remove.
    std::set<std::string> busy;
};

// The setting "VolumesStateFile" (QS_VOLUMES_STATE_FILE), else
// <root folder>/var/run/volumes/volumes.conf.
std::string VolumesStateFilePath();

// The state file when it exists, else the Linux facts.
VolumeTable LoadVolumeTable();

// The state text as a table; false (with the line and reason in error) when
// a line does not parse.
bool ParseVolumesState(const std::string& text, VolumeTable& out, std::string& error);

// The Linux facts below factsRoot ("" for the real root).
VolumeTable ReadLinuxVolumes(const std::string& factsRoot);

// The mount table's text; fields are octal-unescaped, hidden as above.
std::vector<MountedFileSystem> ParseMountTable(const std::string& text);

// The mount points of the table's file systems in table order, without the
// hidden ones when skipHidden.
std::vector<std::string> MountedVolumePaths(const VolumeTable& table, bool skipHidden);

// The description of the disk mounted at mountPath; false when no mounted
// file system of the table is a described /dev node there.
bool DescribeVolume(const VolumeTable& table, const std::string& mountPath, DiskDescription& out);

} // namespace qs_platform
