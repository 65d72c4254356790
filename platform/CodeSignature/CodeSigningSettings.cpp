/*
 * Reads and writes the code-signing rows of the settings table by their names. No value is kept
 * here, so each getter asks qs_settings again.
 */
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
std::string CodeSigningTestIdentity()
{
    return qs_settings::Get("CodeSigningTestIdentity");
}
void CodeSigningSetTestIdentity(const std::string& identity)
{
    qs_settings::Set("CodeSigningTestIdentity", identity);
}
std::vector<std::string> CodeSigningPeerIdentities()
{
    // The application identity goes in even when its setting is empty, so the list always has a
    // first entry and front() below is valid.
    std::vector<std::string> identities{CodeSigningApplicationIdentity()};
    const std::string test = CodeSigningTestIdentity();
    // A test identity equal to the first entry is not listed twice: "A" and "A" give {"A"}, "A"
    // and "B" give {"A", "B"}.
    if (!test.empty() && test != identities.front())
        identities.push_back(test);
    return identities;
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
