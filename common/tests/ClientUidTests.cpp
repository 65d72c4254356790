// Whose a client of a loopback server is, from the kernel's socket
// diagnostics: this user's and another user's connections, and ends that are
// gone, both one by one and many at once.
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "common/Connection/PeerValidator.h"
#include "testsupport/LoopbackFlood.h"
#include "testsupport/LoopbackPeerProcess.h"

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
    for (int i = 0; i < 10; ++i) {
        const int fd = listener.Connect();
        ASSERT_GE(fd, 0);
        own.push_back(fd);
        accepted.push_back(listener.Accept(5000));
        ends.emplace_back("127.0.0.1", qs_test::LocalPort(fd));
        expected.push_back(static_cast<long>(::geteuid()));
    }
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
