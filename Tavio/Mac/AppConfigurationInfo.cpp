#include "Tavio/Mac/AppConfigurationInfo.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "Tavio/Mac/PropertyListFile.h"
#include "Tavio/Mac/UserDefaults.h"
#include "Tavio/common/logger/KNLogger.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "platform/CoreFoundation/CFBundle.h"
#include "platform/CoreFoundation/CFURL.h"
#include "platform/Settings/Settings.h"

#ifndef TAVIO_OEM_BRAND
#define TAVIO_OEM_BRAND ""
#endif

namespace Tavio {

const char* const kCaptivePortalDetectionAddressKey = "CaptivePortalDetectionAddress";
const char* const kCaptivePortalUserAgentKey = "CaptivePortalUserAgent";

namespace {

const char* const kProductName = "Quillgate Sentrel";
const char* const kAppVersion = "0.0.0.0";
const char* const kPluginInfoFile = "/Contents/PlugIns/knvpnplugin.vpnplugin/Contents/Info.plist";
const char* const kOEMLogoFile = "tavio_logo";
const char* const kClientLogConfig = "/Contents/Resources/tavio_log.xml";
const char* const kServiceLogConfig = "/Contents/Resources/tavio_service_log.xml";
const char* const kDiagnosticReports = "/Library/Logs/DiagnosticReports";
const char* const kSystemConfigurationDir = "/Library/Preferences/SystemConfiguration";
const char* const kCaptiveNetworkSettings =
    "/Library/Preferences/SystemConfiguration/CaptiveNetworkSupport/Settings.plist";
const char* const kPasteboard = "com.korvelnetworks.tavio.vpnplugin.pasteboard";
const char* const kVPNAgentOld = "/usr/libexec/vpnagent";
const char* const kVPNAgentNew = "/usr/libexec/neagent";
const char* const kVPNServiceName = "keeperd";
const double kAppKitVersion10_9 = 1265;
const char* const kDefaultUserAgent = "wispr";
constexpr size_t kMaxUserNameBytes = 1023;

struct BrandRow {
    const char* code;
    OEMBrand brand;
};
// The first row is also the default.
const BrandRow kBrands[] = {
    {"KORVEL", {"Korvel", "Korvel Corporation"}},
    {"KAMU", {"Kamu", "Kamu Computers"}},
    {"LMD", {"LMD", "Lormund Networks"}},
};

std::string MainBundlePath()
{
    const auto url = CFRef<CFURLRef>::Adopt(CFBundleCopyBundleURL(CFBundleGetMainBundle()));
    const auto path =
        CFRef<CFStringRef>::Adopt(url ? CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle) : nullptr);
    return Utf8Of(path.get());
}

// The passwd home of name, "" when the user is unknown.
std::string PasswdHome(const char* name)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    const int rc = name ? getpwnam_r(name, &pw, buffer.data(), buffer.size(), &found)
                        : getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found);
    return rc == 0 && found && found->pw_dir ? std::string(found->pw_dir) : std::string();
}

// This process's home directory: HOME, else its passwd entry.
std::string OwnHome()
{
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) : PasswdHome(nullptr);
}

std::mutex s_bundleLock;
std::optional<std::string> s_bundle;

std::string Rooted(const std::string& path)
{
    return qs_settings::RootedPath(path);
}

} // namespace

std::string AppConfigurationInfo::getTavioBundle()
{
    std::lock_guard<std::mutex> lock(s_bundleLock);
    if (!s_bundle)
        s_bundle = MainBundlePath();
    return *s_bundle;
}

void AppConfigurationInfo::setTavioBundle(const std::string& path)
{
    std::lock_guard<std::mutex> lock(s_bundleLock);
    s_bundle = path;
}

std::string AppConfigurationInfo::GetProductName()
{
    return kProductName;
}

std::string AppConfigurationInfo::GetExecutablePath()
{
    return MainBundlePath();
}

std::string AppConfigurationInfo::GetAppVersion()
{
    return kAppVersion;
}

std::optional<std::string> AppConfigurationInfo::GetVPNPluginVersion()
{
    const std::string bundle = MainBundlePath();
    if (bundle.empty())
        return std::nullopt;
    const auto info = ReadDictionaryFile(bundle + kPluginInfoFile, "plug-in information file");
    return TextValue(info.get(), "CFBundleVersion");
}

std::string AppConfigurationInfo::GetTempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp ? std::string(tmp) : Rooted("/tmp");
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir + kProductName;
}

std::string AppConfigurationInfo::GetLogTarFilePath()
{
    return GetTempDir();
}

std::string AppConfigurationInfo::GetLogDir()
{
    return GetLibraryDir() + "/Logs/" + kProductName;
}

std::string AppConfigurationInfo::GetSystemLogDir()
{
    return Rooted(std::string("/Library/Logs/") + kProductName);
}

std::string AppConfigurationInfo::GetDocumentDir()
{
    return Rooted(OwnHome() + "/Documents");
}

std::string AppConfigurationInfo::GetLibraryDir()
{
    return Rooted(OwnHome() + "/Library");
}

std::optional<std::string> AppConfigurationInfo::GetCurrentUserName()
{
    const std::string name = VELMAR_COMMON::GetConsoleUserSource().ConsoleUserName();
    if (name.empty())
        return std::nullopt;
    if (name == "loginwindow" || name.size() > kMaxUserNameBytes)
        return std::string();
    return name;
}

