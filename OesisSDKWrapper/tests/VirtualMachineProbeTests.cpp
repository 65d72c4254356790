#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "OesisSDKWrapper/OesisHelper/VirtualMachineV4Helper.h"
#include "testsupport/LogCapture.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

namespace {

OesisVirtualMachineInfo Guest(const std::string& name, int32_t state, const std::string& product = "Hyper")
{
    OesisVirtualMachineInfo guest;
    guest.m_id = name + "-id";
    guest.m_name = name;
    guest.m_state = state;
    guest.m_productName = product;
    return guest;
}

OesisProductInfo Product(const std::string& name)
{
    OesisProductInfo product;
    product.m_productName = name;
    return product;
}

constexpr int32_t kRunning = OesisVirtualMachineInfo::STATE_RUNNING;
constexpr int32_t kSuspended = OesisVirtualMachineInfo::STATE_SUSPENDED;
constexpr int32_t kShutDown = OesisVirtualMachineInfo::STATE_SHUT_DOWN;

TEST(VirtualMachineProbeTest, StateChanges)
{
    struct Case {
        const char* name;
        std::vector<OesisVirtualMachineInfo> guests;
        int32_t present;
        int32_t target;
        std::map<std::string, int32_t> results;
        int32_t result;
        std::list<std::wstring> notChanged;
        std::vector<std::string> managed; // "name:action"
    };
    const std::vector<Case> cases = {
        {"stop with no running guest",
         {Guest("A", kSuspended), Guest("B", kShutDown)},
         kRunning,
         kShutDown,
         {},
         1,
         {},
         {}},
        {"pause of two running guests, one refused",
         {Guest("A", kRunning), Guest("B", kRunning, "Box"), Guest("C", kSuspended)},
         kRunning,
         kSuspended,
         {{"ManageVirtualMachine:B", -3}},
         3,
         {L"B (Box)"},
         {"A:suspend", "B:suspend"}},
        {"an empty list", {}, kRunning, kShutDown, {}, 1, {}, {}},
        {"target 0", {Guest("A", kRunning)}, kRunning, 0, {}, -1, {}, {}},
        {"target 4", {Guest("A", kRunning)}, kRunning, 4, {}, -1, {}, {}},
        {"run from suspended", {Guest("A", kSuspended)}, kSuspended, kRunning, {}, 1, {}, {"A:run"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::FakeSdkInstall fake;
        fake.script->results = c.results;
        CVirtualMachineV4Helper probe;
        std::list<std::wstring> notChanged{L"stale"};
        EXPECT_EQ(probe.ChangeGuestVirtualMachinesState(c.guests, c.present, c.target, notChanged), c.result);
        EXPECT_EQ(notChanged, c.notChanged);
        std::vector<std::string> managed;
        for (const auto& call : fake.script->managed) {
            managed.push_back(call.machine.m_name + ":" + call.action);
            EXPECT_TRUE(call.synchronize);
        }
        EXPECT_EQ(managed, c.managed);
    }
}

TEST(VirtualMachineProbeTest, StopAndPauseChangeRunningGuests)
{
    qs_test::FakeSdkInstall fake;
    fake.script->results = {{"ManageVirtualMachine:B", -3}};
    CVirtualMachineV4Helper probe;
    std::list<std::wstring> notChanged;
    qs_test::LogCapture log;
    EXPECT_EQ(probe.StopGuestVirtualMachines({Guest("A", kRunning), Guest("B", kRunning)}, notChanged), 3);
    EXPECT_EQ(notChanged, std::list<std::wstring>{L"B (Hyper)"});
    EXPECT_TRUE(
        log.Contains(L"StopGuestVirtualMachines: result - 3, Guest Virtual Machines not stopped - 1"));
    EXPECT_EQ(probe.PauseGuestVirtualMachines({Guest("A", kRunning)}, notChanged), 1);
    EXPECT_TRUE(notChanged.empty());
    ASSERT_EQ(fake.script->managed.size(), 3u);
    EXPECT_EQ(fake.script->managed[0].action, "shut_down");
    EXPECT_EQ(fake.script->managed[2].action, "suspend");
}

TEST(VirtualMachineProbeTest, GuestListSkipsAProductWhoseGuestsCannotBeRead)
{
    qs_test::FakeSdkInstall fake;
    fake.script->products[14] = {Product("Hyper"), Product("Broken"), Product("Box")};
    fake.script->guests["Hyper"].m_virtualMachines = {Guest("A", kRunning), Guest("B", kSuspended)};
    fake.script->guests["Box"].m_virtualMachines = {Guest("C", kRunning, "Box")};
    fake.script->results = {{"GetVirtualMachineVMList:Broken", -9}};
    CVirtualMachineV4Helper probe;
    std::vector<OesisVirtualMachineInfo> guests{Guest("stale", kRunning)};
    qs_test::LogCapture log;
    EXPECT_EQ(probe.GetGuestVMInfoList(guests), 0);
    std::vector<std::string> names;
    for (const auto& guest : guests)
        names.push_back(guest.m_name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(log.Contains(L"GetGuestVMInfoList: Failed to get virtual machines list for Broken"));

    // Detection failing: an empty list and 0.
    fake.script->results = {{"DetectProducts", -5}};
    EXPECT_EQ(probe.GetGuestVMInfoList(guests), 0);
    EXPECT_TRUE(guests.empty());
}

TEST(VirtualMachineProbeTest, ProductsAndHost)
{
    struct Case {
        const char* name;
        std::vector<OesisProductInfo> products;
        int32_t detection;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {"one product", {Product("Hyper")}, 0, 0},
        {"a positive detection code with a product", {Product("Hyper")}, 2, 0},
        {"no product: the detection result", {}, 2, 2},
        {"detection failed", {Product("Hyper")}, -5, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::FakeSdkInstall fake;
        fake.script->products[14] = c.products;
        fake.script->results = {{"DetectProducts", c.detection}};
        CVirtualMachineV4Helper probe;
        std::vector<OesisProductInfo> products;
        EXPECT_EQ(probe.GetVirtualMachineAppList(products), c.result);
    }

    qs_test::FakeSdkInstall fake;
    fake.script->host.m_isVirtual = true;
    fake.script->host.m_manufacturer = "Maker";
    CVirtualMachineV4Helper probe;
    OesisVirtualMachineHostInfo host;
    qs_test::LogCapture log;
    EXPECT_EQ(probe.IsMachineVirtual(host), 0);
    EXPECT_TRUE(host.m_isVirtual);
    EXPECT_TRUE(log.Contains(L"IsMachineVirtual: Virtual Machine Software Company Name - Maker"));
    fake.script->results = {{"IsMachineVirtual", -5}};
    EXPECT_EQ(probe.IsMachineVirtual(host), -5);
    EXPECT_TRUE(
        log.Contains(L"IsMachineVirtual: Cannot detect if host is running on Virtual Machine. Error - -5"));
}

TEST(VirtualMachineProbeTest, WithoutAFacadeEveryQuestionFails)
{
    qs_test::FakeSdkInstall fake;
    COesisSDKWrapper::SetInstanceFactory([] { return nullptr; });
    COesisSDKWrapper::FreeInstance();
    qs_test::LogCapture log;
    CVirtualMachineV4Helper probe;
    EXPECT_TRUE(log.Contains(L"CVirtualMachineV4Helper: Cannot get Oesis SDK Wrapper for V4."));
    OesisVirtualMachineHostInfo host;
    std::vector<OesisProductInfo> products;
    std::vector<OesisVirtualMachineInfo> guests;
    std::list<std::wstring> notChanged;
    EXPECT_EQ(probe.IsMachineVirtual(host), CVirtualMachineV4Helper::kNoFacade);
    EXPECT_EQ(probe.GetVirtualMachineAppList(products), CVirtualMachineV4Helper::kNoFacade);
    EXPECT_EQ(probe.GetGuestVMInfoList(guests), -1);
    EXPECT_EQ(probe.StopGuestVirtualMachines({Guest("A", kRunning)}, notChanged),
              CVirtualMachineV4Helper::kNoFacade);
}

} // namespace
