// The signed helper program over the SDK stand-in: command line, the three
// virtual-machine commands and their replies, SIGTERM, and the reply coming
// out before the SDK teardown.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HelperWorld.h"

namespace {

using qs_test::HelperProcess;
using qs_test::ReadReply;

// Two virtualisation products: Hyper with a running guest whose name needs
// escaping, a suspended and a shut-down one; Box with one running guest.
// Box's state changes are refused when refuse is set. An anti-virus product
// stands beside them.
std::string Guests(bool refuse, const std::string& extra = "")
{
    std::string fixture = R"({"products": [
      {"signature": 3001, "sig_name": "Shield", "product": {"id": 30, "name": "Shield"},
       "vendor": {"id": 3, "name": "Maker"}, "categories": [5], "version": "1.0"},
      {"signature": 1001, "sig_name": "Hyper", "product": {"id": 10, "name": "Hyper"},
       "vendor": {"id": 1, "name": "Maker"}, "categories": [14], "version": "7.1", "hypervisor_type": 2,
       "vms": [{"vm_id": "a1", "vm_name": "Dev & \"Test\" <1>", "vm_path": "/vms/a.vm", "state": "running"},
               {"vm_id": "c1", "vm_name": "Cold", "vm_path": "/vms/c.vm", "state": "suspended"},
               {"vm_id": "d1", "vm_name": "Down", "vm_path": "/vms/d.vm", "state": "shut_down"}]},
      {"signature": 1002, "sig_name": "Box", "product": {"id": 11, "name": "Box"},
       "vendor": {"id": 2, "name": "Other"}, "categories": [14], "version": "2.0", "hypervisor_type": 1,
       "vms": [{"vm_id": "b1", "vm_name": "Stubborn", "vm_path": "/vms/b.vm", "state": "running"}]}
    ])";
    if (refuse)
        fixture += R"(, "answers": {"1019:1002": {"status": -3}})";
    return fixture + extra + "}";
}

const char* const kNoVirtualisation = R"({"products": [
  {"signature": 3001, "sig_name": "Shield", "product": {"id": 30, "name": "Shield"},
   "vendor": {"id": 3, "name": "Maker"}, "categories": [5], "version": "1.0"}]})";

class HelperProgramTest : public qs_test::HelperWorld {
protected:
    bool Exists(const std::string& name) const { return std::filesystem::exists(root + "/" + name); }
    void Touch(const std::string& name) const { std::ofstream(root + "/" + name).flush(); }
    std::string Path(const std::string& name) const { return root + "/" + name; }
};

// Each row of a table is a test of its own: a run of the helper over the
// SDK stand-in takes seconds on a loaded machine.

// Command words: the reply's root ("" for the empty reply), a line the run
// logs and the reply's status.
struct CommandLineRow {
    const char* name;
    std::vector<std::string> args;
    const char* root;
    const char* logged;
    const char* status = "SUCCESS";
};
// Test names show the row's name, not its bytes.
void PrintTo(const CommandLineRow& row, std::ostream* out)
{
    *out << row.name;
}

class CommandLineTest : public HelperProgramTest, public testing::WithParamInterface<CommandLineRow> {};

