// One whole health cycle on the fixture machine, from the first collection
// through a remediating verdict to the collections served from the caches:
// the request, its bytes both ways, the verdict's effects on every fixture,
// the result documents, the messages, the store, and no thread left behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SentrelBackendServer/AgentHelperWebService/AgentHelperCommand.h"
#include "SentrelBackendServer/AgentHelperWebService/WebServiceFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "SentrelBackendServer/SystemHealthAgent/NetConnHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/DiskEncV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/FWV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/PMV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/VMV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/HealthCycleSteps.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/OesisV4/GuestHelperWorld.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/VerdictRecords.h"
#include "testsupport/HealthRecordGen.h"
#include "testsupport/LogCapture.h"
#include "testsupport/SigningFixture.h"
#include "testsupport/backendfakes/HealthWorld.h"
#include "testsupport/backendfakes/RecordingNetConnHelper.h"

using namespace VELMAR_COMMON;
using namespace qs_cycle;
using qs_test::HealthWorld;

namespace {

// The names of this process's threads.
std::multiset<std::string> Threads()
{
    std::multiset<std::string> names;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.')
                names.insert(StringUtils::trim(
                    ReadFile(std::string("/proc/self/task/") + entry->d_name + "/comm"), "\n"));
        ::closedir(tasks);
    }
    return names;
}

// The fixture machine with the watched service as a launchd job, the signed
// helper fixture program answering for the console user's guests, and a
// recording network switch.
class WholeHealthCycleTest : public qs_test::SigningFixture {
protected:
    void SetUp() override
    {
        SigningFixture::SetUp();
        m_world.StartableService();
        PinConsoleUser("alice");
        m_world.runner.RunAsUserInPlace();
        m_world.runner.RunForReal(ToolPaths::Command(Tool::CODESIGN) + " ");
        const std::string helper = CAgentHelperCommand::HelperPath();
        qs_test::WriteFixtureHelper(helper, dir.Path());
        Sign(helper, application);
        std::list<VirtualMachineInfo> guests = {qs_test::Guest(L"Build Guest", 1),
                                                qs_test::Guest(L"Test Guest", 1)};
        dir.Write("EnumerateVMs.xml", CWebServiceFactory().Marshal(CEnumVMResponse(true, 0, guests)));
        dir.Write("PauseVirtualMachines.xml", CWebServiceFactory().Marshal(CPauseVMResponse(true, 0, {})));
        m_world.runner.Answer(RemediationLine(), "", 0);
        // The thread sanitizer starts a thread of its own with the first
        // thread created: that one is in the count before the engine exists.
        std::thread([] {}).join();
        m_threads = Threads();
    }

    std::string RemediationLine() const { return HealthWorld::ScriptLine(m_world.scriptPath) + " '--fix'"; }
    std::string RemediationScript() const
    {
        return "{\"Name\":\"fix\",\"Path\":\"" + m_world.scriptPath + "\",\"Command\":\"" +
               RemediationLine() + "\",\"ExecutionLevel\":\"System\",\"OSType\":\"macOS\",\"SHA256\":\"" +
               m_world.scriptDigest + "\"}";
    }
    size_t ScriptRuns() const
    {
        const auto commands = m_world.runner.Commands();
        return static_cast<size_t>(
            std::count(commands.begin(), commands.end(), HealthWorld::ScriptLine(m_world.scriptPath)));
    }
    std::vector<std::string> HelperWords() const
    {
        std::vector<std::string> words;
        for (const auto& run : qs_test::FixtureHelperRuns(dir.Path()))
            words.push_back(run.empty() ? "" : run[0]);
        return words;
    }

    HealthWorld m_world;
    qs_test::RecordingNetConnHelper m_switch;
    EngineRegistration m_registration;
    std::multiset<std::string> m_threads;
};

const std::string& Attribute(const CHealthReq& request, uint32_t id, const std::string& app, UINT16 attribute)
{
    return request.m_healthClassMap.at(tagHealthClassType(id))
        .m_applicationMap.at(app)
        .m_attributeMap.at(attribute)
        .m_strValue;
}

