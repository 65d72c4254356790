/*
 * Checks how the engine gathers a health request from its registered classes, hands a response
 * back to them and stores the results as JSON. A registrar hook fills the engine with fake classes
 * during GetInstance, and a global record of pointers lets the tests steer those fakes and read
 * their counters. Tests therefore call GetInstance before touching the record, except where
 * construction itself is meant to fail.
 */
#include <stdexcept>

#include <boost/thread/exceptions.hpp>
#include <gtest/gtest.h>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "SentrelBackendServer/SystemHealthAgent/LoggingRemediationHandlers.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/backendfakes/FakeHealthClass.h"

using qs_test::FakeHealthClass;
using namespace VELMAR_COMMON;

namespace {

// The classes the registrar made for the engine under test.
struct Registered {
    FakeHealthClass* system = nullptr;
    FakeHealthClass* services = nullptr;
    // This and the next class share id 6, one native and one from the SDK, to test which of them
    // the engine prefers.
    FakeHealthClass* nativeProcesses = nullptr;
    FakeHealthClass* sdkProcesses = nullptr;
    FakeHealthClass* firewall = nullptr;
    FakeHealthClass* patches = nullptr;
    // Makes the next registration throw; the registrar clears it, so only one construction fails.
    bool throwOnce = false;
};
// Filled when the engine is constructed. The engine deletes the classes, so the pointers are good
// only until it is freed.
Registered g_registered;

Json::Value Array(const char* element)
{
    Json::Value array(Json::arrayValue);
    array.append(element);
    return array;
}

void RegisterFakes(CHealthFactoryEx& engine)
{
    if (g_registered.throwOnce) {
        // Cleared before the throw, so that the next GetInstance succeeds. One class is registered
        // first, which means the construction fails with the engine already partly filled.
        g_registered.throwOnce = false;
        engine.RegisterNativeHealthClass(new FakeHealthClass(0, "system"));
        throw std::runtime_error("no classes today");
    }
    // The fakes share the engine's own config, so switching off collection for a class can be seen
    // both on the class and in the config.
    auto* config = engine.getHealthClassInfoConfig();
    g_registered.system = new FakeHealthClass(0, "system", config);
    g_registered.services = new FakeHealthClass(1, "services", config);
    g_registered.nativeProcesses = new FakeHealthClass(6, "processes", config);
    g_registered.sdkProcesses = new FakeHealthClass(6, "sdk_processes", config);
    g_registered.firewall = new FakeHealthClass(2, "firewall", config);
    g_registered.patches = new FakeHealthClass(11, "patch_agent", config);
    // Six classes under five ids: 0, 1, 2, 6 and 11, with id 6 registered on both sides. The map
    // the engine hands out therefore has 5 entries.
    engine.RegisterNativeHealthClass(g_registered.system);
    engine.RegisterNativeHealthClass(g_registered.services);
    engine.RegisterNativeHealthClass(g_registered.nativeProcesses);
    engine.RegisterSdkHealthClass(g_registered.sdkProcesses);
    engine.RegisterSdkHealthClass(g_registered.firewall);
    engine.RegisterSdkHealthClass(g_registered.patches);
}

// A class whose collection is interrupted.
class InterruptedClass : public FakeHealthClass {
public:
    using FakeHealthClass::FakeHealthClass;
    // This exception type doesn't derive from std::exception, so a handler for standard exceptions
    // alone would not see it.
    HRESULT GetHealth(CHealthClassInfo&) override { throw boost::thread_interrupted(); }
};

class HealthFactoryExTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SystemUtils::SetRootFolder(m_root.Path());
        m_previous = CHealthFactoryEx::SetClassRegistrar(&RegisterFakes);
        g_registered = Registered();
    }
    void TearDown() override
    {
        // Freed while the scratch folder is still the root and before the registrar changes back.
        CHealthFactoryEx::FreeInstance();
        CHealthFactoryEx::SetClassRegistrar(m_previous);
        SystemUtils::SetRootFolder("");
    }

    // Builds a class record with the given verdict, 0 for healthy, and one application, so that it
    // is not an empty record.
    static CHealthClassInfo Record(tagHealthClassType id, HRESULT status)
    {
        CHealthClassInfo record;
        record.m_classId = id;
        record.m_hrStatus = status;
        CApplicationInfo app;
        app.m_strName = "FakeApp";
        record.AddApplication(app);
        return record;
    }

    qs_test::ScratchDir m_root;
    CHealthFactoryEx::ClassRegistrar m_previous = nullptr;
    CShaMessages m_messages;
    CLoggingAVRemediationHandler m_handler;
};

} // namespace

