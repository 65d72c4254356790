// A small Linux machine for the volume stand-in, below a scratch folder used
// as SystemFactsRoot: a mount table and the sysfs links of three disks.
//   sda   USB stick (bus usb2, device 2-1), partition sda1 mounted on /media/STICK
//   sdaa  internal disk, partition sdaa1 mounted on /data ("/dev/sda" is a
//         text prefix of "/dev/sdaa1")
//   sdb   USB stick (device 2-2), partitions sdb1 and sdb2 mounted on
//         "/media/B TWO" and /media/B1
// plus proc and a tmpfs, which are no disks.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>
#include <unistd.h>

#include "testsupport/ScratchDir.h"

namespace qs_test {

inline void MakeLink(const ScratchDir& root, const std::string& link, const std::string& target)
{
    const std::string at = root / link;
    root.Write(link + ".tmp", "");
    ::unlink((at + ".tmp").c_str());
    if (::symlink(target.c_str(), at.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "symlink " + at + " -> " + target);
}

// One disk with its partitions below devicePath (relative to /sys/devices).
inline void MakeDisk(const ScratchDir& root, const std::string& devicePath, const std::string& disk,
                     bool removable, std::initializer_list<const char*> partitions)
{
    const std::string dir = "sys/devices/" + devicePath + "/block/" + disk;
    root.Write(dir + "/removable", removable ? "1\n" : "0\n");
    MakeLink(root, "sys/block/" + disk, "../devices/" + devicePath + "/block/" + disk);
    MakeLink(root, "sys/class/block/" + disk, "../../devices/" + devicePath + "/block/" + disk);
    for (const char* part : partitions) {
        root.Write(dir + "/" + part + "/partition", "1\n");
        MakeLink(root, std::string("sys/class/block/") + part,
                 "../../devices/" + devicePath + "/block/" + disk + "/" + part);
    }
}

inline void WriteLinuxVolumeFixture(const ScratchDir& root)
{
    const std::string hc = "pci0000:00/0000:00:14.0/usb2";
    root.Write("proc/self/mounts", "proc /proc proc rw,nosuid 0 0\n"
                                   "tmpfs /run tmpfs rw 0 0\n"
                                   "/dev/sdaa1 /data ext4 rw 0 0\n"
                                   "/dev/sda1 /media/STICK vfat rw 0 0\n"
                                   "/dev/sdb1 /media/B\\040TWO vfat rw 0 0\n"
                                   "/dev/sdb2 /media/B1 vfat rw 0 0\n");
    root.Write("sys/devices/" + hc + "/2-1/2-1:1.0/bInterfaceClass", "08\n");
    root.Write("sys/devices/" + hc + "/2-2/2-2:1.0/bInterfaceClass", "08\n");
    MakeLink(root, "sys/bus/usb/devices/usb2", "../../../devices/" + hc);
    MakeLink(root, "sys/bus/usb/devices/2-1", "../../../devices/" + hc + "/2-1");
    MakeLink(root, "sys/bus/usb/devices/2-1:1.0", "../../../devices/" + hc + "/2-1/2-1:1.0");
    MakeLink(root, "sys/bus/usb/devices/2-2", "../../../devices/" + hc + "/2-2");
    MakeDisk(root, hc + "/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", "sda", true, {"sda1"});
    MakeDisk(root, "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", "sdaa", false, {"sdaa1"});
    MakeDisk(root, hc + "/2-2/2-2:1.0/host7/target7:0:0/7:0:0:0", "sdb", false, {"sdb1", "sdb2"});
}

} // namespace qs_test
