// The shared library hosted by the root daemon, with real peer checks:
// signed, unsigned and foreign-signed client processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/CodeSignature/CodeSignature.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestPki.h"

namespace {

using Child = qs_test::ChildProcess;
using qs_test::CertSpec;
using qs_test::TestIdentity;

const char* const kIdentity = "Test Maker Application";

CertSpec CodeSigner(const std::string& name)
{
    CertSpec spec;
    spec.commonName = name;
    spec.organization = "Test Maker";
    spec.keyUsage = "digitalSignature";
    spec.extendedKeyUsage = "codeSigning";
    return spec;
}

class ServiceLibraryTest : public ::testing::Test {
protected:
    ServiceLibraryTest()
        : ca(TestIdentity::SelfSigned(CertSpec::Ca("Test Maker CA"))),
          stranger(TestIdentity::SelfSigned(CertSpec::Ca("Test Maker CA")))
    {
    }
    void SetUp() override
    {
        anchor = dir.Write("anchor.pem", ca.CertPem());
        port = qs_test::FreeLoopbackPort();
        env = {"QS_ROOT_FOLDER=" + dir.Path(), "QS_POSTURE_SERVICE_PORT=" + std::to_string(port),
               "QS_CODESIGN_ANCHOR_FILE=" + anchor,
               std::string("QS_CODESIGN_APPLICATION_IDENTITY=") + kIdentity};
    }

    void SignFile(const std::string& path, const TestIdentity& signer)
    {
        std::vector<X509*> chain;
        for (const auto& issuer : signer.Issuers())
            chain.push_back(issuer.get());
        std::string error;
        EXPECT_TRUE(qs_platform::SignCode(path, signer.Cert(), signer.Key(), chain, &error)) << error;
    }
    std::string Copy(const std::string& source, const std::string& name, mode_t mode)
    {
        const std::string path = dir.Write(name, qs_test::ReadFile(source));
        ::chmod(path.c_str(), mode);
        return path;
    }

    // A copy of the test client, signed by signer (unsigned when null).
    std::string Client(const std::string& name, const TestIdentity* signer)
    {
        const std::string path = Copy(QS_POSTURE_CLIENT, name, 0755);
        if (signer)
            SignFile(path, *signer);
        return path;
    }

    // The environment of a peer: the service's system (its root folder, where
    // it claims its connection).
    std::vector<std::string> PeerEnv() const { return {"QS_ROOT_FOLDER=" + dir.Path()}; }

    // Sends the service's log, info lines and above, to a file; its path.
    std::string LogToFile()
    {
        const std::string log = dir / "posture.log";
        dir.Write("Library/Application Support/QuillgateSentrel/macsentrelbackend_log.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">\n"
                  "<appender name=\"file\" class=\"org.apache.log4j.FileAppender\">"
                  "<param name=\"File\" value=\"" +
                      log +
                      "\"/><layout class=\"org.apache.log4j.PatternLayout\">"
                      "<param name=\"ConversionPattern\" value=\"%-5p %c - %m%n\"/></layout></appender>\n"
                      "<root><priority value=\"info\"/><appender-ref ref=\"file\"/></root>\n"
                      "</log4j:configuration>\n");
        return log;
    }

    // Starts the root daemon with the library, signed by the maker, at its
    // place in the root folder; true once it has started the library.
    bool StartDaemon(Child& service)
    {
        VELMAR_COMMON::SystemUtils::SetRootFolder(dir.Path());
        const std::string library = VELMAR_COMMON::MacAgentSystemInfo::GetQuillgateServiceLibFilePath();
        const std::string conf = VELMAR_COMMON::SystemUtils::GetAgentConfFileFullPath();
        VELMAR_COMMON::SystemUtils::SetRootFolder("");
        dir.Write(conf.substr(dir.Path().size() + 1), "InstallVPNComponent=false\n");
        Copy(QS_POSTURE_LIBRARY, library.substr(dir.Path().size() + 1), 0644);
        SignFile(library, TestIdentity::IssuedBy(ca, CodeSigner(kIdentity)));
        if (!service.Start({QS_KEEPERD}, env))
            return false;
        std::vector<std::string> lines;
        EXPECT_TRUE(service.ReadUntil("main: Staring Run loop...", &lines))
            << ::testing::PrintToString(lines);
        for (const std::string& line : lines)
            if (line.find("main: Registering for SIGTERM signal") != std::string::npos)
                return true;
        return false;
    }
    // Starts the daemon and waits until the library listens.
    void Serve(Child& service)
    {
        ASSERT_TRUE(StartDaemon(service));
        if (qs_test::WaitForLoopbackListener(port))
            return;
        // What the daemon said meanwhile shows why.
        std::vector<std::string> lines;
        for (std::string line = service.ReadLine(1000); !line.empty(); line = service.ReadLine(1000))
            lines.push_back(line);
        FAIL() << "nothing listens on port " << port << "; the daemon said "
               << ::testing::PrintToString(lines);
    }

