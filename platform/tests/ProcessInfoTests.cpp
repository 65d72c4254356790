// The socket of a 4-tuple, its inode and the user that made it: looked up
// through the kernel's socket diagnostics or read from the TCP table, which
// agree; a process's executable.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/CodeSignature/CodeSignature.h"
#include "platform/ProcessInfo/ProcessInfo.h"
#include "testsupport/LoopbackPeerProcess.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestPki.h"

using qs_platform::FindTcpSocket;
using qs_platform::TcpSocketLookup;
using qs_platform::TcpTableSource;

namespace {

// Gives the address in network byte order, the form in which the parsed entries hold it, so the
// two compare as plain integers.
uint32_t Addr(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// Resolves symbolic links, since the expected program path may lead through one; a path that
// cannot be resolved gives an empty string.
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
    // Ports are hexadecimal in host order: 1F90 is 4096 + 3840 + 144 = 8080. In the next entry
    // C350 is 50000 and 1388 is 5000.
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
    // The parser keeps an entry with inode 0. Leaving it out of the answer is the work of
    // FindTcpSocket.
    EXPECT_EQ(entries[2].inode, 0u);
    EXPECT_STREQ(qs_platform::TcpStateName(entries[2].state), "TIME_WAIT");
}

// A fake /proc: the table and the descriptors of two processes.
// The whole 4-tuple decides, never a port alone; a connection's line without
// a socket (TIME_WAIT) is no socket.
TEST(FindTcpSocketTest, MatchesTheWholeFourTupleOfALiveSocket)
{
    qs_test::ScratchDir proc;
    // The local ports 1388, C351, 1389 and 138A are 5000, 50001, 5001 and 5002; the shared remote
    // port 6F6B is 28523.
    proc.Write(
        "net/tcp",
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1388 0100007F:6F6B 01 00000000:00000000 00:00000000 00000000 0 0 111 1\n"
        "   1: 0100007F:C351 0100007F:6F6B 01 00000000:00000000 00:00000000 00000000 1000 0 222 1\n"
        "   2: 0100007F:1389 0100007F:6F6B 06 00000000:00000000 00:00000000 00000000 0 0 0 1\n"
        // A closing line without a socket beside the live one.
        "   3: 0100007F:138A 0100007F:6F6B 06 00000000:00000000 00:00000000 00000000 0 0 0 1\n"
        "   4: 0100007F:138A 0100007F:6F6B 01 00000000:00000000 00:00000000 00000000 1001 0 333 1\n");
    // Port 5002 stands in the table twice, the TIME_WAIT line first, so a search that stopped at
    // the first matching tuple would miss the live socket with inode 333. The inode and uid of the
    // NoSocket rows are fillers that are not compared.
    const struct {
        uint16_t localPort;
        uint16_t remotePort;
        TcpSocketLookup status;
        unsigned long inode;
        long uid;
    } cases[] = {
        {5000, 28523, TcpSocketLookup::Found, 111, 0},
        {50001, 28523, TcpSocketLookup::Found, 222, 1000}, // 5000 is a prefix of 50001: no confusion
        {5000, 28524, TcpSocketLookup::NoSocket, 0, -1},   // right port, other remote end
        {500, 28523, TcpSocketLookup::NoSocket, 0, -1},
        {5001, 28523, TcpSocketLookup::NoSocket, 0, -1}, // TIME_WAIT: no socket
        {5002, 28523, TcpSocketLookup::Found, 333, 1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.localPort);
        const qs_platform::TcpSocketFound found =
            FindTcpSocket("127.0.0.1", c.localPort, "127.0.0.1", c.remotePort, proc.Path());
        EXPECT_EQ(found.status, c.status);
        // No source is asked for in the call. A folder other than the real /proc is answered from
        // its net/tcp file.
        EXPECT_EQ(found.source, TcpTableSource::File);
        if (c.status == TcpSocketLookup::Found) {
            EXPECT_EQ(found.entry.inode, c.inode);
            EXPECT_EQ(found.entry.uid, c.uid);
        }
    }
    // Three ways to get no entry, kept apart by status: another local address simply does not
    // match, a host name is not resolved but refused, and a folder without a table is unreadable,
    // which must not pass for an absent socket.
    EXPECT_EQ(FindTcpSocket("127.0.0.2", 5000, "127.0.0.1", 28523, proc.Path()).status,
              TcpSocketLookup::NoSocket);
    EXPECT_EQ(FindTcpSocket("localhost", 5000, "127.0.0.1", 28523, proc.Path()).status,
              TcpSocketLookup::BadAddress);
    EXPECT_EQ(FindTcpSocket("127.0.0.1", 5000, "127.0.0.1", 28523, proc / "none").status,
              TcpSocketLookup::Unreadable);
}

// The kernel and the table file give one answer for a live connection of
// this process (both ends), a closed one and an absent one.
TEST(FindTcpSocketTest, KernelAndTableFileAgree)
{
    qs_test::LoopbackListener listener;
    int client = -1;
    const int accepted = listener.ConnectFromHere(&client);
    ASSERT_GE(accepted, 0);
    const uint16_t clientPort = qs_test::LocalPort(client);
    // For a socket, fstat reports in st_ino the same inode number that the table lists, which
    // gives an independent value to compare with at the end.
    struct stat st {};
    ASSERT_EQ(::fstat(client, &st), 0);
    // Makes a connection whose client end closes first. That end then passes to TIME_WAIT, where
    // the tuple may still be listed but no socket belongs to it.
    int closing = -1;
    const int closingAccepted = listener.ConnectFromHere(&closing);
    ASSERT_GE(closingAccepted, 0);
    const uint16_t closingPort = qs_test::LocalPort(closing);
    ::close(closing);
    char byte = 0;
    // A read of 0 bytes means that the client's close has arrived. Only then is the accepted end
    // closed, so the order of the two closes is certain and TIME_WAIT falls to the client's port.
    ASSERT_EQ(::read(closingAccepted, &byte, 1), 0);
    ::close(closingAccepted);

    // Asks the kernel by name, without the table file, to learn whether socket diagnostics work at
    // all. Some kernels and containers do not offer them, and the test is then skipped with the
    // kernel's error.
    const auto probe =
        FindTcpSocket("127.0.0.1", clientPort, "127.0.0.1", listener.Port(), "/proc", TcpTableSource::Kernel);
    if (probe.status == TcpSocketLookup::Unreadable)
        GTEST_SKIP() << "no socket diagnostics for TCP here: " << std::strerror(probe.kernelError);
    // The second row swaps the ports and so asks for the accepted end of the same connection. The
    // last row changes only the remote port; the cast keeps the sum in 16 bits, so 65535 would
    // become 0, still another port.
    const struct {
        uint16_t localPort;
        uint16_t remotePort;
        TcpSocketLookup status;
    } cases[] = {
        {clientPort, listener.Port(), TcpSocketLookup::Found},
        {listener.Port(), clientPort, TcpSocketLookup::Found},
        {closingPort, listener.Port(), TcpSocketLookup::NoSocket},
        {clientPort, static_cast<uint16_t>(listener.Port() + 1), TcpSocketLookup::NoSocket},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.localPort) + " to " + std::to_string(c.remotePort));
        const auto kernel = FindTcpSocket("127.0.0.1", c.localPort, "127.0.0.1", c.remotePort, "/proc",
                                          TcpTableSource::Kernel);
        const auto file =
            FindTcpSocket("127.0.0.1", c.localPort, "127.0.0.1", c.remotePort, "/proc", TcpTableSource::File);
        EXPECT_EQ(kernel.source, TcpTableSource::Kernel);
        EXPECT_EQ(file.source, TcpTableSource::File);
        EXPECT_EQ(kernel.status, c.status);
        EXPECT_EQ(file.status, c.status);
        // Compared for the NoSocket rows too, so both sources must leave the same values in an
        // entry that was not found.
        EXPECT_EQ(kernel.entry.inode, file.entry.inode);
        EXPECT_EQ(kernel.entry.uid, file.entry.uid);
    }
    // The client end is this process's socket, made by its user.
    EXPECT_EQ(probe.entry.inode, st.st_ino);
    // The kernel records the effective user of the process that created the socket, hence geteuid
    // and not getuid.
    EXPECT_EQ(probe.entry.uid, static_cast<long>(::geteuid()));
    // The real /proc is asked through the kernel.
    EXPECT_EQ(FindTcpSocket("127.0.0.1", clientPort, "127.0.0.1", listener.Port()).source,
              TcpTableSource::Kernel);
    ::close(client);
    ::close(accepted);
}

