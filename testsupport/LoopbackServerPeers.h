// Peers of a loopback server for tests and benchmarks: a peer policy the
// caller controls, a raw TCP client on 127.0.0.1 and request frames.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/NetstringDecoder.h"
#include "common/Connection/PeerValidator.h"

namespace qs_test {

// Accepts every client as the process the test assigned to its port (each
// port its own process unless told otherwise); refuses the ports it was told
// to refuse. Keeps the one-connection-per-process table like the system's.
class FakePeerValidator : public MAC_AGENT::IPeerValidator {
public:
    bool ValidateTCPClient(const std::string& ip, unsigned int port, unsigned int,
                           unsigned long& pid) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_checks;
        if (m_held.count(port)) {
            m_checking.insert(port);
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !m_held.count(port); });
            m_checking.erase(port);
        }
        if (ip != "127.0.0.1" || m_refused.count(port))
            return false;
        auto it = m_pids.find(port);
        pid = it != m_pids.end() ? it->second : 100000 + port;
        return true;
    }
    int GetConnectionIdFromMap(unsigned long pid) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_connections)
            if (entry.second == pid)
                return entry.first;
        return 0;
    }
    void AddConnectionIdInMap(int connId, unsigned long pid) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (connId > 0 && pid != 0)
            m_connections[connId] = pid;
    }
    void RemoveConnectionIdFromMap(int connId) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.erase(connId);
    }

    void Refuse(unsigned int port)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_refused.insert(port);
    }
    void AssignProcess(unsigned int port, unsigned long pid)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pids[port] = pid;
    }
    // The check of a client from port waits, once it has begun, until the
    // port is released.
    void Hold(unsigned int port)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.insert(port);
    }
    void Release(unsigned int port)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.erase(port);
        m_changed.notify_all();
    }
    // True once the check of the held port's client is waiting.
    bool WaitChecking(unsigned int port, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_checking.count(port) > 0; });
    }
    size_t OpenConnections()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_connections.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<unsigned int> m_held;
    std::set<unsigned int> m_checking;
    std::set<unsigned int> m_refused;
    std::map<unsigned int, unsigned long> m_pids;
    std::map<int, unsigned long> m_connections;
    int m_checks = 0;
};

// A blocking TCP client with bounded waits.
class RawClient {
public:
    RawClient() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)), m_decoder(64 * 1024 * 1024) {}
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Binds first so the test knows the client port before connecting.
    unsigned int Bind()
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
            return 0;
        socklen_t length = sizeof(local);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
        return m_port;
    }
    bool Connect(unsigned short port)
    {
        if (m_port == 0 && Bind() == 0)
            return false;
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0;
    }
    unsigned int Port() const { return m_port; }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // One byte of urgent (out-of-band) data.
    bool SendUrgent(char byte) { return ::send(m_fd, &byte, 1, MSG_OOB | MSG_NOSIGNAL) == 1; }

    bool Send(const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // The next envelope, or false when none came within the time or the
    // connection ended.
    bool ReadMessage(JSON_WRAPPER::Message* out, int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string payload;
        for (;;) {
            if (m_decoder.Next(&payload) == JSON_WRAPPER::NetstringDecoder::Status::Frame) {
                JSON_WRAPPER::CAgentJSONTransformer transformer;
                return transformer.ParseJSON(payload, out, false) == 0;
            }
            if (!WaitReadable(deadline))
                return false;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                m_closed = true;
                return false;
            }
            m_decoder.Feed(buffer, static_cast<size_t>(n));
        }
    }

    // True when the server closed the connection within the time (data that
    // arrives first is read and dropped).
    bool WaitClosed(int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_closed) {
            if (!WaitReadable(deadline))
                return false;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                m_closed = true;
        }
        return true;
    }

private:
    bool WaitReadable(std::chrono::steady_clock::time_point deadline)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            return false;
        pollfd pfd{m_fd, POLLIN, 0};
        return ::poll(&pfd, 1, static_cast<int>(left)) > 0;
    }

    int m_fd;
    unsigned int m_port = 0;
    bool m_closed = false;
    JSON_WRAPPER::NetstringDecoder m_decoder;
};

// A request of the given type, framed: client id and time stamp in the
// encrypted body (a stamp of 0 is the current time).
inline std::string RequestFrame(JSON_WRAPPER::MessageType type, const std::string& clientId, int id,
                                long stamp = 0)
{
    JSON_WRAPPER::CEncryptedMessage request(type);
    request.SetClientId(clientId);
    if (stamp != 0)
        request.SetMessageTimeStamp(stamp);
    request.Serialize(id);
    std::string frame;
    JSON_WRAPPER::CAgentJSONTransformer().FormatToJSON(request.m_envelope, &frame, true);
    return frame;
}

// Decodes the encrypted body of a received envelope into message.
template <typename T> bool DecodeBody(JSON_WRAPPER::Message& envelope, T* message)
{
    return message->Deserialize(envelope.m_content) == 0;
}

} // namespace qs_test