TEST_P(CommandLineTest, ExitsWithZeroAndTheCommandsReply)
{
    const CommandLineRow& row = GetParam();
    Fixture(Guests(false));
    std::string out;
    EXPECT_EQ(Run(row.args, &out), 0);
    const std::string log = Log();
    EXPECT_NE(log.find(row.logged), std::string::npos) << log;
    if (std::string(row.root).empty()) {
        EXPECT_EQ(out, "\n");
    } else {
        const ReadReply reply = Read(out);
        EXPECT_EQ(reply.root, row.root);
        EXPECT_EQ(reply.status, row.status);
    }
    if (row.args.empty()) {
        EXPECT_EQ(log.find("ExecuteCommand"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Words, CommandLineTest,
    testing::Values(
        CommandLineRow{"LowerCase", {"enumeratevms"}, "", "ExecuteCommand: Unknown Command - enumeratevms"},
        CommandLineRow{
            "UnknownWord", {"Frobnicate", "evm"}, "", "ExecuteCommand: Unknown Command - Frobnicate"},
        CommandLineRow{"NoArgument", {}, "", "main: QuillgateAgentHelper user id - "},
        // Nothing at the path: refused before anything is posted.
        CommandLineRow{"Launch",
                       {"LaunchApplication", "/Applications/Some", "App.app"},
                       "agentHelperResponse",
                       "ProcessLaunchApplication: App Path to open - /Applications/Some App.app",
                       "FAILED"},
        CommandLineRow{"ExtraWords",
                       {"StopVirtualMachines", "a", "b"},
                       "stopVMsResponse",
                       "ExecuteCommand: Executing Stop Virtual Machines Command"}),
    [](const testing::TestParamInfo<CommandLineRow>& info) { return std::string(info.param.name); });

TEST_F(HelperProgramTest, ShortAndLongFormsRunTheSameCommand)
{
    Fixture(Guests(false));
    std::string shortForm;
    std::string longForm;
    EXPECT_EQ(Run({"evm"}, &shortForm), 0);
    EXPECT_EQ(Run({"EnumerateVMs"}, &longForm), 0);
    EXPECT_EQ(Read(shortForm).machines.size(), 4u);
    EXPECT_EQ(shortForm, longForm);
}

// The three commands over one fixture: the reply's root, and a line logged.
struct CommandRow {
    const char* command;
    const char* root;
    const char* noGuestLine;
};
void PrintTo(const CommandRow& row, std::ostream* out)
{
    *out << row.command;
}

class EveryCommandTest : public HelperProgramTest, public testing::WithParamInterface<CommandRow> {};

TEST_P(EveryCommandTest, FailedSetUpGivesTheAdaptersCode)
{
    Fixture(R"({"setup": {"status": -12}})");
    std::string out;
    EXPECT_EQ(Run({GetParam().command}, &out), 0);
    const ReadReply reply = Read(out);
    EXPECT_EQ(reply.root, GetParam().root);
    EXPECT_EQ(reply.status, "FAILED");
    EXPECT_EQ(reply.errorCode, "-12");
    EXPECT_TRUE(reply.machines.empty());
    EXPECT_TRUE(reply.names.empty());
    EXPECT_NE(Log().find("Failed to initializing V4 SDK. Error - -12"), std::string::npos);
}

TEST_P(EveryCommandTest, WithoutVirtualisationProductsItSucceeds)
{
    Fixture(kNoVirtualisation);
    std::string out;
    EXPECT_EQ(Run({GetParam().command}, &out), 0);
    const ReadReply reply = Read(out);
    EXPECT_EQ(reply.root, GetParam().root);
    EXPECT_EQ(reply.status, "SUCCESS");
    EXPECT_EQ(reply.errorCode, "0");
    EXPECT_TRUE(reply.machines.empty());
    EXPECT_TRUE(reply.names.empty());
    EXPECT_NE(Log().find(GetParam().noGuestLine), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, EveryCommandTest,
    testing::Values(CommandRow{"evm", "enumVMsResponse",
                               "EnumerateVMsV4: Number of Virtual Machines found - 0"},
                    CommandRow{"svm", "stopVMsResponse", "StopVMsV4: No Guest Virtual Machine found."},
                    CommandRow{"pvm", "pauseVMsResponse", "PauseVMsV4: No Guest Virtual Machine found."}),
    [](const testing::TestParamInfo<CommandRow>& info) { return std::string(info.param.command); });

// Stop and pause: running guests are asked to change, the others are left
// alone; refusals are named.
struct ChangeRow {
    const char* name;
    bool refuse;
    const char* command;
    const char* errorCode;
    std::vector<std::string> names;
    const char* action;
};
void PrintTo(const ChangeRow& row, std::ostream* out)
{
    *out << row.name;
}

class StateChangeTest : public HelperProgramTest, public testing::WithParamInterface<ChangeRow> {};

TEST_P(StateChangeTest, OnlyRunningGuestsChange)
{
    const ChangeRow& row = GetParam();
    Fixture(Guests(row.refuse));
    std::string out;
    EXPECT_EQ(Run({row.command}, &out), 0);
    const ReadReply reply = Read(out);
    EXPECT_EQ(reply.status, "SUCCESS");
    EXPECT_EQ(reply.errorCode, row.errorCode);
    EXPECT_EQ(reply.names, row.names);
    const std::string log = Log();
    for (const char* guest : {"Dev & \"Test\" <1>", "Stubborn"})
        EXPECT_NE(
            log.find(std::string("Changing status of virtual machine '") + guest + "' to " + row.action),
            std::string::npos)
            << guest;
    for (const char* guest : {"Cold", "Down"})
        EXPECT_EQ(log.find(std::string("Changing status of virtual machine '") + guest + "'"),
                  std::string::npos)
            << guest;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, StateChangeTest,
    testing::Values(ChangeRow{"StopOneRefusing", true, "svm", "3", {"Stubborn (Box)"}, "shut_down"},
                    ChangeRow{
                        "PauseOneRefusing", true, "PauseVirtualMachines", "3", {"Stubborn (Box)"}, "suspend"},
                    ChangeRow{"AllStop", false, "StopVirtualMachines", "1", {}, "shut_down"},
                    ChangeRow{"AllPause", false, "pvm", "1", {}, "suspend"}),
    [](const testing::TestParamInfo<ChangeRow>& info) { return std::string(info.param.name); });

TEST_F(HelperProgramTest, EnumerateListsEveryGuestInTheProbesOrder)
{
    Fixture(Guests(false));
    std::string out;
    EXPECT_EQ(Run({"EnumerateVMs"}, &out), 0);
    // Escaped in the document, intact once read.
    EXPECT_NE(out.find("Dev &amp; \"Test\" &lt;1&gt;"), std::string::npos) << out;
    const ReadReply reply = Read(out);
    EXPECT_EQ(reply.status, "SUCCESS");
    EXPECT_EQ(reply.errorCode, "0");
    using Fields = std::map<std::string, std::string>;
    auto guest = [](const std::string& name, const std::string& path, const std::string& state,
                    const std::string& hypervisor, const std::string& product, const std::string& version,
                    const std::string& id) {
        return Fields{{"userFriendlyName", name},
                      {"nameLocation", path},
                      {"state", state},
                      {"hypervisorType", hypervisor},
                      {"osType", "0"},
                      {"osVersion", ""},
                      {"osDistName", ""},
                      {"productName", product},
                      {"productVersion", version},
                      {"productId", id}};
    };
    const std::vector<Fields> expected = {
        guest("Dev & \"Test\" <1>", "/vms/a.vm", "1", "2", "Hyper", "7.1", "1001"),
        guest("Cold", "/vms/c.vm", "2", "2", "Hyper", "7.1", "1001"),
        guest("Down", "/vms/d.vm", "3", "2", "Hyper", "7.1", "1001"),
        guest("Stubborn", "/vms/b.vm", "1", "1", "Box", "2.0", "1002"),
    };
    ASSERT_EQ(reply.machines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        Fields got = reply.machines[i];
        got.erase("vmId");
        EXPECT_EQ(got, expected[i]) << i;
    }
}

// SDK answers of any shape are refused by the adapter: a product whose
// guests cannot be read is skipped, a change without a usable answer failed.
struct AnswerRow {
    const char* name;
    const char* answers;
    const char* command;
    const char* errorCode;
    size_t machines;
    std::vector<std::string> names;
};
void PrintTo(const AnswerRow& row, std::ostream* out)
{
    *out << row.name;
}

class SdkAnswerTest : public HelperProgramTest, public testing::WithParamInterface<AnswerRow> {};

TEST_P(SdkAnswerTest, ReachesTheHelperOnlyThroughTheAdapter)
{
    const AnswerRow& row = GetParam();
    Fixture(Guests(false, std::string(R"(, "answers": )") + row.answers));
    std::string out;
    EXPECT_EQ(Run({row.command}, &out), 0);
    const ReadReply reply = Read(out);
    EXPECT_EQ(reply.status, "SUCCESS");
    EXPECT_EQ(reply.errorCode, row.errorCode);
    EXPECT_EQ(reply.machines.size(), row.machines);
    EXPECT_EQ(reply.names, row.names);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SdkAnswerTest,
    testing::Values(AnswerRow{"ProductListNotJson", R"({"0": {"raw": "{not json"}})", "evm", "0", 0, {}},
                    AnswerRow{
                        "GuestListOfTheWrongShape", R"({"1017:1001": {"raw": "[1,2]"}})", "evm", "0", 1, {}},
                    AnswerRow{"StateChangeAnswerEmpty",
                              R"({"1019": {"raw": ""}})",
                              "svm",
                              "3",
                              0,
                              {"Dev & \"Test\" <1> (Hyper)", "Stubborn (Box)"}}),
    [](const testing::TestParamInfo<AnswerRow>& info) { return std::string(info.param.name); });

TEST_F(HelperProgramTest, BadArgumentsGiveTheEmptyReply)
{
    const std::vector<std::vector<std::string>> rows = {
        {""},
        {std::string(120000, 'e')},
        {"\xff\xfe\x80", "evm"},
        {"evm\x01"},
    };
    for (const auto& args : rows) {
        SCOPED_TRACE(args[0].substr(0, 16));
        std::string out;
        EXPECT_EQ(Run(args, &out), 0);
        EXPECT_EQ(out, "\n");
    }
}

TEST_F(HelperProgramTest, SigtermDuringACommandIsLoggedAndIgnored)
{
    Fixture(Guests(false, R"(, "hold": {"1017": {"mark": ")" + Path("held") + R"(", "until": ")" +
                              Path("go") + R"("}})"));
    HelperProcess process;
    ASSERT_TRUE(Start(process, {"evm"}));
    ASSERT_TRUE(WaitFor([&] { return Exists("held"); }));
    ASSERT_EQ(::kill(process.Pid(), SIGTERM), 0);
    ASSERT_TRUE(WaitFor([&] { return Log().find("SignalHandler: Ignoring SIGTERM.") != std::string::npos; }));
    Touch("go");
    std::string out;
    EXPECT_EQ(process.Finish(&out), 0);
    const ReadReply reply = Read(out);
    EXPECT_EQ(reply.status, "SUCCESS");
    EXPECT_EQ(reply.machines.size(), 4u);
    // Both lines at debug level on the entry point's logger, in a context of their own.
    const std::string log = Log();
    for (const std::string line :
         {"SignalHandler: Signal received = 15\n", "SignalHandler: Ignoring SIGTERM.\n"}) {
        const size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << log;
        const size_t begin = log.rfind('\n', at) + 1;
        EXPECT_EQ(log.compare(begin, 25, "DEBUG MacAgentHelper [Th "), 0) << log.substr(begin, at - begin);
    }
}

TEST_F(HelperProgramTest, TheReplyIsOutBeforeTheSdkTeardown)
{
    Fixture(Guests(false, R"(, "hold": {"teardown": {"mark": ")" + Path("teardown") + R"(", "until": ")" +
                              Path("go") + R"("}})"));
    HelperProcess process;
    ASSERT_TRUE(Start(process, {"svm"}));
    const std::string reply = process.ReadUntil("</stopVMsResponse>\n");
    ASSERT_FALSE(reply.empty());
    EXPECT_TRUE(WaitFor([&] { return Exists("teardown"); }));
    EXPECT_EQ(Read(reply).errorCode, "1");
    Touch("go");
    std::string rest;
    EXPECT_EQ(process.Finish(&rest), 0);
    EXPECT_EQ(rest, "");
    EXPECT_NE(Log().find("DeinitializeV4SDK: Deinitialize returned - 0"), std::string::npos);
}

TEST_F(HelperProgramTest, WithoutItsLogConfigurationTheHelperIsQuiet)
{
    Fixture(Guests(true));
    std::filesystem::remove(conf + "/macagenthelper_log.xml");
    std::string out;
    EXPECT_EQ(Run({"svm"}, &out), 0);
    EXPECT_EQ(Read(out).names, std::vector<std::string>{"Stubborn (Box)"});
    EXPECT_FALSE(std::filesystem::exists(log));
}

} // namespace
