// Whose a client of a loopback server is, from the kernel's socket
// diagnostics: this user's and another user's connections, and ends that are
// closed, reset or gone, both one by one and many at once.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Connection/PeerValidator.h"
#include "testsupport/LoopbackFlood.h"
#include "testsupport/LoopbackPeerProcess.h"
#include "testsupport/OtherUser.h"

namespace {

class PolicyWithSystemLookup : public MAC_AGENT::IPeerValidator {
public:
    bool ValidateTCPClient(const std::string&, unsigned int, unsigned int, unsigned long&) override
    {
        return false;
    }
    int GetConnectionIdFromMap(unsigned long) override { return 0; }
    void AddConnectionIdInMap(int, unsigned long) override {}
    void RemoveConnectionIdFromMap(int) override {}
};

// count connections of this user to the listener, both ends kept in *fds;
// each client end appended to *ends and this user to *uids.
void ConnectOwn(const qs_test::LoopbackListener& listener, int count, std::vector<int>* fds,
                std::vector<MAC_AGENT::IPeerValidator::ClientEnd>* ends, std::vector<long>* uids)
{
    for (int i = 0; i < count; ++i) {
        const int fd = listener.Connect();
        ASSERT_GE(fd, 0);
        fds->push_back(fd);
        fds->push_back(listener.Accept(5000));
        ends->emplace_back("127.0.0.1", qs_test::LocalPort(fd));
        uids->push_back(static_cast<long>(::geteuid()));
    }
}

} // namespace

TEST(ClientUid, NamesTheUserOfEachClientEndOneByOneAndManyAtOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    qs_test::LoopbackListener listener;
    ASSERT_NE(0, listener.Port());
    // Three connections of nobody, held open, and ten of this user.
    qs_test::LoopbackFlood nobody(listener.Port(), 65534, 65534, 0, 1, 3);
    std::vector<int> accepted;
    std::vector<MAC_AGENT::IPeerValidator::ClientEnd> ends;
    std::vector<long> expected;
    for (int i = 0; i < 3; ++i) {
        const int fd = listener.Accept(5000);
        ASSERT_GE(fd, 0);
        accepted.push_back(fd);
        ends.emplace_back("127.0.0.1", qs_test::RemotePort(fd));
        expected.push_back(65534);
    }
    std::vector<int> own;
    ConnectOwn(listener, 10, &own, &ends, &expected);
    // A port nobody holds, and an address that is not one.
    ends.emplace_back("127.0.0.1", 1);
    expected.push_back(-1);
    ends.emplace_back("localhost", qs_test::LocalPort(own[0]));
    expected.push_back(-1);

    PolicyWithSystemLookup policy;
    EXPECT_EQ(expected, policy.ClientUids(ends, listener.Port()));
    // A few: each looked up alone.
    const std::vector<MAC_AGENT::IPeerValidator::ClientEnd> few = {ends[0], ends[3], ends[13]};
    EXPECT_EQ((std::vector<long>{65534, static_cast<long>(::geteuid()), -1}),
              policy.ClientUids(few, listener.Port()));
    // Not clients of another port.
    EXPECT_EQ((std::vector<long>{-1, -1, -1}),
              policy.ClientUids(few, listener.Port() == 65535 ? 65534 : listener.Port() + 1));

    nobody.Stop();
    for (int fd : own)
        ::close(fd);
    for (int fd : accepted)
        ::close(fd);
}

// Another user's client ends in each state its user can bring them to: the
// user is named while the end is open; once it is closed (as a time-wait
// entry the kernel reports uid 0 for it), reset or gone, it is unknown, never
// root's.
TEST(ClientUid, AnotherUsersEndIsItsOwnWhileOpenAndUnknownOnceClosedResetOrGone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    qs_test::LoopbackListener listener;
    ASSERT_NE(0, listener.Port());
    enum class Fate { HeldOpen, ClosedAfterWriting, ClosedBothEnds, Reset };
    const struct {
        const char* what;
        Fate fate;
        long uid;
    } rows[] = {
        {"held open", Fate::HeldOpen, 65534},
        {"written and closed, the server's end open (FIN_WAIT2)", Fate::ClosedAfterWriting, -1},
        {"closed, then the server's end (TIME_WAIT)", Fate::ClosedBothEnds, -1},
        {"reset", Fate::Reset, -1},
    };
    const int n = static_cast<int>(sizeof rows / sizeof rows[0]);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(listener.Port());
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::vector<int> clients =
        qs_test::ConnectionsOfNobody(reinterpret_cast<const sockaddr*>(&server), sizeof server, n);
    ASSERT_EQ(static_cast<size_t>(n), clients.size());
    std::vector<MAC_AGENT::IPeerValidator::ClientEnd> ends;
    std::vector<int> servers;
    for (int i = 0; i < n; ++i) {
        const int server = listener.Accept(5000);
        ASSERT_GE(server, 0);
        servers.push_back(server);
    }
    std::vector<int> serverOf(static_cast<size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
        ends.emplace_back("127.0.0.1", qs_test::LocalPort(clients[static_cast<size_t>(i)]));
        for (int server : servers)
            if (qs_test::RemotePort(server) == ends.back().second)
                serverOf[static_cast<size_t>(i)] = server;
        ASSERT_GE(serverOf[static_cast<size_t>(i)], 0) << rows[i].what;
    }
    PolicyWithSystemLookup policy;
    const std::vector<long> open = policy.ClientUids(ends, listener.Port());
    EXPECT_EQ(std::vector<long>(static_cast<size_t>(n), 65534), open) << "all open at first";

    std::vector<long> expected;
    for (int i = 0; i < n; ++i) {
        const int client = clients[static_cast<size_t>(i)];
        switch (rows[i].fate) {
        case Fate::HeldOpen:
            break;
        case Fate::ClosedAfterWriting:
            ASSERT_EQ(1, ::write(client, "x", 1));
            ::close(client);
            break;
        case Fate::ClosedBothEnds:
            ::close(client);
            ::close(serverOf[static_cast<size_t>(i)]);
            serverOf[static_cast<size_t>(i)] = -1;
            break;
        case Fate::Reset: {
            const linger abort{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            ::close(client);
            break;
        }
        }
        expected.push_back(rows[i].uid);
    }
    // And a port no socket has.
    ends.emplace_back("127.0.0.1", 1);
    expected.push_back(-1);
    const std::vector<long> few = policy.ClientUids(ends, listener.Port());
    // Many at once, with this user's own open ends beside them.
    std::vector<MAC_AGENT::IPeerValidator::ClientEnd> many = ends;
    std::vector<long> manyExpected = expected;
    std::vector<int> own;
    ConnectOwn(listener, 8, &own, &many, &manyExpected);
    const std::vector<long> all = policy.ClientUids(many, listener.Port());
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string what = i < static_cast<size_t>(n) ? rows[i].what : "no socket";
        EXPECT_EQ(expected[i], few[i]) << what << ", looked up alone";
        EXPECT_EQ(manyExpected[i], all[i]) << what << ", among many";
    }
    EXPECT_EQ(manyExpected, all);

    ::close(clients[0]);
    for (int fd : serverOf)
        if (fd >= 0)
            ::close(fd);
    for (int fd : own)
        ::close(fd);
}