std::string AppConfigurationInfo::GetCurrentUserHomeDir()
{
    const auto user = GetCurrentUserName();
    if (!user || user->empty())
        return Rooted(OwnHome());
    // A console user without a passwd entry (a directory-service account)
    // keeps the usual place of home folders.
    std::string home = PasswdHome(user->c_str());
    if (home.empty())
        home = "/Users/" + *user;
    return Rooted(home);
}

std::string AppConfigurationInfo::GetCurrentUserApplicationSupportDirPath()
{
    return GetCurrentUserHomeDir() + "/Library/Application Support/" + kProductName;
}

std::string AppConfigurationInfo::GetTavioProfileDir()
{
    return GetCurrentUserApplicationSupportDirPath();
}

std::string AppConfigurationInfo::GetOEMImageFilePath()
{
    return GetTavioProfileDir() + "/" + kOEMLogoFile;
}

OEMBrand AppConfigurationInfo::OEMBrandFor(const std::string& code)
{
    for (const BrandRow& row : kBrands) {
        if (strcasecmp(code.c_str(), row.code) == 0)
            return row.brand;
    }
    return kBrands[0].brand;
}

std::string AppConfigurationInfo::GetOEMShortName()
{
    return OEMBrandFor(TAVIO_OEM_BRAND).shortName;
}

std::string AppConfigurationInfo::GetOEMFullName()
{
    return OEMBrandFor(GetOEMShortName()).fullName;
}

std::string AppConfigurationInfo::GetCopyrightInfo()
{
    return qs_settings::Get("CopyrightInfo");
}

std::string AppConfigurationInfo::GetCaptivePortalAddress()
{
    UserDefaults defaults;
    const auto address = defaults.StringForKey(kCaptivePortalDetectionAddressKey);
    const auto agent = defaults.StringForKey(kCaptivePortalUserAgentKey);
    if (address && !address->empty() && agent && !agent->empty())
        return *address;

    const auto settings = ReadDictionaryFile(GetCaptiveNetworkSettingsFilePath(), "captive-network settings");
    const void* probe = settings ? CFDictionaryGetValue(settings.get(), CFSTR("ProbeParameters")) : nullptr;
    const CFDictionaryRef parameters =
        probe && CFGetTypeID(static_cast<CFTypeRef>(probe)) == CFDictionaryGetTypeID()
            ? static_cast<CFDictionaryRef>(probe)
            : nullptr;
    const std::string newAddress =
        NonEmptyText(parameters, "ProbeURL", qs_settings::Get("CaptivePortalFallbackAddress"));
    const std::string newAgent = NonEmptyText(parameters, "UserAgent", kDefaultUserAgent);
    defaults.SetString(kCaptivePortalDetectionAddressKey, newAddress);
    defaults.SetString(kCaptivePortalUserAgentKey, newAgent);
    defaults.Synchronize();
    return newAddress;
}

std::string AppConfigurationInfo::GetLog4cxxConfigurationXMLPath()
{
    return getTavioBundle() + kClientLogConfig;
}

std::string AppConfigurationInfo::GetServiceLog4cxxConfigurationXMLPath()
{
    return getTavioBundle() + kServiceLogConfig;
}

std::string AppConfigurationInfo::GetSystemDiagnosticReportsDir()
{
    return Rooted(kDiagnosticReports);
}

std::string AppConfigurationInfo::GetCurrentUserDiagnosticReportsDir()
{
    return GetCurrentUserHomeDir() + kDiagnosticReports;
}

std::string AppConfigurationInfo::GetMacTavioLogTarFilePath()
{
    return GetTempDir() + "/mactaviologs.tar";
}

std::string AppConfigurationInfo::GetNetdTavioLogTarFilePath()
{
    return GetTempDir() + "/netdtaviologs.tar";
}

std::string AppConfigurationInfo::GetMobilityInfoLogTarFilePath()
{
    return GetTempDir() + "/mobility-info*";
}

std::string AppConfigurationInfo::GetSystemConfigurationDir()
{
    return Rooted(kSystemConfigurationDir);
}

std::string AppConfigurationInfo::GetCaptiveNetworkSettingsFilePath()
{
    return Rooted(kCaptiveNetworkSettings);
}

std::string AppConfigurationInfo::GetTavioPasteboardIdentifier()
{
    return kPasteboard;
}

std::string AppConfigurationInfo::GetVPNAgentBinaryPath()
{
    return Rooted(isMacOSXYosemiteOrGreater() ? kVPNAgentNew : kVPNAgentOld);
}

std::string AppConfigurationInfo::GetVPNServiceName()
{
    return kVPNServiceName;
}

double AppConfigurationInfo::AppKitVersionNumber()
{
    const std::string text = qs_settings::Get("AppKitVersionNumber");
    char* end = nullptr;
    const double version = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(version)) {
        TAVIO_LOG(kTavioLogError, "Ignoring AppKitVersion %s: not a number", text.c_str());
        return std::strtod(qs_settings::Find("AppKitVersionNumber")->defaultValue, nullptr);
    }
    return version;
}

bool AppConfigurationInfo::isMacOSXYosemiteOrGreater()
{
    return std::floor(AppKitVersionNumber()) > kAppKitVersion10_9;
}

bool AppConfigurationInfo::isMacOSXVersionAboveOrEqual(double version)
{
    return AppKitVersionNumber() >= version;
}

} // namespace Tavio
