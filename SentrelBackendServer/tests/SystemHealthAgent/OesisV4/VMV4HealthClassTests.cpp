// The virtual-machine class over the fake SDK and the signed fixture helper.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/DiskEncV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/VMV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/OesisV4/GuestHelperWorld.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/VerdictRecords.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "testsupport/ManualClock.h"
#include "testsupport/backendfakes/RecordingRemediationHandler.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

using namespace VELMAR_COMMON;
using namespace std::string_literals;
using qs_test::Guest;
using qs_test::VerdictApp;
using qs_test::VerdictClass;
using VM = CVirtualMachineV4HealthClassInfoFactory;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
const std::wstring kHeader = L"\nVirtual Machines Check:\r";

std::map<UINT16, std::string> Attributes(const CHealthClassInfo& record, const std::string& app)
{
    std::map<UINT16, std::string> attributes;
    auto found = record.m_applicationMap.find(app);
    if (found != record.m_applicationMap.end())
        for (const auto& [id, attribute] : found->second.m_attributeMap)
            attributes[id] = attribute.m_strValue;
    return attributes;
}

Json::Value Array(std::initializer_list<const char*> items)
{
    Json::Value array(Json::arrayValue);
    for (const char* item : items)
        array.append(item);
    return array;
}

class VMClassTest : public qs_test::GuestHelperWorld {
protected:
    void SetUp() override
    {
        GuestHelperWorld::SetUp();
        OesisProductInfo product;
        product.m_productName = "Parallels Desktop";
        Script().products[14] = {product};
    }
    qs_test::FakeSdkScript& Script() { return *m_sdk.script; }
    CHealthClassInfo Collect(VM& vm, HRESULT expected = 0)
    {
        CHealthClassInfo record;
        EXPECT_EQ(expected, vm.GetHealth(record));
        return record;
    }
    HRESULT Evaluate(VM& vm, const std::map<UINT16, std::string>& attributes, BOOL remediate = TRUE,
                     HRESULT status = 1)
    {
        return EvaluateWith(vm, attributes, remediate, status, m_handler);
    }
    HRESULT EvaluateWith(VM& vm, const std::map<UINT16, std::string>& attributes, BOOL remediate,
                         HRESULT status, CRemediationHandler& handler)
    {
        m_messages = std::make_unique<CShaMessages>();
        CHealthClassInfo evaluation =
            VerdictClass(14, status, {VerdictApp("MacVirtualMachines", 1, attributes)});
        return vm.ProcessHealthResponse(evaluation, 1, remediate, *m_messages, handler);
    }
    std::list<std::wstring> Messages() { return m_messages->GetMessageList(); }
    Json::Value Checks(VM& vm)
    {
        return vm.getLastHealthCheckResult()["virtual_machines"].get("failed_checks", Json::Value());
    }

    qs_test::FakeSdkInstall m_sdk;
    qs_test::ManualClock m_clock;
    qs_test::RecordingRemediationHandler m_handler;
    std::unique_ptr<CShaMessages> m_messages;
};

TEST_F(VMClassTest, ReportsTheHostAndTheRunningGuestsOnce)
{
    Script().host.m_isVirtual = true;
    Script().host.m_manufacturer = "VMware";
    EnumReply({Guest(L"Win", 1), Guest(L"Win", 1), Guest(L"Off", 3), Guest(L"Bare", 1, L"", L"")});
    VM vm(nullptr);
    const CHealthClassInfo record = Collect(vm);
    EXPECT_EQ((std::map<UINT16, std::string>{{IsHostVirtualMachine, "\x01"}, {HostVMProductName, "VMware"}}),
              Attributes(record, "MacVirtualMachines"));
    EXPECT_EQ((std::map<UINT16, std::string>{{GuestVMName, "Win"},
                                             {GuestVMState, "\x01"},
                                             {GuestVMHyperVisorType, "\x02"},
                                             {GuestVMPath, "/Users/alice/VMs/Win.pvm"},
                                             {GuestVMProductName, "Parallels 18.1 (7)"}}),
              Attributes(record, "Win Parallels 18.1"));
    EXPECT_EQ(1u, Attributes(record, "Bare  ").count(GuestVMName));
    EXPECT_EQ(0u, Attributes(record, "Bare  ").count(GuestVMProductName));
    EXPECT_EQ(3u, record.m_applicationMap.size()); // the guest that is off is left out
    // The helper was started with each part one word, after its signature
    // verified, as the console user.
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"EnumerateVMs"}}), HelperRuns());
    const std::vector<std::string> commands = m_runner.Commands();
    const auto line = std::find(commands.begin(), commands.end(),
                                CAgentHelperCommand::CommandLine("alice", "EnumerateVMs"));
    ASSERT_NE(commands.end(), line);
    EXPECT_GT(m_runner.Timeouts()[line - commands.begin()].count(), 0);
}

