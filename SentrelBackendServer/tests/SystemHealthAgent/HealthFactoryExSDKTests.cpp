/*
 * Drives the health engine singleton against a scripted fake of the OESIS SDK and checks how
 * loading, unloading and failing SDK calls change its facade, its SDK classes and its cached
 * answers. Tests write the script before the first GetInstance, because construction already runs
 * the SDK set-up through the registrar that the fixture installs. Fake classes note themselves in
 * a global list, so a test can count creations and reach objects that the engine deletes. The last
 * two tests hold one thread at a gate to show that an unload and the delivery of a patch result
 * exclude each other.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/backendfakes/FakeHealthClass.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

using qs_test::FakeHealthClass;
using qs_test::FakeSdkScript;

namespace {

// Pointers in creation order, never removed when the engine deletes a class. After an unload the
// older entries dangle, so only the size and the entries of the newest load may be used.
std::vector<FakeHealthClass*> g_created;

// Notes the new fake and passes it on. The engine deletes it at unload or when it is freed, so
// nothing here may delete it.
CHealthClassInfoFactory* Create(uint32_t id, const char* name, CHealthClassInfoConfig* config)
{
    g_created.push_back(new FakeHealthClass(id, name, config));
    return g_created.back();
}

class HealthFactoryExSDKTest : public ::testing::Test {
protected:
    // The root folder, registrar and factory list are static settings that construction uses, so
    // they must be in place before the first GetInstance. Each hook setter returns the previous
    // value, which TearDown puts back.
    void SetUp() override
    {
        VELMAR_COMMON::SystemUtils::SetRootFolder(m_root.Path());
        m_fake = std::make_unique<qs_test::FakeSdkInstall>();
        // The SDK set-up alone: the native classes play no part here.
        m_registrar =
            CHealthFactoryEx::SetClassRegistrar([](CHealthFactoryEx& engine) { engine.InitializeV4SDK(); });
        // The wide name of an entry ends up in the engine's log: the reload test looks for
        // "Created AntiVirus". The order counts too, as antivirus becomes entry 0 of the created
        // list and virtual machines entry 1.
        m_factories = CHealthFactoryEx::SetSdkClassFactories(
            {{L"AntiVirus", [](CHealthClassInfoConfig* c) { return Create(3, "antivirus", c); }},
             {L"Virtual Machine",
              [](CHealthClassInfoConfig* c) { return Create(14, "virtual_machines", c); }}});
        g_created.clear();
    }
    void TearDown() override
    {
        // The engine goes first, while the fake SDK and the hooks it was built with are still
        // there. The table tests also come here with no engine alive, so freeing has to work when
        // there is nothing to free.
        CHealthFactoryEx::FreeInstance();
        m_fake.reset();
        CHealthFactoryEx::SetSdkClassFactories(m_factories);
        CHealthFactoryEx::SetClassRegistrar(m_registrar);
        VELMAR_COMMON::SystemUtils::SetRootFolder("");
    }

    FakeSdkScript& Script() { return *m_fake->script; }
    // Facades alive at this moment: after one load, unload and load, 2 created minus 1 deleted
    // gives 1. A leaked facade shows as a number that stays too high.
    size_t FacadesHeld() { return Script().facadesCreated - Script().facadesDeleted; }
    // Counts the entries of the class map with id 3 or 14, the two ids the fixture's factories
    // make; each match adds 1, so the result is 0 to 2.
    static size_t SdkClasses(CHealthFactoryEx& engine)
    {
        size_t count = 0;
        for (const auto& entry : engine.GetHealthClassInfoFactoryMap())
            count += entry.first == 3 || entry.first == 14;
        return count;
    }

    qs_test::ScratchDir m_root;
    std::unique_ptr<qs_test::FakeSdkInstall> m_fake;
    CHealthFactoryEx::ClassRegistrar m_registrar = nullptr;
    std::vector<CHealthFactoryEx::SdkClassFactory> m_factories;
};

TEST_F(HealthFactoryExSDKTest, SetUpStatesOverLoadAndUnload)
{
    struct Step {
        char op; // 'L' load, 'U' unload
        // Replaces all scripted results before the step, so a failure set for construction doesn't
        // carry over unless the step repeats it. A call without an entry succeeds.
        std::map<std::string, int32_t> results;
        bool returns;
    };
    struct Case {
        const char* name;
        std::map<std::string, int32_t> atConstruction;
        bool facade; // null facade at construction
        std::vector<Step> steps;
        // This and the fields below describe the state after the last step. The class count is
        // what the map holds now, while the two call counts add up over the whole row: unload then
        // load ends with 2 classes in the map but 4 created.
        size_t held;
        bool initialised;
        size_t classes;
        size_t initializeCalls;
        size_t classesCreated;
    };
    // Loading an initialised engine does nothing, so Initialize stays at 1 call and 2 classes.
    // Loading after a failed Initialize tries again: 2 calls and 4 created classes, because the
    // failed attempt had made its classes too. Unloading after a failure returns true but leaves
    // the facade and both classes in place.
    const std::vector<Case> cases = {
        {"constructed: initialised", {}, true, {}, 1, true, 2, 1, 2},
        {"constructed: failed", {{"Initialize", -2}}, true, {}, 1, false, 2, 1, 2},
        {"constructed: not set up", {}, false, {}, 0, false, 0, 0, 0},
        {"initialised, unloaded", {}, true, {{'U', {}, true}}, 0, false, 0, 1, 2},
        {"unloaded, loaded", {}, true, {{'U', {}, true}, {'L', {}, true}}, 1, true, 2, 2, 4},
        {"initialised, loaded again", {}, true, {{'L', {}, true}}, 1, true, 2, 1, 2},
        {"failed, loaded with success", {{"Initialize", -2}}, true, {{'L', {}, true}}, 1, true, 2, 2, 4},
        {"failed, loaded with failure",
         {{"Initialize", -2}},
         true,
         {{'L', {{"Initialize", -2}}, false}},
         1,
         false,
         2,
         2,
         4},
        {"failed, unloaded: nothing changes",
         {{"Initialize", -2}},
         true,
         {{'U', {}, true}},
         1,
         false,
         2,
         1,
         2},
        {"teardown failing: unloaded all the same",
         {},
         true,
         {{'U', {{"Deinitialize", -7}}, false}},
         0,
         false,
         0,
         1,
         2},
        {"teardown answering -5 is no failure",
         {},
         true,
         {{'U', {{"Deinitialize", -5}}, true}},
         0,
         false,
         0,
         1,
         2},
        {"not set up, loaded", {}, false, {{'L', {}, true}}, 1, true, 2, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs an engine built under its own script, so the fixture is taken down and
        // set up by hand. Restoring the hooks before saving them again keeps the saved values the
        // original ones.
        TearDown();
        SetUp();
        // Has to come before GetInstance, since Initialize is called during construction.
        Script().results = c.atConstruction;
        Script().calls.clear();
        // A factory that gives null leaves the engine without a facade: construction still
        // succeeds, but no class is made and Initialize is not called.
        if (!c.facade)
            COesisSDKWrapper::SetInstanceFactory([] { return nullptr; });
        CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
        ASSERT_NE(engine, nullptr);
        if (!c.facade) {
            // The working factory comes back only after construction, so that a later load step
            // can succeed. The lambda keeps its own handle on the script, so new facades count
            // into the same totals.
            auto script = m_fake->script;
            COesisSDKWrapper::SetInstanceFactory(
                [script] { return new qs_test::FakeOesisSDKWrapper(script); });
        }
        for (const Step& step : c.steps) {
            Script().results = step.results;
            EXPECT_EQ(step.op == 'L' ? engine->LoadOesisSDK() : engine->UnloadOesisSDK(), step.returns);
        }
        EXPECT_EQ(FacadesHeld(), c.held);
        EXPECT_EQ(engine->IsSDKInitialized(), c.initialised);
        EXPECT_EQ(SdkClasses(*engine), c.classes);
        EXPECT_EQ(Script().Calls("Initialize"), c.initializeCalls);
        EXPECT_EQ(g_created.size(), c.classesCreated);
        CHealthFactoryEx::FreeInstance();
        EXPECT_EQ(FacadesHeld(), 0u); // the engine frees the facade in every state
    }
}

TEST_F(HealthFactoryExSDKTest, SetUpSettingsAndFreshClassesAfterAReload)
{
    Script().sdkVersion = "4.3.0";
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    const OesisSettings& settings = Script().settings;
    // The exact size makes the test fail when the engine passes a setting that is not checked
    // below.
    ASSERT_EQ(settings.size(), 5u);
    EXPECT_FALSE(settings.at(L"skip_signature_check").asBool());
    EXPECT_TRUE(settings.at(L"service_mode").asBool());
    EXPECT_TRUE(settings.at(L"silent_mode").asBool());
    EXPECT_FALSE(settings.at(L"online_mode").asBool());
    EXPECT_FALSE(settings.at(L"enable_pretty_print").asBool());

    // Collecting once leaves a mark on the first antivirus object, so the reload can be shown to
    // bring a new one with no collections and no last result. The unload deletes this object, so
    // the pointer is not used after it.
    FakeHealthClass* before = g_created[0];
    VELMAR_COMMON::CHealthClassInfo record;
    before->GetHealth(record);
    qs_test::LogCapture log;
    EXPECT_TRUE(engine->UnloadOesisSDK());
    EXPECT_TRUE(log.Contains(L"DeinitializeV4SDK: Deleting Health Class Info Factory for V4 - "));
    EXPECT_TRUE(engine->LoadOesisSDK());
    EXPECT_TRUE(log.Contains(L"InitializeV4SDK: Created AntiVirus Health Class Info Factory for V4"));
    // Two classes from construction and two from the reload; index 2 is therefore the new
    // antivirus class, and the map has to point to it.
    ASSERT_EQ(g_created.size(), 4u);
    const auto classes = engine->GetHealthClassInfoFactoryMap();
    EXPECT_EQ(classes.at(VELMAR_COMMON::tagHealthClassType(3)), g_created[2]);
    EXPECT_EQ(g_created[2]->collections, 0);
    EXPECT_TRUE(g_created[2]->getLastHealthCheckResult().empty());

    std::string type;
    std::string version;
    EXPECT_TRUE(engine->UnloadOesisSDK());
    engine->GetOesisSDKTypeAndVersion(type, version);
    EXPECT_EQ(type, "V4");
    EXPECT_EQ(version, "4.3.0"); // outlives the unload
}

TEST_F(HealthFactoryExSDKTest, HostMachineTypes)
{
    struct Case {
        const char* name;
        std::function<void(FakeSdkScript&)> script;
        std::string type;
    };
    // The virtual check comes first and wins over the computer type. Otherwise the type is
    // compared without regard to case, an unlisted or empty one gives "Other", and only a failing
    // GetOSInfo gives "Unknown".
    const std::vector<Case> cases = {
        {"a virtual host", [](FakeSdkScript& s) { s.host.m_isVirtual = true; }, "VirtualMachine"},
        {"laptop in lower case", [](FakeSdkScript& s) { s.osInfo.m_computerType = "laptop"; }, "Laptop"},
        {"desktop", [](FakeSdkScript& s) { s.osInfo.m_computerType = "Desktop"; }, "Desktop"},
        {"SERVER", [](FakeSdkScript& s) { s.osInfo.m_computerType = "SERVER"; }, "Server"},
        {"an empty computer type", [](FakeSdkScript& s) { s.osInfo.m_computerType = ""; }, "Other"},
        {"the virtual check failing, a desktop",
         [](FakeSdkScript& s) {
             // The flag is true but the call reports -5, so the flag must not count and the answer
             // comes from the computer type.
             s.host.m_isVirtual = true;
             s.osInfo.m_computerType = "Desktop";
             s.results = {{"IsMachineVirtual", -5}};
         },
         "Desktop"},
        {"OS information failing",
         [](FakeSdkScript& s) {
             s.results = {{"GetOSInfo", -3}};
         },
         "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.script(Script());
        CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
        std::string type;
        engine->GetHostMachineType(type);
        EXPECT_EQ(type, c.type);
        // Cached: the SDK is not asked again.
        const size_t asked = Script().Calls("GetOSInfo") + Script().Calls("IsMachineVirtual");
        engine->GetHostMachineType(type);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(Script().Calls("GetOSInfo") + Script().Calls("IsMachineVirtual"), asked);
    }
}

TEST_F(HealthFactoryExSDKTest, AnUnknownHostTypeCachedWhileUnloadedStays)
{
    // A real query would answer "Laptop", so the "Unknown" after the reload can only come from the
    // cache. The zero GetOSInfo calls at the end confirm that the SDK was not asked, not even
    // during construction.
    Script().osInfo.m_computerType = "Laptop";
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    ASSERT_TRUE(engine->UnloadOesisSDK());
    std::string type;
    qs_test::LogCapture log;
    engine->GetHostMachineType(type);
    EXPECT_EQ(type, "Unknown");
    EXPECT_TRUE(
        log.Contains(L"GetHostMachineType:Failed to detect machine type.m_pOesisSDKWrapper instance null"));
    ASSERT_TRUE(engine->LoadOesisSDK());
    engine->GetHostMachineType(type);
    EXPECT_EQ(type, "Unknown");
    EXPECT_EQ(Script().Calls("GetOSInfo"), 0u);
}

// A patch class whose destruction waits at a gate, so that the SDK's unload
// can be held half done; it notes a result that reaches it meanwhile.
struct UnloadGate {
    // Guards all the flags below. They are set from the test thread and from the two worker
    // threads, and a waiter tests its condition while holding it.
    std::mutex mutex;
    std::condition_variable changed;
    bool dying = false;
    bool open = false;
    bool delivered = false;
    bool resultWhileDying = false;
    bool inside = false;
    bool deletedWhileInside = false;

    // The gate is global and keeps its flags from test to test. An "open" left over from an
    // earlier test would let the next blocked thread straight through, so each gate test resets it
    // before making the engine.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        dying = open = delivered = resultWhileDying = inside = deletedWhileInside = false;
    }
    // Returns what the condition says at the end, so false means the time ran out. The ten seconds
    // keep a failed test from hanging; a short limit is used where the event is expected not to
    // happen.
    template <typename Pred> bool Wait(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, pred);
    }
    // Takes a pointer to member so that one function can raise any flag. It wakes all waiters,
    // because threads waiting for different flags share one condition variable.
    void Set(bool UnloadGate::*flag)
    {
        std::lock_guard<std::mutex> lock(mutex);
        this->*flag = true;
        changed.notify_all();
    }
};
UnloadGate g_gate;

// The second base is what lets the engine hand over an installation result; a plain fake with id
// 11 lacks it and the engine answers false.
class GatedPatchClass : public FakeHealthClass, public CMissingPatchesInstallationResultSink {
public:
    explicit GatedPatchClass(CHealthClassInfoConfig* config) : FakeHealthClass(11, "patch_agent", config) {}
    ~GatedPatchClass() override
    {
        // Announces the deletion before blocking, so the test knows the unload is halfway through
        // when it sends the result.
        g_gate.Set(&UnloadGate::dying);
        g_gate.Wait([] { return g_gate.open; });
    }
    bool SetMissingPatchesInstallationResult(bool) override
    {
        // Locks the mutex itself rather than calling Set, because it has to read one flag and
        // write another in one step, and Set would lock the same mutex again.
        std::lock_guard<std::mutex> lock(g_gate.mutex);
        if (g_gate.dying)
            g_gate.resultWhileDying = true;
        return true;
    }
};

TEST_F(HealthFactoryExSDKTest, APatchResultDuringAnUnloadWaitsForIt)
{
    g_gate.Reset();
    // Replaces the fixture's two factories before GetInstance, as the classes are made during
    // construction. TearDown puts back the list saved in SetUp, so nothing needs restoring here.
    CHealthFactoryEx::SetSdkClassFactories(
        {{L"PatchManagement",
          [](CHealthClassInfoConfig* c) -> CHealthClassInfoFactory* { return new GatedPatchClass(c); }}});
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    // Shows that the class takes results while loaded, so the false further down is due to the
    // unload alone.
    ASSERT_TRUE(engine->SetMissingPatchesInstallationResult(true));

    qs_test::LogCapture log;
    std::thread unload([engine] { EXPECT_TRUE(engine->UnloadOesisSDK()); });
    // From here the unload thread is inside the destructor and stays there until the gate opens.
    ASSERT_TRUE(g_gate.Wait([] { return g_gate.dying; }));
    // Starts as true so that the expected false proves the call wrote it. It is read only after
    // the thread is joined.
    bool result = true;
    std::thread deliver([engine, &result] {
        result = engine->SetMissingPatchesInstallationResult(true);
        g_gate.Set(&UnloadGate::delivered);
    });
    // The result has to wait for the unload; this window only gives a
    // faulty engine the chance to deliver it early.
    EXPECT_FALSE(g_gate.Wait([] { return g_gate.delivered; }, std::chrono::milliseconds(300)));
    g_gate.Set(&UnloadGate::open);
    unload.join();
    deliver.join();
    // Both threads are joined, so the flags can be read without the lock. Once the unload is over
    // the class is gone from the map, so the waiting result finds none and comes back false.
    EXPECT_FALSE(g_gate.resultWhileDying);
    EXPECT_FALSE(result);
    EXPECT_TRUE(log.Contains(
        L"SetMissingPatchesInstallationResult: Cannot get Health Class Info Factory for health class - 11"));
}

// A patch class whose result waits at the gate, so that an unload can start
// while a result is inside it; it notes a deletion that comes meanwhile.
class HeldResultPatchClass : public FakeHealthClass, public CMissingPatchesInstallationResultSink {
public:
    explicit HeldResultPatchClass(CHealthClassInfoConfig* config) : FakeHealthClass(11, "patch_agent", config)
    {
    }
    ~HeldResultPatchClass() override
    {
        // Unlike the other gate class this destructor doesn't wait: it copies whether a result is
        // still inside, then reports the deletion.
        std::lock_guard<std::mutex> lock(g_gate.mutex);
        g_gate.deletedWhileInside = g_gate.inside;
        g_gate.dying = true;
        g_gate.changed.notify_all();
    }
    bool SetMissingPatchesInstallationResult(bool) override
    {
        g_gate.Set(&UnloadGate::inside);
        // Waits without holding the mutex, otherwise the test could not open the gate. "inside" is
        // cleared before returning, so a deletion that properly follows the call sees false.
        g_gate.Wait([] { return g_gate.open; });
        std::lock_guard<std::mutex> lock(g_gate.mutex);
        g_gate.inside = false;
        return true;
    }
};

TEST_F(HealthFactoryExSDKTest, AnUnloadDuringAPatchResultWaitsForIt)
{
    g_gate.Reset();
    CHealthFactoryEx::SetSdkClassFactories(
        {{L"PatchManagement", [](CHealthClassInfoConfig* c) -> CHealthClassInfoFactory* {
              return new HeldResultPatchClass(c);
          }}});
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();

    bool result = false;
    std::thread deliver([engine, &result] { result = engine->SetMissingPatchesInstallationResult(true); });
    // The unload may start only when the result is known to be inside the class; otherwise the
    // unload could win and the test would check the wrong order.
    ASSERT_TRUE(g_gate.Wait([] { return g_gate.inside; }));
    std::thread unload([engine] { EXPECT_TRUE(engine->UnloadOesisSDK()); });
    // The unload has to wait for the result; this window only gives a
    // faulty engine the chance to delete the class under it.
    EXPECT_FALSE(g_gate.Wait([] { return g_gate.dying; }, std::chrono::milliseconds(300)));
    g_gate.Set(&UnloadGate::open);
    deliver.join();
    unload.join();
    EXPECT_TRUE(result);
    // The class was deleted in the end, so the unload was put off and not skipped.
    EXPECT_TRUE(g_gate.dying);
    EXPECT_FALSE(g_gate.deletedWhileInside);
}

} // namespace
