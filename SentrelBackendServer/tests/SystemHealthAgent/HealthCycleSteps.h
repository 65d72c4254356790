// Steps of the whole health cycle shared by its tests: the encoder and the
// decoder in both forms, a server's answer built from a request, the wire's
// view of a record, actions added to a verdict and a patch-result callback.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/PMV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"
#include "SentrelBackendServer/server/ZuvURIRemediationCallBack.h"
#include "common/SoHFactory/HealthFactory.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SoHFactory/soh/AgentSoHConstructor.h"
#include "common/SoHFactory/soh/AgentSoHProcessor.h"
#include "testsupport/HealthRecordGen.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"

namespace qs_cycle {

using namespace VELMAR_COMMON;

// The engine built with the fourteen classes while this lives; freed after.
class EngineRegistration {
public:
    EngineRegistration() : m_previous(CHealthFactoryEx::SetClassRegistrar(&RegisterHealthClasses)) {}
    ~EngineRegistration()
    {
        CHealthFactoryEx::FreeInstance();
        CHealthFactoryEx::SetClassRegistrar(m_previous);
    }
    EngineRegistration(const EngineRegistration&) = delete;
    EngineRegistration& operator=(const EngineRegistration&) = delete;

private:
    CHealthFactoryEx::ClassRegistrar m_previous;
};

inline constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
inline constexpr HRESULT kUnhealthy = static_cast<HRESULT>(0xC0FF0002u);
inline const std::vector<uint32_t> kAllIds = {0, 1, 2, 3, 5, 6, 11, 13, 14, 15, 16, 17, 18, 19};

inline Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    std::istringstream in(text);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << errors << text;
    return value;
}

using qs_test::ReadFile;

inline std::string EncodeRequest(const CHealthReq& request, bool compressed)
{
    AgentSoHConstructor soh;
    CSoHFactory& encoder = *CSoHFactory::m_hInstance;
    EXPECT_EQ(compressed ? encoder.createCompressedSoHRequest(request, soh)
                         : encoder.createSoHRequest(request, soh),
              0);
    return soh.toByteString(true);
}

inline std::string EncodeResponse(const CHealthRes& response, bool compressed)
{
    AgentSoHConstructor soh;
    CSoHFactory& encoder = *CSoHFactory::m_hInstance;
    EXPECT_EQ(compressed ? encoder.createCompressedSoHResponse(response, soh)
                         : encoder.createSoHResponse(response, soh),
              0);
    return soh.toByteString(true);
}

inline HRESULT DecodeRequest(const std::string& bytes, bool compressed, CHealthReq& out)
{
    CAgentSoHProcessor soh;
    if (soh.initialize(reinterpret_cast<const BYTE*>(bytes.data()), UINT32(bytes.size()), FALSE, 0) != 0)
        return kFail;
    CHealthFactory decoder;
    return compressed ? decoder.createHealthRequestFromCompressedSoH(soh, out)
                      : decoder.createHealthRequest(soh, out);
}

inline HRESULT DecodeResponse(const std::string& bytes, bool compressed, CHealthRes& out)
{
    CAgentSoHProcessor soh;
    if (soh.initialize(reinterpret_cast<const BYTE*>(bytes.data()), UINT32(bytes.size()), FALSE, 0) != 0)
        return kFail;
    CHealthFactory decoder;
    return compressed ? decoder.createHealthResponseFromCompressedSoH(soh, out)
                      : decoder.createHealthResponse(soh, out);
}

// The server's answer to a request: every class and application of the
// request with the status given for its class (healthy when not named).
inline CHealthRes Answer(const CHealthReq& request, const std::map<uint32_t, HRESULT>& statuses)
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
inline void AsOnTheWire(CHealth& health)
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

inline std::vector<uint32_t> Ids(const CHealthReq& request)
{
    std::vector<uint32_t> ids;
    for (const auto& entry : request.m_healthClassMap)
        ids.push_back(entry.first);
    return ids;
}

inline std::set<std::string> Names(const Json::Value& array)
{
    std::set<std::string> names;
    for (const Json::Value& name : array)
        names.insert(name.asString());
    return names;
}

// Adds an action to the named application of a class of the response and
// allows remediation and notification for it.
inline void Action(CHealthRes& response, uint32_t id, const std::string& app, UINT16 attribute,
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

// The store's watch lists, as one text.
inline std::string WatchLists(CHealthClassInfoConfig& store)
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

// The request's bytes read back equal, plain and compressed. A request
// carries no class status: a decoded class has a new record's.
inline void ExpectRequestRoundTrips(const CHealthReq& request)
{
    CHealthReq sent = request;
    for (auto& entry : sent.m_healthClassMap)
        entry.second.m_hrStatus = CHealthClassInfo().m_hrStatus;
    AsOnTheWire(sent);
    for (bool compressed : {false, true}) {
        CHealthReq back;
        ASSERT_EQ(DecodeRequest(EncodeRequest(request, compressed), compressed, back), 0) << compressed;
        EXPECT_EQ(qs_test::DescribeDifference(sent, back), "") << compressed;
    }
}

// The verdict as the engine receives it: through the encoder and the
// decoder, which read back what the wire keeps of it.
inline CHealthRes ThroughTheWire(CHealthRes verdict, bool compressed)
{
    AsOnTheWire(verdict);
    CHealthRes response;
    EXPECT_EQ(DecodeResponse(EncodeResponse(verdict, compressed), compressed, response), 0);
    EXPECT_EQ(qs_test::DescribeDifference(verdict, response), "");
    return response;
}

// The engine's store writes "HealthMonitor.info" once, and not again while
// nothing changes.
inline void ExpectStoreWrittenOnce(CHealthFactoryEx& engine)
{
    qs_test::LogCapture log;
    EXPECT_TRUE(engine.UpdateHealthMonitorInfoFile());
    EXPECT_TRUE(engine.UpdateHealthMonitorInfoFile());
    EXPECT_EQ(log.Count(L"Health Monitor Info data has changed. Updating file."), 1u);
    EXPECT_EQ(log.Count(L"Health Monitor Info data has not changed. Update not required."), 1u);
}

// A verdict on request that installs the missing patches of agent through
// the real composite, its outcome handed to the engine; returns the
// engine's result once the outcome arrived.
inline HRESULT InstallPatchesByVerdict(CHealthFactoryEx& engine, const CHealthReq& request,
                                       const std::string& agent, bool compressed)
{
    CHealthRes verdict = Answer(request, {{11, kUnhealthy}});
    Action(verdict, 11, agent, PatchAgentInstallPatches, "\x02");
    PatchResultToEngine callback(engine);
    CZuvURIRemediationHandler composite;
    composite.SetRemediationCallback(&callback);
    CShaMessages messages;
    CHealthRes decoded;
    EXPECT_EQ(DecodeResponse(EncodeResponse(verdict, compressed), compressed, decoded), 0);
    const HRESULT result = engine.ProcessHealthResponse(decoded, TRUE, messages, composite);
    EXPECT_EQ(callback.WaitResult(), std::vector<bool>{true});
    return result;
}

} // namespace qs_cycle
