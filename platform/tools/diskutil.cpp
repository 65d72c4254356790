// Stand-in for diskutil: the three listings the agent reads, and eject.
//
//   diskutil list -plist        a property list whose "AllDisksAndPartitions"
//       array holds one dictionary per disk ("DeviceIdentifier", "Content",
//       and its "Partitions", each with "DeviceIdentifier", "Content",
//       "VolumeName" and "MountPoint" when known)
//   diskutil apfs list -plist   a property list with a "Containers" array
//   diskutil info <bsd name>    indented "Name: value" lines
//   diskutil eject <device>     ejects the disk that holds the device
//       ("/dev/<bsd>" or "<bsd>"), see platform/Volumes/VolumeEject.h; exit 0
//       when ejected, 1 with the reason on standard error
//
// When the folder <root>/var/run/diskutil exists (tests and demos), the
// answers are its files as they are: list.plist, apfs-list.plist and
// info/<bsd name>; a missing file is a failure (status 1). Otherwise the list
// comes from `lsblk -J`: content is the partition type name ("EFI" for an EFI
// system partition) or the file-system type, the volume name the label or
// else the last component of the mount point. Linux has no APFS containers
// and no recovery disks: the APFS list is empty and info names none.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <json/json.h>

#include "platform/Settings/Settings.h"
#include "platform/Volumes/VolumeEject.h"

namespace {

const char* const kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                            "<plist version=\"1.0\">\n";

std::string StateFolder()
{
    return qs_settings::RootedPath("/var/run/diskutil");
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int PrintFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "diskutil: no such fixture " << path << "\n";
        return 1;
    }
    std::cout << in.rdbuf();
    return 0;
}

std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string Text(const Json::Value& device, const char* key)
{
    const Json::Value& value = device[key];
    return value.isString() ? value.asString() : "";
}

void Entry(std::ostream& out, const char* key, const std::string& value, const char* indent)
{
    if (!value.empty())
        out << indent << "<key>" << key << "</key><string>" << Escaped(value) << "</string>\n";
}

std::string Content(const Json::Value& device)
{
    const std::string type = Text(device, "parttypename");
    if (type == "EFI System")
        return "EFI";
    return type.empty() ? Text(device, "fstype") : type;
}

std::string VolumeName(const Json::Value& device)
{
    const std::string label = Text(device, "label");
    if (!label.empty())
        return label;
    const std::string mount = Text(device, "mountpoint");
    if (mount.empty())
        return "";
    if (mount == "/")
        return "/";
    return mount.substr(mount.find_last_of('/') + 1);
}

int ListFromLsblk()
{
    FILE* pipe =
        ::popen("/usr/bin/lsblk -J -o NAME,TYPE,FSTYPE,LABEL,MOUNTPOINT,PARTTYPENAME 2>/dev/null", "r");
    if (pipe == nullptr)
        return 1;
    std::string text;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    if (::pclose(pipe) != 0)
        return 1;
    Json::CharReaderBuilder builder;
    Json::Value root;
    std::string errors;
    std::istringstream in(text);
    if (!Json::parseFromStream(builder, in, &root, &errors) || !root["blockdevices"].isArray())
        return 1;
    std::ostringstream out;
    out << kHeader << "<dict>\n<key>AllDisksAndPartitions</key>\n<array>\n";
    for (const Json::Value& disk : root["blockdevices"]) {
        out << "  <dict>\n";
        Entry(out, "Content", Content(disk), "    ");
        Entry(out, "DeviceIdentifier", Text(disk, "name"), "    ");
        Entry(out, "MountPoint", Text(disk, "mountpoint"), "    ");
        Entry(out, "VolumeName", VolumeName(disk), "    ");
        out << "    <key>Partitions</key>\n    <array>\n";
        for (const Json::Value& part : disk["children"]) {
            out << "      <dict>\n";
            Entry(out, "Content", Content(part), "        ");
            Entry(out, "DeviceIdentifier", Text(part, "name"), "        ");
            Entry(out, "MountPoint", Text(part, "mountpoint"), "        ");
            Entry(out, "VolumeName", VolumeName(part), "        ");
            out << "      </dict>\n";
        }
        out << "    </array>\n  </dict>\n";
    }
    out << "</array>\n</dict>\n</plist>\n";
    std::cout << out.str();
    return 0;
}

int Eject(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: diskutil eject <device>\n");
        return 1;
    }
    std::string error;
    if (qs_platform::EjectDevice(args[0], error) != 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("Disk %s ejected\n", args[0].c_str());
    return 0;
}

int Usage()
{
    std::cerr << "usage: diskutil list -plist | diskutil apfs list -plist | diskutil info <disk> | "
                 "diskutil eject <device>\n";
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    qs_settings::ReadInheritedSettings();
    const std::string state = StateFolder();
    const bool fixtures = IsFolder(state);
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "eject")
        return Eject(std::vector<std::string>(argv + 2, argv + argc));
    if (argc == 3 && verb == "list" && std::string(argv[2]) == "-plist")
        return fixtures ? PrintFile(state + "/list.plist") : ListFromLsblk();
    if (argc == 4 && verb == "apfs" && std::string(argv[2]) == "list" && std::string(argv[3]) == "-plist") {
        if (fixtures)
            return PrintFile(state + "/apfs-list.plist");
        std::cout << kHeader << "<dict>\n<key>Containers</key>\n<array/>\n</dict>\n</plist>\n";
        return 0;
    }
    if (argc == 3 && verb == "info") {
        const std::string bsd = argv[2];
        if (bsd.empty() || bsd.find('/') != std::string::npos || bsd == "." || bsd == "..")
            return Usage();
        if (fixtures)
            return PrintFile(state + "/info/" + bsd);
        std::cout << "   Device Identifier:         " << bsd << "\n   Device Node:               /dev/" << bsd
                  << "\n";
        return 0;
    }
    return Usage();
}
