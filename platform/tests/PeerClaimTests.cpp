// Claims of loopback connections: a claim is its sender's own, confirmed by
// the sender still running the program it claimed with, taken once by the
// port and inode of the socket; every other way of making one is refused.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/NamedConnection/NamedConnection.h"
#include "platform/PeerClaim/PeerClaim.h"
#include "testsupport/LoopbackPeerProcess.h"
#include "testsupport/PortClaims.h"
#include "testsupport/ScratchDir.h"

namespace {

using qs_platform::named::Frame;
using qs_platform::named::FrameReader;
using qs_platform::named::Value;

// A socket's local port and inode, once it is bound.
void Learn(int fd, uint16_t* port, unsigned long* inode)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    struct stat st {};
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && ::fstat(fd, &st) == 0) {
        *port = ntohs(addr.sin_port);
        *inode = st.st_ino;
    }
}

// A fresh TCP socket; with bound, bound to 127.0.0.1.
struct Fresh {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    unsigned long inode = 0;
    explicit Fresh(bool bound = true)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bound && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            Learn(fd, &port, &inode);
    }
    ~Fresh() { ::close(fd); }
    std::string ClaimFrame() const
    {
        return Frame("{\"claim\":{\"inode\":" + std::to_string(inode) + ",\"port\":" + std::to_string(port) +
                     "}}");
    }
};

class PeerClaimTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(claims.Serving()) << claims.Error(); }

    // A connection to the claim service, or -1.
    int Open()
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = dir.Path() + "/" + std::to_string(server.Port());
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        ::close(fd);
        return -1;
    }
    static bool Send(int fd, const std::string& bytes)
    {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // The next frame's value, or null once the service closed the connection.
    static Value Read(int fd)
    {
        FrameReader reader(4096);
        for (;;) {
            std::string payload;
            Value value;
            if (reader.Next(&payload, nullptr) == FrameReader::Status::Frame)
                return qs_platform::named::Decode(payload, &value, nullptr) ? value : Value();
            pollfd p{fd, POLLIN, 0};
            char buffer[512];
            if (::poll(&p, 1, 10000) != 1)
                return Value();
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return Value();
            reader.Feed(std::string(buffer, static_cast<size_t>(n)));
        }
    }
    static std::string Confirm(const Value& challenge)
    {
        const Value* nonce = challenge.Find("challenge");
        return Frame("{\"confirm\":\"" + (nonce ? nonce->text : std::string()) + "\"}");
    }

    qs_test::ScratchDir dir;
    qs_test::LoopbackListener server;
    qs_test::PortClaims claims{server.Port(), dir.Path()};
};

TEST_F(PeerClaimTest, AClaimIsTheSendersOwnAndIsTakenOnce)
{
    Fresh socket(false);
    std::string error;
    ASSERT_TRUE(qs_platform::ClaimSocket(socket.fd, server.Port(), "", std::chrono::seconds(10), &error))
        << error;
    Learn(socket.fd, &socket.port, &socket.inode);
    EXPECT_FALSE(qs_platform::TakePeerClaim(server.Port(), socket.port, socket.inode + 1).process);
    qs_platform::PeerClaim claim = qs_platform::TakePeerClaim(server.Port(), socket.port, socket.inode);
    ASSERT_TRUE(claim.process);
    EXPECT_EQ(claim.process->Pid(), ::getpid());
    EXPECT_EQ(claim.uid, ::geteuid());
    qs_platform::ExecStamp now;
    ASSERT_TRUE(claim.process->Stamp(&now));
    EXPECT_EQ(claim.stamp, now);
    EXPECT_FALSE(qs_platform::TakePeerClaim(server.Port(), socket.port, socket.inode).process);
    // The client knows the server that confirmed it: here, this process.
    qs_platform::ExecStamp serverStamp;
    const auto confirmedBy = qs_platform::ClaimingServer(socket.port, &serverStamp);
    ASSERT_TRUE(confirmedBy);
    EXPECT_EQ(confirmedBy->Pid(), ::getpid());
    // A connection nobody claimed has no claim and no refusal.
    Fresh other;
    const qs_platform::PeerClaim none = qs_platform::TakePeerClaim(server.Port(), other.port, other.inode);
    EXPECT_FALSE(none.process);
    EXPECT_EQ(none.refused, "");
}