TEST_F(WholeHealthCycleTest, CollectEncodeDecodeRemediateStoreAndCollectFromTheCaches)
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    ASSERT_NE(engine, nullptr);
    qs_test::FakeSdkScript& sdk = m_world.Sdk();
    sdk.onEnter = [&sdk](const std::string& op) {
        std::lock_guard<std::mutex> lock(sdk.mutex);
        if (op == "SetFirewallStatus")
            sdk.appStatus[HealthWorld::kFirewall].m_enabled = true;
        if (op == "InstallPatchAgentMissingPatches")
            sdk.missingPatches[HealthWorld::kPatches].m_patches.clear();
    };

    // 1. All fourteen classes, each with what the machine holds.
    CHealthReq request;
    ASSERT_EQ(engine->GetHealthRequest(request), 0);
    ASSERT_EQ(Ids(request), kAllIds);
    const std::map<uint32_t, std::vector<std::string>> apps = {
        {0, {"SystemInfo"}},           {1, {"MacServices"}},
        {2, {HealthWorld::kFirewall}}, {3, {HealthWorld::kAntiVirus}},
        {5, {HealthWorld::kP2P}},      {6, {"MacProcesses"}},
        {11, {HealthWorld::kPatches}}, {13, {"MacUSBDevices"}},
        {14, {"MacVirtualMachines"}},  {15, {"en0", "en1"}},
        {16, {HealthWorld::kDiskEnc}}, {17, {"Safari_/Applications/Safari.app_17.1"}},
        {18, {"FileCheck"}},           {19, {HealthWorld::kScriptName}}};
    for (const auto& [id, names] : apps)
        for (const std::string& name : names)
            EXPECT_EQ(request.m_healthClassMap.at(tagHealthClassType(id)).m_applicationMap.count(name), 1u)
                << id << " " << name;
    EXPECT_EQ(Attribute(request, 1, "MacServices", 2), qs_test::Counted(HealthWorld::kService));
    EXPECT_EQ(Attribute(request, 13, "MacUSBDevices", 1).substr(2), "/Volumes/STICK");
    EXPECT_EQ(Attribute(request, 2, HealthWorld::kFirewall, 4), std::string(1, '\0'));
    EXPECT_EQ(sdk.Calls("DetectProducts"), 6u);
    EXPECT_EQ(ScriptRuns(), 1u);

    // 2. The request's bytes read back equal, plain and compressed.
    ExpectRequestRoundTrips(request);

    // 3. A remediating verdict through the encoder and the decoder.
    const std::map<uint32_t, HRESULT> statuses = {{1, kUnhealthy},  {2, kUnhealthy},  {3, kUnhealthy},
                                                  {6, kUnhealthy},  {11, kUnhealthy}, {13, kUnhealthy},
                                                  {14, kUnhealthy}, {15, kUnhealthy}, {16, kUnhealthy},
                                                  {17, kUnhealthy}, {18, kUnhealthy}, {19, kUnhealthy}};
    CHealthRes verdict = Answer(request, statuses);
    // These two classes read the verdict of their first application alone.
    for (tagHealthClassType id : {HEALTH_CLASS_VIRTUAL_MACHINES, HEALTH_CLASS_NETWORK_CONNECTIONS})
        verdict.m_healthClassMap.at(id).m_applicationMap.clear();
    Action(verdict, 1, "MacServices", 3, qs_test::Counted(HealthWorld::kService));
    Action(verdict, 2, HealthWorld::kFirewall, FirewallUpdateStatus, "\x01");
    Action(verdict, 3, HealthWorld::kAntiVirus, 10, "");
    Action(verdict, 6, "MacProcesses", 4,
           qs_test::Counted("miner") + qs_test::Counted("Coin Miner") + qs_test::Counted(""));
    Action(verdict, 11, HealthWorld::kPatches, PatchAgentInstallPatches, "\x02");
    Action(verdict, 13, "MacUSBDevices", 2, "\x01");
    Action(verdict, 14, "MacVirtualMachines", AllowHostVirtualMachine, "\x01");
    Action(verdict, 14, "MacVirtualMachines", AllowGuestVirtualMachines, std::string(1, '\0'));
    Action(verdict, 14, "MacVirtualMachines", GuestVMRemediationAction, "\x02");
    // Wired connections only: the wireless en1 is dropped.
    Action(verdict, 15, "NetworkConnections", NetConnAllowedType, "\x03");
    Action(verdict, 15, "NetworkConnections", NetConnAllowedTypeList, "\x01");
    Action(verdict, 15, "NetworkConnections", NetConnAllowedTypeRemediationAction, "\x02");
    Action(verdict, 16, HealthWorld::kDiskEnc, DiskEncLocationsNotEncrypted, qs_test::Counted("/data"));
    Action(verdict, 17, HealthWorld::kMissingApp, 16, HealthWorld::kMissingApp);
    Action(verdict, 18, "absent-marker", 32, m_world.missingFile);
    Action(verdict, 19, HealthWorld::kScriptName, 17, RemediationScript());
    CHealthRes response = ThroughTheWire(verdict, true);

    const std::string infoBefore = ReadFile(m_world.HealthMonitorInfo());
    CShaMessages messages;
    HRESULT result = 0;
    {
        CZuvURIRemediationHandler composite;
        engine->ClearHealthCheckResultsJson();
        engine->ClearAutoRemediationResultsJson();
        result = engine->ProcessHealthResponse(response, TRUE, messages, composite);
        sdk.WaitEntered("StartAntiVirusDefinitionsUpdate");
    }

    // 4. The result, both lists, each class's entries and the messages.
    // A missing file and a missing application cannot be mended here.
    EXPECT_EQ(result, kFail);
    const Json::Value health = engine->GetLastHealthCheckResultJson();
    const Json::Value remedied = engine->GetLastAutoRemediationResultJson();
    std::set<std::string> healthy;
    std::set<std::string> unhealthy;
    for (const auto& [id, factory] : engine->GetHealthClassInfoFactoryMap()) {
        const std::string name = factory->getHealthClassNameForJson();
        const bool bad = statuses.count(id) != 0;
        (bad ? unhealthy : healthy).insert(name);
        EXPECT_EQ(health[name]["apt"].asString(), bad ? "UNHEALTHY" : "HEALTHY") << name << "\n"
                                                                                 << health.toStyledString();
    }
    EXPECT_EQ(Names(health["healthy"]), healthy);
    EXPECT_EQ(Names(health["unhealthy"]), unhealthy);
    // What each class found wrong, under its JSON class name.
    const std::map<std::string, std::string> checks = {
        {"antivirus", R"({"Virus Guard":{"apt":"UNHEALTHY","failed_checks":{"update_check":"failed"}}})"},
        {"custom_script", R"({"compliance":{"apt":"UNHEALTHY"}})"},
        {"disk_encryption",
         R"({"Disk Guard":{"apt":"UNHEALTHY","failed_checks":{"encryption_state_check":"failed",)"
         R"("locations_not_encrypted":["/data"]}},"DiskEncryptionApp":{"apt":"UNHEALTHY"}})"},
        {"file_check", R"({"failed_checks":{"missing_files":[")" + m_world.missingFile + R"("]}})"},
        {"firewall", R"({"Wall Keeper":{"apt":"UNHEALTHY"}})"},
        {"installed_apps", R"({"failed_checks":{"missing":["Office Suite"]}})"},
        {"network_connections", "{}"},
        {"p2p", "{}"},
        {"patch_agent", R"({"Patch Agent":{"failed_checks":{"missing_patches_check":"failed"}}})"},
        {"processes", "{}"},
        {"services", "{}"},
        {"system", "{}"},
        {"usb_devices", R"({"failed_checks":{"not_allowed":["/Volumes/STICK"]}})"},
        {"virtual_machines", R"({"failed_checks":{"guest_vm_check":"failed"}})"}};
    for (const auto& [name, text] : checks) {
        Json::Value expected = ParseJson(text);
        expected["apt"] = health[name]["apt"];
        EXPECT_EQ(health[name], expected) << name << "\n" << health[name].toStyledString();
    }
    EXPECT_EQ(health.size(), checks.size() + 2);
    // Only the services class writes an auto-remediation result.
    EXPECT_EQ(remedied, ParseJson(std::string(R"({"services":{"remediate":true,"services_started":[")") +
                                  HealthWorld::kService + "\"]}}"));
    // Class by class in ascending id, each block under its header.
    const std::list<std::wstring> list = messages.GetMessageList();
    const std::vector<std::wstring> expected = {
        L"\nSystem Services Check:\r",
        L"Started the following service - [com.example.agentd].\r",
        L"\nFirewall Check:\r",
        L"Enabled Wall Keeper application.\r",
        L"\nAntiVirus Check:\r",
        L"Initiated Virus Guard update successfully.\r",
        L"\nProcesses Check:\r",
        L"Stopped the following process - [Coin Miner - miner].\r",
        L"\nPatch Management Check:\r",
        L"Status check for 'Only Security Updates' using Patch Agent is in progress. Please try again after "
        L"sometime.\r",
        L"\nUSB Devices Check:\r",
        L"Removed following USB Mass Storage Device - [/Volumes/STICK] successfully.\r",
        L"\nVirtual Machines Check:\r",
        L"Paused following Guest Virtual Machines - [Build Guest (Parallels), Test Guest (Parallels)] "
        L"successfully.\r",
        L"\nNetwork Connections Check:\r",
        L"Network Connection of only following type is allowed - [Wired].\r",
        L"Disconnected following Network Connections - [en1].\n",
        L"Please disconnect Network Connections not allowed and try again.\r",
        L"\nDisk Encryption Check:\r",
        L"Please encrypt following locations using Disk Guard - [/data].\r",
        L"\nInstalled Applications Check:\r",
        L"Please install following applications - [Office Suite].\r",
        L"\nFileCheck:\r",
        L"Following files are missing - [" + StringUtils::convertStringToWideString(m_world.missingFile) +
            L"].\r",
        L"\nCustom Script:\r",
        L"'fix' remediation script executed successfully.\n"};
    EXPECT_EQ(std::vector<std::wstring>(list.begin(), list.end()), expected);

    // 5. The effects on the fixtures.
    EXPECT_EQ(sdk.Calls("SetFirewallStatus"), 1u);
    EXPECT_EQ(sdk.Calls("StartAntiVirusDefinitionsUpdate"), 1u);
    EXPECT_EQ(m_world.control.Kills(),
              (std::vector<std::pair<uint64_t, int>>{{HealthWorld::kBadPid, SIGKILL}}));
    EXPECT_EQ(ReadFile(m_world.VolumeTable()).find("STICK"), std::string::npos);
    EXPECT_NE(m_world.LoadedServices().find(HealthWorld::kService), std::string::npos);
    const std::vector<std::string> words = HelperWords();
    EXPECT_EQ(std::count(words.begin(), words.end(), "PauseVirtualMachines"), 1) << words.size();
    EXPECT_EQ(words.back(), "PauseVirtualMachines");
    ASSERT_EQ(m_switch.Calls().size(), 1u);
    EXPECT_EQ(m_switch.Calls()[0].name, "en1");
    EXPECT_FALSE(m_switch.Calls()[0].enable);
    const auto commands = m_world.runner.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), RemediationLine()), 1);

    // 6. The store is written once; a new engine on the root reads the same lists.
    EXPECT_EQ(ReadFile(m_world.HealthMonitorInfo()), infoBefore);
    ExpectStoreWrittenOnce(*engine);

    // 7. The remediating verdict made the SDK classes refresh: the firewall
    // is on, and the patch agent named by the verdict is watched now; its
    // missing patch is installed on the next verdict and gone after it.
    CHealthReq next;
    ASSERT_EQ(engine->GetHealthRequest(next), 0);
    EXPECT_EQ(Attribute(next, 2, HealthWorld::kFirewall, 4), "\x01");
    EXPECT_NE(Attribute(next, 11, HealthWorld::kPatches, 10).find("KB2023004"), std::string::npos);
    EXPECT_EQ(InstallPatchesByVerdict(*engine, next, HealthWorld::kPatches, false), 0);
    EXPECT_EQ(sdk.Calls("InstallPatchAgentMissingPatches"), 1u);
    CHealthReq patched;
    ASSERT_EQ(engine->GetHealthRequest(patched), 0);
    EXPECT_EQ(patched.m_healthClassMap.at(HEALTH_CLASS_PATCH_MANAGEMENT)
                  .m_applicationMap.at(HealthWorld::kPatches)
                  .m_attributeMap.count(10),
              0u);
    EXPECT_EQ(Attribute(patched, 2, HealthWorld::kFirewall, 4), "\x01");
    // No stick left, no class of USB devices.
    EXPECT_EQ(patched.m_healthClassMap.count(HEALTH_CLASS_USB_DEVICES), 0u);

    // One more within every cache window: no SDK call, no script run.
    const std::map<std::string, size_t> sdkCalls = [&sdk] {
        std::lock_guard<std::mutex> lock(sdk.mutex);
        return sdk.calls;
    }();
    const size_t scriptRuns = ScriptRuns();
    CHealthReq cached;
    ASSERT_EQ(engine->GetHealthRequest(cached), 0);
    EXPECT_EQ(Ids(cached), Ids(patched));
    {
        std::lock_guard<std::mutex> lock(sdk.mutex);
        EXPECT_EQ(sdk.calls, sdkCalls);
    }
    EXPECT_EQ(ScriptRuns(), scriptRuns);

    // A new engine on the same root reads the same lists; freed, it leaves
    // no thread behind.
    const std::string lists = WatchLists(*engine->getHealthClassInfoConfig());
    CHealthFactoryEx::FreeInstance();
    engine = CHealthFactoryEx::GetInstance();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(WatchLists(*engine->getHealthClassInfoConfig()), lists);
    CHealthFactoryEx::FreeInstance();
    EXPECT_EQ(Threads(), m_threads);
}

} // namespace