TEST_F(HealthFactoryExTest, RequestHasTheHeaderAndTheClassesThatReported)
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    ASSERT_NE(engine, nullptr);
    // Of the ids 0, 1, 2, 6 and 11, this one drops out because it adds no application and the
    // firewall because its collection fails, which leaves 0, 6 and 11. Neither makes the request
    // as a whole fail.
    g_registered.services->reportApplication = false; // nothing to report
    g_registered.firewall->collectStatus = -5;        // fails after adding its application

    CHealthReq request;
    request.AddHealthClass(Record(HEALTH_CLASS_CUSTOM_SCRIPT, 0)); // emptied first
    EXPECT_EQ(engine->GetHealthRequest(request), 0);
    EXPECT_EQ(request.m_uiSystemHealthId, 0x635302u);
    EXPECT_EQ(request.m_strProductName, "DAZA");
    EXPECT_EQ(request.m_uiProductVersion, 0x01000000u);
    EXPECT_EQ(request.m_ucSoHVersion, 1);

    std::vector<int> ids;
    for (const auto& entry : request.m_healthClassMap)
        ids.push_back(entry.first);
    EXPECT_EQ(ids, (std::vector<int>{0, 6, 11}));
    // Native beats SDK on one id.
    EXPECT_EQ(g_registered.nativeProcesses->collections, 1);
    EXPECT_EQ(g_registered.sdkProcesses->collections, 0);
    EXPECT_EQ(engine->GetHealthClassInfoFactoryMap().at(HEALTH_CLASS_PROCESSES),
              g_registered.nativeProcesses);
}

TEST_F(HealthFactoryExTest, AnInterruptedClassIsLoggedAndEndsTheRequest)
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    ASSERT_NE(engine, nullptr);
    // Takes the place of the fake firewall under id 2. The recorded pointer is set to null because
    // the class it named is no longer registered.
    engine->RegisterSdkHealthClass(new InterruptedClass(2, "firewall"));
    g_registered.firewall = nullptr;
    qs_test::LogCapture log;
    CHealthReq request;
    EXPECT_THROW(engine->GetHealthRequest(request), boost::thread_interrupted);
    EXPECT_TRUE(log.Contains(L"GetHealthRequest: Caught Thread interrupted exception."));
    EXPECT_FALSE(log.Contains(L"GetHealthRequest: Finished collecting"));
    // Classes are collected in order of id: 1 has run, 2 throws, and 6 is never reached.
    EXPECT_EQ(g_registered.services->collections, 1);
    EXPECT_EQ(g_registered.nativeProcesses->collections, 0);
}

TEST_F(HealthFactoryExTest, ResponseWithoutClassesSwitchesEveryClassOff)
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    ASSERT_NE(engine, nullptr);
    CHealthRes response;
    // The non-ASCII letter checks that the UTF-8 text is converted to wide characters and not
    // copied byte by byte.
    response.m_strQuarantineMessage = "Quarantined: ünhealthy";
    EXPECT_EQ(engine->ProcessHealthResponse(response, false, m_messages, m_handler), 0);
    EXPECT_EQ(m_messages.GetQuarantineMessage(), L"Quarantined: ünhealthy");
    for (const auto& entry : engine->GetHealthClassInfoFactoryMap()) {
        EXPECT_FALSE(entry.second->getEnableCollectHealth());
        EXPECT_FALSE(entry.second->getCompareHealth());
        EXPECT_FALSE(engine->getHealthClassInfoConfig()->getEnableCollectHealth(entry.first));
    }
    // With no class in the response both lists are still there but empty, while the remediation
    // result is null rather than an empty object.
    Json::Value expected(Json::objectValue);
    expected["healthy"] = Json::Value(Json::arrayValue);
    expected["unhealthy"] = Json::Value(Json::arrayValue);
    EXPECT_EQ(engine->GetLastHealthCheckResultJson(), expected);
    EXPECT_TRUE(engine->GetLastAutoRemediationResultJson().isNull());
}

