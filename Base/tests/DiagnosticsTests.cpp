// The diagnostics archive over a scratch root holding some of its sources,
// with the real tar, a fake mail platform and scripted alerts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <thread>

#include "Base/Commom/QSServiceDelegate.h"
#include "Base/UI/DiagnosticsViewController.h"
#include "Base/Utils/DiagLogGenerator.h"
#include "Base/Utils/MailUtils.h"
#include "Base/tests/FakeMailPlatform.h"
#include "Base/tests/UITestSupport.h"
#include "platform/AppKit/NSAlert.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFPreferences.h"
#include "platform/Dispatch/Dispatch.h"
#include "testsupport/TimeZone.h"

namespace {

using qs_base_test::FakeMailPlatform;

// Records what is sent to a bus name.
class Recorder : public KNMessageHandler {
public:
    // Keeps the types in arrival order and answers with a default-constructed item, so a test can
    // compare the whole sequence that one bus name received.
    KNItem MessageHandler(const char*, const KNOCMessage& message, bool) override
    {
        types.push_back(message.messageType());
        return KNItem();
    }
    std::vector<std::string> types;
};

// lstat examines the link itself, so a symbolic link counts as present even when its target is
// gone.
bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Sets up what a generator run touches outside itself: the bus, the mail platform, the alert
// responder and TMPDIR. These are process-wide, so whatever SetUp replaces has to be put back in
// TearDown, or the next test would talk to objects of this one.
class DiagnosticsTest : public qs_base_test::UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        // The value is copied into a string before setenv, because that call may invalidate the
        // pointer getenv returned. hadTmp tells an unset variable from one set to an empty text,
        // which TearDown restores differently.
        const char* tmp = std::getenv("TMPDIR");
        hadTmp = tmp != nullptr;
        oldTmp = hadTmp ? tmp : "";
        // The placeholder makes the folder exist before TMPDIR names it. The search for leftovers
        // in the first test leaves this name out.
        scratch.Write("tmp/.keep", "");
        setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
        bus = std::make_shared<QSServiceDelegate>();
        QSServiceDelegate::setServiceDelegate(bus);
        bus->registerMessageHandler("DiagViewController", view);
        fake = std::make_shared<FakeMailPlatform>();
        fake->defaultClient = "thunderbird.desktop";
        MailUtils::setPlatform(fake);
        // Answers an alert at once with its first button, so no test waits for a user. The texts
        // are kept as "message | informative", the form the tests compare or split. The lambda
        // captures the fixture, which is why TearDown clears the responder.
        QSSetAlertResponder([this](const NSAlert& alert) {
            alerts.push_back(alert.messageText() + " | " + alert.informativeText());
            return NSAlertFirstButtonReturn;
        });
        // Both a source of logs and the place where the finished archive is expected, so archives
        // of earlier runs lie here too.
        userLogs = scratch / "Users/tester/Library/Logs/QuillgateSentrel";
    }
    void TearDown() override
    {
        QSSetAlertResponder(nullptr);
        MailUtils::setPlatform(nullptr);
        // Lifts the hold that the button test puts on the queues; left in place, it would keep the
        // background work of later tests from running.
        QSGlobalQueuesHold(false);
        QSServiceDelegate::setServiceDelegate(std::make_shared<QSServiceDelegate>());
        if (hadTmp)
            setenv("TMPDIR", oldTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        UITest::TearDown();
    }

    // Fixes the user name and the clock, so that the archive name can be written down in the
    // tests. The runner is left at its default, which means real programs run; a test that needs
    // another one replaces it in the returned copy.
    DiagLogGenerator::Environment Env()
    {
        DiagLogGenerator::Environment env;
        env.userName = [] { return std::string("user1"); };
        env.now = [] {
            std::tm t{};
            // tm_year counts from 1900 and tm_mon from 0, so 124, 0 and 31 are 31 January 2024,
            // the 20240131 of the archive name.
            t.tm_year = 124;
            t.tm_mon = 0;
            t.tm_mday = 31;
            t.tm_hour = 14;
            t.tm_min = 25;
            t.tm_sec = 1;
            // A negative value lets mktime work out daylight saving itself. mktime reads the
            // fields as local time, so the result depends on the zone held by the utc member.
            t.tm_isdst = -1;
            return std::chrono::system_clock::from_time_t(std::mktime(&t));
        };
        env.revealInFileViewer = [this](const std::string& path) { revealed.push_back(path); };
        return env;
    }
    // Three files that belong in the archive (agent.conf, ui.log and agent.log, from three
    // folders) and two that do not. The old archive serves a second purpose: a run has to remove
    // it.
    void Sources()
    {
        scratch.Write("Library/Application Support/QuillgateSentrel/agent.conf", "a=1");
        scratch.Write("Users/tester/Library/Logs/QuillgateSentrel/ui.log", "ui");
        scratch.Write("Users/tester/Library/Logs/QuillgateSentrel/notes.txt", "not collected");
        scratch.Write("Users/tester/Library/Logs/QuillgateSentrel/QuillgateSentrel_old.tar", "old");
        scratch.Write("Library/Logs/QuillgateSentrel/agent.log", "agent");
    }
    // The archive's members, sorted.
    static std::vector<std::string> Members(const std::string& archive)
    {
        // With -t tar lists the members without unpacking them, and -j reads the archive as bzip2,
        // so the file is compressed although its name ends in plain .tar.
        const ProgramResult r = RunProgram({"/usr/bin/tar", "-tjf", archive}, "", std::chrono::seconds(60));
        EXPECT_TRUE(r.Succeeded()) << archive;
        std::vector<std::string> names;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);)
            names.push_back(line);
        // tar lists members in the order they were stored, which can follow the folder order of
        // the file system; sorting makes the comparison independent of it.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Lists the archives directly in the folder, as -maxdepth 1 keeps find out of subfolders. find
    // puts the folder in front of each name, so the results can be compared with full paths.
    static std::vector<std::string> Tars(const std::string& folder)
    {
        const ProgramResult r = RunProgram({"/usr/bin/find", folder, "-maxdepth", "1", "-name", "*.tar"}, "",
                                           std::chrono::seconds(30));
        std::vector<std::string> names;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);)
            names.push_back(line);
        return names;
    }

    qs_test::TimeZone utc{"UTC"};
    std::shared_ptr<QSServiceDelegate> bus;
    std::shared_ptr<Recorder> view = std::make_shared<Recorder>();
    std::shared_ptr<FakeMailPlatform> fake;
    std::vector<std::string> alerts;
    std::vector<std::string> revealed;
    std::string userLogs;
    bool hadTmp = false;
    std::string oldTmp;
};

