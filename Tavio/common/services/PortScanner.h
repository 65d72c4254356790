// One probe of one TCP port: a non-blocking IPv4 connect, a wait for the
// socket to become writable and its pending error.
#pragma once

#include <poll.h>

#include <functional>
#include <string>

namespace Tavio {

// The error code of a probe whose server is empty.
constexpr int kPortScannerInvalidServer = -11002;

class PortScanner {
public:
    // Waits on the descriptors as poll(2) does; tests replace it.
    using PollFunction = std::function<int(struct pollfd*, nfds_t, int timeoutMs)>;

    PortScanner(unsigned long port, const std::string& server);
    ~PortScanner();
    PortScanner(const PortScanner&) = delete;
    PortScanner& operator=(const PortScanner&) = delete;

    void setPort(unsigned long port);
    void setServer(const std::string& server);
    // Seconds the connection is waited for (3 by default).
    void setTimeout(int seconds) { m_timeoutSeconds = seconds; }
    void setPollFunction(PollFunction poll) { m_poll = std::move(poll); }

    // Closes the socket when done; a second call sets up a new one.
    bool isPortOpen();
    // 0 when the probe came to a definite answer (open, or no answer within the
    // time-out), else the failing error number or kPortScannerInvalidServer.
    int lastErrorCode() const { return m_lastError; }

    unsigned long port() const { return m_port; }
    const std::string& server() const { return m_server; }

private:
    int initialize();
    void closeSocket();

    unsigned long m_port;
    std::string m_server;
    int m_sd = -1;
    unsigned int m_addr = 0; // network byte order
    int m_lastError = 0;
    int m_initError = 0;
    bool m_ready = false;
    int m_timeoutSeconds = 3;
    PollFunction m_poll;
};

} // namespace Tavio
