// The whole health cycle on one fixture machine: the engine with its fourteen
// registered classes collects, the request goes through the encoder and the
// decoder, a server response goes the same way back and is evaluated, and
// the next collections are served from the classes' caches.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "SentrelBackendServer/SystemHealthAgent/LoggingRemediationHandlers.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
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
