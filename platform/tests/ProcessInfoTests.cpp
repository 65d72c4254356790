#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/CodeSignature/CodeSignature.h"
#include "platform/ProcessInfo/ProcessInfo.h"
#include "testsupport/LoopbackPeerProcess.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/SharedMemoryChild.h"
#include "testsupport/TestPki.h"

using qs_platform::FindTcpSocketOwner;
using qs_platform::SocketOwnerStatus;

namespace {

uint32_t Addr(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

std::string RealPath(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? buf : "";
}

TEST(ProcNetTcpTest, ParsesEntriesAndSkipsWhatIsNotOne)
{
    const std::string text =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4242 1 0 "
        "100 0 0 10 0\n"
        "   1: 0100007F:C350 0100007F:1388 01 00000000:00000000 00:00000000 00000000  1000        0 777 1 0 "
        "20 4 30 10 -1\n"
        "   2: 0100007F:1388 0100007F:C350 06 00000000:00000000 03:00000F7A 00000000     0        0 0 3 0\n"
        "   3: 0100007G:1388 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 5 1\n"
        "   4: 0100007F:1388\n"
        "garbage\n";
    const std::vector<qs_platform::TcpSocketEntry> entries = qs_platform::ParseProcNetTcp(text);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].localAddress, Addr("127.0.0.1"));
    EXPECT_EQ(entries[0].localPort, 8080);
    EXPECT_EQ(entries[0].state, 10);
    EXPECT_STREQ(qs_platform::TcpStateName(entries[0].state), "LISTEN");
    EXPECT_EQ(entries[0].inode, 4242u);
    EXPECT_EQ(entries[0].uid, 0);
    EXPECT_EQ(entries[1].uid, 1000);
    EXPECT_EQ(entries[1].localPort, 50000);
    EXPECT_EQ(entries[1].remotePort, 5000);
    EXPECT_EQ(entries[1].remoteAddress, Addr("127.0.0.1"));
    EXPECT_STREQ(qs_platform::TcpStateName(entries[1].state), "ESTABLISHED");
    EXPECT_EQ(entries[2].inode, 0u);
    EXPECT_STREQ(qs_platform::TcpStateName(entries[2].state), "TIME_WAIT");
}