// Follows one good run from the name to the mail. The archive and the cleanup are checked as soon
// as the call returns, the mail, the alert and the shown file after the main loop has run its
// queued blocks.
TEST_F(DiagnosticsTest, ArchiveHoldsThePresentSourcesAndIsTheOnlyOneLeft)
{
    Sources();
    DiagLogGenerator generator(Env());
    EXPECT_EQ(generator.archiveName(), "QuillgateSentrel_user1_20240131_142501.tar");
    ASSERT_TRUE(generator.generateDiagnosticTarFile());
    const std::string archive = userLogs + "/QuillgateSentrel_user1_20240131_142501.tar";
    EXPECT_EQ(generator.currentTavioLogFilePath(), archive);
    // QuillgateSentrel_old.tar was in this folder before the run, so a list with one entry proves
    // both that the new archive arrived and that the old one went.
    EXPECT_EQ(Tars(userLogs), std::vector<std::string>{archive});
    // The files lie side by side in one folder whatever folder they came from; the entry with the
    // trailing slash is that folder itself. notes.txt and the old archive are absent.
    EXPECT_EQ(Members(archive),
              (std::vector<std::string>{"QuillgateSentrelLogs/", "QuillgateSentrelLogs/agent.conf",
                                        "QuillgateSentrelLogs/agent.log", "QuillgateSentrelLogs/ui.log"}));
    // The private folder is gone; nothing under /var/tmp was made.
    EXPECT_EQ(generator.lastWorkFolder(), "");
    EXPECT_FALSE(Exists(scratch / "var/tmp"));
    // -mindepth 1 leaves out the tmp folder itself and the negated name leaves out the
    // placeholder, so a single line of output would mean a file left behind.
    const ProgramResult left =
        RunProgram({"/usr/bin/find", scratch / "tmp", "-mindepth", "1", "!", "-name", ".keep"}, "",
                   std::chrono::seconds(30));
    EXPECT_EQ(left.output, "");

    // Then the mail through another client: the location alert and the file shown.
    QSMainLoopRunDue();
    ASSERT_EQ(fake->opened.size(), 1u);
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test;
    // the subject's text is left open.
    EXPECT_EQ(fake->opened[0].rfind("mailto:support-mailid-not-available?subject=", 0), 0u)
        << fake->opened[0];
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "The log file is generated and copied to the location " + archive +
                             " | Attach this file manually.\nClick OK to show the log file in Finder.");
    EXPECT_EQ(revealed, std::vector<std::string>{archive});
    EXPECT_EQ(view->types, std::vector<std::string>{"DiagGenLog"});
}

