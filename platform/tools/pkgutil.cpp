// Stand-in for pkgutil: checks the signature of an installer package.
//
//   pkgutil --check-signature <package>
//
// The package (a file or a folder) is checked as signed code (see
// platform/CodeSignature) and the result printed on standard output:
//
//   Package "<name>":
//      Status: <status>
//      Certificate Chain:
//       1. <leaf>
//          Expires: <date>
//          SHA256 Fingerprint:
//              <hex pairs>
//          ------------------------------------------------------------------------
//       2. ...
//
// Exit 0 for a valid signature, 1 otherwise (no chain is printed then).
#include <cstdio>
#include <string>

#include "platform/CodeSignature/CodeSignature.h"
#include "platform/Settings/Settings.h"
#include "platform/tools/ToolSupport.h"

namespace {

using qs_tools::Printable;

std::string BaseName(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* StatusLine(qs_platform::CodeStatus status)
{
    switch (status) {
    case qs_platform::CodeStatus::Valid:
        return "signed by a certificate trusted by the system";
    case qs_platform::CodeStatus::Unsigned:
        return "no signature";
    case qs_platform::CodeStatus::Untrusted:
    case qs_platform::CodeStatus::NoAnchor:
        return "signed by untrusted certificate";
    case qs_platform::CodeStatus::NotForCode:
        return "signed by a certificate not for installers";
    default:
        return "signature is invalid";
    }
}

// "AB CD EF ..." in lines of 16 pairs.
std::string FingerprintLines(const std::string& hex, const std::string& indent)
{
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (i % 32 == 0)
            out += (i ? "\n" : "") + indent;
        else
            out += " ";
        out += hex.substr(i, 2);
    }
    return out + "\n";
}

} // namespace

int main(int argc, char** argv)
{
    // The root folder and the signing anchor arrive in the environment.
    qs_settings::ReadInheritedSettings();
    if (argc != 3 || std::string(argv[1]) != "--check-signature") {
        std::fprintf(stderr, "Usage: pkgutil --check-signature <package>\n");
        return 2;
    }
    const std::string path = argv[2];
    qs_platform::CodeSigningInfo info;
    const qs_platform::CodeStatus status = qs_platform::StaticCodeCheckValidity(path, &info);
    if (status == qs_platform::CodeStatus::NotFound) {
        std::fprintf(stderr, "Error: package not found: %s\n", Printable(path).c_str());
        return 1;
    }
    std::string out = "Package \"" + Printable(BaseName(path)) + "\":\n";
    out += std::string("   Status: ") + StatusLine(status) + "\n";
    if (status == qs_platform::CodeStatus::Valid) {
        out += "   Certificate Chain:\n";
        for (size_t i = 0; i < info.authorities.size(); ++i) {
            out += "    " + std::to_string(i + 1) + ". " + Printable(info.authorities[i]) + "\n";
            out += "       Expires: " + info.notAfter[i] + "\n";
            out += "       SHA256 Fingerprint:\n";
            out += FingerprintLines(info.fingerprints[i], "           ");
            if (i + 1 < info.authorities.size())
                out += "       ------------------------------------------------------------------------\n";
        }
    }
    std::fputs(out.c_str(), stdout);
    return status == qs_platform::CodeStatus::Valid ? 0 : 1;
}