// A fake /proc: the table and the descriptors of two processes.
TEST(FindTcpSocketOwnerTest, MatchesTheWholeFourTuple)
{
    qs_test::ScratchDir proc;
    proc.Write(
        "net/tcp",
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1388 0100007F:6F6B 01 00000000:00000000 00:00000000 00000000 0 0 111 1\n"
        "   1: 0100007F:C351 0100007F:6F6B 01 00000000:00000000 00:00000000 00000000 0 0 222 1\n"
        "   2: 0100007F:1389 0100007F:6F6B 06 00000000:00000000 00:00000000 00000000 0 0 0 1\n"
        "   3: 0100007F:138A 0100007F:6F6B 01 00000000:00000000 00:00000000 00000000 0 0 333 1\n"
        // Not accepted yet (no inode) beside the listener of its local end;
        // one more without a listener.
        "   4: 0100007F:138B 0100007F:6F6B 01 00000000:00000000 00:00000000 00000000 0 0 0 1\n"
        "   5: 00000000:138B 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 444 1\n"
        "   6: 0100007F:138C 0100007F:6F6B 01 00000000:00000000 00:00000000 00000000 0 0 0 1\n"
        "   7: 0100007F:138D 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 555 1\n"
        // Held by processes whose open files the looking user cannot see:
        // one of root's, one of user 1000's.
        "   8: 0100007F:138E 0100007F:6F6B 01 00000000:00000000 00:00000000 00000000 0 0 666 1\n"
        "   9: 0100007F:138F 0100007F:6F6B 01 00000000:00000000 00:00000000 00000000 1000 0 777 1\n");
    ::mkdir((proc / "41").c_str(), 0755);
    ::mkdir((proc / "41/fd").c_str(), 0755);
    ::mkdir((proc / "42").c_str(), 0755);
    ::mkdir((proc / "42/fd").c_str(), 0755);
    ASSERT_EQ(::symlink("socket:[111]", (proc / "41/fd/3").c_str()), 0);
    ASSERT_EQ(::symlink("socket:[2222]", (proc / "41/fd/4").c_str()), 0);
    ASSERT_EQ(::symlink("socket:[222]", (proc / "42/fd/5").c_str()), 0);
    ASSERT_EQ(::symlink("socket:[333]", (proc / "41/fd/6").c_str()), 0);
    ASSERT_EQ(::symlink("socket:[333]", (proc / "42/fd/6").c_str()), 0);
    ASSERT_EQ(::symlink("socket:[444]", (proc / "42/fd/7").c_str()), 0);

    struct Case {
        uint16_t localPort;
        uint16_t remotePort;
        SocketOwnerStatus status;
        long pid;
    };
    const Case cases[] = {
        {5000, 28523, SocketOwnerStatus::Found, 41},
        {50001, 28523, SocketOwnerStatus::Found, 42},  // 5000 is a prefix of 50001: no confusion
        {5000, 28524, SocketOwnerStatus::NoSocket, 0}, // right port, other remote end
        {500, 28523, SocketOwnerStatus::NoSocket, 0},
        {5001, 28523, SocketOwnerStatus::NoOwner, 0}, // TIME_WAIT: nobody holds it
        {5002, 28523, SocketOwnerStatus::SeveralOwners, 0},
        {5003, 28523, SocketOwnerStatus::Found, 42},  // queued: the listener's holder
        {5004, 28523, SocketOwnerStatus::NoOwner, 0}, // queued, and the listener is on another port
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.localPort);
        const qs_platform::SocketOwner owner =
            FindTcpSocketOwner("127.0.0.1", c.localPort, "127.0.0.1", c.remotePort, proc.Path());
        EXPECT_EQ(owner.status, c.status);
        EXPECT_EQ(owner.pid, c.pid);
    }
    // A socket of root's without a visible holder is the system's only to
    // another user; root itself, or a socket of another user, has no owner.
    const struct {
        uint16_t localPort;
        long self;
        SocketOwnerStatus status;
        long uid;
    } hidden[] = {
        {5006, 1001, SocketOwnerStatus::HeldBySystem, 0},
        {5006, 0, SocketOwnerStatus::NoOwner, 0},
        {5007, 1001, SocketOwnerStatus::NoOwner, 1000},
        {5001, 1001, SocketOwnerStatus::NoOwner, 0}, // TIME_WAIT: no socket of anybody's
    };
    for (const auto& c : hidden) {
        SCOPED_TRACE(std::to_string(c.localPort) + " seen by " + std::to_string(c.self));
        const qs_platform::SocketOwner owner =
            FindTcpSocketOwner("127.0.0.1", c.localPort, "127.0.0.1", 28523, proc.Path(), c.self);
        EXPECT_EQ(owner.status, c.status);
        EXPECT_EQ(owner.uid, c.uid);
        EXPECT_EQ(owner.pid, 0);
    }
    EXPECT_EQ(FindTcpSocketOwner("127.0.0.2", 5000, "127.0.0.1", 28523, proc.Path()).status,
              SocketOwnerStatus::NoSocket);
    EXPECT_EQ(FindTcpSocketOwner("localhost", 5000, "127.0.0.1", 28523, proc.Path()).status,
              SocketOwnerStatus::BadAddress);
    EXPECT_EQ(FindTcpSocketOwner("127.0.0.1", 5000, "127.0.0.1", 28523, proc / "none").status,
              SocketOwnerStatus::Unreadable);
}

