// keeperd as a child process under a scratch root with a throw-away CA: which
// application modes host the posture service, which libraries are loaded,
// and what SIGTERM does in each case.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/SigningFixture.h"

namespace {

using qs_test::ChildProcess;
using qs_test::TestIdentity;
using VELMAR_COMMON::MacAgentSystemInfo;
using VELMAR_COMMON::SystemUtils;

// The value ChildProcess gives for a child ended by the signal: 128 + 15 = 143. An ordinary exit
// with 0 is thus told apart from death by SIGTERM.
const int kTerminatedBySignal = 128 + SIGTERM;

// Matches part of a line, so whatever the log puts before the text does not matter.
bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// The test and the daemon are separate processes that must agree on one root: the test sets it
// through SystemUtils to compute paths, and the child gets the same folder in its environment.
class KeeperdTest : public qs_test::SigningFixture {
protected:
    void SetUp() override
    {
        SigningFixture::SetUp();
        // Has to come before the library's path is asked for, since that path is built from the
        // root.
        SystemUtils::SetRootFolder(dir.Path());
        library = MacAgentSystemInfo::GetQuillgateServiceLibFilePath();
        // A free port for each test keeps the checks apart from any service already listening on
        // the machine.
        port = qs_test::FreeLoopbackPort();
        // The order counts: AnUnusableAgentConfOrMakerCaIsNamedOnce replaces entry 2, the anchor
        // file, by its index.
        env = {"QS_ROOT_FOLDER=" + dir.Path(), "QS_POSTURE_SERVICE_PORT=" + std::to_string(port),
               "QS_CODESIGN_ANCHOR_FILE=" + anchor,
               std::string("QS_CODESIGN_APPLICATION_IDENTITY=") + kApplication};
    }
    void TearDown() override
    {
        SystemUtils::SetRootFolder("");
        SigningFixture::TearDown();
    }

    // A copy of source at the library's place, signed by signer (unsigned when null).
    void Install(const std::string& source, const TestIdentity* signer)
    {
        // Write takes a path below the scratch folder, so the folder and its slash are cut off.
        const std::string relative = library.substr(dir.Path().size() + 1);
        dir.Write(relative, qs_test::ReadFile(source));
        ASSERT_EQ(0, ::chmod(library.c_str(), 0644));
        ::unlink((library + ".sig").c_str());
        // Signing comes after the copy, since the signature has to match the bytes now in place.
        // With a null signer nothing replaces the signature removed above, so none from an earlier
        // case is left.
        if (signer)
            Sign(library, *signer);
    }
    void WriteAgentConf(const std::string& content)
    {
        dir.Write(SystemUtils::GetAgentConfFileFullPath().substr(dir.Path().size() + 1), content);
    }

    // Starts keeperd and reads its output up to the start of its wait.
    void Start(ChildProcess& daemon, std::vector<std::string>* lines)
    {
        ASSERT_TRUE(daemon.Start({QS_KEEPERD}, env));
        // The text has to match the daemon's line letter for letter, spelling included. By then
        // the decision about hosting has been made and its lines have been read.
        ASSERT_TRUE(daemon.ReadUntil("main: Staring Run loop...", lines)) << ::testing::PrintToString(*lines);
    }

    std::string library;
    unsigned short port = 0;
    std::vector<std::string> env;
};

TEST_F(KeeperdTest, ApplicationModeDecidesWhetherThePostureServiceIsHosted)
{
    // Either value of InstallVPNComponent leads to hosting, as does a communication mode. What
    // fails is a file that gives no usable mode: empty, an unknown value such as maybe, or no
    // file.
    const struct {
        const char* conf; // null: no agent.conf
        bool hosted;
    } cases[] = {
        {"InstallVPNComponent=false\n", true},  {"InstallVPNComponent=true\n", true},
        {"ServerCommunicationMode=IP\n", true}, {"", false},
        {"InstallVPNComponent=maybe\n", false}, {nullptr, false},
    };
    // Installed once with a good signature, so agent.conf is the only thing that differs between
    // the cases.
    Install(QS_POSTURE_LIBRARY, &application);
    const std::string marker =
        dir.Path() + "/Library/Application Support/QuillgateSentrel/reloadSentrelPlugin";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conf ? c.conf : "(no agent.conf)");
        ::unlink(SystemUtils::GetAgentConfFileFullPath().c_str());
        if (c.conf)
            WriteAgentConf(c.conf);
        // Written anew for each case, because a hosted service removes the marker when it stops.
        dir.Write("Library/Application Support/QuillgateSentrel/reloadSentrelPlugin", "");