TEST_F(VMClassTest, HelperCommandLineKeepsEveryPartOneWord)
{
    const std::string helper = ExecuteCommandHelper::GetEscapedArgument(m_helper);
    EXPECT_EQ(ExecuteCommandHelper::BuildRunAsUserCommand("alice", helper + " 'EnumerateVMs'"),
              CAgentHelperCommand::CommandLine("alice", "EnumerateVMs"));
    EXPECT_NE(std::string::npos,
              CAgentHelperCommand::CommandLine("o'neil", "StopVirtualMachines").find("-u 'o'\\''neil' "));
}

TEST_F(VMClassTest, NoHelperRunWithoutConsoleUserUnsignedOrWithoutProducts)
{
    EnumReply({Guest(L"Win", 1)});
    struct Case {
        const char* name;
        std::string user;
        bool products;
        bool unsigned_;
    };
    for (const Case& c : {Case{"nobody at the console", "", true, false}, Case{"root", "root", true, false},
                          Case{"no virtualisation product", "alice", false, false},
                          Case{"unsigned helper", "alice", true, true}}) {
        SCOPED_TRACE(c.name);
        PinConsoleUser(c.user);
        if (!c.products)
            Script().products[14].clear();
        if (c.unsigned_)
            std::remove((m_helper + ".sig").c_str());
        VM vm(nullptr);
        const CHealthClassInfo record = Collect(vm);
        EXPECT_EQ(1u, record.m_applicationMap.size());
        EXPECT_EQ("\x00"s, Attributes(record, "MacVirtualMachines")[IsHostVirtualMachine]);
        EXPECT_TRUE(HelperRuns().empty());
    }
}

TEST_F(VMClassTest, HelperOutputOfAnyShapeGivesNoGuestAndNoThrow)
{
    const std::string big(2 * 1024 * 1024, ' ');
    for (const std::string& output :
         {""s, "garbage"s, "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"b\">]><x>&a;</x>"s,
          "<enumVMsResponse><vmInfoList><virtualMachineInfo><userFriendlyName>x"s, big}) {
        Reply("EnumerateVMs", output);
        VM vm(nullptr);
        std::vector<OesisVirtualMachineInfo> guests;
        EXPECT_EQ(1, vm.GetGuestVMList(guests));
        EXPECT_TRUE(guests.empty());
    }
    Script().results["IsMachineVirtual"] = -1;
    VM vm(nullptr);
    EXPECT_EQ((std::map<UINT16, std::string>{{IsHostVirtualMachine, "\x02"}}),
              Attributes(Collect(vm), "MacVirtualMachines"));
}