TEST_F(HealthFactoryExTest, UnknownClassFailsTheResponseButTheOthersAreProcessed)
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    ASSERT_NE(engine, nullptr);
    g_registered.services->actionResultKey = "services_started";
    CHealthRes response;
    response.AddHealthClass(Record(HEALTH_CLASS_SYSTEM_INFO, 0));
    response.AddHealthClass(Record(HEALTH_CLASS_SERVICES, 1));
    // No class is registered for this id, so it alone causes the error code; the two records
    // before it are still handed to their classes.
    response.AddHealthClass(Record(HEALTH_CLASS_ANTISPYWARE, 0));
    EXPECT_EQ(engine->ProcessHealthResponse(response, true, m_messages, m_handler),
              static_cast<HRESULT>(0x80000008u));
    EXPECT_EQ(g_registered.system->responses, 1);
    EXPECT_EQ(g_registered.services->responses, 1);
    EXPECT_TRUE(g_registered.services->actionRemediate);
    // Registered but not named in the response, so it is not called and gets no entry in the
    // results.
    EXPECT_EQ(g_registered.firewall->responses, 0);

    const Json::Value result = engine->GetLastHealthCheckResultJson();
    EXPECT_EQ(result["healthy"], Array("system"));
    EXPECT_EQ(result["unhealthy"], Array("services"));
    EXPECT_EQ(result["system"]["apt"], "HEALTHY");
    EXPECT_EQ(result["services"]["apt"], "UNHEALTHY");
    EXPECT_FALSE(result.isMember("firewall"));
    const Json::Value remediation = engine->GetLastAutoRemediationResultJson();
    EXPECT_TRUE(remediation["services"]["services_started"].asBool());
    EXPECT_TRUE(remediation["services"]["remediate"].asBool());
    // The classes of the response collect again; the others stay off.
    EXPECT_TRUE(g_registered.services->getEnableCollectHealth());
    EXPECT_FALSE(g_registered.firewall->getEnableCollectHealth());
    // Only one heading and one action text arrive although two classes were processed: the healthy
    // one adds nothing.
    EXPECT_EQ(m_messages.GetMessageList(), (std::list<std::wstring>{L"\nFake Check:\r", L"Fake action.\r"}));
}

TEST_F(HealthFactoryExTest, StoredResultsAppendToArraysUntilCleared)
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    ASSERT_NE(engine, nullptr);
    Json::Value first(Json::objectValue);
    first["healthy"] = Array("system");
    engine->SetHealthCheckResultJson(first);
    // The first store sets "healthy" to ["system"]. The second appends its whole array as one
    // element, giving ["system", ["system"]], so the size is 2 and the second element is itself an
    // array.
    engine->SetHealthCheckResultJson(first);
    const Json::Value nested = engine->GetLastHealthCheckResultJson()["healthy"];
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(nested[0], "system");
    EXPECT_EQ(nested[1], Array("system"));
    engine->ClearHealthCheckResultsJson();
    // Clearing leaves an empty object here, but null for the remediation results below.
    EXPECT_EQ(engine->GetLastHealthCheckResultJson(), Json::Value(Json::objectValue));
    engine->ClearAutoRemediationResultsJson();
    EXPECT_TRUE(engine->GetLastAutoRemediationResultJson().isNull());
}

TEST_F(HealthFactoryExTest, ThrowingConstructionGivesNullAndTheNextCallRetries)
{
    g_registered.throwOnce = true;
    // The exception doesn't leave GetInstance; it becomes a null pointer, which callers have to
    // check. Nothing is kept from the failed attempt, so the next call builds a new engine, and
    // later calls return that same one.
    EXPECT_EQ(CHealthFactoryEx::GetInstance(), nullptr);
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(CHealthFactoryEx::GetInstance(), engine);
    EXPECT_EQ(engine->GetHealthClassInfoFactoryMap().size(), 5u);
}

TEST_F(HealthFactoryExTest, CacheResetPatchResultAndFileUpdate)
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    ASSERT_NE(engine, nullptr);
    engine->resetCache();
    // A reset reaches both classes with id 6, including the SDK one that is passed over when a
    // request is collected.
    EXPECT_EQ(g_registered.nativeProcesses->resets, 1);
    EXPECT_EQ(g_registered.sdkProcesses->resets, 1);
    // The fake patch class does not take installation results.
    EXPECT_FALSE(engine->SetMissingPatchesInstallationResult(true));

    EXPECT_TRUE(engine->UpdateHealthMonitorInfoFile());
    CHealthClassInfoConfig* config = engine->getHealthClassInfoConfig();
    config->setFilesToMonitor({"/etc/hosts"});
    EXPECT_TRUE(engine->UpdateHealthMonitorInfoFile());
    // A second config object reads the file anew, so the path can only have come from disk and not
    // from the engine's memory.
    CHealthClassInfoConfig reread(config->GetFilePath());
    EXPECT_EQ(reread.getFilesToMonitor(), std::set<std::string>{"/etc/hosts"});
}
