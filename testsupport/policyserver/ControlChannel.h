// The control channel of one server address of the policy-server fixture:
// plain TCP, netstring frames of clear JSON messages. It acknowledges
// registrations and keep-alives that ask for it, sends the scenario's scripted
// requests after the n-th registration or keep-alive, and sends what a test
// pushes. Every frame in and out goes to the journal; a broken frame or a
// message that is not a JSON object closes its connection.
#pragma once

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/policyserver/Journal.h"
#include "testsupport/policyserver/Scenario.h"

namespace qs_policy {

class ControlChannel {
public:
    // nextId hands out the odd message ids. Throws std::runtime_error when the
    // address and port cannot be listened on.
    ControlChannel(const std::string& address, const ControlScenario& scenario, Journal& journal,
                   std::function<long long()> nextId);
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    uint16_t Port() const { return m_port; }
    // Sends a message to every open connection; how many it reached.
    std::size_t Push(const std::string& name, const Json::Value& content);
    // Closes every open connection; how many there were.
    std::size_t CloseAll();
    // Closes the listener and every connection and joins every thread.
    void Stop();

    // The largest frame accepted.
    static constexpr std::uint64_t kFrameCap = 1024 * 1024;

private:
    struct Connection;
    void AcceptLoop();
    void Serve(std::shared_ptr<Connection> conn);
    // Closes the connection's socket when its thread ends.
    void Finish(Connection& conn);
    void HandleFrame(Connection& conn, const std::string& payload);
    bool Send(Connection& conn, const std::string& name, const Json::Value& content);
    void Record(const std::string& endpoint, const std::string& method, const std::string& error,
                long long id = 0, bool requestAck = false, const std::string& opaque = std::string());

    std::string m_address;
    ControlScenario m_scenario;
    Journal& m_journal;
    std::function<long long()> m_nextId;
    int m_listenFd = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    std::thread m_acceptThread;

    std::mutex m_mutex;
    bool m_stopping = false;
    std::vector<std::shared_ptr<Connection>> m_connections; // each with its thread
    int m_registers = 0;
    int m_keepAlives = 0;
};

} // namespace qs_policy
