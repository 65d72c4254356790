// The start and stop lists of the processes class: kills through the fake
// process calls, starts through the fake runner as the console user, and the
// per-user helper as a signed fixture program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/ProcessWorld.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/StringUtils.h"
#include "testsupport/SigningFixture.h"
#include "testsupport/backendfakes/FakeAgentHelperReplyDecoder.h"
#include "testsupport/backendfakes/RecordingRemediationHandler.h"

using namespace VELMAR_COMMON;
using qs_test::Counted;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
const std::wstring kHeader = L"\nProcesses Check:\r";

struct Entry {
    std::string name, display, command;
};

std::string List(const std::vector<Entry>& entries)
{
    std::string value;
    for (const Entry& e : entries)
        value += Counted(e.name) + Counted(e.display) + Counted(e.command);
    return value;
}

Json::Value Strings(const std::vector<std::string>& texts)
{
    Json::Value array(Json::arrayValue);
    for (const std::string& t : texts)
        array.append(t);
    return array;
}

class ProcStartStop : public qs_test::SigningFixture, protected qs_test::ProcessMachine {
protected:
    void SetUp() override
    {
        SigningFixture::SetUp();
        PinConsoleUser("o'neil");
        mdworker = Executable("mds/mdworker", "mdworker image");
        dropbox = Executable("Applications/Dropbox.app/Contents/MacOS/Dropbox", "dropbox image");
        Machine({{10, "mdworker", "mdworker -s", mdworker},
                 {11, "mdworker", "mdworker -t", mdworker},
                 {20, "Dropbox", dropbox, dropbox},
                 {30, "stale", "stale", Executable("stale", "stale image")},
                 {40, "My App", "\"/Applications/My App.app/Contents/MacOS/My App\" -psn_0",
                  Executable("myapp", "a")},
                 {50, "vim", "/usr/bin/vim notes.txt", Executable("vim", "vim image")}});
        procs = MakeClass();
        helper = StringUtils::trim(MacAgentSystemInfo::GetQuillgateAgentHelperFilePath(), " \"");
    }

    // A helper program in the agent bundle, signed by the application
    // identity when asked.
    void InstallHelper(bool sign)
    {
        std::filesystem::create_directories(helper.substr(0, helper.rfind('/')));
        std::ofstream(helper) << "#!/bin/sh\nexit 0\n";
        chmod(helper.c_str(), 0755);
        if (sign)
            Sign(helper, application);
    }

    static std::string OpenLine(const std::string& user, const std::string& command)
    {
        return ExecuteCommandHelper::BuildRunAsUserCommand(
            user, ToolPaths::Command(Tool::OPEN) + " " + ExecuteCommandHelper::GetEscapedArgument(command));
    }
    std::string HelperLine(const std::string& user, const std::string& command) const
    {
        return ExecuteCommandHelper::BuildRunAsUserCommand(
            user, ExecuteCommandHelper::GetEscapedArgument(helper) + " LaunchApplication " +
                      ExecuteCommandHelper::GetEscapedArgument(command));
    }

    // An unhealthy verdict with these lists; remediation as given.
    HRESULT Verdict(const std::vector<Entry>* stop, const std::vector<Entry>* start, bool remediation,
                    std::list<std::wstring>& messages, Json::Value& failedChecks)
    {
        CApplicationInfo app;
        app.m_strName = "MacProcesses";
        if (stop != nullptr)
            app.AddAttribute(CAttribute(4, List(*stop)));
        if (start != nullptr)
            app.AddAttribute(CAttribute(3, List(*start)));
        app.AddAttribute(CAttribute(65530, std::string(1, remediation ? '\x01' : '\0')));
        CHealthClassInfo info;
        info.m_hrStatus = 1;
        info.AddApplication(app);
        CShaMessages collector;
        qs_test::RecordingRemediationHandler handler;
        const HRESULT result = procs->ProcessHealthResponse(info, 1, TRUE, collector, handler);
        messages = collector.GetMessageList();
        failedChecks = procs->getLastHealthCheckResult()["processes"]["failed_checks"];
        return result;
    }