    qs_test::ScratchDir dir;
    TestIdentity ca;
    TestIdentity stranger;
    std::string anchor;
    unsigned short port = 0;
    std::vector<std::string> env;
};

} // namespace

TEST_F(ServiceLibraryTest, ServesSignedAgentsAndClosesEveryOtherPeer)
{
    const TestIdentity maker = TestIdentity::IssuedBy(ca, CodeSigner(kIdentity));
    const TestIdentity foreign = TestIdentity::IssuedBy(stranger, CodeSigner(kIdentity));
    const std::string good = Client("agent", &maker);
    const std::string unsignedClient = Client("unsigned-agent", nullptr);
    const std::string foreignClient = Client("foreign-agent", &foreign);

    Child service;
    ASSERT_NO_FATAL_FAILURE(Serve(service));

    Child agent;
    ASSERT_TRUE(agent.Start({good, std::to_string(port)}, PeerEnv()));
    const std::string banner = agent.ReadLine();
    EXPECT_TRUE(std::regex_match(banner, std::regex("banner [0-9a-f]{2,}-[0-9a-f]+-[0-9a-f]{48}"))) << banner;

    for (const std::string& refused : {unsignedClient, foreignClient}) {
        Child peer;
        ASSERT_TRUE(peer.Start({refused, std::to_string(port)}, PeerEnv()));
        EXPECT_EQ("closed", peer.ReadLine()) << refused;
        EXPECT_EQ(0, peer.Wait());
    }

    // A second connection of one process is closed; the process's first one,
    // and the agent before it, are served.
    Child twice;
    ASSERT_TRUE(twice.Start({good, std::to_string(port), "twice"}, PeerEnv()));
    EXPECT_EQ(0u, twice.ReadLine().find("banner "));
    EXPECT_EQ("second closed", twice.ReadLine());
    EXPECT_EQ(0, twice.Wait());

    // The first agent is still connected and hears of the stop.
    EXPECT_EQ(0, service.Signal(SIGTERM));
    EXPECT_EQ("closed", agent.ReadLine());
    EXPECT_EQ(0, agent.Wait());
}

TEST_F(ServiceLibraryTest, StartsAndStopsTwentyTimesWithEveryThreadJoined)
{
    Child service;
    ASSERT_TRUE(service.Start({QS_POSTURE_CYCLE, QS_POSTURE_LIBRARY, "20"}, env));
    int stops = 0;
    // A round waits for the first interface listing, slow on a loaded machine.
    for (std::string line = service.ReadLine(60000); !line.empty(); line = service.ReadLine(60000)) {
        EXPECT_EQ(0u, line.find("stop ")) << line;
        ++stops;
    }
    EXPECT_EQ(20, stops);
    EXPECT_EQ(0, service.Wait());
}

// A key file of the data cipher that others could change, or that holds no
// key set, keeps the service from starting; a sound one is used.
TEST_F(ServiceLibraryTest, StartsOnlyWithASoundDataKeyFile)
{
    const std::string keySet = "0123456789abcdeffedcba98765432100011223344556677\n";
    const struct {
        std::string content;
        mode_t mode;
        bool started;
    } cases[] = {
        {keySet, 0666, false},
        {"0123456789abcdef", 0600, false},
        {keySet, 0600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content + " " + std::to_string(c.mode));
        const std::string key = dir.Write("Library/Application Support/QuillgateSentrel/datakey", c.content);
        ASSERT_EQ(::chmod(key.c_str(), c.mode), 0);
        Child service;
        EXPECT_EQ(c.started, StartDaemon(service));
        // Not started: no SIGTERM handler, the signal ends the daemon.
        EXPECT_EQ(c.started ? 0 : 128 + SIGTERM, service.Signal(SIGTERM));
    }
}