// One generator runs twice. First Mail is the default client and takes the attachment through
// scripting; then another client is the default and the URL cannot be opened, which leads to the
// failure alert and the file being shown.
TEST_F(DiagnosticsTest, MailAsDefaultClientShowsNoAlertAndAFailedMailOffersTheFile)
{
    Sources();
    fake->defaultClient = "/Applications/Mail.app";
    const CFStringRef domain = CFSTR("com.korvelnetworks.quillgatesentrel");
    CFPreferencesSetAppValue(CFSTR("EmailUseScriptingBridgeAPI"), kCFBooleanTrue, domain);
    CFPreferencesAppSynchronize(domain);
    DiagLogGenerator generator(Env());
    ASSERT_TRUE(generator.generateDiagnosticTarFile());
    QSMainLoopRunDue();
    EXPECT_TRUE(fake->mail->activated);
    EXPECT_EQ(fake->mail->attachments.size(), 1u);
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(revealed.empty());

    // The clock stands still, so the second run produces the same archive name and has to cope
    // with the file the first run left there.
    fake->defaultClient = "thunderbird.desktop";
    fake->opens = false;
    ASSERT_TRUE(generator.generateDiagnosticTarFile());
    QSMainLoopRunDue();
    ASSERT_EQ(alerts.size(), 1u);
    // Cuts the recorded text at the separator the responder put in, leaving the message text
    // alone; the informative part is not compared.
    EXPECT_EQ(alerts[0].substr(0, alerts[0].find(" | ")), "Failed to send logs");
    EXPECT_EQ(revealed.size(), 1u);
    // A null value removes the key from the domain and the synchronize writes that out, so later
    // tests do not find scripting switched on.
    CFPreferencesSetAppValue(CFSTR("EmailUseScriptingBridgeAPI"), nullptr, domain);
    CFPreferencesAppSynchronize(domain);
}

// The failure comes after tar has done its work. The finished archive is still worth having, so
// the work folder stays and its path can be asked for.
TEST_F(DiagnosticsTest, CopyFailureAlertsThoughTheArchiveExists)
{
    Sources();
    scratch.Write("Users/tester/Library/Logs/QuillgateSentrel/.keep", "");
    // The user log folder becomes a file: the copy cannot land.
    RunProgram({"/bin/rm", "-rf", userLogs}, "", std::chrono::seconds(30));
    // A plain file in the middle of a path blocks what lies below it for root as well, whereas
    // closed permissions would not stop a test run as root.
    scratch.Write("Users/tester/Library/Logs/QuillgateSentrel", "a file");
    DiagLogGenerator generator(Env());
    EXPECT_FALSE(generator.generateDiagnosticTarFile());
    EXPECT_FALSE(generator.currentTavioLogFilePath());
    const std::string kept = generator.lastWorkFolder();
    // Has to stop here when the path is empty, since the next check would then look for the
    // archive in the root directory.
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(Exists(kept + "/QuillgateSentrel_user1_20240131_142501.tar"));
    struct stat st {};
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    // The mask drops the file type bits. 0700 keeps the collected logs readable by their owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QSMainLoopRunDue();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0],
              "Diagnostic bundle creation failed!!! | Failed to create diagnostic Bundle. Please send "
              "syslog to support team.");
    // Without an archive in the user's folder no mail is tried, yet the view's bus name gets the
    // same message as after a good run.
    EXPECT_TRUE(fake->opened.empty());
    EXPECT_EQ(view->types, std::vector<std::string>{"DiagGenLog"});
}

