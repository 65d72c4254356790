// tagAgentSettings: the per-interface settings the user interface needs, built
// by the interface manager from the server's agent settings and carried to
// the plug-in by the headless agent service. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>

struct tagAgentSettings {
    bool m_bIsHealthOnly = false;
    int32_t m_SentrelMode = 0; // 0 not set, 1 "auth", 2 "health", 3 "both"
    int32_t m_eAuthType = 1;   // 1 password, 2 certificate
    std::string m_sCertFilter;
    int32_t m_VPNMode = 0; // as m_SentrelMode, for VPN interfaces
    std::string m_sUsernameLabel;
    std::string m_sPasswordLabel;
    int32_t m_iCacheCredentialsForDays = 15;
    int32_t m_iApplicationMode = 2; // VELMAR_COMMON::ApplicationMode
    bool m_bUseWindowsCredentials = false;
    std::string m_sSupportEmailAddress;
    int32_t m_iAgentRunAsMode = 0; // VELMAR_COMMON::ApplicationRunTypeMode
    bool m_bUseCurrentOSLanguage = false;
};

typedef tagAgentSettings AgentSettings;