        ChildProcess daemon;
        std::vector<std::string> lines;
        // A failed ASSERT inside Start only leaves Start; this wrapper makes it end the test too,
        // so that no signal is sent to a child that never came up.
        ASSERT_NO_FATAL_FAILURE(Start(daemon, &lines));
        EXPECT_EQ(c.hosted, Contains(lines, "main: Registering for SIGTERM signal"));
        // A hosted service gets up to 20 seconds to listen. When none is expected, the timeout of
        // 0 avoids waiting for something that should not come.
        EXPECT_EQ(c.hosted, qs_test::WaitForLoopbackListener(port, c.hosted ? 20000 : 0));
        const pid_t pid = daemon.Pid();
        ASSERT_EQ(0, ::kill(pid, SIGTERM));
        if (c.hosted) {
            std::vector<std::string> stop;
            ASSERT_TRUE(daemon.ReadUntil("SignalHandler: Exiting...", &stop))
                << ::testing::PrintToString(stop);
            std::vector<std::string> expected = {"SignalHandler: Signal received = 15",
                                                 "SignalHandler: Stopping Sentrel Module",
                                                 "SignalHandler: Exiting..."};
            // Counts how many expected texts were met in their order, letting other lines stand
            // between them. A text that comes too early is not counted, so next reaches 3 only for
            // the right sequence.
            size_t next = 0;
            for (const std::string& line : stop)
                if (next < expected.size() && line.find(expected[next]) != std::string::npos)
                    ++next;
            EXPECT_EQ(expected.size(), next) << ::testing::PrintToString(stop);
            // The handler ends the daemon in an orderly way, hence 0 and not 143.
            EXPECT_EQ(0, daemon.Wait());
            struct stat st;
            // stat failing means the marker is gone, which shows that the stop reached the service
            // and did not merely end the process.
            EXPECT_NE(0, ::stat(marker.c_str(), &st)) << "StopService handled the reload marker";
        } else {
            std::vector<std::string> rest;
            // The text is not expected, so the result is ignored; the call only collects output
            // for up to two seconds.
            daemon.ReadUntil("SignalHandler", &rest, 2000);
            EXPECT_FALSE(Contains(rest, "SignalHandler")) << ::testing::PrintToString(rest);
            // With no handler installed, SIGTERM has its default effect and ends the process.
            EXPECT_EQ(kTerminatedBySignal, daemon.Wait());
        }
        EXPECT_FALSE(qs_test::CanConnectLoopback(port));
    }
}

// The library is loaded only when signed by the maker's identity under the
// pinned CA with a leaf valid now; the daemon stays up either way.
TEST_F(KeeperdTest, LoadsOnlyALibrarySignedByTheMakerAndStaysUpOtherwise)
{
    // The leaf was valid from two hours ago until one hour ago. It has the right identity and the
    // right CA, so only the time can be the reason for refusing it.
    qs_test::CertSpec expiredSpec = qs_test::CodeSignerSpec(kApplication);
    expiredSpec.notBeforeOffset = -7200;
    expiredSpec.notAfterOffset = -3600;
    const TestIdentity expired = TestIdentity::IssuedBy(ca, expiredSpec);
    // Bears the maker's identity but comes from another CA, which shows that the name alone is not
    // enough.
    const TestIdentity foreign = Stranger(kApplication);
    // Most rows use a library whose start fails. The message about the failed start thus proves
    // that it was loaded, without a service left running; the refused rows must show a signing
    // error instead.
    const struct {
        const char* name;
        const char* source;
        const TestIdentity* signer;
        bool modify;
        std::vector<std::string> expected;
    } cases[] = {
        {"good", QS_START_FAILS_LIBRARY, &application, false, {"Failed to start sentrel service dylib "}},
        {"unsigned", QS_START_FAILS_LIBRARY, nullptr, false, {"signing error = -67062"}},
        {"modified", QS_START_FAILS_LIBRARY, &application, true, {"signing error = -67061"}},
        {"other identity", QS_START_FAILS_LIBRARY, &other, false, {"signing error = -67050"}},
        {"other CA", QS_START_FAILS_LIBRARY, &foreign, false, {"signing error = -67050"}},
        {"expired leaf", QS_START_FAILS_LIBRARY, &expired, false, {"signing error = -67808"}},
        {"no StartService",
         QS_NO_START_LIBRARY,
         &application,
         false,
         {"StartSentrelModule: Couldn't get StartService symbol  ",
          "Failed to start sentrel service dylib "}},
    };
    WriteAgentConf("InstallVPNComponent=false\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.source, c.signer);
        // Appended after signing, so a signature is there but no longer fits the content. This
        // gives another error than a missing one.
        if (c.modify)
            std::ofstream(library, std::ios::app) << "x";
        ChildProcess daemon;
        std::vector<std::string> lines;
        ASSERT_NO_FATAL_FAILURE(Start(daemon, &lines));
        // The last expected text separates the two outcomes: a failed start means the library got
        // past the signature check.
        const bool loaded = c.expected.back() == "Failed to start sentrel service dylib ";
        for (const std::string& text : c.expected)
            EXPECT_TRUE(Contains(lines, text)) << text << "\n" << ::testing::PrintToString(lines);
        if (!loaded) {
            EXPECT_TRUE(Contains(lines, "Failed to load " + library + " signing error = "));
            EXPECT_TRUE(Contains(lines, "Failed to load sentrel service dylib "));
        }
        // The handler is registered only once the service has started, so it must be missing in
        // all rows, loaded or not.
        EXPECT_FALSE(Contains(lines, "main: Registering for SIGTERM signal"));
        // Up and waiting, without a SIGTERM handler.
        EXPECT_EQ(kTerminatedBySignal, daemon.Signal(SIGTERM));
    }
}

