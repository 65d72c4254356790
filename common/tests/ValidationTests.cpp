/*
 * Tests how SystemUtils decides whether a file or a local TCP client is accepted, and how it keeps
 * the connection ids of each process. File checks run on scripts written to a scratch folder and
 * compare SHA256 digests and signer names, with the outcome read from the result, the error code
 * and the log text. The client checks start a real peer process from a signed or unsigned copy of
 * a program and pass both ends of its connection to ValidateTCPClient, which finds the owning
 * process and verifies its executable. The process id it reports is also what the connection table
 * is asked for. Identities come from the signing fixture, except in the last test, which uses the
 * build's own test program.
 */
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/LoopbackPeerProcess.h"
#include "testsupport/OtherUser.h"
#include "testsupport/SigningFixture.h"

using testing::HasSubstr;
using testing::Not;
using VELMAR_COMMON::SystemUtils;

namespace {

// ---- Connection table ----

class ConnectionMapTest : public testing::Test {
protected:
    // The table is static and outlives the test, so the ids used below are taken out again.
    // Removing an id that is not there has no effect, as the test itself shows with 42.
    void TearDown() override
    {
        for (int id : {3, 5, 7, 9})
            SystemUtils::RemoveConnectionIdFromMap(id);
    }
};

TEST_F(ConnectionMapTest, OneEntryPerConnectionAndTheSmallestIdPerProcess)
{
    // Connection ids below 1 and process 0 are not entered. That leaves 0 free as the answer for a
    // process without a connection.
    SystemUtils::AddConnectionIdInMap(0, 1234);
    SystemUtils::AddConnectionIdInMap(-1, 1234);
    SystemUtils::AddConnectionIdInMap(5, 0);
    EXPECT_EQ(SystemUtils::GetConnectionIdFromMap(1234), 0);
    EXPECT_EQ(SystemUtils::GetConnectionIdFromMap(0), 0);

    // 7 is entered before 3, so the 3 expected below is the smallest id and not the first one
    // entered.
    SystemUtils::AddConnectionIdInMap(7, 1234);
    SystemUtils::AddConnectionIdInMap(3, 1234);
    SystemUtils::AddConnectionIdInMap(9, 4321);
    EXPECT_EQ(SystemUtils::GetConnectionIdFromMap(1234), 3);
    EXPECT_EQ(SystemUtils::GetConnectionIdFromMap(4321), 9);
    // The argument is a process id. 5 was used above as a connection id, and that must not make it
    // match.
    EXPECT_EQ(SystemUtils::GetConnectionIdFromMap(5), 0);

    SystemUtils::RemoveConnectionIdFromMap(3);
    EXPECT_EQ(SystemUtils::GetConnectionIdFromMap(1234), 7);
    SystemUtils::RemoveConnectionIdFromMap(0);
    SystemUtils::RemoveConnectionIdFromMap(42);
    // An id entered again names its new process.
    SystemUtils::AddConnectionIdInMap(7, 4321);
    // 7 was the last connection of process 1234, so moving it leaves that process with none.
    // Process 4321 now has 7 and 9, and the smaller one is returned.
    EXPECT_EQ(SystemUtils::GetConnectionIdFromMap(1234), 0);
    EXPECT_EQ(SystemUtils::GetConnectionIdFromMap(4321), 7);
}

// ---- File check ----

class ValidateFileTest : public qs_test::SigningFixture {
protected:
    struct Result {
        bool passed;
        std::string fileName;
        std::string log;
        std::error_code ec;
    };
    // Starts from a new Result on each call, so the log text and the error code cannot carry
    // anything over from a previous check.
    Result Validate(const std::string& path, const std::string& digests, const std::string& signers)
    {
        Result r;
        r.passed = SystemUtils::ValidateFileAtPath(path, digests, signers, r.fileName, r.log, r.ec);
        return r;
    }
    // A failure is recorded but does not stop the test, which then goes on with whatever d
    // contains.
    std::string Digest(const std::string& path)
    {
        std::string d;
        EXPECT_TRUE(VELMAR_COMMON::Crypto::CalculateSHA256Sum(path, d));
        return d;
    }
    static std::string Upper(std::string s)
    {
        // std::toupper is undefined for negative values other than EOF, hence the step through
        // unsigned char.
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
};

TEST_F(ValidateFileTest, MissingFileFailsWithTheNotFoundLineOnly)
{
    const std::string path = dir / "scripts/missing.sh";
    const Result r = Validate(path, "abc", "Test Maker Application");
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(r.fileName, "missing.sh");
    // Compares with the portable condition, whatever category the error code belongs to.
    EXPECT_EQ(r.ec, std::errc::no_such_file_or_directory);
    // The whole log is compared. A digest and a signer are configured, yet neither check may leave
    // a line once the file is missing. The 2 is the value of ENOENT.
    EXPECT_EQ(r.log, "File does not exists at path - " + path + ". Error code - " + r.ec.category().name() +
                         ":2" + " Error Message - " + r.ec.message() + "\n");
}

TEST_F(ValidateFileTest, TableOfChecks)
{
    const std::string script = dir.Write("check.sh", "#!/bin/sh\nexit 0\n");
    // The body differs from check.sh in its exit code, so the two scripts have different digests.
    const std::string signedScript = dir.Write("signed.sh", "#!/bin/sh\nexit 1\n");
    Sign(signedScript, application);
    const std::string digest = Digest(script);
    // Taken after signing, so the digest describes the file in the state in which it is checked.
    const std::string signedDigest = Digest(signedScript);
    const std::string foundLine = "File found at path - " + script + " File Name - check.sh Error code - ";

    struct Case {
        const char* name;
        std::string path;
        std::string digests;
        std::string signers;
        bool passed;
        std::vector<std::string> lines;  // appear in the log text
        std::vector<std::string> absent; // do not
    };
    // A file passes when at least one check is configured and no configured check fails. Signers
    // made of blanks count as not configured: they do no harm after a good digest but fail alone.
    // A lone separator does configure a name, an empty one, which matches no signer. Digests are
    // trimmed and lower-cased first, so the entry ",\tFFFF" is searched as ffff.
    const std::vector<Case> cases = {
        {"nothing asked for: existence is not enough",
         script,
         "",
         "",
         false,
         {foundLine, "Neither SHA256 sums nor signer names are configured.\n"},
         {"SHA256 sum -"}},
        {"upper-case digest list with blanks",
         script,
         " 0000 , " + Upper(digest) + " ,\tFFFF",
         "",
         true,
         {"Searching calculated SHA256 sum - " + digest + " in configured SHA256 sum list - 0000, " + digest +
              ", ffff\n",
          "Found calculated SHA256 sum in list.\n"},
         {"Neither"}},
        {"digest not in the list",
         script,
         "0000,1111",
         "",
         false,
         {"Calculated SHA256 sum not found in list.\n"},
         {}},
        {"digest ok but signature fails",
         script,
         digest,
         "Test Maker Application",
         false,
         {"Found calculated SHA256 sum in list.\n",
          "Signature verification failed for " + script + " file.\n"},
         {}},
        {"digest fails, signature ok: both checks run",
         signedScript,
         "0000",
         "Test Maker Application",
         false,
         {"Calculated SHA256 sum not found in list.\n",
          "Signature verification of " + signedScript + " file is successful.\n"},
         {}},
        {"both pass",
         signedScript,
         signedDigest,
         "Nobody | Test Maker Application",
         true,
         {"Signature verification of " + signedScript + " file is successful.\n"},
         {}},
        {"signer only", signedScript, "", "Test Maker Application", true, {}, {"SHA256"}},
        {"signer given as a part of the identity",
         signedScript,
         "",
         "Test Maker",
         false,
         {"Signature verification failed for "},
         {}},
        {"blanks-only signers after a good digest",
         script,
         digest,
         "  \t ",
         true,
         {"Signer names list is empty.\n"},
         {"Signature verification"}},
        {"blanks-only signers alone",
         script,
         "",
         "   ",
         false,
         {"Signer names list is empty.\n", "Neither SHA256 sums nor signer names are configured.\n"},
         {}},
        {"a separator alone is one empty name",
         signedScript,
         "",
         "|",
         false,
         {"Signature verification failed for " + signedScript + " file.\n"},
         {"Signer names list is empty."}},
        {"a folder is found but has no digest",
         dir.Path(),
         digest,
         "",
         false,
         {"File found at path - " + dir.Path(), "Failed to calculate SHA256 sum.\n"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Validate(c.path, c.digests, c.signers);
        EXPECT_EQ(r.passed, c.passed) << r.log;
        // The error code speaks of finding the file and nothing else. It stays clear even when the
        // digest or the signature fails.
        EXPECT_FALSE(r.ec) << r.ec.message();
        EXPECT_THAT(r.log, testing::StartsWith("File found at path - " + c.path)) << r.log;
        for (const std::string& line : c.lines)
            EXPECT_THAT(r.log, HasSubstr(line));
        for (const std::string& text : c.absent)
            EXPECT_THAT(r.log, Not(HasSubstr(text)));
    }
}

// Root reads every folder: as root, the check runs in a child that has become
// an unprivileged user.
TEST_F(ValidateFileTest, UnreadableFolderReportsPermissionDenied)
{
    const std::string file = dir.Write("locked/f.sh", "x");
    // The mode is taken from the folder and not from the file, because looking up a name needs
    // search permission on the folder that holds it.
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
    // Returns a status besides recording the failure, since a failure recorded in a child process
    // does not reach the test result of the parent.
    const auto check = [&] {
        const Result r = Validate(file, "abc", "");
        // The file is there, but without access to the folder it is reported with the same line as
        // a missing one. The second text is what gives the real reason.
        const bool ok = !r.passed && r.log.find("File does not exists at path - ") != std::string::npos &&
                        r.log.find("\nPermission denied\n") != std::string::npos;
        if (!ok)
            ADD_FAILURE() << "passed " << r.passed << ", log:\n" << r.log;
        return ok ? 0 : 1;
    };
    if (::geteuid() != 0) {
        check();
    } else {
        const std::string closed = qs_test::ClosedFolderAbove(dir.Path());
        // A closed folder further up cannot be opened from here, so the test is skipped. If the
        // scratch folder itself is the closed one, the chmod below opens it.
        if (!closed.empty() && closed != dir.Path())
            GTEST_SKIP() << "nobody cannot pass through " << closed;
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
        EXPECT_EQ(qs_test::RunAsNobody(check), 0);
    }
    ::chmod((dir / "locked").c_str(), 0700);
}

// A file another process may change is copied into our own folder, and the
// copy is what gets checked and used.
TEST_F(ValidateFileTest, CopyIsCheckedAndStaysWhatWasChecked)
{
    const std::string original = dir.Write("user/script.sh", "#!/bin/sh\necho good\n");
    Sign(original, application);
    const std::string digest = Digest(original);
    const std::string own = dir / "own";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);

    std::string copy, error;
    ASSERT_TRUE(SystemUtils::CopyFileForValidation(original, own, copy, error)) << error;
    // The name at the end is kept, and what lies between the folder and the name is left open, so
    // a subfolder is allowed.
    EXPECT_THAT(copy, testing::StartsWith(own + "/"));
    EXPECT_THAT(copy, testing::EndsWith("/script.sh"));
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    // The copy can be run by its owner, and nobody else has any access to it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    dir.Write("user/script.sh", "#!/bin/sh\necho evil\n"); // swapped after the copy
    // Digest and signature were made for the original, so copying has to carry over the signature
    // as well as the bytes for this to pass.
    const Result r = Validate(copy, digest, "Test Maker Application");
    EXPECT_TRUE(r.passed) << r.log;
    EXPECT_EQ(qs_test::ReadFile(copy), "#!/bin/sh\necho good\n");
    // The same arguments fail for the original, which shows that the swap did change the file and
    // that the copy is independent of it.
    EXPECT_FALSE(Validate(original, digest, "Test Maker Application").passed);
}

TEST_F(ValidateFileTest, CopyRefusesLinksOtherFilesAndSharedFolders)
{
    const std::string target = dir.Write("real.sh", "x");
    ASSERT_EQ(::symlink(target.c_str(), (dir / "link.sh").c_str()), 0);
    const std::string own = dir / "own";
    const std::string shared = dir / "shared";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    // mkdir applies the umask, so the write permission for everybody needs the separate chmod that
    // follows.
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ::chmod(shared.c_str(), 0777);
    // Opening a FIFO for reading normally blocks until a writer appears, so a copy routine that
    // simply opened its source would hang on this case.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    struct Case {
        std::string source;
        std::string folder;
    };
    // The first four cases vary the source: a link, a pipe, a folder and a missing file. The last
    // three have a good source and a bad destination: a folder writable by everybody, a link, and
    // a folder that does not exist.
    const Case cases[] = {
        {dir / "link.sh", own}, {dir / "pipe", own},       {dir.Path(), own},      {dir / "missing", own},
        {target, shared},       {target, dir / "link.sh"}, {target, dir / "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.folder);
        // The preset text shows that a refusal leaves the output path alone, so a caller cannot
        // mistake it for a new copy.
        std::string copy = "unchanged", error;
        EXPECT_FALSE(SystemUtils::CopyFileForValidation(c.source, c.folder, copy, error));
        EXPECT_EQ(copy, "unchanged");
        EXPECT_FALSE(error.empty());
    }
}

// ---- Loopback peer check ----

class ValidateTCPClientTest : public qs_test::SigningFixture {
protected:
    void SetUp() override
    {
        qs_test::SigningFixture::SetUp();
        // The listener is a member and starts during construction, where ASSERT macros cannot be
        // used, so its state is examined here.
        ASSERT_TRUE(listener.Serving()) << listener.Error();
    }

    // A copy of the peer program, signed by id (unsigned without one).
    std::string PeerProgram(const std::string& name, const qs_test::TestIdentity* id)
    {
        const std::string copy = dir / name;
        // The copy goes through the shell, and the single quotes keep a path with blanks in one
        // piece.
        EXPECT_EQ(std::system(("cp '" + qs_test::LoopbackPeerProgram() + "' '" + copy + "'").c_str()), 0);
        if (id)
            Sign(copy, *id);
        return copy;
    }

    // The path is built from dir, which belongs to the base class and is therefore constructed
    // before this member.
    qs_test::ClaimingListener listener{dir / "claims"};
};

TEST_F(ValidateTCPClientTest, PeerRunningTheMakersCodePasses)
{
    qs_test::PeerProcess peer;
    ASSERT_TRUE(peer.Start(PeerProgram("agent", &application), listener));
    unsigned long pid = 0;
    qs_test::LogCapture log;
    // The peer's end of the connection comes first and the listener's end second, both as the test
    // knows them from the running peer.
    ASSERT_TRUE(
        SystemUtils::ValidateTCPClient("127.0.0.1", peer.PeerPort(), "127.0.0.1", peer.ServerPort(), pid));
    EXPECT_EQ(pid, static_cast<unsigned long>(peer.Pid()));
    EXPECT_TRUE(log.Contains(L"ValidateTCPClientMac: Binary signature verification succeeded for " +
                             VELMAR_COMMON::Logging::Widen(dir / "agent")));

    // The acceptor finds the process's open connection and refuses a second one.
    SystemUtils::AddConnectionIdInMap(11, pid);
    EXPECT_EQ(SystemUtils::GetConnectionIdFromMap(pid), 11);
    // This fixture does not clean the connection table, so the entry has to be removed here.
    SystemUtils::RemoveConnectionIdFromMap(11);
}

TEST_F(ValidateTCPClientTest, PeersThatFail)
{
    struct Case {
        const char* name;
        const qs_test::TestIdentity* signer;
        bool stranger;
    };
    // The cases hold pointers to their identities, so this one is kept in a variable that outlives
    // the loop.
    qs_test::TestIdentity strangerApp = Stranger(kApplication);
    const Case cases[] = {
        {"unsigned", nullptr, false},
        {"another identity", &other, false},
        {"another CA", &strangerApp, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::PeerProcess peer;
        // The counter gives each case a file of its own, so a signature made for one program
        // cannot be found beside another.
        ASSERT_TRUE(peer.Start(PeerProgram("peer" + std::to_string(n++), c.signer), listener));
        // 77 is an arbitrary preset that shows a refused client leaves the caller's pid untouched.
        unsigned long pid = 77;
        qs_test::LogCapture log;
        EXPECT_FALSE(SystemUtils::ValidateTCPClient("127.0.0.1", peer.PeerPort(), "127.0.0.1",
                                                    peer.ServerPort(), pid));
        EXPECT_EQ(pid, 77u);
        EXPECT_TRUE(log.Contains(L"ValidateTCPClientMac: Binary signature verification failed for "));
    }
}

TEST_F(ValidateTCPClientTest, ConnectionIsFoundOnlyByItsWholeFourTuple)
{
    qs_test::PeerProcess peer;
    ASSERT_TRUE(peer.Start(PeerProgram("agent", &application), listener));
    unsigned long pid = 0;
    qs_test::LogCapture log;
    // The peer's port, but not this connection's other end.
    EXPECT_FALSE(SystemUtils::ValidateTCPClient("127.0.0.1", peer.PeerPort(), "127.0.0.1",
                                                peer.ServerPort() + 1, pid));
    EXPECT_TRUE(log.Contains(L"ValidateTCPClientMac: No connection found for Local port- 127.0.0.1." +
                             std::to_wstring(peer.PeerPort())));
    EXPECT_FALSE(
        SystemUtils::ValidateTCPClient("10.1.2.3", peer.PeerPort(), "127.0.0.1", peer.ServerPort(), pid));
    EXPECT_FALSE(SystemUtils::ValidateTCPClient("127.0.0.1", 0, "127.0.0.1", peer.ServerPort(), pid));
    // 70000 does not fit into 16 bits. It has to be refused and not cut down to 4464, which could
    // be some other connection's port.
    EXPECT_FALSE(SystemUtils::ValidateTCPClient("127.0.0.1", 70000, "127.0.0.1", peer.ServerPort(), pid));
    EXPECT_EQ(pid, 0u);
    // The connection was open all along: with the right tuple it passes, so the refusals above
    // came from the arguments.
    EXPECT_TRUE(
        SystemUtils::ValidateTCPClient("127.0.0.1", peer.PeerPort(), "127.0.0.1", peer.ServerPort(), pid));
}

TEST_F(ValidateTCPClientTest, AReplacedExecutableIsCheckedAgain)
{
    const std::string agent = PeerProgram("agent", &application);
    {
        qs_test::PeerProcess peer;
        ASSERT_TRUE(peer.Start(agent, listener));
        unsigned long pid = 0;
        // This success gives a remembered verdict for the path the chance to exist. The second
        // peer then shows that such a verdict may not be reused for a changed file.
        EXPECT_TRUE(SystemUtils::ValidateTCPClient("127.0.0.1", peer.PeerPort(), "127.0.0.1",
                                                   peer.ServerPort(), pid));
    }
    // Other bytes under the same name, beside the old signature.
    const std::string replacement = dir / "agent.new";
    // The changed program is prepared under another name and then moved over the old one, so the
    // path leads to a new file and the old one is not written to.
    ASSERT_EQ(std::system(("cp '" + agent + "' '" + replacement + "' && echo extra >> '" + replacement +
                           "' && mv '" + replacement + "' '" + agent + "'")
                              .c_str()),
              0);
    qs_test::PeerProcess peer;
    ASSERT_TRUE(peer.Start(agent, listener));
    unsigned long pid = 0;
    qs_test::LogCapture log;
    EXPECT_FALSE(
        SystemUtils::ValidateTCPClient("127.0.0.1", peer.PeerPort(), "127.0.0.1", peer.ServerPort(), pid));
    EXPECT_TRUE(log.Contains(L"ValidateTCPClientMac: Binary signature verification failed for "));
}

// The build's test program is refused with the build's own settings, as the
// shipped programs' trust has it, and passes only where a test trusts the
// test identity.
TEST(ValidateTCPClientBuildTest, TheBuildsTestProgramPassesOnlyWhereATestSaysSo)
{
    ::unsetenv("QS_CODESIGN_ANCHOR_FILE");
    ::unsetenv("QS_CODESIGN_APPLICATION_IDENTITY");
    ::unsetenv("QS_CODESIGN_TEST_IDENTITY");
    qs_test::ScratchDir dir;
    // The untrusted round comes first, before a test identity has been set in this test.
    for (bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "the test identity trusted" : "the build's settings");
        qs_platform::CodeSigningSetTestIdentity(trusted ? QS_TEST_SIGNING_IDENTITY : "");
        qs_test::ClaimingListener listener(dir / "claims");
        ASSERT_TRUE(listener.Serving()) << listener.Error();
        qs_test::PeerProcess peer;
        // The program runs from where the build put it, not as a copy signed by the test as in the
        // fixture above.
        ASSERT_TRUE(peer.Start(qs_test::LoopbackPeerProgram(), listener));
        unsigned long pid = 0;
        qs_test::LogCapture log;
        EXPECT_EQ(trusted, SystemUtils::ValidateTCPClient("127.0.0.1", peer.PeerPort(), "127.0.0.1",
                                                          peer.ServerPort(), pid));
        if (trusted)
            EXPECT_EQ(pid, static_cast<unsigned long>(peer.Pid()));
        else
            EXPECT_TRUE(log.Contains(L"ValidateTCPClientMac: Binary signature verification failed for "));
    }
    // Returns to the setting of the first round, so the trust given in the second one does not
    // carry over to later tests.
    qs_platform::CodeSigningSetTestIdentity("");
}

} // namespace
