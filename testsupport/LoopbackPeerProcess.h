// A loopback listener and peer processes that connect to it, for tests of
// peer checks. The peer program (testsupport/LoopbackPeer.cpp, or a copy of
// it) connects to 127.0.0.1:<port>, says its process id and local port, and
// stays until the connection is closed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Settings/Settings.h"
#include "testsupport/PortClaims.h"

namespace qs_test {

#ifdef QS_BINARY_DIR
// The peer program of the build, signed by the build's test identity.
inline std::string LoopbackPeerProgram()
{
    return std::string(QS_BINARY_DIR) + "/testsupport/qs_loopback_peer";
}

// Signs the file as the build signs its deliverables (its application
// identity); false when the build's signing tool fails.
inline bool SignAsTheBuildsDeliverable(const std::string& path)
{
    const std::string build = QS_BINARY_DIR;
    const std::string command = "'" + build + "/platform/tools/qs-sign' --cert '" + build +
                                "/signing/application.pem' --key '" + build + "/signing/application.key' '" +
                                path + "' > /dev/null";
    return std::system(command.c_str()) == 0;
}
#endif

class LoopbackListener {
public:
    LoopbackListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_fd, 8) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
    }
    ~LoopbackListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    uint16_t Port() const { return m_port; }

    // One accepted connection, or -1 when none comes within timeoutMs.
    int Accept(int timeoutMs = 20000) const
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return -1;
        return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

    // A connection from this process, not accepted: the connecting end, or -1.
    int Connect() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    // A connection from this process: *client is the connecting end, the
    // result the accepted one (-1 on failure).
    int ConnectFromHere(int* client) const
    {
        *client = Connect();
        if (*client < 0)
            return -1;
        return Accept();
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A listener whose port takes claims, as the servers' ports do (PortClaims).
class ClaimingListener : public LoopbackListener {
public:
    explicit ClaimingListener(const std::string& folder) : m_claims(Port(), folder) {}
    bool Serving() const { return m_claims.Serving(); }
    const std::string& Error() const { return m_claims.Error(); }

private:
    PortClaims m_claims;
};

inline uint16_t LocalPort(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

inline uint16_t RemotePort(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// A running peer process and this side's end of its connection.
class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess() { Stop(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts program and accepts its connection; false when it does not
    // connect and say hello.
    bool Start(const std::string& program, const LoopbackListener& listener)
    {
        const std::string port = std::to_string(listener.Port());
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(port.c_str()), nullptr};
        // The settings this process has, as the system's children get them.
        std::vector<std::string> environment = qs_settings::ChildEnvironment();
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
            m_pid = -1;
            return false;
        }
        m_conn = listener.Accept();
        if (m_conn < 0)
            return false;
        // The hello line: "<pid> <port>\n".
        std::string hello;
        char c = 0;
        while (hello.size() < 64 && ::read(m_conn, &c, 1) == 1 && c != '\n')
            hello.push_back(c);
        return hello == std::to_string(m_pid) + " " + std::to_string(RemotePort(m_conn));
    }

    // Closes the connection and waits for the program to end.
    void Stop()
    {
        if (m_conn >= 0)
            ::close(m_conn);
        else if (m_pid > 0)
            ::kill(m_pid, SIGKILL); // it never got its connection
        m_conn = -1;
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }

    pid_t Pid() const { return m_pid; }
    int Connection() const { return m_conn; }
    // The peer's end of the connection.
    uint16_t PeerPort() const { return RemotePort(m_conn); }
    uint16_t ServerPort() const { return LocalPort(m_conn); }

private:
    pid_t m_pid = -1;
    int m_conn = -1;
};

} // namespace qs_test