// The replaced runner reports a program that was started and ended with status 2, which is
// different from one that could not be launched. No sources are needed, as no real tar runs.
TEST_F(DiagnosticsTest, TarFailureFailsTheGeneration)
{
    DiagLogGenerator::Environment env = Env();
    env.runner = [](const std::vector<std::string>&, const std::string&, std::chrono::milliseconds) {
        ProgramResult r;
        r.started = true;
        r.exitStatus = 2;
        return r;
    };
    DiagLogGenerator generator(env);
    EXPECT_FALSE(generator.generateDiagnosticTarFile());
    EXPECT_TRUE(qs_base_test::Logged("Failed to create .tar file. Tar command failed - "));
    // In contrast to the failed copy, no work folder is reported: there is no finished archive to
    // keep.
    EXPECT_EQ(generator.lastWorkFolder(), "");
    QSMainLoopRunDue();
    ASSERT_EQ(alerts.size(), 1u);
}

// Holding the global queues splits a click into steps that can be checked one by one: the waiting
// state, the work itself, and the answer on the main loop.
TEST_F(DiagnosticsTest, ButtonWaitsForTheAnswerAndARequestDuringARunIsDropped)
{
    Sources();
    // The runner has to exist before the generator is built, so it captures this variable by
    // reference and sees the address stored further down.
    DiagLogGenerator* self = nullptr;
    DiagLogGenerator::Environment env = Env();
    // -1 means the second request has no answer yet, 0 that it was refused and 1 that it was
    // accepted. It is atomic because another thread writes it.
    std::atomic<int> second{-1};
    env.runner = [&second, &self](const std::vector<std::string>& a, const std::string& w,
                                  std::chrono::milliseconds t) {
        // Another request while this one runs, from another thread.
        std::thread other([&second, &self] { second = self->generateDiagnosticTarFile() ? 1 : 0; });
        // Joining inside the runner makes the overlap certain rather than a matter of timing: the
        // first request cannot go on until the second is answered. If the second waited for the
        // first instead of being refused, the test would hang here.
        other.join();
        return RunProgram(a, w, t);
    };
    auto generator = std::make_shared<DiagLogGenerator>(env);
    self = generator.get();
    // The view controller is given no pointer to the generator; the click finds it through this
    // name on the bus.
    bus->registerMessageHandler("DiagLogController", generator);
    auto diagnostics = std::make_shared<DiagnosticsViewController>("DiagnosticsView", nullptr);
    ASSERT_TRUE(diagnostics->getView());
    EXPECT_EQ(diagnostics->footerViewHeight(), 79);
    diagnostics->startActivity(bus);
    const auto button = diagnostics->sendLogButtonObject();
    const auto indicator = diagnostics->diagLogProgressIndicator();
    EXPECT_EQ(button->title(), "send_logs_button_title"); // the key: no string table here
    EXPECT_TRUE(indicator->isHidden());

    // Without the hold the work could finish before the checks that follow the click, and the
    // disabled button would be seen only by luck.
    QSGlobalQueuesHold(true);
    button->performClick();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(indicator->isHidden());
    EXPECT_TRUE(indicator->isAnimating());
    // The count shows that one click queued exactly one block.
    EXPECT_EQ(QSGlobalQueuesRunDue(), 1u);
    EXPECT_EQ(second, 0);
    // The archive is finished, but the answer still waits for the main loop, and the button stays
    // disabled until it is delivered.
    EXPECT_FALSE(button->isEnabled());
    QSMainLoopRunDue();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(indicator->isHidden());
    EXPECT_FALSE(indicator->isAnimating());
    // The refused request raised no alert of its own; this one belongs to the first run.
    EXPECT_EQ(alerts.size(), 1u);
}

} // namespace
