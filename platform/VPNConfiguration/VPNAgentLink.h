// The link between the VPN configuration stand-in and a VPN agent program
// that hosts the tunnel plug-in in a process of its own. The agent serves the
// named connection kVPNAgentConnection (platform/NamedConnection: a root-owned
// socket in the run folder, netstring frames of one JSON value, capped); the
// stand-in of every other process reaches the plug-in through it when the
// setting "VPNTunnelPluginHost" is "agent".
//
// Requests (arguments → result):
//   start          {"id": id}                → {"started": bool, "code": int}
//   stop           {"id": id}                → bool
//   sendMessage    {"id": id, "type": int}   → bool
//   failsCall      {"call": name}            → bool
//   connectionError {"id": id}               → int, or null for none
//   journal        {}                        → [text]  (the plug-in's journal)
// An id is 1 to 64 letters, digits and '-'; a call name 1 to 128 letters,
// digits and '_'; a type 0 to 4294967295. The agent reads the dictionaries of
// a start from the state file itself. A request from a process of another
// user (not root), or one whose arguments are not as above, gets an exception
// and ends the connection, with a diagnostic line.
//
// The stand-in accepts the agent only when its socket and process belong to
// root and its executable carries a valid signature of the application
// identity (platform/CodeSignature).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/NamedConnection/NamedConnection.h"
#include "platform/VPNConfiguration/VPNConfiguration.h"
#include "platform/VPNConfiguration/VPNStateFile.h"

namespace qs_platform {
namespace vpn {

constexpr const char* kVPNAgentConnection = "com.korvelnetworks.vpnagent.tunnelplugin";

// Whether the setting "VPNTunnelPluginHost" is "agent".
bool TunnelPluginInAgent();

// The plug-in as the agent serves it, shared by the process. A call the agent
// cannot answer (no agent, an untrusted one, a broken connection) fails with
// a diagnostic line; the next call connects again.
std::shared_ptr<TunnelPlugin> AgentTunnelPlugin();

// The agent's journal; false with the reason when the agent cannot be asked.
bool CopyAgentJournal(std::vector<std::string>& journal, std::string& error);

// The stored record of the id, read under the state lock; false when it is
// absent or the state cannot be read.
bool FindStoredConfiguration(const std::string& id, StoredConfiguration& out);

// The agent's side: answers the requests above with plugin, finding the
// dictionaries of a start with lookup.
class AgentServer {
public:
    using JournalSource = std::function<std::vector<std::string>()>;
    using Lookup = std::function<bool(const std::string& id, StoredConfiguration& out)>;

    AgentServer(std::shared_ptr<TunnelPlugin> plugin, JournalSource journal,
                Lookup lookup = FindStoredConfiguration);
    ~AgentServer() { Stop(); }
    AgentServer(const AgentServer&) = delete;
    AgentServer& operator=(const AgentServer&) = delete;

    // False (errno set) when the named connection cannot be registered.
    bool Start();
    void Stop();

    // One request as the server answers it (throws named::ConnectionError or
    // named::RequestRefused).
    named::Value Handle(const named::Peer& peer, const std::string& operation, const named::Value& arguments);

private:
    std::shared_ptr<TunnelPlugin> m_plugin;
    JournalSource m_journal;
    Lookup m_lookup;
    named::Server m_server;
};

} // namespace vpn
} // namespace qs_platform