// Lookups close together share one pass over the processes; a socket that
// pass did not see is looked up afresh.
TEST(FindTcpSocketOwnerTest, AConnectionMadeAfterTheLastPassIsFound)
{
    qs_test::ScratchDir proc;
    const std::string header =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    const std::string first =
        "   0: 0100007F:1388 0100007F:6F6B 01 00000000:00000000 00:00000000 00000000 0 0 111 1\n";
    proc.Write("net/tcp", header + first);
    ::mkdir((proc / "41").c_str(), 0755);
    ::mkdir((proc / "41/fd").c_str(), 0755);
    ASSERT_EQ(::symlink("socket:[111]", (proc / "41/fd/3").c_str()), 0);
    EXPECT_EQ(FindTcpSocketOwner("127.0.0.1", 5000, "127.0.0.1", 28523, proc.Path()).pid, 41);

    proc.Write("net/tcp",
               header + first +
                   "   1: 0100007F:1389 0100007F:6F6B 01 00000000:00000000 00:00000000 00000000 0 0 "
                   "112 1\n");
    ::mkdir((proc / "43").c_str(), 0755);
    ::mkdir((proc / "43/fd").c_str(), 0755);
    ASSERT_EQ(::symlink("socket:[112]", (proc / "43/fd/3").c_str()), 0);
    const qs_platform::SocketOwner owner =
        FindTcpSocketOwner("127.0.0.1", 5001, "127.0.0.1", 28523, proc.Path());
    EXPECT_EQ(owner.status, SocketOwnerStatus::Found);
    EXPECT_EQ(owner.pid, 43);
    EXPECT_EQ(FindTcpSocketOwner("127.0.0.1", 5000, "127.0.0.1", 28523, proc.Path()).pid, 41);
}

TEST(FindTcpSocketOwnerTest, BothEndsInThisProcess)
{
    qs_test::LoopbackListener listener;
    int client = -1;
    const int accepted = listener.ConnectFromHere(&client);
    ASSERT_GE(accepted, 0);
    const uint16_t clientPort = qs_test::LocalPort(client);

    auto owner = FindTcpSocketOwner("127.0.0.1", clientPort, "127.0.0.1", listener.Port());
    EXPECT_EQ(owner.status, SocketOwnerStatus::Found);
    EXPECT_EQ(owner.pid, ::getpid());
    EXPECT_STREQ(qs_platform::TcpStateName(owner.state), "ESTABLISHED");
    owner = FindTcpSocketOwner("127.0.0.1", listener.Port(), "127.0.0.1", clientPort);
    EXPECT_EQ(owner.status, SocketOwnerStatus::Found);
    EXPECT_EQ(owner.pid, ::getpid());
    // The client's port with any other remote end is no connection.
    EXPECT_EQ(FindTcpSocketOwner("127.0.0.1", clientPort, "127.0.0.1", listener.Port() + 1).status,
              SocketOwnerStatus::NoSocket);
    ::close(client);
    ::close(accepted);
}

// A connection of this process to a listener of its own, accepted.
struct OwnConnection {
    qs_test::LoopbackListener listener;
    int client = -1;
    int accepted = listener.ConnectFromHere(&client);
    ~OwnConnection()
    {
        for (int fd : {client, accepted})
            if (fd >= 0)
                ::close(fd);
    }
};

void ExpectSameOwner(const qs_platform::SocketOwner& kernel, const qs_platform::SocketOwner& file)
{
    EXPECT_EQ(kernel.source, qs_platform::TcpTableSource::Kernel);
    EXPECT_EQ(file.source, qs_platform::TcpTableSource::File);
    EXPECT_EQ(kernel.status, file.status);
    EXPECT_EQ(kernel.pid, file.pid);
    EXPECT_EQ(kernel.state, file.state);
    EXPECT_EQ(kernel.inode, file.inode);
    EXPECT_EQ(kernel.viaListener, file.viaListener);
    EXPECT_EQ(kernel.uid, file.uid);
}