// Each way of making a claim that is not the sender's own word is refused,
// and the refusal is kept for the connection's check.
TEST_F(PeerClaimTest, AClaimThatIsNotItsSendersOwnWordIsRefused)
{
    enum class Way { WrongNonce, ConfirmedByAnother, AnotherProgram, Malformed };
    const struct {
        const char* name;
        Way way;
        const char* refused;
    } cases[] = {
        {"a confirmation without the challenge", Way::WrongNonce, "the claim was not confirmed"},
        {"confirmed by another process", Way::ConfirmedByAnother, "did not confirm its own claim"},
        {"another program after the claim", Way::AnotherProgram, "ran another program after its claim"},
        {"a claim without its socket", Way::Malformed, "a claim names a port and an inode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh socket;
        const int fd = Open();
        ASSERT_GE(fd, 0);
        Value answer;
        if (c.way == Way::Malformed) {
            ASSERT_TRUE(Send(fd, Frame("{\"claim\":{\"port\":0}}")));
            answer = Read(fd);
        } else if (c.way == Way::AnotherProgram) {
            // The claimer asks, then runs a shell that confirms on its socket.
            int running[2];
            ASSERT_EQ(::pipe2(running, O_CLOEXEC), 0);
            const pid_t child = ::fork();
            if (child == 0) {
                if (!Send(fd, socket.ClaimFrame()))
                    ::_exit(1);
                const std::string confirm = Confirm(Read(fd));
                ::dup2(fd, 3);
                ::execl("/bin/sh", "sh", "-c", "printf '%s' \"$1\" >&3; exec sleep 5", "sh", confirm.c_str(),
                        static_cast<char*>(nullptr));
                ::_exit(1);
            }
            // The challenge is the child's; once it runs the shell (its end of
            // the pipe closed), the answer is the shell's.
            ::close(running[1]);
            char b = 0;
            EXPECT_EQ(::read(running[0], &b, 1), 0);
            ::close(running[0]);
            answer = Read(fd);
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        } else {
            ASSERT_TRUE(Send(fd, socket.ClaimFrame()));
            const Value challenge = Read(fd);
            ASSERT_TRUE(challenge.Find("challenge"));
            if (c.way == Way::WrongNonce) {
                ASSERT_TRUE(Send(fd, Frame("{\"confirm\":\"00\"}")));
            } else {
                const pid_t child = ::fork();
                if (child == 0)
                    ::_exit(Send(fd, Confirm(challenge)) ? 0 : 1);
                ::waitpid(child, nullptr, 0);
            }
            answer = Read(fd);
        }
        ::close(fd);
        const Value* refused = answer.Find("refused");
        ASSERT_TRUE(refused) << qs_platform::named::Encode(answer);
        EXPECT_NE(refused->text.find(c.refused), std::string::npos) << refused->text;
        if (c.way != Way::Malformed) {
            const qs_platform::PeerClaim kept =
                qs_platform::TakePeerClaim(server.Port(), socket.port, socket.inode);
            EXPECT_FALSE(kept.process);
            EXPECT_NE(kept.refused.find(c.refused), std::string::npos) << kept.refused;
        }
    }
}

// What no client sends ends the connection without an answer: two frames at
// once, and one frame sent in parts by two processes.
TEST_F(PeerClaimTest, BytesNoClientSendsEndTheConnection)
{
    for (bool twoProcesses : {false, true}) {
        SCOPED_TRACE(twoProcesses ? "one frame from two processes" : "two frames at once");
        Fresh socket;
        const int fd = Open();
        ASSERT_GE(fd, 0);
        const std::string claim = socket.ClaimFrame();
        if (!twoProcesses) {
            ASSERT_TRUE(Send(fd, claim + Frame("{\"confirm\":\"00\"}")));
        } else {
            ASSERT_TRUE(Send(fd, claim.substr(0, 5)));
            const pid_t child = ::fork();
            if (child == 0)
                ::_exit(Send(fd, claim.substr(5)) ? 0 : 1);
            ::waitpid(child, nullptr, 0);
        }
        const Value answer = Read(fd);
        EXPECT_EQ(answer.kind, Value::Kind::Null) << qs_platform::named::Encode(answer);
        ::close(fd);
        EXPECT_FALSE(qs_platform::TakePeerClaim(server.Port(), socket.port, socket.inode).process);
    }
}

// Another user holding more connections than its share leaves this user's
// claim in.
TEST_F(PeerClaimTest, AnotherUsersHeldConnectionsLeaveAClaimIn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to be another user";
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    int held[2], release[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t flooder = ::fork();
    if (flooder == 0) {
        ::close(held[0]);
        ::close(release[1]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        std::vector<int> fds;
        for (int i = 0; i < 300; ++i)
            fds.push_back(Open());
        char b = 'h';
        if (::write(held[1], &b, 1) != 1 || ::read(release[0], &b, 1) < 0)
            ::_exit(1);
        ::_exit(0);
    }
    ::close(held[1]);
    ::close(release[0]);
    char b = 0;
    ASSERT_EQ(::read(held[0], &b, 1), 1);
    Fresh socket(false);
    std::string error;
    EXPECT_TRUE(qs_platform::ClaimSocket(socket.fd, server.Port(), "", std::chrono::seconds(10), &error))
        << error;
    ::close(release[1]);
    int status = 0;
    ::waitpid(flooder, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
