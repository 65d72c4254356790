// Stand-in for system_profiler: the hardware overview and the applications.
//
//   system_profiler SPHardwareDataType -xml   a property list: an array with one
//       dictionary whose "_items" array holds the overview ("serial_number",
//       "platform_UUID", model, processors, memory)
//   system_profiler SPHardwareDataType        the same as indented text
//   system_profiler SPApplicationsDataType -xml   a property list: an array with
//       one dictionary whose "_items" array holds one dictionary per
//       application ("_name", "version", "path")
//
// The applications are the file <root>/var/run/system_profiler/
// SPApplicationsDataType.xml, printed as it is, when it exists (tests and
// demos); otherwise the installed packages (dpkg-query over the package
// database below <QS_SYSTEM_ROOT>), each with the path of its desktop entry
// (/usr/share/applications/<package>.desktop) or else of its documentation
// folder.
//
// Facts come from <QS_SYSTEM_ROOT>: the serial number and hardware UUID from
// /sys/class/dmi/id; without a usable hardware UUID, /etc/machine-id in UUID
// form. Placeholder texts that firmware leaves in these fields ("To Be Filled
// By O.E.M.", all-zero UUIDs, ...) count as missing, so that machines never
// share an identity by accident. A missing serial number is left out.
// Other data types give an empty list.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/Settings/Settings.h"
#include "platform/SystemConfiguration/NetworkServices.h"
#include "platform/tools/ToolSupport.h"

namespace {

using qs_tools::Trim;

std::string ReadFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (in)
        std::getline(in, line);
    return Trim(line);
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool IsPlaceholder(const std::string& value)
{
    static const char* const placeholders[] = {"",
                                               "none",
                                               "n/a",
                                               "na",
                                               "0",
                                               "00000000",
                                               "0123456789",
                                               "123456789",
                                               "not specified",
                                               "not applicable",
                                               "not available",
                                               "to be filled by o.e.m.",
                                               "default string",
                                               "system serial number",
                                               "serial number",
                                               "chassis serial number",
                                               "invalid",
                                               "unknown",
                                               "not present",
                                               "03000200-0400-0500-0006-000700080009"};
    std::string lower = value;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* p : placeholders)
        if (lower == p)
            return true;
    // One character repeated, dashes and blanks aside ("0000-00...", "FFFFFFFF-...").
    std::string digits;
    for (char c : lower)
        if (c != '-' && c != ' ')
            digits += c;
    return !digits.empty() &&
           std::all_of(digits.begin(), digits.end(), [&](char c) { return c == digits[0]; });
}

