#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Tavio/common/services/PortScanner.h"
#include "testsupport/tavio/RecordingLogSink.h"

namespace {

// A loopback TCP socket bound to a free port; listening or not.
class LoopbackPort {
public:
    explicit LoopbackPort(bool listening)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        if (listening) {
            EXPECT_EQ(::listen(m_fd, 4), 0);
        }
    }
    ~LoopbackPort() { ::close(m_fd); }
    unsigned long port() const { return m_port; }

private:
    int m_fd = -1;
    unsigned long m_port = 0;
};

TEST(PortScanner, AListenerAnswersOpen)
{
    LoopbackPort listener(true);
    Tavio::PortScanner scanner(listener.port(), "127.0.0.1");
    EXPECT_TRUE(scanner.isPortOpen());
    EXPECT_EQ(scanner.lastErrorCode(), 0);
    // A second probe sets up a fresh socket.
    EXPECT_TRUE(scanner.isPortOpen());
    // Host names resolve as well.
    scanner.setServer("localhost");
    EXPECT_TRUE(scanner.isPortOpen());
}

TEST(PortScanner, AClosedPortKeepsTheRefusal)
{
    LoopbackPort bound(false); // bound but not listening: connections are refused
    Tavio::PortScanner scanner(bound.port(), "127.0.0.1");
    EXPECT_FALSE(scanner.isPortOpen());
    EXPECT_EQ(scanner.lastErrorCode(), ECONNREFUSED);
    EXPECT_TRUE(qs_tavio::Logged("Error in delayed connection()"));
}

TEST(PortScanner, SetUpFailures)
{
    qs_tavio::ClearLoggedLines();
    Tavio::PortScanner empty(443, "");
    EXPECT_EQ(empty.lastErrorCode(), Tavio::kPortScannerInvalidServer);
    EXPECT_FALSE(empty.isPortOpen());
    EXPECT_EQ(empty.lastErrorCode(), Tavio::kPortScannerInvalidServer);
    EXPECT_TRUE(qs_tavio::Logged("Provided server ip/address is invalid. Error code - -11002"));
    EXPECT_TRUE(qs_tavio::Logged("Not performing port scanning."));

    Tavio::PortScanner unknown(443, "no-such-host.invalid");
    EXPECT_NE(unknown.lastErrorCode(), 0);
    EXPECT_FALSE(unknown.isPortOpen());
    EXPECT_NE(unknown.lastErrorCode(), 0);

    // Setting a valid server clears the set-up error.
    LoopbackPort listener(true);
    empty.setPort(listener.port());
    empty.setServer("127.0.0.1");
    EXPECT_EQ(empty.lastErrorCode(), 0);
    EXPECT_TRUE(empty.isPortOpen());
}

TEST(PortScanner, TheWaitDecidesAPendingConnection)
{
    LoopbackPort bound(false);
    struct Case {
        int result;
        int err;
        bool open;
        int lastError;
        const char* line;
    } cases[] = {
        {0, 0, false, 0, "Timeout in select()"},
        {-1, EINTR, false, 0, "Timeout in select()"},
        {-1, ENOMEM, false, ENOMEM, "Error connecting server. Error - "},
    };
    for (const Case& c : cases) {
        qs_tavio::ClearLoggedLines();
        Tavio::PortScanner scanner(bound.port(), "127.0.0.1");
        int waitedMs = -1;
        scanner.setTimeout(7);
        scanner.setPollFunction([&](struct pollfd*, nfds_t, int ms) {
            waitedMs = ms;
            errno = c.err;
            return c.result;
        });
        EXPECT_EQ(scanner.isPortOpen(), c.open) << c.line;
        EXPECT_EQ(scanner.lastErrorCode(), c.lastError) << c.line;
        EXPECT_EQ(waitedMs, 7000);
        EXPECT_TRUE(qs_tavio::Logged(c.line)) << c.line;
    }
}

} // namespace
