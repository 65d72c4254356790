// The claim service of a test server's port, as a server starts it with its
// listener: it serves in folder, which the setting PeerClaimFolder names
// until it goes (the settings' child environment, and Env() for a child
// started otherwise, hand the folder to the peers).
#pragma once

#include <cstdint>
#include <string>

#include "platform/PeerClaim/PeerClaim.h"
#include "platform/Settings/Settings.h"

namespace qs_test {

class PortClaims {
public:
    PortClaims(uint16_t port, const std::string& folder)
        : m_port(port), m_folder(folder), m_old(qs_settings::Get("PeerClaimFolder"))
    {
        qs_settings::Set("PeerClaimFolder", folder);
        m_serving = port != 0 && qs_platform::StartPeerClaims(port, &m_error);
    }
    ~PortClaims()
    {
        qs_platform::StopPeerClaims(m_port);
        qs_settings::Set("PeerClaimFolder", m_old);
    }
    PortClaims(const PortClaims&) = delete;
    PortClaims& operator=(const PortClaims&) = delete;

    bool Serving() const { return m_serving; }
    const std::string& Error() const { return m_error; }
    std::string Env() const { return "QS_PEER_CLAIM_FOLDER=" + m_folder; }

private:
    uint16_t m_port;
    std::string m_folder;
    std::string m_old;
    std::string m_error;
    bool m_serving = false;
};

} // namespace qs_test
