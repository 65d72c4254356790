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

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
constexpr HRESULT kUnhealthy = static_cast<HRESULT>(0xC0FF0002u);
const std::vector<uint32_t> kAllIds = {0, 1, 2, 3, 5, 6, 11, 13, 14, 15, 16, 17, 18, 19};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string EncodeRequest(const CHealthReq& request, bool compressed)
{
    AgentSoHConstructor soh;
    CSoHFactory& encoder = *CSoHFactory::m_hInstance;
    EXPECT_EQ(compressed ? encoder.createCompressedSoHRequest(request, soh)
                         : encoder.createSoHRequest(request, soh),
              0);
    return soh.toByteString(true);
}

std::string EncodeResponse(const CHealthRes& response, bool compressed)
{
    AgentSoHConstructor soh;
    CSoHFactory& encoder = *CSoHFactory::m_hInstance;
    EXPECT_EQ(compressed ? encoder.createCompressedSoHResponse(response, soh)
                         : encoder.createSoHResponse(response, soh),
              0);
    return soh.toByteString(true);
}

HRESULT DecodeRequest(const std::string& bytes, bool compressed, CHealthReq& out)
{
    CAgentSoHProcessor soh;
    if (soh.initialize(reinterpret_cast<const BYTE*>(bytes.data()), UINT32(bytes.size()), FALSE, 0) != 0)
        return kFail;
    CHealthFactory decoder;
    return compressed ? decoder.createHealthRequestFromCompressedSoH(soh, out)
                      : decoder.createHealthRequest(soh, out);
}

HRESULT DecodeResponse(const std::string& bytes, bool compressed, CHealthRes& out)
{
    CAgentSoHProcessor soh;
    if (soh.initialize(reinterpret_cast<const BYTE*>(bytes.data()), UINT32(bytes.size()), FALSE, 0) != 0)
        return kFail;
    CHealthFactory decoder;
    return compressed ? decoder.createHealthResponseFromCompressedSoH(soh, out)
                      : decoder.createHealthResponse(soh, out);
}

class HealthCycleTest : public ::testing::Test {
protected:
    void SetUp() override { m_registrar = CHealthFactoryEx::SetClassRegistrar(&RegisterHealthClasses); }
    void TearDown() override
    {
        CHealthFactoryEx::FreeInstance();
        CHealthFactoryEx::SetClassRegistrar(m_registrar);
    }

    qs_test::HealthWorld m_world;
    CHealthFactoryEx::ClassRegistrar m_registrar = nullptr;
};

// The server's answer to a request: every class and application of the
// request with the status given for its class (healthy when not named).
CHealthRes Answer(const CHealthReq& request, const std::map<uint32_t, HRESULT>& statuses)
{
    CHealthRes response;
    response.m_uiSystemHealthId = request.m_uiSystemHealthId;
    response.m_strProductName = request.m_strProductName;
    response.m_uiProductVersion = request.m_uiProductVersion;
    response.m_ucSoHVersion = request.m_ucSoHVersion;
    for (const auto& [id, record] : request.m_healthClassMap) {
        CHealthClassInfo answer = record;
        const auto status = statuses.find(id);
        answer.m_hrStatus = status == statuses.end() ? 0 : status->second;
        answer.m_complianceCodes.emplace(answer.m_hrStatus, answer.m_hrStatus);
        for (auto& app : answer.m_applicationMap)
            app.second.m_hrStatus = answer.m_hrStatus;
        response.m_healthClassMap[id] = answer;
    }
    return response;
}

// What the wire keeps: no compare flags, and applications keyed by their
// names (some classes key theirs by name, path and version).
void AsOnTheWire(CHealth& health)
{
    for (auto& [id, record] : health.m_healthClassMap) {
        record.m_bCompare = CHealthClassInfo().m_bCompare;
        std::map<std::string, CApplicationInfo> byName;
        for (const auto& [key, app] : record.m_applicationMap)
            byName[app.m_strName] = app;
        record.m_applicationMap = byName;
        for (auto& [name, app] : record.m_applicationMap)
            for (auto& [attributeId, attribute] : app.m_attributeMap)
                attribute.m_bCompare = CAttribute().m_bCompare;
    }
}

std::vector<uint32_t> Ids(const CHealthReq& request)
{
    std::vector<uint32_t> ids;
    for (const auto& entry : request.m_healthClassMap)
        ids.push_back(entry.first);
    return ids;
}

