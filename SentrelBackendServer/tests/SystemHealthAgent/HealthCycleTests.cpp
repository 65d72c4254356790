// The whole health cycle on one fixture machine: the engine with its fourteen
// registered classes collects, the request goes through the encoder and the
// decoder, a server response goes the same way back and is evaluated, and
// the next collections are served from the classes' caches.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "SentrelBackendServer/SystemHealthAgent/LoggingRemediationHandlers.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/FWV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/PMV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"
#include "SentrelBackendServer/server/ZuvURIRemediationCallBack.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/HealthCycleSteps.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/VerdictRecords.h"
#include "common/SoHFactory/HealthFactory.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SoHFactory/soh/AgentSoHConstructor.h"
#include "common/SoHFactory/soh/AgentSoHProcessor.h"
#include "testsupport/HealthRecordGen.h"
#include "testsupport/LogCapture.h"
#include "testsupport/backendfakes/HealthWorld.h"

using namespace VELMAR_COMMON;

namespace {

using namespace qs_cycle;

class HealthCycleTest : public ::testing::Test {
protected:
    qs_test::HealthWorld m_world;
    EngineRegistration m_registration;
};

TEST_F(HealthCycleTest, CollectEncodeDecodeEvaluateAndCollectAgain)
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    ASSERT_NE(engine, nullptr);

    // 1. Every class reports, each with what the machine holds.
    CHealthReq request;
    ASSERT_EQ(engine->GetHealthRequest(request), 0);
    EXPECT_EQ(Ids(request), kAllIds);
    const std::map<uint32_t, std::string> expectedApps = {{0, "SystemInfo"},
                                                          {1, "MacServices"},
                                                          {2, qs_test::HealthWorld::kFirewall},
                                                          {3, qs_test::HealthWorld::kAntiVirus},
                                                          {5, qs_test::HealthWorld::kP2P},
                                                          {6, "MacProcesses"},
                                                          {11, qs_test::HealthWorld::kPatches},
                                                          {13, "MacUSBDevices"},
                                                          {14, "MacVirtualMachines"},
                                                          {15, "en0"},
                                                          {16, qs_test::HealthWorld::kDiskEnc},
                                                          {17, "Safari_/Applications/Safari.app_17.1"},
                                                          {18, "FileCheck"},
                                                          {19, qs_test::HealthWorld::kScriptName}};
    for (const auto& [id, app] : expectedApps) {
        const CHealthClassInfo& record = request.m_healthClassMap.at(tagHealthClassType(id));
        EXPECT_EQ(static_cast<uint32_t>(record.m_classId), id);
        EXPECT_EQ(record.m_applicationMap.count(app), 1u) << id << " " << app;
    }
    EXPECT_EQ(request.m_healthClassMap.at(HEALTH_CLASS_USB_DEVICES)
                  .m_applicationMap.at("MacUSBDevices")
                  .m_attributeMap.at(1)
                  .m_strValue.substr(2),
              "/Volumes/STICK");
    const size_t sdkCalls = m_world.Sdk().Calls("DetectProducts");
    EXPECT_EQ(sdkCalls, 6u);

    // 2. The encoder's bytes read back equal, plain and compressed.
    ExpectRequestRoundTrips(request);

    // 3. The server's verdict, through the encoder and the decoder.
    const std::map<uint32_t, HRESULT> statuses = {{2, kUnhealthy}, {18, kUnhealthy}};
    CHealthRes verdict = Answer(request, statuses);
    CHealthRes response = ThroughTheWire(verdict, true);

    const std::string infoBefore = ReadFile(m_world.HealthMonitorInfo());
    CShaMessages messages;
    CLoggingAVRemediationHandler handler;
    engine->ClearHealthCheckResultsJson();
    engine->ClearAutoRemediationResultsJson();
    EXPECT_EQ(engine->ProcessHealthResponse(response, FALSE, messages, handler), 0);

