// Stand-in for sw_vers: the operating system's name, version and build.
//
//   sw_vers                  ProductName:, ProductVersion: and BuildVersion: lines
//   sw_vers -productName     the name alone (NAME of os-release)
//   sw_vers -productVersion  the version alone
//   sw_vers -buildVersion    the build alone
//
// Facts come from <QS_SYSTEM_ROOT>/etc/os-release. The version always has a
// minor part, as callers split it at "." and expect two numbers: a bare
// VERSION_ID takes the point release of /etc/debian_version when that extends
// it, else ".0". The build is BUILD_ID, else the kernel release. An unknown
// value prints nothing.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/Settings/Settings.h"
#include "platform/SystemConfiguration/NetworkServices.h"
#include "platform/tools/ToolSupport.h"

namespace {

using qs_tools::Trim;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    return text.str();
}

// Shell-like value of os-release: quoted with " or ', backslash escapes.
std::string Unquote(const std::string& v)
{
    if (v.size() < 2 || (v[0] != '"' && v[0] != '\'') || v.back() != v[0])
        return v;
    const char quote = v[0];
    std::string out;
    for (size_t i = 1; i + 1 < v.size(); ++i) {
        if (quote == '"' && v[i] == '\\' && i + 2 < v.size())
            ++i;
        out += v[i];
    }
    return out;
}

std::map<std::string, std::string> OsRelease(const std::string& root)
{
    std::map<std::string, std::string> values;
    std::string text = ReadFile(root + "/etc/os-release");
    if (text.empty())
        text = ReadFile(root + "/usr/lib/os-release");
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        values[line.substr(0, eq)] = Unquote(line.substr(eq + 1));
    }
    return values;
}

struct Versions {
    std::string name;
    std::string version;
    std::string build;
};

Versions Read()
{
    const std::string root = qs_platform::SystemFactsRoot();
    auto os = OsRelease(root);
    Versions v;
    v.name = os.count("NAME") ? os["NAME"] : "Linux";
    v.version = os["VERSION_ID"];
    if (!v.version.empty() && v.version.find('.') == std::string::npos) {
        const std::string debian = Trim(ReadFile(root + "/etc/debian_version"));
        if (debian.compare(0, v.version.size() + 1, v.version + ".") == 0)
            v.version = debian;
        else
            v.version += ".0";
    }
    v.build = os["BUILD_ID"];
    if (v.build.empty())
        v.build = Trim(ReadFile(root + "/proc/sys/kernel/osrelease"));
    return v;
}

void PrintValue(const std::string& value)
{
    if (!value.empty())
        std::printf("%s\n", value.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // The root folder and the signing anchor arrive in the environment.
    qs_settings::ReadInheritedSettings();
    const Versions v = Read();
    if (argc == 1) {
        std::printf("ProductName:\t%s\nProductVersion:\t%s\nBuildVersion:\t%s\n", v.name.c_str(),
                    v.version.c_str(), v.build.c_str());
        return 0;
    }
    const std::string option = argv[1];
    if (argc == 2 && option == "-productName")
        PrintValue(v.name);
    else if (argc == 2 && option == "-productVersion")
        PrintValue(v.version);
    else if (argc == 2 && option == "-buildVersion")
        PrintValue(v.build);
    else {
        std::fprintf(stderr, "usage: sw_vers [-productName|-productVersion|-buildVersion]\n");
        return 1;
    }
    return 0;
}