// The kernel's socket diagnostics and the table file give one answer, for
// live, queued, closing and absent connections of this process.
TEST(FindTcpSocketOwnerTest, KernelAndTableFileAgree)
{
    using qs_platform::TcpTableSource;
    OwnConnection own;
    ASSERT_GE(own.accepted, 0);
    const qs_test::LoopbackListener& listener = own.listener;
    const uint16_t clientPort = qs_test::LocalPort(own.client);
    // Closed by the client first: its end waits in TIME_WAIT.
    int closing = -1;
    const int closingAccepted = listener.ConnectFromHere(&closing);
    ASSERT_GE(closingAccepted, 0);
    const uint16_t closingPort = qs_test::LocalPort(closing);
    ::close(closing);
    char byte = 0;
    ASSERT_EQ(::read(closingAccepted, &byte, 1), 0);
    ::close(closingAccepted);
    const int queued = listener.Connect();
    ASSERT_GE(queued, 0);
    const uint16_t queuedPort = qs_test::LocalPort(queued);

    const auto probe = FindTcpSocketOwner("127.0.0.1", clientPort, "127.0.0.1", listener.Port(), "/proc", -1,
                                          TcpTableSource::Kernel);
    if (probe.status == SocketOwnerStatus::Unreadable)
        GTEST_SKIP() << "no socket diagnostics for TCP here: " << std::strerror(probe.kernelError);
    // The closed connection reaches TIME_WAIT once the last acknowledgement is in.
    for (int i = 0; i < 2000; ++i) {
        const auto tw = FindTcpSocketOwner("127.0.0.1", closingPort, "127.0.0.1", listener.Port(), "/proc",
                                           -1, TcpTableSource::File);
        if (std::string(qs_platform::TcpStateName(tw.state)) == "TIME_WAIT")
            break;
        ::usleep(1000);
    }

    const struct {
        uint16_t localPort;
        uint16_t remotePort;
        SocketOwnerStatus status;
        const char* state;
    } cases[] = {
        {clientPort, listener.Port(), SocketOwnerStatus::Found, "ESTABLISHED"},
        {listener.Port(), clientPort, SocketOwnerStatus::Found, "ESTABLISHED"},
        {listener.Port(), queuedPort, SocketOwnerStatus::Found, "ESTABLISHED"}, // through the listener
        {closingPort, listener.Port(), SocketOwnerStatus::NoOwner, "TIME_WAIT"},
        {clientPort, static_cast<uint16_t>(listener.Port() + 1), SocketOwnerStatus::NoSocket, "UNKNOWN"},
        {listener.Port(), 0, SocketOwnerStatus::NoSocket, "UNKNOWN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.localPort) + " to " + std::to_string(c.remotePort));
        const auto kernel = FindTcpSocketOwner("127.0.0.1", c.localPort, "127.0.0.1", c.remotePort, "/proc",
                                               -1, TcpTableSource::Kernel);
        const auto file = FindTcpSocketOwner("127.0.0.1", c.localPort, "127.0.0.1", c.remotePort, "/proc", -1,
                                             TcpTableSource::File);
        ExpectSameOwner(kernel, file);
        EXPECT_EQ(kernel.status, c.status);
        EXPECT_STREQ(qs_platform::TcpStateName(kernel.state), c.state);
        if (c.status == SocketOwnerStatus::Found) {
            EXPECT_EQ(kernel.pid, ::getpid());
        }
    }
    // The real /proc is asked through the kernel unless that fails.
    EXPECT_EQ(FindTcpSocketOwner("127.0.0.1", clientPort, "127.0.0.1", listener.Port()).source,
              TcpTableSource::Kernel);
    ::close(queued);
}

// A socket inherited by a child is held by two processes, whichever source
// found it.
TEST(FindTcpSocketOwnerTest, SocketSharedWithAChildHasSeveralOwners)
{
    using qs_platform::TcpTableSource;
    OwnConnection own;
    ASSERT_GE(own.accepted, 0);
    int release[2];
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds every descriptor of the test until the pipe closes.
        ::close(release[1]);
        char b;
        while (::read(release[0], &b, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(release[0]);
    for (const TcpTableSource source : {TcpTableSource::Kernel, TcpTableSource::File}) {
        const auto owner = FindTcpSocketOwner("127.0.0.1", qs_test::LocalPort(own.client), "127.0.0.1",
                                              own.listener.Port(), "/proc", -1, source);
        if (owner.status == SocketOwnerStatus::Unreadable && source == TcpTableSource::Kernel)
            continue; // no socket diagnostics here
        EXPECT_EQ(owner.status, SocketOwnerStatus::SeveralOwners);
        EXPECT_EQ(owner.pid, 0);
    }
    ::close(release[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
}

// A child that shares this process's address space is this program, not a
// second holder: the socket is found held by this process.
TEST(FindTcpSocketOwnerTest, AChildSharingTheAddressSpaceIsNoSecondHolder)
{
    OwnConnection own;
    ASSERT_GE(own.accepted, 0);
    int release[2];
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    alignas(16) static char stack[256 * 1024];
    const pid_t child =
        ::clone(qs_test::HoldInSharedMemory, stack + sizeof stack, CLONE_VM | SIGCHLD, &release[0]);
    ASSERT_GT(child, 0);
    const auto owner =
        FindTcpSocketOwner("127.0.0.1", qs_test::LocalPort(own.client), "127.0.0.1", own.listener.Port());
    EXPECT_EQ(owner.status, SocketOwnerStatus::Found);
    EXPECT_EQ(owner.pid, ::getpid());
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    ::waitpid(child, nullptr, 0);
    ::close(release[0]);
    ::close(release[1]);
}

// A child that keeps fd open and no other descriptor, until it is killed;
// -1 when it cannot be made. It holds the socket alone once this returns.
pid_t HoldAlone(int fd)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const unsigned low = static_cast<unsigned>(std::min(fd, ready[1]));
        const unsigned high = static_cast<unsigned>(std::max(fd, ready[1]));
        if (low > 0)
            ::close_range(0, low - 1, 0);
        if (high > low + 1)
            ::close_range(low + 1, high - 1, 0);
        ::close_range(high + 1, ~0u, 0);
        ::close(ready[1]); // the parent reads the end of the pipe
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char b;
    while (child > 0 && ::read(ready[0], &b, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    return child;
}

// A process whose one open descriptor is the socket is looked at like any
// other: held here too, the socket has two owners; held by it alone, it is
// the owner.
TEST(FindTcpSocketOwnerTest, AProcessHoldingOnlyTheSocketIsSeen)
{
    OwnConnection shared, alone;
    ASSERT_GE(shared.accepted, 0);
    ASSERT_GE(alone.accepted, 0);
    const pid_t sharer = HoldAlone(shared.client);
    const pid_t holder = HoldAlone(alone.client);
    ASSERT_GT(sharer, 0);
    ASSERT_GT(holder, 0);
    ::close(alone.client);
    alone.client = -1;

    const auto both = FindTcpSocketOwner("127.0.0.1", qs_test::RemotePort(shared.accepted), "127.0.0.1",
                                         shared.listener.Port());
    EXPECT_EQ(both.status, SocketOwnerStatus::SeveralOwners);
    const auto one = FindTcpSocketOwner("127.0.0.1", qs_test::RemotePort(alone.accepted), "127.0.0.1",
                                        alone.listener.Port());
    EXPECT_EQ(one.status, SocketOwnerStatus::Found);
    EXPECT_EQ(one.pid, holder);
    for (const pid_t child : {sharer, holder}) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

// What body gives when run in a child as nobody (as this user when that is
// not root); -1 when the child cannot become nobody.
long AsNobody(const std::function<long()>& body)
{
    int result[2];
    if (::pipe2(result, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        long value = -1;
        if (::getuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0))
            value = body();
        ::_exit(::write(result[1], &value, sizeof value) == sizeof value ? 0 : 1);
    }
    ::close(result[1]);
    long value = -1;
    if (child < 0 || ::read(result[0], &value, sizeof value) != static_cast<ssize_t>(sizeof value))
        value = -1;
    ::close(result[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return value;
}

// Seen by a user who may not look into a process's descriptors, that process
// is passed over and the pass goes on: an entry that is no link does not end
// the next process's listing.
TEST(FindTcpSocketOwnerTest, AProcessWhoseDescriptorsAreRefusedIsPassedOver)
{
    qs_test::ScratchDir proc;
    ASSERT_EQ(::chmod(proc.Path().c_str(), 0755), 0);
    proc.Write(
        "net/tcp",
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1388 0100007F:6F6B 01 00000000:00000000 00:00000000 00000000 0 0 111 1\n"
        "   1: 0100007F:1389 0100007F:6F6B 01 00000000:00000000 00:00000000 00000000 0 0 222 1\n");
    ASSERT_EQ(::chmod((proc / "net").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((proc / "net/tcp").c_str(), 0644), 0);
    for (const char* pid : {"41", "42", "43"}) {
        ASSERT_EQ(::mkdir((proc / pid).c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((proc / pid + "/fd").c_str(), 0755), 0);
    }
    ASSERT_EQ(::symlink("socket:[111]", (proc / "41/fd/3").c_str()), 0);
    ASSERT_EQ(::symlink("socket:[111]", (proc / "42/fd/3").c_str()), 0);
    ASSERT_EQ(::symlink("socket:[222]", (proc / "42/fd/4").c_str()), 0);
    for (int fd = 0; fd < 8; ++fd)
        ASSERT_EQ(::mkdir((proc / "43/fd/" + std::to_string(fd)).c_str(), 0755), 0);
    ASSERT_EQ(::symlink("pipe:[9]", (proc / "43/fd/8").c_str()), 0);
    ASSERT_EQ(::symlink("socket:[222]", (proc / "43/fd/9").c_str()), 0);
    // Listed, but none of its entries can be read.
    ASSERT_EQ(::chmod((proc / "42/fd").c_str(), 0444), 0);

    EXPECT_EQ(
        AsNobody([&] { return FindTcpSocketOwner("127.0.0.1", 5000, "127.0.0.1", 28523, proc.Path()).pid; }),
        41);
    EXPECT_EQ(
        AsNobody([&] { return FindTcpSocketOwner("127.0.0.1", 5001, "127.0.0.1", 28523, proc.Path()).pid; }),
        43);
}

// A thread with a descriptor table of its own (one made without CLONE_FILES,
// or that unshared them) holds what it opens there alone: its process holds
// it, and a child the thread forks holds it too.
TEST(FindTcpSocketOwnerTest, AThreadsOwnDescriptorTableIsLookedAt)
{
    qs_test::LoopbackListener listener;
    struct Made {
        uint16_t sharedPort = 0; // held by the thread's table and by its child
        uint16_t ownPort = 0;    // held by the thread's table alone
        pid_t child = -1;
    };
    std::promise<Made> made;
    std::promise<void> release;
    std::thread thread([&] {
        Made m;
        int shared = -1, own = -1;
        if (::unshare(CLONE_FILES) == 0 && (shared = listener.Connect()) >= 0) {
            m.child = ::fork();
            if (m.child == 0)
                for (;;)
                    ::pause();
            own = listener.Connect();
            m.sharedPort = qs_test::LocalPort(shared);
            m.ownPort = own >= 0 ? qs_test::LocalPort(own) : 0;
        }
        made.set_value(m);
        release.get_future().wait();
        if (m.child > 0) {
            ::kill(m.child, SIGKILL);
            ::waitpid(m.child, nullptr, 0);
        }
        for (int fd : {shared, own})
            if (fd >= 0)
                ::close(fd);
    });
    const Made m = made.get_future().get();
    EXPECT_GT(m.child, 0);
    EXPECT_NE(m.ownPort, 0);
    const auto both = FindTcpSocketOwner("127.0.0.1", m.sharedPort, "127.0.0.1", listener.Port());
    EXPECT_EQ(both.status, SocketOwnerStatus::SeveralOwners);
    const auto one = FindTcpSocketOwner("127.0.0.1", m.ownPort, "127.0.0.1", listener.Port());
    EXPECT_EQ(one.status, SocketOwnerStatus::Found);
    EXPECT_EQ(one.pid, ::getpid());
    release.set_value();
    thread.join();
}

// A fake /proc with thread folders: a table of a thread is its process's,
// whether the leader's table holds nothing (a leader that has left) or the
// socket is held by another process as well.
TEST(FindTcpSocketOwnerTest, ThreadFoldersCountForTheirProcess)
{
    qs_test::ScratchDir proc;
    proc.Write(
        "net/tcp",
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1388 0100007F:6F6B 01 00000000:00000000 00:00000000 00000000 0 0 111 1\n"
        "   1: 0100007F:1389 0100007F:6F6B 01 00000000:00000000 00:00000000 00000000 0 0 222 1\n");
    for (const char* folder :
         {"41/fd", "41/task/41/fd", "41/task/77/fd", "42/fd", "43/fd", "43/task/43/fd", "43/task/78/fd"})
        std::filesystem::create_directories(proc / folder);
    ASSERT_EQ(::symlink("socket:[111]", (proc / "41/task/77/fd/3").c_str()), 0);
    ASSERT_EQ(::symlink("socket:[222]", (proc / "42/fd/3").c_str()), 0);
    ASSERT_EQ(::symlink("socket:[222]", (proc / "43/task/78/fd/4").c_str()), 0);
    const auto alone = FindTcpSocketOwner("127.0.0.1", 5000, "127.0.0.1", 28523, proc.Path());
    EXPECT_EQ(alone.status, SocketOwnerStatus::Found);
    EXPECT_EQ(alone.pid, 41);
    EXPECT_EQ(FindTcpSocketOwner("127.0.0.1", 5001, "127.0.0.1", 28523, proc.Path()).status,
              SocketOwnerStatus::SeveralOwners);
}

// A table that may hold the socket but cannot be read leaves its holders
// unknown; one refused to another user (as every other user's are) is passed
// over.
TEST(FindTcpSocketOwnerTest, ATableThatCannotBeReadLeavesTheHoldersUnknown)
{
    const std::string tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1388 0100007F:6F6B 01 00000000:00000000 00:00000000 00000000 0 0 111 1\n";
    // 41 holds the socket; a thread of 42 has a table that fails to open.
    qs_test::ScratchDir failing;
    failing.Write("net/tcp", tcp);
    std::filesystem::create_directories(failing / "41/fd");
    std::filesystem::create_directories(failing / "42/fd");
    ASSERT_EQ(::symlink("socket:[111]", (failing / "41/fd/3").c_str()), 0);
    failing.Write("42/task/80/fd", "");
    const auto unknown = FindTcpSocketOwner("127.0.0.1", 5000, "127.0.0.1", 28523, failing.Path());
    EXPECT_EQ(unknown.status, SocketOwnerStatus::HoldersUnreadable);
    EXPECT_EQ(unknown.unreadablePid, 42);
    EXPECT_EQ(unknown.unreadableError, ENOTDIR);
    EXPECT_EQ(unknown.pid, 0);

    // 42's thread table is refused to the looking user, who is not root.
    qs_test::ScratchDir refused;
    ASSERT_EQ(::chmod(refused.Path().c_str(), 0755), 0);
    refused.Write("net/tcp", tcp);
    for (const char* folder : {"41/fd", "42/fd", "42/task/80/fd"})
        std::filesystem::create_directories(refused / folder);
    ASSERT_EQ(::symlink("socket:[111]", (refused / "41/fd/3").c_str()), 0);
    ASSERT_EQ(::symlink("socket:[111]", (refused / "42/task/80/fd/3").c_str()), 0);
    ASSERT_EQ(::chmod((refused / "42/task/80/fd").c_str(), 0444), 0);
    EXPECT_EQ(AsNobody([&] {
                  const auto owner =
                      FindTcpSocketOwner("127.0.0.1", 5000, "127.0.0.1", 28523, refused.Path());
                  return owner.status == SocketOwnerStatus::Found ? owner.pid : -1;
              }),
              41);
}

TEST(FindTcpSocketOwnerTest, PeerInAChildProcessWithItsExecutable)
{
    qs_test::LoopbackListener listener;
    qs_test::PeerProcess peer;
    ASSERT_TRUE(peer.Start(qs_test::LoopbackPeerProgram(), listener));

    const auto owner = FindTcpSocketOwner("127.0.0.1", peer.PeerPort(), "127.0.0.1", peer.ServerPort());
    ASSERT_EQ(owner.status, SocketOwnerStatus::Found);
    EXPECT_EQ(owner.pid, peer.Pid());

    std::string path;
    int error = 0;
    ASSERT_TRUE(qs_platform::ProcessPath(owner.pid, &path, &error)) << error;
    EXPECT_EQ(path, RealPath(qs_test::LoopbackPeerProgram()));
    EXPECT_FALSE(qs_platform::ProcessPath(0, &path, &error));
}

// A signed file put where the running program was is not what runs: the
// image of the process is checked, not the name.
TEST(ProcessImageTest, ReplacedExecutableIsNotTakenForTheRunningOne)
{
    qs_test::ScratchDir dir;
    qs_test::CertSpec signerSpec;
    signerSpec.commonName = "Test Maker Application";
    signerSpec.keyUsage = "digitalSignature";
    signerSpec.extendedKeyUsage = "codeSigning";
    auto ca = qs_test::TestIdentity::SelfSigned(qs_test::CertSpec::Ca("Test Maker CA"));
    auto signer = qs_test::TestIdentity::IssuedBy(ca, signerSpec);
    const std::string anchor = dir.Write("anchor.pem", ca.CertPem());

    const std::string program = dir / "peer";
    const std::string signedCopy = dir / "signed-peer";
    for (const std::string& copy : {program, signedCopy})
        ASSERT_EQ(std::system(("cp '" + qs_test::LoopbackPeerProgram() + "' '" + copy + "'").c_str()), 0);
    std::string error;
    ASSERT_TRUE(qs_platform::SignCode(signedCopy, signer.Cert(), signer.Key(), {ca.Cert()}, &error)) << error;

    qs_test::LoopbackListener listener;
    qs_test::PeerProcess peer;
    ASSERT_TRUE(peer.Start(program, listener)); // unsigned
    ASSERT_EQ(::rename((signedCopy + ".sig").c_str(), (program + ".sig").c_str()), 0);
    ASSERT_EQ(::rename(signedCopy.c_str(), program.c_str()), 0);

    EXPECT_EQ(qs_platform::StaticCodeCheckValidityWithAnchors(program, anchor, nullptr),
              qs_platform::CodeStatus::Valid);
    std::string path;
    int err = 0;
    EXPECT_FALSE(qs_platform::ProcessPath(peer.Pid(), &path, &err));
    EXPECT_EQ(err, ENOENT);
    EXPECT_NE(qs_platform::StaticCodeCheckValidityWithAnchors(qs_platform::ProcessImagePath(peer.Pid()),
                                                              anchor, nullptr),
              qs_platform::CodeStatus::Valid);
}

TEST(ProcessImageTest, ImagePathOfASignedRunningProgramVerifies)
{
    qs_test::LoopbackListener listener;
    qs_test::PeerProcess peer;
    ASSERT_TRUE(peer.Start(qs_test::LoopbackPeerProgram(), listener));
    qs_platform::CodeSigningInfo info;
    EXPECT_EQ(qs_platform::StaticCodeCheckValidityWithAnchors(
                  qs_platform::ProcessImagePath(peer.Pid()),
                  std::string(QS_BINARY_DIR) + "/signing/dev-ca.pem", &info),
              qs_platform::CodeStatus::Valid)
        << info.detail;
    EXPECT_EQ(info.path, RealPath(qs_test::LoopbackPeerProgram()));
}

} // namespace