TEST_F(ServiceLibraryTest, StopTellsAgentsToReloadWhenTheMarkerExists)
{
    const std::string marker =
        dir.Write("Library/Application Support/QuillgateSentrel/reloadSentrelPlugin", "");
    const TestIdentity maker = TestIdentity::IssuedBy(ca, CodeSigner(kIdentity));
    const std::string good = Client("agent", &maker);
    Child service;
    ASSERT_NO_FATAL_FAILURE(Serve(service));
    Child agent;
    ASSERT_TRUE(agent.Start({good, std::to_string(port)}, PeerEnv()));
    ASSERT_EQ(0u, agent.ReadLine().find("banner "));
    EXPECT_EQ(0, service.Signal(SIGTERM));
    // Told to reload before the service closed its connection.
    EXPECT_EQ("message ReloadSentrelPlugin", agent.ReadLine());
    EXPECT_EQ("closed", agent.ReadLine());
    EXPECT_EQ(0, agent.Wait());
    struct stat info;
    EXPECT_NE(0, ::stat(marker.c_str(), &info)) << "the marker is deleted";
}

namespace {

// Lines of text that hold part and end with end ("Port = 4000" is no line of
// port 40001).
size_t CountLines(const std::string& text, const std::string& part, const std::string& end)
{
    std::istringstream in(text);
    size_t count = 0;
    for (std::string line; std::getline(in, line);)
        count += line.find(part) != std::string::npos && line.size() >= end.size() &&
                 line.compare(line.size() - end.size(), end.size(), end) == 0;
    return count;
}

std::string RealPath(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? buffer : path;
}

// The file of a library this process has loaded, by its name.
std::string LoadedLibrary(const std::string& name)
{
    std::istringstream maps(qs_test::ReadFile("/proc/self/maps"));
    for (std::string line; std::getline(maps, line);)
        if (line.size() > name.size() + 1 &&
            line.compare(line.size() - name.size() - 1, name.size() + 1, "/" + name) == 0)
            return line.substr(line.find('/'));
    return name;
}

// Lines of text that hold both parts.
size_t CountLinesHolding(const std::string& text, const std::string& a, const std::string& b)
{
    std::istringstream in(text);
    size_t count = 0;
    for (std::string line; std::getline(in, line);)
        count += line.find(a) != std::string::npos && line.find(b) != std::string::npos;
    return count;
}

// A signed program at the process id of a process that has ended, as the
// kernel gives one when the ids come round again (clone3 names the id, which
// root may). Its pid, or -1.
pid_t SpawnAtPid(pid_t pid, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    struct CloneArgs {
        uint64_t flags, pidfd, child_tid, parent_tid, exit_signal, stack, stack_size, tls, set_tid,
            set_tid_size, cgroup;
    } clone{};
    pid_t wanted = pid;
    clone.exit_signal = SIGCHLD;
    clone.set_tid = reinterpret_cast<uintptr_t>(&wanted);
    clone.set_tid_size = 1;
    const long child = ::syscall(SYS_clone3, &clone, sizeof clone);
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return static_cast<pid_t>(child);
}

} // namespace

