// A loopback peer for tests: connects to 127.0.0.1:<port>, writes one line
// with its process id and local port, then stays until the other end closes
// the connection (or 60 s pass).
//
//   qs_loopback_peer <port>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/PeerClaim/PeerClaim.h"
#include "platform/ProcessInfo/PeerProcess.h"
#include "platform/Settings/Settings.h"

int main(int argc, char** argv)
{
    qs_platform::ProtectThisProcess();
    qs_settings::ReadInheritedSettings();
    if (argc != 2)
        return 2;
    const long port = std::strtol(argv[1], nullptr, 10);
    if (port < 1 || port > 65535)
        return 2;
    // Claimed as the agents claim theirs, when the server takes claims.
    const int fd =
        qs_platform::ConnectClaimed(static_cast<uint16_t>(port), "", std::chrono::seconds(10), nullptr);
    if (fd < 0)
        return 1;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    const std::string hello = std::to_string(::getpid()) + " " + std::to_string(ntohs(local.sin_port)) + "\n";
    if (::write(fd, hello.data(), hello.size()) != static_cast<ssize_t>(hello.size()))
        return 1;
    pollfd p{fd, POLLIN, 0};
    char buf[256];
    while (::poll(&p, 1, 60000) > 0 && ::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
    return 0;
}