TEST(ProcessImageTest, APeersExecutableByItsProcess)
{
    qs_test::LoopbackListener listener;
    qs_test::PeerProcess peer;
    ASSERT_TRUE(peer.Start(qs_test::LoopbackPeerProgram(), listener));
    std::string path;
    int error = 0;
    ASSERT_TRUE(qs_platform::ProcessPath(peer.Pid(), &path, &error)) << error;
    // The reported path is compared with the resolved one, so a link on the way to the build
    // folder makes no difference.
    EXPECT_EQ(path, RealPath(qs_test::LoopbackPeerProgram()));
    // Process id 0 names no process that could be looked up, and the call has to fail for it.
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
    // Two copies of one program: the first is started unsigned, the second is signed and later
    // takes its place. The single quotes keep a path with spaces whole in the shell.
    for (const std::string& copy : {program, signedCopy})
        ASSERT_EQ(std::system(("cp '" + qs_test::LoopbackPeerProgram() + "' '" + copy + "'").c_str()), 0);
    std::string error;
    ASSERT_TRUE(qs_platform::SignCode(signedCopy, signer.Cert(), signer.Key(), {ca.Cert()}, &error)) << error;

    qs_test::LoopbackListener listener;
    qs_test::PeerProcess peer;
    ASSERT_TRUE(peer.Start(program, listener)); // unsigned
    // The signature lies beside the program under the same name with .sig added, so both files
    // have to move. A rename changes only the directory entry: the process goes on running the old
    // file, which has now lost its name. Writing into the running program instead would be refused
    // by the kernel.
    ASSERT_EQ(::rename((signedCopy + ".sig").c_str(), (program + ".sig").c_str()), 0);
    ASSERT_EQ(::rename(signedCopy.c_str(), program.c_str()), 0);

    // Checked by name, the path now holds a properly signed program, although the process started
    // from it is the unsigned one. This shows that the refusals below come from looking at the
    // process.
    EXPECT_EQ(qs_platform::StaticCodeCheckValidityWithAnchors(program, anchor, nullptr),
              qs_platform::CodeStatus::Valid);
    std::string path;
    int err = 0;
    EXPECT_FALSE(qs_platform::ProcessPath(peer.Pid(), &path, &err));
    // The old image no longer has a path, so there is no name to report, and the one now in its
    // place must not be given out.
    EXPECT_EQ(err, ENOENT);
    // The image path leads to the file the process was started from, which carries no valid
    // signature even though its former name does.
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
    // The counterpart of the replaced program: the peer is signed when the project is built and
    // checked against the certificate authority in the build folder, so the process image must
    // verify.
    EXPECT_EQ(qs_platform::StaticCodeCheckValidityWithAnchors(
                  qs_platform::ProcessImagePath(peer.Pid()),
                  std::string(QS_BINARY_DIR) + "/signing/dev-ca.pem", &info),
              qs_platform::CodeStatus::Valid)
        << info.detail;
    // The check was given the image path of a process, yet it reports the real location of the
    // program.
    EXPECT_EQ(info.path, RealPath(qs_test::LoopbackPeerProgram()));
}

} // namespace
