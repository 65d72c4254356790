#include "common/SystemUtils/MacAgentSystemInfo.h"

#include <cstdlib>

#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"

#ifndef QS_OEM_BRAND
#define QS_OEM_BRAND "KORVEL"
#endif

namespace VELMAR_COMMON {

namespace {

const wchar_t* const kBaseDirName = L"QuillgateSentrel";
const char* const kAppName = "Quillgate Sentrel";
const char* const kAppExtension = ".app";
const char* const kBundleMacOS = "/Contents/PlugIns/Sentrel.bundle/Contents/MacOS";

std::wstring Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? StringUtils::convertStringToWideString(value) : std::wstring();
}

// HOME + suffix inside the root; empty when HOME is not set.
std::wstring FromHome(const std::wstring& suffix)
{
    const std::wstring home = Env("HOME");
    if (home.empty())
        return std::wstring();
    return SystemUtils::GetRootedPath(home + suffix);
}

std::string Narrow(const std::wstring& w)
{
    return StringUtils::convertWideStringToString(w);
}

} // namespace

std::string MacAgentSystemInfo::OEMs = QS_OEM_BRAND;
const char* const MacAgentSystemInfo::TMP_DIR = "tmp";

std::string MacAgentSystemInfo::GetOEMFullName()
{
    if (OEMs == "LMD")
        return "Lormund Networks";
    if (OEMs == "KAMU")
        return "Kamu Networking";
    return "Korvel Networks";
}

std::wstring MacAgentSystemInfo::GetMacAgentBaseDirName()
{
    return kBaseDirName;
}

std::wstring MacAgentSystemInfo::GetMacAgentBaseDir()
{
    return SystemUtils::GetRootedPath(std::wstring(L"/Library/Application Support") + L"/" +
                                      GetMacAgentBaseDirName());
}

std::wstring MacAgentSystemInfo::GetMacAgentInstallDir()
{
    return GetMacAgentBaseDir();
}

std::wstring MacAgentSystemInfo::GetMacAgentConfDir()
{
    return GetMacAgentBaseDir();
}

std::wstring MacAgentSystemInfo::GetOesisSDKDir()
{
    return GetMacAgentBaseDir();
}

std::wstring MacAgentSystemInfo::GetMacAgentLogDir()
{
    return SystemUtils::GetRootedPath(std::wstring(L"/Library/Logs") + L"/" + GetMacAgentBaseDirName());
}

std::wstring MacAgentSystemInfo::GetTmpDir()
{
    return Env(TMP_DIR);
}

std::wstring MacAgentSystemInfo::GetServiceTempDir()
{
    return SystemUtils::GetRootedPath(std::wstring(L"/var/tmp/keeperd"));
}

std::wstring MacAgentSystemInfo::GetAgentTempDir()
{
    return SystemUtils::GetRootedPath(
        L"/var/tmp/" + StringUtils::convertStringToWideString(SystemUtils::GetCurrentConsoleUsername()));
}

std::wstring MacAgentSystemInfo::GetCurrentUserHomeDir()
{
    return FromHome(L"");
}

std::wstring MacAgentSystemInfo::GetCurrentUserLogDir()
{
    return FromHome(std::wstring(L"/Library/Logs/") + GetMacAgentBaseDirName());
}

std::wstring MacAgentSystemInfo::GetCurrentUserConfDir()
{
    // Without HOME there is no per-user folder; falling back to the system
    // folder would mix the user's settings into the agent's own.
    return FromHome(std::wstring(L"/Library/Application Support/") + GetMacAgentBaseDirName());
}

std::wstring MacAgentSystemInfo::GetLocalSettingsFolder()
{
    return GetCurrentUserConfDir();
}

std::wstring MacAgentSystemInfo::GetCurrentUserDesktopDir()
{
    return FromHome(L"/Desktop");
}

std::wstring MacAgentSystemInfo::GetCurrentUserLaunchServicesDirPath()
{
    return FromHome(L"/Library/Preferences");
}

std::wstring MacAgentSystemInfo::GetCurrentUserInternetPluginDirPath()
{
    return FromHome(L"/Library/Internet Plug-Ins");
}

std::string MacAgentSystemInfo::GetAgentExecutableFilePath()
{
    return SystemUtils::GetRootedPath("/Applications/" + GetOEMFullName() + "/" + kAppName + kAppExtension);
}

std::string MacAgentSystemInfo::GetQuillgateServiceLibFilePath()
{
    return GetAgentExecutableFilePath() + kBundleMacOS + "/libQuillgateSentrelservice.dylib";
}

std::string MacAgentSystemInfo::GetQuillgateAgentHelperFilePath()
{
    return " \"" + GetAgentExecutableFilePath() + kBundleMacOS + "/QuillgateAgentHelper\"";
}

std::string MacAgentSystemInfo::GetQuillgateInstallerHelperFilePath()
{
    return GetAgentExecutableFilePath() + kBundleMacOS + "/InstallerHelper.app";
}

std::string MacAgentSystemInfo::GetSentrelInfoFile()
{
    return Narrow(GetMacAgentBaseDir()) + "/Sentrel.info";
}

bool MacAgentSystemInfo::CreateAgentTempDir()
{
    const std::string user = SystemUtils::GetCurrentConsoleUsername();
    if (user.empty())
        return false;
    return SystemUtils::CreatePrivateFolder(Narrow(GetAgentTempDir()), user);
}

bool MacAgentSystemInfo::CreateServiceTempDir()
{
    return SystemUtils::CreatePrivateFolder(Narrow(GetServiceTempDir()), "root");
}

} // namespace VELMAR_COMMON
