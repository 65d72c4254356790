// The one place where the VPN client learns its names, versions and paths.
// Every fixed path is built under the root folder; the user's folders are the
// user's home directory under the root folder.
#pragma once

#include <optional>
#include <string>

namespace Tavio {

// Names of the OEM brand table.
struct OEMBrand {
    const char* shortName;
    const char* fullName;
};

class AppConfigurationInfo {
public:
    AppConfigurationInfo() = delete;

    // The bundle folder that holds this code: the one set by setTavioBundle,
    // else the main bundle, found once.
    static std::string getTavioBundle();
    // A loaded bundle names itself before anything asks (its host is the main
    // bundle).
    static void setTavioBundle(const std::string& path);

    static std::string GetProductName();
    static std::string GetExecutablePath();
    static std::string GetAppVersion();
    // CFBundleVersion of the tunnel plug-in's information file; nullopt when
    // the file, or a text under the key, is missing or the file is unreadable.
    static std::optional<std::string> GetVPNPluginVersion();

    static std::string GetTempDir();
    static std::string GetLogTarFilePath();
    static std::string GetLogDir();
    static std::string GetSystemLogDir();
    static std::string GetDocumentDir();
    static std::string GetLibraryDir();

    // The console user; nullopt when there is none, "" for the login screen
    // or a name longer than 1023 bytes.
    static std::optional<std::string> GetCurrentUserName();
    // The console user's home directory under the root folder; without a
    // console user, this process's own.
    static std::string GetCurrentUserHomeDir();
    static std::string GetCurrentUserApplicationSupportDirPath();
    static std::string GetTavioProfileDir();
    static std::string GetOEMImageFilePath();

    static std::string GetOEMShortName();
    static std::string GetOEMFullName();
    // The row of the brand table for a code (compared without regard to case).
    static OEMBrand OEMBrandFor(const std::string& code);
    static std::string GetCopyrightInfo();

    // The captive-portal probe address from the user defaults, refreshed
    // from the system's captive-network settings unless both defaults are set.
    static std::string GetCaptivePortalAddress();

    static std::string GetLog4cxxConfigurationXMLPath();
    static std::string GetServiceLog4cxxConfigurationXMLPath();
    static std::string GetSystemDiagnosticReportsDir();
    static std::string GetCurrentUserDiagnosticReportsDir();
    static std::string GetMacTavioLogTarFilePath();
    static std::string GetNetdTavioLogTarFilePath();
    static std::string GetMobilityInfoLogTarFilePath();
    static std::string GetSystemConfigurationDir();
    static std::string GetCaptiveNetworkSettingsFilePath();
    static std::string GetTavioPasteboardIdentifier();
    static std::string GetVPNAgentBinaryPath();
    static std::string GetVPNServiceName();

    static bool isMacOSXYosemiteOrGreater();
    static bool isMacOSXVersionAboveOrEqual(double version);
    // The running AppKit version number (the setting "AppKitVersionNumber").
    static double AppKitVersionNumber();
};

// User-default keys of the captive-portal probe.
extern const char* const kCaptivePortalDetectionAddressKey;
extern const char* const kCaptivePortalUserAgentKey;

} // namespace Tavio
