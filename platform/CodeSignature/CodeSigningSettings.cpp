#include "platform/CodeSignature/CodeSigningSettings.h"

#include "platform/Settings/Settings.h"

namespace qs_platform {

std::string CodeSigningAnchorFile()
{
    return qs_settings::Get("CodeSigningAnchorFile");
}
void CodeSigningSetAnchorFile(const std::string& path)
{
    qs_settings::Set("CodeSigningAnchorFile", path);
}
std::string CodeSigningApplicationIdentity()
{
    return qs_settings::Get("CodeSigningApplicationIdentity");
}
void CodeSigningSetApplicationIdentity(const std::string& identity)
{
    qs_settings::Set("CodeSigningApplicationIdentity", identity);
}
std::string CodeSigningInstallerIdentity()
{
    return qs_settings::Get("CodeSigningInstallerIdentity");
}
void CodeSigningSetInstallerIdentity(const std::string& identity)
{
    qs_settings::Set("CodeSigningInstallerIdentity", identity);
}

} // namespace qs_platform
