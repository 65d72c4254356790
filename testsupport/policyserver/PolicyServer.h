// A local policy server for tests and the main job: per loopback server
// address an HTTPS server (the probe page, the agent settings, the
// web-authentication service, form submit, logout and status poll, downloads)
// and a control channel, each answering from the scenario, and one journal of
// everything received. Its certificates come from a CA of its own.
#pragma once

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/TestPki.h"
#include "testsupport/policyserver/Journal.h"
#include "testsupport/policyserver/Scenario.h"

namespace qs_policy {

class PolicyServer {
public:
    // The HTTPS paths the agent uses.
    static constexpr const char* kProbePath = "/agent/index.html";
    static constexpr const char* kSettingsPath = "/agent/settings";
    static constexpr const char* kWebAuthBase = "/networkservices/webauthservice";
    static constexpr const char* kLibraryUpdatePath = "/agent/installer/mac/QuillgateSentrelLibraryUpdate";
    static constexpr const char* kAgentInstallerPath = "/agent/installer/mac/QuillgateSentrelInstaller";
    static constexpr const char* kScriptsPath = "/agent/scripts/";
    // Largest request document read.
    static constexpr std::size_t kRequestCap = 4 * 1024 * 1024;

    // Starts every server of the scenario; sink (optional) sees every journal
    // entry as it is added. Throws std::runtime_error when a server cannot start.
    explicit PolicyServer(const Scenario& scenario, Journal::Sink sink = {});
    ~PolicyServer();
    PolicyServer(const PolicyServer&) = delete;
    PolicyServer& operator=(const PolicyServer&) = delete;

    // The CA that issued the trusted server certificates, as PEM.
    std::string CaPem() const;
    uint16_t HttpsPort(const std::string& address) const;
    uint16_t ControlPort(const std::string& address) const;

    const Journal& GetJournal() const { return m_journal; }
    std::vector<JournalEntry> Entries() const { return m_journal.Entries(); }

    // Sends one control message ("Bounce", "Notification", "RestartSession" or
    // any other name) to every open control connection of address; how many
    // it reached.
    std::size_t PushControl(const std::string& address, const std::string& name, const Json::Value& content);
    std::size_t CloseControl(const std::string& address);

    // Stops every server and joins every thread. Also done by the destructor.
    void Stop();

    struct Server;

private:
    Scenario m_scenario;
    std::string m_nameSpace;
    Journal m_journal;
    qs_test::TestIdentity m_ca;
    qs_test::TestIdentity m_stranger;
    std::atomic<long long> m_nextId{1};
    std::vector<std::unique_ptr<Server>> m_servers;
    std::mutex m_stopMutex;
    bool m_stopped = false;

    friend struct Handling;
};

} // namespace qs_policy
