// Stand-in for the security tool, its import only:
//   security import FILE -k KEYCHAIN [-T APP]...
// FILE holds a PEM certificate, with or without its private key (an
// identity), or a DER certificate. The item goes into the running user's
// keychain folder; each -T names an application that may use the key.
// Prints "1 identity imported." or "1 certificate imported."; errors go to
// the error output with exit status 1.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Keychain/Keychain.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "platform/tools/ToolSupport.h"

namespace {

int Fail(const std::string& message)
{
    std::fprintf(stderr, "security: %s\n", qs_tools::Printable(message).c_str());
    return 1;
}

std::string MessageOf(OSStatus status)
{
    CFStringRef text = SecCopyErrorMessageString(status, nullptr);
    char buffer[512] = "";
    if (text) {
        CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
        CFRelease(text);
    }
    return buffer[0] ? std::string(buffer) : "error " + std::to_string(status);
}

} // namespace

int main(int argc, char** argv)
{
    qs_settings::ReadInheritedSettings();
    if (argc < 3 || std::string(argv[1]) != "import")
        return Fail("usage: security import FILE -k KEYCHAIN [-T APP]...");
    const std::string file = argv[2];
    std::string keychain;
    std::vector<std::string> apps;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if ((option == "-k" || option == "-T") && i + 1 < argc) {
            (option == "-k" ? keychain : (apps.emplace_back(), apps.back())) = argv[++i];
        } else {
            return Fail("unknown option " + option);
        }
    }
    if (keychain.empty() || keychain.size() < 9 || keychain.compare(keychain.size() - 9, 9, ".keychain") != 0)
        return Fail("no keychain named with -k");
    std::string bytes;
    if (qs_posix::ReadFileBounded(file, 1 << 20, bytes) != qs_posix::ReadStatus::Ok)
        return Fail("cannot read " + file);
    const bool identity = bytes.find("PRIVATE KEY-----") != std::string::npos;
    const OSStatus status = qs_platform::KeychainImportPem(bytes, apps);
    if (status != errSecSuccess)
        return Fail("SecKeychainItemImport: " + MessageOf(status));
    std::printf("1 %s imported.\n", identity ? "identity" : "certificate");
    return 0;
}
