#include "Tavio/common/services/PortScanner.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Tavio/common/logger/KNLogger.h"

namespace Tavio {

namespace {

// The first IPv4 address of the host, or an error number.
int ResolveIPv4(const std::string& server, unsigned int* addr)
{
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = nullptr;
    const int rc = getaddrinfo(server.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        if (found)
            freeaddrinfo(found);
        return rc == EAI_SYSTEM && errno ? errno : EHOSTUNREACH;
    }
    *addr = reinterpret_cast<struct sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return 0;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

PortScanner::PortScanner(unsigned long port, const std::string& server)
    : m_port(port), m_server(server),
      m_poll([](struct pollfd* fds, nfds_t n, int ms) { return ::poll(fds, n, ms); })
{
    TAVIO_LOG(kTavioLogTrace, "Port - %lu Server - %s", port, server.c_str());
    m_lastError = m_initError = initialize();
}

PortScanner::~PortScanner()
{
    closeSocket();
}

void PortScanner::setPort(unsigned long port)
{
    m_port = port;
    closeSocket();
    m_lastError = m_initError = initialize();
}

void PortScanner::setServer(const std::string& server)
{
    m_server = server;
    closeSocket();
    m_lastError = m_initError = initialize();
}

void PortScanner::closeSocket()
{
    if (m_sd >= 0)
        ::close(m_sd);
    m_sd = -1;
    m_ready = false;
}

int PortScanner::initialize()
{
    TAVIO_LOG(kTavioLogTrace, "Initializing socket and host addr");
    if (m_server.empty()) {
        TAVIO_LOG(kTavioLogTrace, "Provided server ip/address is invalid. Error code - %d",
                  kPortScannerInvalidServer);
        return kPortScannerInvalidServer;
    }
    m_sd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_sd < 0) {
        const int err = errno;
        TAVIO_LOG(kTavioLogError, "Failed to create tcp socket. Error - %s(code=%d)", std::strerror(err),
                  err);
        return err;
    }
    const int flags = ::fcntl(m_sd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(m_sd, F_SETFL, flags | O_NONBLOCK) < 0) {
        const int err = errno;
        TAVIO_LOG(kTavioLogTrace, "Failed to set non blocking socket option. Error - %s(code=%d)",
                  std::strerror(err), err);
        closeSocket();
        return err;
    }
    const int err = ResolveIPv4(m_server, &m_addr);
    if (err != 0) {
        TAVIO_LOG(kTavioLogTrace, "Failed to resolve host address - %s. Error - %s(code=%d)",
                  m_server.c_str(), std::strerror(err), err);
        closeSocket();
        return err;
    }
    m_ready = true;
    return 0;
}

bool PortScanner::isPortOpen()
{
    TAVIO_LOG(kTavioLogTrace, "Checking port %lu of server %s is open or not", m_port, m_server.c_str());
    if (!m_ready && m_initError == 0)
        m_initError = initialize(); // a probe after an earlier one
    if (!m_ready) {
        m_lastError = m_initError;
        TAVIO_LOG(kTavioLogError,
                  "Not performing port scanning. Error - Initialization failed with error - %s(code=%d)",
                  m_initError > 0 ? std::strerror(m_initError) : "invalid server", m_initError);
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    struct sockaddr_in servaddr;
    std::memset(&servaddr, 0, sizeof servaddr);
    servaddr.sin_family = AF_INET;
    servaddr.sin_port = htons(static_cast<uint16_t>(m_port));
    servaddr.sin_addr.s_addr = m_addr;

    TAVIO_LOG(kTavioLogDetail, "Connecting server");
    const int rc = ::connect(m_sd, reinterpret_cast<struct sockaddr*>(&servaddr), sizeof servaddr);
    const int connectErr = rc < 0 ? errno : 0;
    TAVIO_LOG(kTavioLogTrace, "Response from connect() - %d", rc);
    bool open = false;
    if (rc == 0) {
        open = true;
        m_lastError = 0;
        TAVIO_LOG(kTavioLogTrace, "Port %lu is open on server %s", m_port, m_server.c_str());
    } else {
        if (connectErr != EINPROGRESS)
            TAVIO_LOG(kTavioLogWarning,
                      "Error connecting server. Expected status EINPROGRESS, but got different. Error - "
                      "%s(code=%d)",
                      std::strerror(connectErr), connectErr);
        TAVIO_LOG(kTavioLogDetail, "Port check timeout - %d sec", m_timeoutSeconds);
        struct pollfd pfd;
        pfd.fd = m_sd;
        pfd.events = POLLOUT;
        pfd.revents = 0;
        const int waited = m_poll(&pfd, 1, m_timeoutSeconds * 1000);
        const int waitErr = waited < 0 ? errno : 0;
        TAVIO_LOG(kTavioLogDetail, "Response from select() - %d", waited);
        if (waited < 0 && waitErr != EINTR) {
            TAVIO_LOG(kTavioLogError, "Error connecting server. Error - %s(code=%d)", std::strerror(waitErr),
                      waitErr);
            m_lastError = waitErr;
        } else if (waited <= 0) {
            TAVIO_LOG(kTavioLogError, "Timeout in select(). Error - %s(code=%d)", std::strerror(waitErr),
                      waitErr);
            m_lastError = 0;
        } else {
            int pending = 0;
            socklen_t len = sizeof pending;
            if (::getsockopt(m_sd, SOL_SOCKET, SO_ERROR, &pending, &len) < 0) {
                const int err = errno;
                TAVIO_LOG(kTavioLogTrace, "Error in getsockopt(). Error - %s(code=%d)", std::strerror(err),
                          err);
                m_lastError = err;
            } else if (pending != 0 || (connectErr != EINPROGRESS && connectErr != EINTR)) {
                // A connect that failed at once has already reported its error.
                if (pending == 0)
                    pending = connectErr;
                TAVIO_LOG(kTavioLogTrace, "Error in delayed connection(). Error - %s(code=%d)",
                          std::strerror(pending), pending);
                m_lastError = pending;
            } else {
                TAVIO_LOG(kTavioLogTrace, "Port %lu is open on server %s", m_port, m_server.c_str());
                m_lastError = 0;
                open = true;
            }
        }
    }
    closeSocket();
    TAVIO_LOG(kTavioLogTrace, "Total time required for port checking - %f", SecondsSince(start));
    return open;
}

} // namespace Tavio