    // 4. The result documents.
    const Json::Value result = engine->GetLastHealthCheckResultJson();
    std::set<std::string> healthy;
    std::set<std::string> unhealthy;
    for (const auto& [id, factory] : engine->GetHealthClassInfoFactoryMap())
        (statuses.count(id) != 0 ? unhealthy : healthy).insert(factory->getHealthClassNameForJson());
    EXPECT_EQ(Names(result["healthy"]), healthy);
    EXPECT_EQ(Names(result["unhealthy"]), unhealthy);

    // 6. The store is written once, and a new one reads the same lists.
    EXPECT_EQ(ReadFile(m_world.HealthMonitorInfo()), infoBefore);
    ExpectStoreWrittenOnce(*engine);
    EXPECT_NE(ReadFile(m_world.HealthMonitorInfo()), infoBefore);
    CHealthClassInfoConfig reread;
    CHealthClassInfoConfig* store = engine->getHealthClassInfoConfig();
    EXPECT_EQ(reread.getFilesToMonitor(), store->getFilesToMonitor());
    EXPECT_EQ(reread.getServicesToMonitor(), store->getServicesToMonitor());
    EXPECT_EQ(reread.getProcsToMonitor().size(), store->getProcsToMonitor().size());
    EXPECT_EQ(reread.getInstalledAppsToMonitorList().size(), store->getInstalledAppsToMonitorList().size());
    EXPECT_EQ(CHealthClassInfoConfig::GetCustomScriptNamesList(reread.getScriptsToMonitor()),
              CHealthClassInfoConfig::GetCustomScriptNamesList(store->getScriptsToMonitor()));

    // 7. Within every cache window the next collection asks the SDK nothing
    // and runs no script.
    const std::string scriptLine = qs_test::HealthWorld::ScriptLine(m_world.scriptPath);
    const auto before = m_world.runner.Commands();
    const auto scriptRuns = std::count(before.begin(), before.end(), scriptLine);
    EXPECT_EQ(scriptRuns, 1);
    CHealthReq again;
    ASSERT_EQ(engine->GetHealthRequest(again), 0);
    EXPECT_EQ(m_world.Sdk().Calls("DetectProducts"), sdkCalls);
    const auto after = m_world.runner.Commands();
    EXPECT_EQ(std::count(after.begin(), after.end(), scriptLine), scriptRuns);
}