TEST_F(VMClassTest, DecisionsOverTheThreeAttributes)
{
    struct Case {
        const char* name;
        std::map<UINT16, std::string> attributes;
        std::list<VirtualMachineInfo> guests;
        const char* scripted; // the remediation operation answering 1 and "a, b"
        HRESULT result;
        std::list<std::wstring> texts;
        Json::Value checks;
        std::vector<std::string> calls;
    };
    const std::string no = "\x00"s;
    Json::Value hostFailed;
    hostFailed["host_vm_check"] = "failed";
    Json::Value guestsNotAllowed;
    guestsNotAllowed["guest_vm_check"] = "failed";
    guestsNotAllowed["guest_vm_not_allowed"] = Array({"A (Parallels)", "B (Parallels)"});
    Json::Value oneNotAllowed;
    oneNotAllowed["guest_vm_check"] = "failed";
    oneNotAllowed["guest_vm_not_allowed"] = Array({"A (Parallels)"});
    Json::Value guestCheck;
    guestCheck["guest_vm_check"] = "failed";
    Json::Value leftRunning;
    leftRunning["guest_vm_check"] = "failed";
    leftRunning["guest_vm_not_allowed"] = Array({"a", " b"});
    const std::list<VirtualMachineInfo> two{Guest(L"A", 1), Guest(L"B", 1)};
    const Case cases[] = {
        {"both absent",
         {},
         two,
         nullptr,
         kFail,
         {L"Invalid health status received for Virtual Machine health class.\r",
          L"Invalid health status received for Virtual Machine health class.\r"},
         Json::Value(),
         {}},
        {"host not allowed, guests allowed",
         {{11, no}, {12, "\x01"}},
         two,
         nullptr,
         0,
         {L"System running on Virtual Machine is not allowed.\r"},
         hostFailed,
         {}},
        {"unknown values", {{11, "\x05"}, {12, "\x07"}}, two, nullptr, kFail, {}, Json::Value(), {}},
        {"guests not allowed, no remediation",
         {{11, "\x01"}, {12, no}, {EnableRemediation, no}},
         two,
         nullptr,
         0,
         {L"Stop following Guest Virtual Machines - [A (Parallels), B (Parallels)].\r"},
         guestsNotAllowed,
         {}},
        {"no action attribute", {{11, "\x01"}, {12, no}}, two, nullptr, 0, {}, Json::Value(), {}},
        {"action 0, one guest",
         {{11, "\x01"}, {12, no}, {13, no}},
         {Guest(L"A", 1)},
         nullptr,
         0,
         {L"Stop following Guest Virtual Machine - [A (Parallels)].\r"},
         oneNotAllowed,
         {}},
        {"action 0, two guests one running",
         {{11, "\x01"}, {12, no}, {13, no}},
         {Guest(L"A", 1), Guest(L"B", 2)},
         nullptr,
         0,
         {L"Stop following Guest Virtual Machines - [A (Parallels)].\r"},
         oneNotAllowed,
         {}},
        {"stop succeeds",
         {{11, "\x01"}, {12, no}, {13, "\x01"}},
         two,
         nullptr,
         0,
         {L"Stopped following Guest Virtual Machines - [A (Parallels), B (Parallels)] successfully.\r"},
         guestCheck,
         {"StopGuestVirtualMachinesV4(1)"}},
        {"pause succeeds",
         {{11, "\x01"}, {12, no}, {13, "\x02"}},
         two,
         nullptr,
         0,
         {L"Paused following Guest Virtual Machines - [A (Parallels), B (Parallels)] successfully.\r"},
         guestCheck,
         {"PauseGuestVirtualMachinesV4(1)"}},
        {"stop leaves two",
         {{11, "\x01"}, {12, no}, {13, "\x01"}},
         two,
         "StopGuestVirtualMachinesV4",
         kFail,
         {L"Failed to stop following Guest Virtual Machines - [a, b]. Please stop manually.\r"},
         leftRunning,
         {"StopGuestVirtualMachinesV4(1)"}},
        {"pause leaves two",
         {{11, "\x01"}, {12, no}, {13, "\x02"}},
         two,
         "PauseGuestVirtualMachinesV4",
         kFail,
         {L"Failed to pause following Guest Virtual Machines - [a, b]. Please stop manually.\r"},
         leftRunning,
         {"PauseGuestVirtualMachinesV4(1)"}},
        {"unknown action",
         {{11, "\x01"}, {12, no}, {13, "\x03"}},
         two,
         nullptr,
         kFail,
         {L"Unknown remediation action specified for Guest Virtual Machines.\r"},
         guestCheck,
         {}},
        {"no running guest",
         {{11, "\x01"}, {12, no}, {13, "\x01"}},
         {Guest(L"A", 3)},
         nullptr,
         0,
         {},
         Json::Value(),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnumReply(c.guests);
        qs_test::RecordingRemediationHandler handler;
        if (c.scripted != nullptr)
            handler.Script(c.scripted, 1, L"a, b");
        VM vm(nullptr);
        Collect(vm);
        EXPECT_EQ(c.result, EvaluateWith(vm, c.attributes, TRUE, 1, handler));
        std::list<std::wstring> want = c.texts;
        want.push_front(kHeader);
        EXPECT_EQ(want, Messages());
        EXPECT_EQ(c.checks, Checks(vm));
        EXPECT_EQ(c.calls, handler.Calls());
    }
}

TEST_F(VMClassTest, MissingApplicationOrInterfaceAndQuietApplications)
{
    VM vm(nullptr);
    m_messages = std::make_unique<CShaMessages>();
    EXPECT_EQ(kFail, vm.ProcessHealthResponse(*std::make_unique<CHealthClassInfo>(), 1, FALSE, *m_messages,
                                              m_handler));
    EXPECT_EQ((std::list<std::wstring>{kHeader, L"Missing WindowsVirtualMachine Application.\r"}),
              Messages());

    Evaluate(vm, {{11, "\x00"s}, {12, "\x01"}}, FALSE);
    CRemediationHandler plain;
    m_messages = std::make_unique<CShaMessages>();
    CHealthClassInfo other = VerdictClass(14, 0, {VerdictApp("Other", 0, {})});
    EXPECT_EQ(kFail, vm.ProcessHealthResponse(other, 1, TRUE, *m_messages, plain));
    EXPECT_EQ((std::list<std::wstring>{
                  kHeader, L"Failed to start remediation for Virtual Machine. Please try again.\r"}),
              Messages());
    EXPECT_EQ("UNHEALTHY", vm.getLastHealthCheckResult()["virtual_machines"]["apt"].asString());

    // Notification off: the texts stay with the class, the checks are kept.
    EXPECT_EQ(0, Evaluate(vm, {{11, "\x00"s}, {12, "\x01"}, {EnableNotification, "\x00"s}}));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ("failed", Checks(vm)["host_vm_check"].asString());
}

TEST_F(VMClassTest, BothClassesJoinTheEngineList)
{
    const auto factories = CHealthFactoryEx::DefaultSdkClassFactories();
    std::map<uint32_t, std::string> classes;
    for (const auto& factory : factories) {
        std::unique_ptr<CHealthClassInfoFactory> created(factory.create(nullptr));
        classes[created->getHealthClassId()] = created->getHealthClassNameForJson();
    }
    EXPECT_EQ("virtual_machines", classes[14]);
    EXPECT_EQ("disk_encryption", classes[16]);
}

} // namespace