// 32 hex digits as 8-4-4-4-12, upper case; "" when the text is not that.
std::string MachineIdAsUuid(const std::string& id)
{
    if (id.size() != 32 || !std::all_of(id.begin(), id.end(),
                                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return "";
    const std::string u = Upper(id);
    return u.substr(0, 8) + "-" + u.substr(8, 4) + "-" + u.substr(12, 4) + "-" + u.substr(16, 4) + "-" +
           u.substr(20);
}

std::string XmlEscape(const std::string& s)
{
    std::string out;
    for (char c : s) {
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
        case '"':
            out += "&quot;";
            break;
        default:
            // Control characters are not allowed in XML text.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                out += c;
        }
    }
    return out;
}

struct Overview {
    std::string model;
    std::string serial;
    std::string uuid;
    long processors = 0;
    std::string memory;
};

Overview ReadOverview()
{
    const std::string root = qs_platform::SystemFactsRoot();
    const std::string dmi = root + "/sys/class/dmi/id/";
    Overview o;
    o.model = ReadFirstLine(dmi + "product_name");
    if (IsPlaceholder(o.model))
        o.model = "Linux";
    o.serial = ReadFirstLine(dmi + "product_serial");
    if (IsPlaceholder(o.serial))
        o.serial.clear();
    o.uuid = Upper(ReadFirstLine(dmi + "product_uuid"));
    if (IsPlaceholder(o.uuid))
        o.uuid.clear();
    if (o.uuid.empty())
        o.uuid = MachineIdAsUuid(ReadFirstLine(root + "/etc/machine-id"));
    o.processors = sysconf(_SC_NPROCESSORS_ONLN);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        o.memory = std::to_string(static_cast<long long>(pages) * pageSize / (1024LL * 1024 * 1024)) + " GB";
    return o;
}

void PrintXml(const std::string& dataType, const Overview* o)
{
    std::printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n");
    if (o != nullptr) {
        std::printf("\t<dict>\n\t\t<key>_dataType</key>\n\t\t<string>%s</string>\n",
                    XmlEscape(dataType).c_str());
        std::printf("\t\t<key>_items</key>\n\t\t<array>\n\t\t\t<dict>\n");
        auto item = [](const char* key, const std::string& value) {
            std::printf("\t\t\t\t<key>%s</key>\n\t\t\t\t<string>%s</string>\n", key,
                        XmlEscape(value).c_str());
        };
        item("_name", "hardware_overview");
        item("machine_model", o->model);
        item("number_processors", std::to_string(o->processors));
        if (!o->memory.empty())
            item("physical_memory", o->memory);
        if (!o->uuid.empty())
            item("platform_UUID", o->uuid);
        if (!o->serial.empty())
            item("serial_number", o->serial);
        std::printf("\t\t\t</dict>\n\t\t</array>\n\t</dict>\n");
    }
    std::printf("</array>\n</plist>\n");
}

void PrintText(const Overview& o)
{
    std::printf("Hardware:\n\n    Hardware Overview:\n\n");
    std::printf("      Model Identifier: %s\n", o.model.c_str());
    std::printf("      Total Number of Cores: %ld\n", o.processors);
    if (!o.memory.empty())
        std::printf("      Memory: %s\n", o.memory.c_str());
    if (!o.serial.empty())
        std::printf("      Serial Number (system): %s\n", o.serial.c_str());
    if (!o.uuid.empty())
        std::printf("      Hardware UUID: %s\n", o.uuid.c_str());
    std::printf("\n");
}

struct Application {
    std::string name;
    std::string version;
    std::string path;
};

// Output of a program run without a shell; "" when it cannot be run.
std::string RunProgram(const std::vector<std::string>& args)
{
    int out[2];
    if (pipe(out) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), ::environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    if (spawned == 0) {
        char buf[8192];
        ssize_t got;
        while ((got = read(out[0], buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0)
                text.append(buf, static_cast<size_t>(got));
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close(out[0]);
    return text;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::vector<Application> ReadPackages()
{
    const std::string root = qs_platform::SystemFactsRoot();
    std::vector<std::string> args = {"dpkg-query"};
    if (!root.empty())
        args.push_back("--admindir=" + root + "/var/lib/dpkg");
    args.insert(args.end(), {"-W", "-f", "${db:Status-Abbrev}\t${Package}\t${Version}\n"});
    std::istringstream lines(RunProgram(args));
    std::vector<Application> apps;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string status, name, version;
        if (!std::getline(fields, status, '\t') || !std::getline(fields, name, '\t'))
            continue;
        std::getline(fields, version);
        if (status.compare(0, 2, "ii") != 0 || name.empty())
            continue;
        Application app{name, version, ""};
        const std::string desktop = "/usr/share/applications/" + name + ".desktop";
        app.path = Exists(root + desktop) ? desktop : "/usr/share/doc/" + name;
        apps.push_back(app);
    }
    return apps;
}

void PrintApplications()
{
    std::ifstream fixture(qs_settings::RootedPath("/var/run/system_profiler/SPApplicationsDataType.xml"),
                          std::ios::binary);
    if (fixture) {
        std::cout << fixture.rdbuf();
        return;
    }
    std::printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n");
    std::printf("\t<dict>\n\t\t<key>_dataType</key>\n\t\t<string>SPApplicationsDataType</string>\n");
    std::printf("\t\t<key>_items</key>\n\t\t<array>\n");
    for (const Application& app : ReadPackages()) {
        std::printf("\t\t\t<dict>\n");
        auto item = [](const char* key, const std::string& value) {
            std::printf("\t\t\t\t<key>%s</key>\n\t\t\t\t<string>%s</string>\n", key,
                        XmlEscape(value).c_str());
        };
        item("_name", app.name);
        item("path", app.path);
        if (!app.version.empty())
            item("version", app.version);
        std::printf("\t\t\t</dict>\n");
    }
    std::printf("\t\t</array>\n\t</dict>\n</array>\n</plist>\n");
}

} // namespace

int main(int argc, char** argv)
{
    // The root folder and the signing anchor arrive in the environment.
    qs_settings::ReadInheritedSettings();
    std::vector<std::string> types;
    bool xml = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-xml")
            xml = true;
        else if (a.compare(0, 2, "SP") == 0)
            types.push_back(a);
        else if (a == "-detailLevel" && i + 1 < argc)
            ++i;
        else {
            std::fprintf(stderr, "usage: system_profiler [-xml] [-detailLevel <level>] <dataType>...\n");
            return 1;
        }
    }
    const bool hardware = std::find(types.begin(), types.end(), "SPHardwareDataType") != types.end();
    const bool applications = std::find(types.begin(), types.end(), "SPApplicationsDataType") != types.end();
    if (applications && xml && !hardware) {
        PrintApplications();
        return 0;
    }
    if (!hardware) {
        if (xml)
            PrintXml("", nullptr);
        return 0;
    }
    const Overview o = ReadOverview();
    if (xml)
        PrintXml("SPHardwareDataType", &o);
    else
        PrintText(o);
    return 0;
}