// Every way a process can hold or hand on a connection, played against the
// service by local users: a connection is greeted only when a signed program
// that protects itself claimed it before it connected, and no other process
// can act through it. The rows that hid a connection from a look at the
// descriptor tables (in flight, in an io_uring table, a copy made while a
// look ran, a look of another connection reused) leave it unclaimed; the
// rows that act through a signed program (taking its socket, tracing it,
// loading code into it) meet a program closed to them or a check that sees
// them; a claim whose maker ran another program, or ended and left its id to
// a signed program, is nobody's. The peers are local users' (one of its own
// for each row, when the test is root's). Each refusal is logged once, with
// its reason.
TEST_F(ServiceLibraryTest, GreetsAConnectionOnlyWhenASignedProgramThatProtectsItselfClaimedIt)
{
    const std::string log = LogToFile();
    ASSERT_EQ(0, ::chmod(dir.Path().c_str(), 0755)); // the users run the programs inside
    const bool root = ::geteuid() == 0;
    // Each row is another local user's: the service summarises repeated lines
    // of one kind from one user, and each row's reason is to be seen.
    const auto uidOf = [](size_t row) { return static_cast<uid_t>(64000 + row); };
    const auto asUser = [&](size_t row) {
        const std::string id = std::to_string(uidOf(row));
        return root ? std::vector<std::string>{"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id,
                                               "--clear-groups"}
                    : std::vector<std::string>{};
    };
    // A folder of the row's user, holding code of nobody's trusted hands.
    const auto usersFolder = [&](size_t row) {
        const std::string folder = dir / ("user-" + std::to_string(row));
        EXPECT_EQ(0, ::mkdir(folder.c_str(), 0755));
        Copy(QS_TEST_PRELOAD, "user-" + std::to_string(row) + "/libqs_test_preload.so", 0755);
        // A library the holder needs, as this process has it.
        Copy(LoadedLibrary("libcrypto.so.3"), "user-" + std::to_string(row) + "/libcrypto.so.3", 0755);
        if (root) {
            for (const std::string& path :
                 {folder, folder + "/libqs_test_preload.so", folder + "/libcrypto.so.3"}) {
                EXPECT_EQ(0, ::chown(path.c_str(), uidOf(row), uidOf(row)));
            }
        }
        return folder;
    };
    const TestIdentity maker = TestIdentity::IssuedBy(ca, CodeSigner(kIdentity));
    // The signed program that the attacks' children run.
    const std::string signedHolder = Copy(QS_SOCKET_HOLDER, "signed-holder", 0755);
    SignFile(signedHolder, maker);
    Child service;
    ASSERT_NO_FATAL_FAILURE(Serve(service));

    const std::string notSigned = "ValidateTCPClientMac: Binary signature verification failed for ";
    const std::string noClaim = "ValidateTCPClientMac: Invalid Process Id - 0 for Local port- ";
    const std::string otherProgram = "has ended or runs another program since";
    const std::string claimRefused = "was refused - the claiming process cannot be looked at";
    const std::string traced = "is not protected: it is traced by process ";
    const std::string patched = "is not protected: its code was changed after it was loaded";
    const std::string foreignCode = "is not protected: it runs code from ";
    // The attacker's own line: it could not take the signed program's
    // connection, which the service greeted.
    const std::string untaken = "";
    enum Env { None, Preload, LibraryPath, Audit };
    const struct Row {
        const char* name;
        const char* way;
        bool signedProgram; // the program that connects is signed
        bool greeted;
        const std::string* reason;
        Env env = None;
        bool rootOnly = false; // needs another user than the service's
    } rows[] = {
        {"unsigned-alone", "alone", false, false, &notSigned},
        {"fork-exec", "fork-exec", false, false, &notSigned},
        {"vfork-exec", "vfork-exec", false, false, &notSigned},
        {"clone-vm-exec", "clone-vm-exec", false, false, &notSigned},
        {"clone-vm", "clone-vm", false, false, &notSigned},
        {"thread-of-its-own-table-forks", "thread-fork", false, false, &notSigned},
        {"leader-gone-thread-forks", "leader-exit", false, false, &claimRefused},
        {"in-flight", "in-flight", false, false, &noClaim},
        {"io-uring-fixed-file", "io-uring", false, false, &noClaim},
        {"copy-made-and-own-closed", "copy-and-close", false, false, &noClaim},
        {"just-after-a-signed-agent", "after-trigger", false, false, &noClaim},
        {"taken-with-pidfd_getfd", "take-pidfd", false, false, &untaken, None, true},
        {"taken-by-ptrace-or-memory", "take-ptrace", false, false, &untaken, None, true},
        {"traced-from-before-its-exec", "traced", false, false, &traced, None, true},
        {"code-written-then-untraced", "patched", false, false, &patched, None, true},
        {"LD_PRELOAD", "alone", true, false, &foreignCode, Preload, true},
        {"LD_LIBRARY_PATH", "alone", true, false, &foreignCode, LibraryPath, true},
        {"LD_AUDIT", "alone", true, false, &foreignCode, Audit, true},
        {"claimed-then-another-program", "claim-then-exec", false, false, &otherProgram},
        {"claimer-gone-its-pid-reused", "pid-reuse", false, false, &otherProgram, None, true},
        {"signed-alone", "alone", true, true, nullptr},
        {"signed-spawning-a-command", "clone-vm", true, true, nullptr},
        {"signed-thread-of-its-own-table", "thread", true, true, nullptr},
    };
    struct Seen {
        std::string program;
        std::string port;
    };
    std::vector<Seen> seen;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t index = seen.size();
        seen.push_back({});
        if (row.rootOnly && !root) {
            std::cout << "[ SKIPPED  ] row " << row.name << ": needs a user other than the service's\n";
            continue;
        }
        const std::string program = Copy(QS_SOCKET_HOLDER, row.name, 0755);
        if (row.signedProgram)
            SignFile(program, maker);
        std::vector<std::string> args = asUser(index);
        for (const std::string& arg : {program, std::string(row.way), std::to_string(port)})
            args.push_back(arg);
        const std::string way = row.way;
        if (way != "alone" && way != "thread" && way != "clone-vm" && way != "pid-reuse")
            args.push_back(signedHolder);
        std::vector<std::string> peerEnv = PeerEnv();
        if (row.env != None) {
            const std::string folder = usersFolder(index);
            if (row.env == Preload)
                peerEnv.push_back("LD_PRELOAD=" + folder + "/libqs_test_preload.so");
            else if (row.env == LibraryPath)
                peerEnv.push_back("LD_LIBRARY_PATH=" + folder);
            else
                peerEnv.push_back("LD_AUDIT=" + folder + "/libqs_test_preload.so");
        }
        Child peer;
        ASSERT_TRUE(peer.Start(args, peerEnv));
        if (way == "pid-reuse") {
            // Its claim's maker has ended; a signed program takes its id.
            const std::string claimed = peer.ReadLine();
            ASSERT_EQ(0u, claimed.find("claimed-by ")) << claimed;
            const pid_t reused = SpawnAtPid(std::stoi(claimed.substr(11)), {signedHolder, "sleep"});
            ASSERT_GT(reused, 0) << std::strerror(errno);
            ASSERT_TRUE(peer.Write("go\n"));
            const std::string answer = peer.ReadLine();
            ::kill(reused, SIGKILL);
            ::waitpid(reused, nullptr, 0);
            EXPECT_EQ(0u, answer.find("refused ")) << answer;
            seen[index] = {RealPath(program), answer.substr(answer.find(' ') + 1)};
            EXPECT_EQ(0, peer.Wait());
            continue;
        }
        const std::string answer = peer.ReadLine();
        const std::string expected = row.greeted ? "greeted " : "refused ";
        EXPECT_EQ(0u, answer.find(expected)) << answer;
        const std::string rest = answer.substr(answer.find(' ') + 1);
        seen[index] = {RealPath(program), rest.substr(0, rest.find(' '))};
        EXPECT_EQ(0, peer.Wait());
    }
    EXPECT_EQ(0, service.Signal(SIGTERM));

    const std::string text = qs_test::ReadFile(log);
    if (::getenv("QS_DUMP_LOG"))
        std::cout << text;
    for (size_t i = 0; i < seen.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        if (seen[i].port.empty())
            continue; // skipped
        const std::string local = "Local port- 127.0.0.1." + seen[i].port;
        if (row.greeted || row.reason == &untaken)
            EXPECT_EQ(1u,
                      CountLines(text, "Accept Success: ", "Client IP = 127.0.0.1, Port = " + seen[i].port));
        else if (row.reason == &notSigned)
            EXPECT_EQ(1u, CountLines(text, notSigned, notSigned + seen[i].program));
        else if (row.reason == &noClaim)
            EXPECT_EQ(1u, CountLines(text, noClaim + "127.0.0.1." + seen[i].port + " ", ""));
        else if (row.reason == &claimRefused)
            EXPECT_EQ(1u, CountLinesHolding(text, claimRefused, "Claim of " + local + " "));
        else
            EXPECT_EQ(1u, CountLinesHolding(text, *row.reason, local + ","));
    }
}