TEST_F(HealthCycleTest, ARemediatingResponseActsOnTheFixturesAndTheSdkClassesRefresh)
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    ASSERT_NE(engine, nullptr);
    CHealthReq request;
    ASSERT_EQ(engine->GetHealthRequest(request), 0);
    qs_test::FakeSdkScript& sdk = m_world.Sdk();
    // The firewall is on once it is switched on; installed patches are no
    // longer missing.
    sdk.onEnter = [&sdk](const std::string& op) {
        std::lock_guard<std::mutex> lock(sdk.mutex);
        if (op == "SetFirewallStatus")
            sdk.appStatus[qs_test::HealthWorld::kFirewall].m_enabled = true;
        if (op == "InstallPatchAgentMissingPatches")
            sdk.missingPatches[qs_test::HealthWorld::kPatches].m_patches.clear();
    };

    CHealthRes verdict = Answer(request, {{2, kUnhealthy},
                                          {3, kUnhealthy},
                                          {6, kUnhealthy},
                                          {11, kUnhealthy},
                                          {13, kUnhealthy},
                                          {17, kUnhealthy},
                                          {18, kUnhealthy}});
    Action(verdict, 2, qs_test::HealthWorld::kFirewall, FirewallUpdateStatus, "\x01");
    Action(verdict, 3, qs_test::HealthWorld::kAntiVirus, 10, "");
    Action(verdict, 6, "MacProcesses", 4,
           qs_test::Counted("miner") + qs_test::Counted("Coin Miner") + qs_test::Counted(""));
    Action(verdict, 11, qs_test::HealthWorld::kPatches, PatchAgentInstallPatches, "\x02");
    Action(verdict, 13, "MacUSBDevices", 2, "\x01");
    Action(verdict, 17, qs_test::HealthWorld::kMissingApp, 16, qs_test::HealthWorld::kMissingApp);
    Action(verdict, 18, "absent-marker", 32, m_world.missingFile);
    CHealthRes response;
    ASSERT_EQ(DecodeResponse(EncodeResponse(verdict, false), false, response), 0);

    CShaMessages messages;
    {
        CZuvURIRemediationHandler composite;
        engine->ClearHealthCheckResultsJson();
        engine->ClearAutoRemediationResultsJson();
        // A missing file and a missing application cannot be mended here.
        EXPECT_EQ(engine->ProcessHealthResponse(response, TRUE, messages, composite), kFail);
        sdk.WaitEntered("StartAntiVirusDefinitionsUpdate");
    }
    EXPECT_EQ(sdk.Calls("SetFirewallStatus"), 1u);
    EXPECT_EQ(sdk.Calls("StartAntiVirusDefinitionsUpdate"), 1u);
    EXPECT_EQ(m_world.control.Kills(),
              (std::vector<std::pair<uint64_t, int>>{{qs_test::HealthWorld::kBadPid, SIGKILL}}));

    EXPECT_EQ(ReadFile(m_world.VolumeTable()).find("STICK"), std::string::npos)
        << ReadFile(m_world.VolumeTable());

    const Json::Value result = engine->GetLastHealthCheckResultJson();
    const std::set<std::string> unhealthy = {"firewall",    "antivirus",      "processes", "patch_agent",
                                             "usb_devices", "installed_apps", "file_check"};
    EXPECT_EQ(Names(result["unhealthy"]), unhealthy);
    for (const std::string& name : unhealthy)
        EXPECT_TRUE(result.isMember(name)) << name << "\n" << result.toStyledString();

    // The messages come class by class in ascending id, each under its header.
    const std::list<std::wstring> list = messages.GetMessageList();
    const std::vector<std::wstring> headers = {
        L"\nFirewall Check:\r",
        L"\nAntiVirus Check:\r",
        L"\nProcesses Check:\r",
        L"\nUSB Devices Check:\r",
        L"\nInstalled Applications Check:\r",
        L"Please install following applications - [Office Suite].\r",
        L"\nFileCheck:\r",
        L"Following files are missing - [" +
            std::wstring(m_world.missingFile.begin(), m_world.missingFile.end()) + L"].\r"};
    auto at = list.begin();
    for (const std::wstring& header : headers) {
        at = std::find(at, list.end(), header);
        ASSERT_NE(at, list.end()) << std::string(header.begin(), header.end());
    }

    // The remediating response made the SDK classes refresh: the firewall
    // reports on.
    CHealthReq next;
    ASSERT_EQ(engine->GetHealthRequest(next), 0);
    const CApplicationInfo& firewall =
        next.m_healthClassMap.at(HEALTH_CLASS_FIREWALL).m_applicationMap.at(qs_test::HealthWorld::kFirewall);
    const CApplicationInfo& before = request.m_healthClassMap.at(HEALTH_CLASS_FIREWALL)
                                         .m_applicationMap.at(qs_test::HealthWorld::kFirewall);
    EXPECT_NE(firewall.m_attributeMap.at(4).m_strValue, before.m_attributeMap.at(4).m_strValue);

    // The patch agent is watched now: the collection read its missing
    // patch, and the next verdict installs it.
    EXPECT_EQ(sdk.Calls("GetPatchAgentMissingPatches"), 1u);
    EXPECT_NE(next.m_healthClassMap.at(HEALTH_CLASS_PATCH_MANAGEMENT)
                  .m_applicationMap.at(qs_test::HealthWorld::kPatches)
                  .m_attributeMap.at(10)
                  .m_strValue.find("KB2023004"),
              std::string::npos);
    InstallPatchesByVerdict(*engine, next, qs_test::HealthWorld::kPatches, true);
    EXPECT_EQ(sdk.Calls("InstallPatchAgentMissingPatches"), 1u);
    CHealthReq patched;
    ASSERT_EQ(engine->GetHealthRequest(patched), 0);
    EXPECT_EQ(sdk.Calls("GetPatchAgentMissingPatches"), 2u);
    // No missing patch: no list of them.
    const CApplicationInfo& agent = patched.m_healthClassMap.at(HEALTH_CLASS_PATCH_MANAGEMENT)
                                        .m_applicationMap.at(qs_test::HealthWorld::kPatches);
    EXPECT_EQ(agent.m_attributeMap.count(10), 0u);
}

