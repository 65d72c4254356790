// Ejecting one disk, as the disk utility's "eject" does: every mounted file
// system of the disk that holds the named medium goes away. A partition
// names its whole disk (on the USB device that lists it).
//
// With the volume state file, the disk's mount, disk and busy records leave
// the file and its USB device keeps no storage; a busy medium of the disk
// makes the eject fail with the file unchanged. Without it, the mounted file
// systems of the disk are unmounted.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/Volumes/Volumes.h"

namespace qs_platform {

// The mounted file systems of a USB device's disk, in table order: those
// mounted from the disk's own node or one of its partition nodes, never from
// a node that merely starts with the same text ("/dev/disk1" and
// "/dev/disk10s1"). None for a device without storage.
std::vector<MountedFileSystem> MountsOfUsbDevice(const VolumeTable& table, const UsbDevice& device);

// The BSD names of the disk that holds bsdName: the disk and its partitions
// when a USB device lists it, else bsdName alone.
std::set<std::string> DiskNodesOf(const VolumeTable& table, const std::string& bsdName);

// Removes the disk of device ("/dev/<bsd>" or "<bsd>") from the table; false
// with the reason in error when nothing of the table names it or one of its
// media is busy (the table then unchanged).
bool EjectFromTable(VolumeTable& table, const std::string& device, std::string& error);

// The table as the state file's text; ParseVolumesState reads it back.
std::string FormatVolumesState(const VolumeTable& table);

// Ejects device on this machine (see above); 0 on success, else 1 with the
// reason in error.
int EjectDevice(const std::string& device, std::string& error);

} // namespace qs_platform
