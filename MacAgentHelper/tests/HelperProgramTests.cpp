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

TEST_F(HelperProgramTest, CommandLine)
{
    Fixture(Guests(false));
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* root; // "" for the empty reply
        const char* logged;
    };
    const std::vector<Row> rows = {
        {"short form", {"evm"}, "enumVMsResponse", "ExecuteCommand: Command Name = evm"},
        {"long form",
         {"EnumerateVMs"},
         "enumVMsResponse",
         "ExecuteCommand: Executing Enumerate Virtual Machines Command"},
        {"another case", {"enumeratevms"}, "", "ExecuteCommand: Unknown Command - enumeratevms"},
        {"unknown word", {"Frobnicate", "evm"}, "", "ExecuteCommand: Unknown Command - Frobnicate"},
        {"no argument", {}, "", "main: QuillgateAgentHelper user id - "},
        {"extra words",
         {"StopVirtualMachines", "a", "b"},
         "stopVMsResponse",
         "ExecuteCommand: Executing Stop Virtual Machines Command"},
        {"pause short form",
         {"pvm", "x"},
         "pauseVMsResponse",
         "ExecuteCommand: Executing Pause Virtual Machines Command"},
        {"launch",
         {"LaunchApplication", "/Applications/Some.app"},
         "",
         "ExecuteCommand: Processing Launch Application Command"},
        {"relaunch", {"ro", "5"}, "", "ExecuteCommand: Processing Relaunch Sentrel Command"},
    };
    std::map<std::string, std::string> outputs;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearLog();
        std::string out;
        EXPECT_EQ(Run(row.args, &out), 0);
        outputs[row.name] = out;
        const std::string log = Log();
        EXPECT_NE(log.find(row.logged), std::string::npos) << log;
        if (std::string(row.root).empty()) {
            EXPECT_EQ(out, "\n");
        } else {
            EXPECT_EQ(Read(out).root, row.root);
        }
        if (row.args.empty()) {
            EXPECT_EQ(log.find("ExecuteCommand"), std::string::npos) << log;
        }
    }
    EXPECT_EQ(outputs["short form"], outputs["long form"]);
    EXPECT_EQ(Read(outputs["extra words"]).status, "SUCCESS");
}

TEST_F(HelperProgramTest, FailedSetUpFailsEveryCommandWithTheAdaptersCode)
{
    Fixture(R"({"setup": {"status": -12}})");
    for (const char* command : {"evm", "svm", "pvm"}) {
        SCOPED_TRACE(command);
        std::string out;
        EXPECT_EQ(Run({command}, &out), 0);
        const ReadReply reply = Read(out);
        EXPECT_EQ(reply.status, "FAILED");
        EXPECT_EQ(reply.errorCode, "-12");
        EXPECT_TRUE(reply.machines.empty());
        EXPECT_TRUE(reply.names.empty());
    }
    EXPECT_NE(Log().find("StopVMsV4: Failed to initializing V4 SDK. Error - -12"), std::string::npos);
}

TEST_F(HelperProgramTest, WithoutVirtualisationProductsEveryCommandSucceeds)
{
    Fixture(kNoVirtualisation);
    struct Row {
        const char* command;
        const char* root;
        const char* logged;
    };
    for (const Row& row :
         {Row{"evm", "enumVMsResponse", "EnumerateVMsV4: Number of Virtual Machines found - 0"},
          Row{"svm", "stopVMsResponse", "StopVMsV4: No Guest Virtual Machine found."},
          Row{"pvm", "pauseVMsResponse", "PauseVMsV4: No Guest Virtual Machine found."}}) {
        SCOPED_TRACE(row.command);
        std::string out;
        EXPECT_EQ(Run({row.command}, &out), 0);
        const ReadReply reply = Read(out);
        EXPECT_EQ(reply.root, row.root);
        EXPECT_EQ(reply.status, "SUCCESS");
        EXPECT_EQ(reply.errorCode, "0");
        EXPECT_TRUE(reply.machines.empty());
        EXPECT_TRUE(reply.names.empty());
        EXPECT_NE(Log().find(row.logged), std::string::npos);
    }
}

TEST_F(HelperProgramTest, StopAndPauseChangeOnlyRunningGuests)
{
    struct Row {
        const char* name;
        bool refuse;
        const char* command;
        const char* errorCode;
        std::vector<std::string> names;
        const char* action;
    };
    const std::vector<Row> rows = {
        {"stop, one refusing", true, "svm", "3", {"Stubborn (Box)"}, "shut_down"},
        {"pause, one refusing", true, "PauseVirtualMachines", "3", {"Stubborn (Box)"}, "suspend"},
        {"all stop", false, "StopVirtualMachines", "1", {}, "shut_down"},
        {"all pause", false, "pvm", "1", {}, "suspend"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture(Guests(row.refuse));
        ClearLog();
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
}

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

TEST_F(HelperProgramTest, SdkAnswersOfAnyShapeAreRefusedByTheAdapter)
{
    struct Row {
        const char* name;
        const char* answers;
        const char* command;
        const char* errorCode;
        size_t machines;
        std::vector<std::string> names;
    };
    const std::vector<Row> rows = {
        {"product list not JSON", R"({"0": {"raw": "{not json"}})", "evm", "0", 0, {}},
        {"guest list of the wrong shape", R"({"1017:1001": {"raw": "[1,2]"}})", "evm", "0", 1, {}},
        {"state change answer empty",
         R"({"1019": {"raw": ""}})",
         "svm",
         "3",
         0,
         {"Dev & \"Test\" <1> (Hyper)", "Stubborn (Box)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture(Guests(false, std::string(R"(, "answers": )") + row.answers));
        std::string out;
        EXPECT_EQ(Run({row.command}, &out), 0);
        const ReadReply reply = Read(out);
        EXPECT_EQ(reply.status, "SUCCESS");
        EXPECT_EQ(reply.errorCode, row.errorCode);
        EXPECT_EQ(reply.machines.size(), row.machines);
        EXPECT_EQ(reply.names, row.names);
    }
}

TEST_F(HelperProgramTest, BadArgumentsGiveTheEmptyReply)
{
    Fixture(Guests(false));
    const std::vector<std::vector<std::string>> rows = {
        {""}, {std::string(120000, 'e')}, {"\xff\xfe\x80", "evm"}, {"evm\x01"}, {" evm"}, {"--help"},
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