std::set<std::string> Names(const Json::Value& array)
{
    std::set<std::string> names;
    for (const Json::Value& name : array)
        names.insert(name.asString());
    return names;
}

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

    // 2. The encoder's bytes read back equal, plain and compressed. A
    // request carries no class status: a decoded class has a new record's.
    CHealthReq sent = request;
    for (auto& entry : sent.m_healthClassMap)
        entry.second.m_hrStatus = CHealthClassInfo().m_hrStatus;
    AsOnTheWire(sent);
    for (bool compressed : {false, true}) {
        CHealthReq back;
        ASSERT_EQ(DecodeRequest(EncodeRequest(request, compressed), compressed, back), 0) << compressed;
        EXPECT_EQ(qs_test::DescribeDifference(sent, back), "") << compressed;
    }

    // 3. The server's verdict, through the encoder and the decoder.
    const std::map<uint32_t, HRESULT> statuses = {{2, kUnhealthy}, {18, kUnhealthy}};
    CHealthRes verdict = Answer(request, statuses);
    AsOnTheWire(verdict);
    CHealthRes response;
    ASSERT_EQ(DecodeResponse(EncodeResponse(verdict, true), true, response), 0);
    EXPECT_EQ(qs_test::DescribeDifference(verdict, response), "");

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
    {
        qs_test::LogCapture log;
        EXPECT_TRUE(engine->UpdateHealthMonitorInfoFile());
        EXPECT_TRUE(engine->UpdateHealthMonitorInfoFile());
        EXPECT_EQ(log.Count(L"Health Monitor Info data has changed. Updating file."), 1u);
        EXPECT_EQ(log.Count(L"Health Monitor Info data has not changed. Update not required."), 1u);
    }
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

// Adds an action to the named application of a class of the response and
// allows remediation and notification for it.
void Action(CHealthRes& response, uint32_t id, const std::string& app, UINT16 attribute,
            const std::string& value)
{
    CHealthClassInfo& record = response.m_healthClassMap.at(tagHealthClassType(id));
    CApplicationInfo& target = record.m_applicationMap[app];
    target.m_strName = app;
    target.m_hrStatus = record.m_hrStatus;
    target.AddAttribute(CAttribute(attribute, value));
    target.AddAttribute(CAttribute(EnableNotification, std::string(1, '\x01')));
    target.AddAttribute(CAttribute(EnableRemediation, std::string(1, '\x01')));
}

// Hands the outcome of a patch installation to the engine, as the health
// processor does, and lets the test wait for it.
class PatchResultToEngine : public IZuvURIRemediationCallBack {
public:
    explicit PatchResultToEngine(CHealthFactoryEx& engine) : m_engine(engine) {}
    bool SetRemediationProgressStatusMsg(const std::wstring&, const std::wstring&) override { return true; }
    bool SetMissingPatchesInstallationResult(bool installed) override
    {
        const bool taken = m_engine.SetMissingPatchesInstallationResult(installed);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results.push_back(installed);
        m_changed.notify_all();
        return taken;
    }
    std::vector<bool> WaitResult()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_results.empty(); });
        return m_results;
    }

private:
    CHealthFactoryEx& m_engine;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_results;
};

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
    CHealthRes installVerdict = Answer(next, {{11, kUnhealthy}});
    Action(installVerdict, 11, qs_test::HealthWorld::kPatches, PatchAgentInstallPatches, "\x02");
    PatchResultToEngine callback(*engine);
    {
        CZuvURIRemediationHandler composite;
        composite.SetRemediationCallback(&callback);
        CShaMessages installMessages;
        CHealthRes decoded;
        ASSERT_EQ(DecodeResponse(EncodeResponse(installVerdict, true), true, decoded), 0);
        engine->ProcessHealthResponse(decoded, TRUE, installMessages, composite);
        EXPECT_EQ(callback.WaitResult(), std::vector<bool>{true});
    }
    EXPECT_EQ(sdk.Calls("InstallPatchAgentMissingPatches"), 1u);
    CHealthReq patched;
    ASSERT_EQ(engine->GetHealthRequest(patched), 0);
    EXPECT_EQ(sdk.Calls("GetPatchAgentMissingPatches"), 2u);
    // No missing patch: no list of them.
    const CApplicationInfo& agent = patched.m_healthClassMap.at(HEALTH_CLASS_PATCH_MANAGEMENT)
                                        .m_applicationMap.at(qs_test::HealthWorld::kPatches);
    EXPECT_EQ(agent.m_attributeMap.count(10), 0u);
}

// The store's watch lists, as one text.
std::string WatchLists(CHealthClassInfoConfig& store)
{
    std::string text;
    for (const std::string& file : store.getFilesToMonitor())
        text += file + ";";
    for (const std::wstring& service : store.getServicesToMonitor())
        text += std::string(service.begin(), service.end()) + ";";
    text += std::to_string(store.getProcsToMonitor().size()) + ";";
    text += std::to_string(store.getInstalledAppsToMonitorList().size()) + ";";
    return text + CHealthClassInfoConfig::GetCustomScriptNamesList(store.getScriptsToMonitor());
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
