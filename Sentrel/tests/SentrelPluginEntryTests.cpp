// The agent-core entry object and the plug-in's wrapper over a recording
// controller and the real component factory (its resource holder reads under
// a scratch root).
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Sentrel/SentrelPlugin/src/SentrelPlugin.h"
#include "Sentrel/UIControllers/MacSentrelPluginWrapper.h"
#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "testsupport/LogCapture.h"
#include "testsupport/agentfakes/FakeUserInterface.h"
#include "testsupport/pluginfakes/RecordingControllerAccess.h"
#include "testsupport/servicefakes/AgentCoreRoot.h"

namespace {

using qs_test::ControllerJournal;
using qs_test::RecordingControllerAccess;

const int32_t kPointer = static_cast<int32_t>(0x80000002u);
const int32_t kFail = static_cast<int32_t>(0x80000008u);

class EntryObjectTest : public ::testing::Test {
protected:
    void SetUp() override { InstallHolder(true); }
    void TearDown() override
    {
        CAgentComponentFactory::FreeInstance();
        CAgentComponentFactory::InstallCreators(CAgentComponentFactory::Creators::PluginDefaults());
    }
    // The factory's creators: a real resource holder, or one that fails.
    static void InstallHolder(bool works)
    {
        CAgentComponentFactory::FreeInstance();
        CAgentComponentFactory::Creators creators;
        if (works)
            creators.resourceHolder = [] { return std::make_unique<CAgentResourceHolder>(); };
        else
            creators.resourceHolder = []() -> std::unique_ptr<CAgentResourceHolder> {
                throw std::string("no holder");
            };
        CAgentComponentFactory::InstallCreators(std::move(creators));
    }
    CSentrelPlugin* Make()
    {
        return CreateSentrelPlugin(std::make_unique<RecordingControllerAccess>(journal));
    }
    std::vector<std::string> Calls() const { return journal->calls.Names(); }

    qs_test::AgentCoreRoot m_root;
    qs_test::LogCapture log;
    std::shared_ptr<ControllerJournal> journal = std::make_shared<ControllerJournal>();
    qs_test::FakeInterfaceStateListener listener;
};

TEST_F(EntryObjectTest, NewObjectHoldsOneReferenceAndTheLastReleaseDestroysIt)
{
    CSentrelPlugin* plugin = Make();
    EXPECT_TRUE(log.Contains(L"CSentrelPlugin: Constructor called"));
    EXPECT_EQ(plugin->AddRef(), 2u);
    EXPECT_EQ(plugin->Release(), 1u);
    EXPECT_FALSE(log.Contains(L"~CSentrelPlugin: Destructor called"));
    EXPECT_EQ(plugin->Release(), 0u);
    EXPECT_TRUE(log.Contains(L"~CSentrelPlugin: Destructor called"));
    // No controller was obtained, so none is shut down or freed.
    EXPECT_TRUE(Calls().empty());
}

TEST_F(EntryObjectTest, BeforeInitializeOnlyTheVPNUserNameGoesThrough)
{
    CSentrelPlugin* plugin = Make();
    EXPECT_FALSE(plugin->StartReconnect(L"en0"));
    EXPECT_TRUE(log.Contains(L"StartReconnect: CAgentController object not created."));
    plugin->SystemPowerStateChangeNotification(SYSTEM_DID_WAKE_FROM_SLEEP);
    EXPECT_TRUE(log.Contains(L"SystemPowerStateChangeNotification: CAgentController object not created."));
    plugin->SetVPNUserName("vpn-alice");
    EXPECT_EQ(CAgentComponentFactory::GetInstance()->GetAgentResouceHolder()->GetVPNUserName(), "vpn-alice");
    EXPECT_TRUE(Calls().empty());
    plugin->Release();
}

TEST_F(EntryObjectTest, InitializeStartsTheControllerAndDestructionShutsItDownInOrder)
{
    CSentrelPlugin* plugin = Make();
    EXPECT_EQ(plugin->Initialize(&listener, AGENT_CONTROLLER_SERVICE), 0);
    EXPECT_EQ(journal->listener.Get(), &listener);
    EXPECT_EQ(journal->calls.LastArgs("Obtain"), std::vector<std::string>{"2"});
    EXPECT_TRUE(plugin->StartReconnect(L""));
    plugin->SystemPowerStateChangeNotification(SYSTEM_WILL_SLEEP);
    EXPECT_EQ(journal->calls.LastArgs("StartReconnect"), std::vector<std::string>{""});
    EXPECT_EQ(journal->calls.LastArgs("SystemPowerStateChange"), std::vector<std::string>{"0"});
    journal->calls.Clear();
    plugin->Release();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShutDown", "Stop", "FreeInstance"}));
    EXPECT_TRUE(log.Contains(L"~CSentrelPlugin: Agent Controller Stop returned - 1"));
}

TEST_F(EntryObjectTest, InitializeFailures)
{
    const struct {
        const char* name;
        bool holder;
        bool obtains;
        bool starts;
        int32_t status;
        const wchar_t* line;
        bool freed;
    } cases[] = {
        {"no resource holder", false, true, true, kPointer,
         L"Initialize: Failed to get Agent Resource Holder object.", false},
        {"no controller", true, false, true, kPointer,
         L"Initialize: Failed to create CAgentController object.", false},
        {"controller does not start", true, true, false, kFail,
         L"Initialize: Failed to start Agent Controller - 0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallHolder(c.holder);
        journal = std::make_shared<ControllerJournal>();
        journal->obtains.Set(c.obtains);
        journal->starts.Set(c.starts);
        log.Clear();
        CSentrelPlugin* plugin = Make();
        EXPECT_EQ(plugin->Initialize(&listener, AGENT_CONTROLLER_PLUGIN), c.status);
        EXPECT_TRUE(log.Contains(c.line));
        EXPECT_EQ(plugin->Release(), 0u);
        EXPECT_EQ(journal->calls.Count("FreeInstance"), c.freed ? 1u : 0u);
    }
}

class PluginWrapperTest : public EntryObjectTest {
protected:
    std::unique_ptr<CMacSentrelPluginWrapper> Wrapper()
    {
        auto j = journal;
        return std::make_unique<CMacSentrelPluginWrapper>([j]() -> ISentrelPlugin* {
            return CreateSentrelPlugin(std::make_unique<RecordingControllerAccess>(j));
        });
    }
};

TEST_F(PluginWrapperTest, NeverLoadedWrapperDoesNothingAndDeletionOnlyLogsTheUnload)
{
    auto wrapper = Wrapper();
    wrapper->SetVPNUserName("bob");
    wrapper->SystemPowerStateChangeNotification(SYSTEM_WILL_SLEEP);
    wrapper->StartReconnect();
    log.Clear();
    wrapper.reset();
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].message, L"UnloadPluginDll: Unloading dll.");
    EXPECT_TRUE(Calls().empty());
}