// An agent.conf that gives no application mode, and a maker CA that cannot
// serve, are named once, with what keeperd does instead.
TEST_F(KeeperdTest, AnUnusableAgentConfOrMakerCaIsNamedOnce)
{
    const std::string conf = SystemUtils::GetAgentConfFileFullPath();
    const std::string missing = dir.Path() + "/no-such-ca.pem";
    const std::string garbage = dir.Write("garbage-ca.pem", "not a certificate\n");
    // The endings shared by the expected messages. They are part of the match, so the daemon has
    // to say what it does as well as what is wrong.
    const std::string notHosted =
        ": the application mode is the VPN client only, so the posture service is not hosted";
    const std::string notLoaded = ": no signature can be checked, so the posture service is not loaded";
    const struct {
        const char* name;
        const char* agentConf; // null: a folder in its place
        std::string anchor;
        std::string expected;
    } cases[] = {
        {"garbage agent.conf", "\x01\x02 garbage\n", anchor,
         conf + " is malformed (Line no=1: '=' not found)" + notHosted},
        {"agent.conf a folder", nullptr, anchor, conf + " is a folder" + notHosted},
        {"missing maker CA", "InstallVPNComponent=false\n", missing,
         "The maker CA \"" + missing +
             "\" (setting CodeSigningAnchorFile) cannot be read: No such file or directory" + notLoaded},
        {"malformed maker CA", "InstallVPNComponent=false\n", garbage,
         "The maker CA \"" + garbage + "\" (setting CodeSigningAnchorFile) holds no certificate" + notLoaded},
    };
    // Properly signed and in place, so that only the agent.conf or the CA of each case can keep it
    // from being loaded.
    Install(QS_START_FAILS_LIBRARY, &application);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null content puts a folder where the file should be, which gives another message than
        // malformed text.
        dir.Replace(conf.substr(dir.Path().size() + 1), c.agentConf);
        // Set in every case, so a bad CA from one row is not carried into the next.
        env[2] = "QS_CODESIGN_ANCHOR_FILE=" + c.anchor;
        ChildProcess daemon;
        std::vector<std::string> lines;
        ASSERT_NO_FATAL_FAILURE(Start(daemon, &lines));
        // Exactly one line has to hold the whole text: none would leave the operator without a
        // reason, and a second would mean the same fault is reported twice.
        EXPECT_EQ(1u, qs_test::LinesWith(lines, c.expected)) << c.expected << "\n"
                                                             << ::testing::PrintToString(lines);
        EXPECT_FALSE(Contains(lines, "main: Registering for SIGTERM signal"));
        // The daemon was still running until this signal, so neither fault makes it give up.
        EXPECT_EQ(kTerminatedBySignal, daemon.Signal(SIGTERM));
    }
}

} // namespace
