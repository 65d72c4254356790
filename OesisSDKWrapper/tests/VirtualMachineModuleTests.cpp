#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OesisSDKWrapper/OesisV4/VMOesisV4Impl.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonHostVMInfoResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonVMListResult.h"
#include "ReplyText.h"
#include "SdkWorld.h"
#include "testsupport/LogCapture.h"

namespace {

using namespace JSON_WRAPPER;
using qs_test::Read;
using qs_test::ReplyWith;

TEST(VirtualMachineRepliesTest, GuestList)
{
    struct Case {
        const char* name;
        std::string members;
        std::string list;
        std::vector<std::wstring> logged;
    };
    const std::vector<Case> cases = {
        {"an empty array",
         R"("signature":21,"hypervisor_type":2,"virtual_machines":[])",
         "Signature=21 VirtualMachinesList=[]",
         {}},
        {"a string, a null and two objects; a guest without vm_path",
         R"("signature":21,"hypervisor_type":2,"virtual_machines":["g",null,)"
         R"({"vm_id":"1","vm_name":"One","vm_path":"/vm/1"},{"vm_id":"2","vm_name":"Two"}])",
         "Signature=21 VirtualMachinesList=[(Signature=21 Id=1 Name=One Path=/vm/1 HyperVisorType=2 State= "
         "(0) "
         "ProductName= ProductVersion=),\n(Signature=21 Id=2 Name=Two Path= HyperVisorType=2 State= (0) "
         "ProductName= ProductVersion=)]",
         {L"ParseVirtualMachineInfo: Invalid data type for virtual machine info : 4",
          L"ParseVirtualMachineInfo: Empty value for virtual machine info.",
          L"Deserialize: Failed to parse virtual machine info at index - 0",
          L"Deserialize: Failed to parse virtual machine info at index - 1",
          L"ParseVirtualMachineInfo: Invalid vm_path data type = 0"}},
        {"no signature, a real hypervisor_type",
         R"("hypervisor_type":2.5,"virtual_machines":[{"vm_id":"1"}])",
         "Signature=-1 VirtualMachinesList=[(Signature=-1 Id=1 Name= Path= HyperVisorType=0 State= (0) "
         "ProductName= ProductVersion=)]",
         {L"Deserialize: Invalid signature data type = 0",
          L"Deserialize: Invalid hypervisor_type data type = 3"}},
        {"no hypervisor_type, virtual_machines an object",
         R"("signature":3,"virtual_machines":{"vm_id":"1"})",
         "Signature=3 VirtualMachinesList=[]",
         {L"Deserialize: Invalid hypervisor_type data type = 0",
          L"Deserialize: Invalid virtual_machines data type = 7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::LogCapture log;
        COesisJsonVMListResult parser;
        ASSERT_EQ(Read(parser, ReplyWith(c.members, 1017)), 0);
        EXPECT_EQ(parser.GetVMList().ToString(), c.list);
        for (const std::wstring& line : c.logged)
            EXPECT_TRUE(log.Contains(line)) << std::string(line.begin(), line.end());
    }
}

TEST(VirtualMachineRepliesTest, Host)
{
    struct Case {
        const char* name;
        std::string members;
        std::string host;
        std::vector<std::wstring> lines; // every line of the parser's logger
    };
    const std::vector<Case> cases = {
        {"not virtual, no details", R"("is_virtual":false)", "IsMachineVirtual=false Manufacturer=", {}},
        {"not virtual: details are not read",
         R"("is_virtual":false,"details":{"manufacturer":"X"})",
         "IsMachineVirtual=false Manufacturer=",
         {}},
        {"virtual without details",
         R"("is_virtual":true)",
         "IsMachineVirtual=true Manufacturer=",
         {L"Deserialize: Invalid details data type = 0"}},
        {"virtual with a manufacturer",
         R"("is_virtual":true,"details":{"manufacturer":"Hyper Co"})",
         "IsMachineVirtual=true Manufacturer=Hyper Co",
         {}},
        {"virtual, manufacturer a number",
         R"("is_virtual":true,"details":{"manufacturer":1})",
         "IsMachineVirtual=true Manufacturer=",
         {L"Deserialize: Invalid manufacturer data type = 1"}},
        {"the string true is not virtual",
         R"("is_virtual":"true","details":{"manufacturer":"X"})",
         "IsMachineVirtual=false Manufacturer=",
         {L"Deserialize: Invalid is_virtual data type = 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::LogCapture log;
        COesisJsonHostVMInfoResult parser;
        ASSERT_EQ(Read(parser, ReplyWith(c.members, 30006)), 0);
        EXPECT_EQ(parser.GetVMHostInfo().ToString(), c.host);
        std::vector<std::wstring> lines;
        for (const auto& line : log.Lines())
            if (line.logger == "ZuvURI.JsonWrapper.OesisJsonHostVMInfoResult")
                lines.push_back(line.message);
        EXPECT_EQ(lines, c.lines);
    }
}

class VirtualMachineModuleTest : public qs_test::SdkWorld {
protected:
    static OesisProductInfo Hypervisor()
    {
        OesisProductInfo product;
        product.m_signature = 21;
        product.m_productName = "Hyper";
        return product;
    }
};

TEST_F(VirtualMachineModuleTest, ListStatesAndChangeThroughTheStandIn)
{
    Start(R"({"host": {"is_virtual": true, "details": {"manufacturer": "Hyper Co"}},
              "products": [{"signature": 21, "hypervisor_type": 2, "vms": [
                {"vm_id": "a", "vm_name": "A", "vm_path": "/a", "state": "Running"},
                {"vm_id": "b", "vm_name": "B", "state": "RUNNING"},
                {"vm_id": "c", "vm_name": "C", "state": "running"},
                {"vm_id": "d", "vm_name": "D", "state": "paused"},
                {"vm_id": "e", "vm_name": "E", "state": ""},
                {"vm_id": "f", "vm_name": "F", "state": " running"}]}]})");
    CVMOesisV4Impl module;
    OesisVirtualMachineHostInfo host;
    ASSERT_EQ(module.IsMachineVirtual(host), 0);
    EXPECT_EQ(LastRequest(), R"({"input":{"method":30006}})");
    EXPECT_EQ(host.ToString(), "IsMachineVirtual=true Manufacturer=Hyper Co");

    OesisVirtualMachineList list;
    ASSERT_EQ(module.GetVirtualMachineVMList(Hypervisor(), list), 0);
    EXPECT_EQ(LastRequest(), R"({"input":{"method":1017,"signature":21}})");
    ASSERT_EQ(list.m_virtualMachines.size(), 6u);
    EXPECT_EQ(list.m_signature, 21);

    const std::vector<std::pair<std::string, int32_t>> states = {
        {"Running", 1}, {"RUNNING", 1}, {"running", 1}, {"paused", 0}, {"", 0}, {" running", 0}};
    for (size_t i = 0; i < states.size(); ++i) {
        OesisVirtualMachineInfo& machine = list.m_virtualMachines[i];
        SCOPED_TRACE(machine.m_id);
        ASSERT_EQ(module.GetVirtualMachineState(Hypervisor(), machine), 0);
        EXPECT_EQ(LastRequest(),
                  R"({"input":{"method":1020,"signature":21,"vm_id":")" + machine.m_id + "\"}}");
        EXPECT_EQ(machine.m_stateText, states[i].first);
        EXPECT_EQ(machine.m_state, states[i].second);
        EXPECT_EQ(machine.m_hypervisorType, 2);
    }

    OesisVirtualMachineInfo& first = list.m_virtualMachines[0];
    ASSERT_EQ(module.ManageVirtualMachine(first, "suspend", true), 0);
    EXPECT_EQ(
        LastRequest(),
        R"({"input":{"action":"suspend","attempt_synchronize":true,"method":1019,"signature":21,"vm_id":"a"}})");
    ASSERT_EQ(module.GetVirtualMachineState(Hypervisor(), first), 0);
    EXPECT_EQ(first.m_state, OesisVirtualMachineInfo::STATE_SUSPENDED);
    EXPECT_EQ(Outstanding(), 0u);
}

TEST_F(VirtualMachineModuleTest, GuestsOfAListWithoutSignatureAreChangedWithSignatureMinusOne)
{
    Start(R"({"products": [{"signature": 21}], "answers": {
        "1017": {"raw": "{\"result\":{\"method\":1017,\"code\":0,\"timing\":1,\"timestamp\":\"t\",\"virtual_machines\":[{\"vm_id\":\"g\"}]}}"},
        "1019": {"raw": "{\"result\":{\"method\":1019,\"code\":0,\"timing\":1,\"timestamp\":\"t\"}}"}}})");
    CVMOesisV4Impl module;
    OesisVirtualMachineList list;
    ASSERT_EQ(module.GetVirtualMachineVMList(Hypervisor(), list), 0);
    ASSERT_EQ(list.m_virtualMachines.size(), 1u);
    EXPECT_EQ(list.m_signature, -1);
    EXPECT_EQ(module.ManageVirtualMachine(list.m_virtualMachines[0], "shut_down", false), 0);
    EXPECT_EQ(
        LastRequest(),
        R"({"input":{"action":"shut_down","attempt_synchronize":false,"method":1019,"signature":-1,"vm_id":"g"}})");
}

TEST_F(VirtualMachineModuleTest, FailuresLeaveTheCallersRecords)
{
    Start(R"({"products": [{"signature": 21, "vms": [{"vm_id": "a", "state": "running"}]}], "answers": {
        "1017": [{"code": -3}, {"code": 2}], "1020": {"status": -8}, "30006": {"raw": "{\"result\":{}}"},
        "1019": {"code": -4}}})");
    CVMOesisV4Impl module;
    qs_test::LogCapture log;

    OesisVirtualMachineList list;
    list.m_signature = 99;
    list.m_virtualMachines.resize(3);
    EXPECT_EQ(module.GetVirtualMachineVMList(Hypervisor(), list), -3);
    EXPECT_EQ(list.m_signature, 99);
    EXPECT_EQ(list.m_virtualMachines.size(), 3u);
    EXPECT_TRUE(log.Contains(
        L"GetVirtualMachineVMList: Failed to get list of virtual machines for 'Hyper'. Error - -3"));
    EXPECT_EQ(module.GetVirtualMachineVMList(Hypervisor(), list), 2); // a positive code is success
    EXPECT_EQ(list.m_signature, 21);
    ASSERT_EQ(list.m_virtualMachines.size(), 1u);

    OesisVirtualMachineInfo machine = list.m_virtualMachines[0];
    machine.m_name = "A";
    machine.m_stateText = "kept";
    EXPECT_EQ(module.GetVirtualMachineState(Hypervisor(), machine), -8);
    EXPECT_EQ(machine.m_stateText, "kept");

    OesisVirtualMachineHostInfo host;
    host.m_manufacturer = "kept";
    EXPECT_EQ(module.IsMachineVirtual(host), -1);
    EXPECT_EQ(host.m_manufacturer, "kept");

    EXPECT_EQ(module.ManageVirtualMachine(machine, "suspend", true), -4);
    EXPECT_TRUE(
        log.Contains(L"ManageVirtualMachine: Failed to change status of virtual machine 'A' to suspend. "
                     L"Error - -4"));

    COesisInput input;
    input.SetMethodId(1018);
    COesisOutput output;
    EXPECT_EQ(
        module.ProcessResult(input, StringUtils::convertStringToWideString(ReplyWith("", 1018)), &output),
        -1);
    EXPECT_EQ(module.ProcessResult(input, L"", &output), -1);
    EXPECT_EQ(output.GetMethodId(), -1);
    EXPECT_EQ(Outstanding(), 0u);
}

} // namespace