    std::vector<std::string> CommandsSince(size_t before) const
    {
        const auto all = runner.Commands();
        return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
    }

    std::unique_ptr<CProcHealthClassInfoFactory> procs;
    std::string mdworker, dropbox, helper;
};

} // namespace

TEST_F(ProcStartStop, StopListsKillEveryProcessOfANameThatStillRunsTheSameProgram)
{
    struct Case {
        const char* what;
        std::vector<Entry> stop;
        std::map<uint64_t, int> killErrors;
        bool remediation;
        std::vector<std::pair<uint64_t, int>> kills;
        std::list<std::wstring> messages;
        Json::Value failed; // null: none
        HRESULT result;
    };
    const Case cases[] = {
        {"not running", {{"nothere", "Nothing", ""}}, {}, true, {}, {kHeader}, Json::Value(), 0},
        {"every process of the name, entries merged",
         {{"MDWorker", "Spotlight", ""}, {"MDWorker", "Spotlight", ""}},
         {},
         true,
         {{10, SIGKILL}, {11, SIGKILL}, {10, SIGKILL}, {11, SIGKILL}},
         {kHeader, L"Stopped the following process - [Spotlight - MDWorker].\r"},
         Json::Value(),
         0},
        {"by bundle name",
         {{"Dropbox.app", "Dropbox", ""}},
         {},
         true,
         {{20, SIGKILL}},
         {kHeader, L"Stopped the following process - [Dropbox - Dropbox.app].\r"},
         Json::Value(),
         0},
        {"a failed kill ends that name",
         {{"mdworker", "Spotlight", ""}},
         {{10, EPERM}},
         true,
         {{10, SIGKILL}},
         {kHeader, L"Stop the following process - [Spotlight - mdworker].\r"},
         Strings({"mdworker"}),
         kFail},
        {"remediation off reports every entry",
         {{"nothere", "B", ""}, {"mdworker", "A", ""}},
         {},
         false,
         {},
         {kHeader, L"Stop the following processes - [A - mdworker, B - nothere].\r"},
         Strings({"nothere", "mdworker"}),
         kFail},
        {"empty list", {}, {}, true, {}, {kHeader}, Json::Value(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = control.Kills().size();
        for (const auto& e : c.killErrors)
            control.KillError(e.first, e.second);
        std::list<std::wstring> messages;
        Json::Value failed;
        EXPECT_EQ(Verdict(&c.stop, nullptr, c.remediation, messages, failed), c.result);
        for (const auto& e : c.killErrors)
            control.KillError(e.first, 0);
        const auto all = control.Kills();
        const std::vector<std::pair<uint64_t, int>> sent(all.begin() + static_cast<long>(before), all.end());
        EXPECT_EQ(sent, c.kills);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(failed.isNull() ? Json::Value() : failed["not_allowed"], c.failed);
    }
}

TEST_F(ProcStartStop, AProcessIdGivenToAnotherProgramSinceTheSnapshotIsNotKilled)
{
    control.Path(30, "/usr/bin/innocent"); // stale ended; its id was reused
    control.Path(11, "");                  // one mdworker ended
    std::list<std::wstring> messages;
    Json::Value failed;
    const std::vector<Entry> stop = {{"stale", "Stale", ""}, {"mdworker", "Spotlight", ""}};
    EXPECT_EQ(Verdict(&stop, nullptr, true, messages, failed), 0);
    EXPECT_EQ(control.Kills(), (std::vector<std::pair<uint64_t, int>>{{10, SIGKILL}}));
    EXPECT_EQ(messages, (std::list<std::wstring>{
                            kHeader, L"Stopped the following process - [Spotlight - mdworker].\r"}));
    EXPECT_TRUE(failed.isNull());
}

TEST_F(ProcStartStop, ARunningProgramCountsAsStartedWithoutRunningAnything)
{
    const std::vector<Entry> start = {
        {"My App", "Mine", "/Applications/My App.app/Contents/MacOS/My App"}, // quoted first word
        {"VIM", "Editor", "vim"},                                             // no slash: last component
    };
    const size_t before = runner.Commands().size();
    std::list<std::wstring> messages;
    Json::Value failed;
    EXPECT_EQ(Verdict(nullptr, &start, true, messages, failed), 0);
    EXPECT_EQ(runner.Commands().size(), before);
    EXPECT_EQ(messages,
              (std::list<std::wstring>{kHeader, L"Started the following processes - [Editor - vim, Mine - "
                                                L"/Applications/My App.app/Contents/MacOS/My App].\r"}));
}

TEST_F(ProcStartStop, ApplicationsOpenAsTheConsoleUserAndFallBackToTheSignedHelper)
{
    InstallHelper(true);
    const std::string mail = "/Applications/Mail.app";
    qs_test::FakeAgentHelperReplyDecoder decoder;
    decoder.Reply("<ok/>", true, 0);
    decoder.Reply("<no/>", false, -1);
    decoder.Throw("<boom/>");
    struct Case {
        const char* what;
        int openStatus;
        const char* helperOutput; // nullptr: the helper is not expected to run
        bool started;
    } cases[] = {
        {"open works", 0, nullptr, true},        {"helper succeeds", 1, "<ok/>", true},
        {"helper fails", 1, "<no/>", false},     {"helper output garbled", 1, "garbled", false},
        {"decoder throws", 1, "<boom/>", false}, {"helper prints nothing", 1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = runner.Commands().size();
        runner.Answer(OpenLine("o'neil", mail), "", c.openStatus);
        if (c.helperOutput != nullptr)
            runner.Answer(HelperLine("o'neil", mail), c.helperOutput, 0);
        const std::vector<Entry> start = {{"Mail", "Mail", mail}};
        std::list<std::wstring> messages;
        Json::Value failed;
        EXPECT_EQ(Verdict(nullptr, &start, true, messages, failed), c.started ? 0 : kFail);
        std::vector<std::string> expected{OpenLine("o'neil", mail)};
        if (c.helperOutput != nullptr)
            expected.push_back(HelperLine("o'neil", mail));
        EXPECT_EQ(CommandsSince(before), expected);
        EXPECT_NE(expected[0].find("-u 'o'\\''neil' "), std::string::npos) << expected[0];
        EXPECT_EQ(messages.back(), c.started
                                       ? L"Started the following process - [Mail - /Applications/Mail.app].\r"
                                       : L"Start the following process - [Mail - /Applications/Mail.app].\r");
        EXPECT_EQ(failed.isNull() ? Json::Value() : failed["not_running"],
                  c.started ? Json::Value() : Strings({mail}));
    }
}

TEST_F(ProcStartStop, NothingStartsWithoutAConsoleUserASignedHelperOrRemediation)
{
    const std::string mail = "/Applications/Mail.app";
    const std::string tool = "/usr/local/bin/tool --daemon";
    struct Case {
        const char* what;
        std::string user;
        bool signHelper;
        bool remediation;
        std::vector<std::string> commands;
    } cases[] = {
        {"no console user", "", true, true, {}},
        {"unsigned helper", "alice", false, true, {OpenLine("alice", mail), OpenLine("alice", tool)}},
        {"remediation off", "alice", true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = runner.Commands().size();
        InstallHelper(c.signHelper);
        if (!c.signHelper)
            std::remove((helper + ".sig").c_str());
        PinConsoleUser(c.user);
        runner.Answer(OpenLine(c.user, mail), "", 1);
        runner.Answer(OpenLine(c.user, tool), "", 1); // a plain program gets no helper
        runner.Answer(HelperLine(c.user, mail), "<ok/>", 0);
        const std::vector<Entry> start = {{"Mail", "Mail", mail}, {"tool", "Tool", tool}};
        std::list<std::wstring> messages;
        Json::Value failed;
        EXPECT_EQ(Verdict(nullptr, &start, c.remediation, messages, failed), kFail);
        EXPECT_EQ(CommandsSince(before), c.commands);
        EXPECT_EQ(messages.back(), L"Start the following processes - [Mail - /Applications/Mail.app, Tool - "
                                   L"/usr/local/bin/tool --daemon].\r");
        EXPECT_EQ(failed["not_running"], Strings({mail, tool}));
    }
}
