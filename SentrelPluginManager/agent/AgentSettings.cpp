#include "SentrelPluginManager/agent/AgentSettings.h"

tagModeType GetModeTypeFromString(const std::string& mode)
{
    if (mode == "auth")
        return MODE_TYPE_AUTH;
    if (mode == "health")
        return MODE_TYPE_HEALTH;
    if (mode == "both")
        return MODE_TYPE_BOTH;
    return MODE_TYPE_UNKNOWN;
}

std::string GetIfTypeAsString(tagInterfaceType type)
{
    return CClientNetworkInterface::GetIfTypeAsString(type);
}

tagInterfaceType GetIfTypeFromString(const std::string& text)
{
    return CClientNetworkInterface::ParseIfType(text);
}

CUsernameFormatSPtr CUsernameFormat::FromValue(const std::string& text)
{
    UsernameFormat format = USERNAME_ONLY;
    if (text == "username@portal")
        format = USERNAME_AT_PORTAL;
    else if (text == "portal\\username")
        format = PORTAL_BACKSLASH_USERNAME;
    return std::make_shared<CUsernameFormat>(text, format);
}

std::string CUsernameFormat::FullUsername(const std::string& portal, const std::string& user) const
{
    if (portal.empty())
        return user;
    switch (m_eFormat) {
    case USERNAME_AT_PORTAL:
        return user + "@" + portal;
    case PORTAL_BACKSLASH_USERNAME:
        return portal + "\\" + user;
    default:
        return user;
    }
}