TEST_F(PluginWrapperTest, InitializePluginPassesTheEntryObjectsStatusOn)
{
    const struct {
        bool obtains;
        bool starts;
        int32_t status;
    } cases[] = {{true, true, 0}, {false, true, kPointer}, {true, false, kFail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        journal = std::make_shared<ControllerJournal>();
        journal->obtains.Set(c.obtains);
        journal->starts.Set(c.starts);
        auto wrapper = Wrapper();
        EXPECT_EQ(wrapper->InitializePlugin(&listener), c.status);
        EXPECT_EQ(journal->calls.LastArgs("Obtain"), std::vector<std::string>{"1"});
        EXPECT_EQ(log.Contains(L"InitializePlugin: Initialize Failed - " + std::to_wstring(c.status)),
                  c.status < 0);
        // A failed start leaves the entry object in place; deletion releases it.
        EXPECT_TRUE(wrapper->IsLoaded());
        wrapper.reset();
        EXPECT_EQ(journal->calls.Count("FreeInstance"), c.obtains ? 1u : 0u);
    }
}

TEST_F(PluginWrapperTest, LoadedWrapperForwardsTheUsersRequests)
{
    auto wrapper = Wrapper();
    ASSERT_EQ(wrapper->InitializePlugin(&listener), 0);
    wrapper->StartReconnect();
    wrapper->SystemPowerStateChangeNotification(SYSTEM_DID_WAKE_FROM_SLEEP);
    wrapper->SetVPNUserName("carol");
    EXPECT_EQ(journal->calls.LastArgs("StartReconnect"), std::vector<std::string>{""});
    EXPECT_EQ(journal->calls.LastArgs("SystemPowerStateChange"), std::vector<std::string>{"2"});
    EXPECT_EQ(CAgentComponentFactory::GetInstance()->GetAgentResouceHolder()->GetVPNUserName(), "carol");
}

TEST_F(PluginWrapperTest, EntryObjectThatCannotBeMadeFailsTheLoad)
{
    CMacSentrelPluginWrapper wrapper([]() -> ISentrelPlugin* { return nullptr; });
    EXPECT_EQ(wrapper.InitializePlugin(&listener), kFail);
    EXPECT_TRUE(log.Contains(L"LoadPluginDll: CreateSentrelPlugin returned NULL object. "));
    EXPECT_TRUE(log.Contains(L"InitializePlugin: LoadPluginDll Failed."));
}

} // namespace