TEST_F(HealthCycleTest, TruncatedOrGarbledResponsesAreRefusedOrTheRestIsProcessed)
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    ASSERT_NE(engine, nullptr);
    CHealthReq request;
    ASSERT_EQ(engine->GetHealthRequest(request), 0);
    CHealthClassInfoConfig& store = *engine->getHealthClassInfoConfig();
    const std::string lists = WatchLists(store);
    const std::string bytes = EncodeResponse(Answer(request, {{2, kUnhealthy}}), false);
    const std::string firewall = qs_test::HealthWorld::kFirewall;
    const size_t name = bytes.find(firewall);
    ASSERT_NE(name, std::string::npos);

    std::vector<std::pair<std::string, std::string>> inputs;
    for (size_t cut : {size_t(1), size_t(8), bytes.size() / 2, bytes.size() - 1})
        inputs.emplace_back("cut at " + std::to_string(cut), bytes.substr(0, cut));
    std::string longName = bytes;
    longName[name - 1] = '\xff'; // the firewall's name runs past its class
    inputs.emplace_back("name length", longName);
    std::string zeroName = bytes;
    zeroName[name - 1] = '\0';
    inputs.emplace_back("empty name", zeroName);
    std::string noise = bytes;
    for (size_t i = name; i < name + firewall.size() + 8 && i < noise.size(); ++i)
        noise[i] = static_cast<char>(0xA5 ^ i);
    inputs.emplace_back("noise", noise);

    for (const auto& [what, input] : inputs) {
        SCOPED_TRACE(what);
        qs_test::LogCapture log;
        CHealthRes response;
        const HRESULT decoded = DecodeResponse(input, false, response);
        if (decoded == 0) {
            CShaMessages messages;
            CLoggingAVRemediationHandler handler;
            engine->ProcessHealthResponse(response, FALSE, messages, handler);
            EXPECT_TRUE(log.Contains(L"ProcessHealthResponse: Finished processing Health Response"));
        } else {
            EXPECT_FALSE(log.Lines().empty());
        }
        EXPECT_EQ(WatchLists(store), lists);
    }
    // Nothing garbled reached the file either.
    EXPECT_TRUE(engine->UpdateHealthMonitorInfoFile());
    EXPECT_EQ(WatchLists(*std::make_unique<CHealthClassInfoConfig>()), lists);
}

TEST_F(HealthCycleTest, ClassesWithoutAnObjectFailTheResponseWhileTheOthersAreProcessed)
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    ASSERT_NE(engine, nullptr);
    CHealthReq request;
    ASSERT_EQ(engine->GetHealthRequest(request), 0);
    CHealthRes response = Answer(request, {});
    for (int id : {4, 10, 12}) {
        CHealthClassInfo record;
        record.m_classId = tagHealthClassType(id);
        record.m_hrStatus = 0;
        CApplicationInfo app;
        app.m_strName = "Anything";
        record.AddApplication(app);
        response.m_healthClassMap[tagHealthClassType(id)] = record;
    }
    qs_test::LogCapture log;
    CShaMessages messages;
    CLoggingAVRemediationHandler handler;
    engine->ClearHealthCheckResultsJson();
    EXPECT_EQ(engine->ProcessHealthResponse(response, FALSE, messages, handler), kFail);
    for (int id : {4, 10, 12})
        EXPECT_TRUE(log.Contains(
            L"ProcessHealthResponse: Cannot get V4 Health Class Info Factory for health class - " +
            std::to_wstring(id)))
            << id;
    const Json::Value result = engine->GetLastHealthCheckResultJson();
    EXPECT_EQ(result["healthy"].size(), kAllIds.size());
    EXPECT_EQ(result["unhealthy"].size(), 0u);
}

} // namespace
