// Stand-in for codesign: shows the signing information of signed code.
//
//   codesign --display -vvvv <path>     (also -d, -v..., --verbose=N)
//
// The code is checked first (see platform/CodeSignature): valid code gets its
// information on standard error, one "Key=value" line each, the signing
// authorities leaf first; anything else gets "<path>: <reason>" and exit 1.
// Control characters of printed names appear as \xNN, so no name can make a
// line of its own.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/CodeSignature/CodeSignature.h"
#include "platform/Settings/Settings.h"
#include "platform/tools/ToolSupport.h"

namespace {

using qs_tools::Printable;

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int Usage()
{
    std::fprintf(stderr, "Usage: codesign --display [-v...] <path>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // The root folder and the signing anchor arrive in the environment.
    qs_settings::ReadInheritedSettings();
    bool display = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--display" || a == "-d")
            display = true;
        else if (a.rfind("--verbose", 0) == 0 ||
                 (a.size() > 1 && a[0] == '-' && a.find_first_not_of('v', 1) == std::string::npos))
            continue;
        else if (a == "--")
            continue;
        else if (!a.empty() && a[0] == '-')
            return Usage();
        else if (path.empty())
            path = a;
        else
            return Usage();
    }
    if (!display || path.empty())
        return Usage();

    qs_platform::CodeSigningInfo info;
    const qs_platform::CodeStatus status = qs_platform::StaticCodeCheckValidity(path, &info);
    if (status != qs_platform::CodeStatus::Valid) {
        std::fprintf(stderr, "%s: %s\n", Printable(path).c_str(), qs_platform::CodeStatusText(status));
        if (status != qs_platform::CodeStatus::Unsigned && !info.detail.empty())
            std::fprintf(stderr, "%s\n", Printable(info.detail).c_str());
        return 1;
    }
    std::string out;
    out += "Executable=" + Printable(info.path) + "\n";
    out += "Identifier=" + Printable(BaseName(info.path)) + "\n";
    out += std::string("Format=") + (info.isFolder ? "bundle" : "generic") + "\n";
    out += "CodeDirectory v=1 size=" + std::to_string(info.signatureSize) +
           " flags=0x0(none) hashes=" + std::to_string(info.isFolder ? info.sealedEntries : 1) +
           " location=detached\n";
    out += "Hash type=sha256 size=32\n";
    out += "CDHash=" + info.contentDigest + "\n";
    out += "Signature size=" + std::to_string(info.signatureSize) + "\n";
    for (const std::string& authority : info.authorities)
        out += "Authority=" + Printable(authority) + "\n";
    out += "Sealed Resources=" +
           (info.isFolder ? "files=" + std::to_string(info.sealedEntries) : std::string("none")) + "\n";
    std::fputs(out.c_str(), stderr);
    return 0;
}
