// The component factory with its creators replaced by recording fakes and the
// real resource holder reading agent.conf under a scratch root.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/agentfakes/FakeUserInterface.h"

using VELMAR_COMMON::SystemUtils;

namespace {

class ComponentFactoryTest : public ::testing::Test {
public:
    void SetUp() override
    {
        m_oldRoot = SystemUtils::GetRootFolder();
        SystemUtils::SetRootFolder(m_root.Path());
        WriteAgentConf("RunSentrelAs=Agent\nAuthServers=127.0.0.1\n");
        CAgentComponentFactory::Creators c = CAgentComponentFactory::Creators::PluginDefaults();
        c.backendClient = [this](int port, const std::string& name, BackendClientType type) {
            made.push_back(name + ":" + std::to_string(port) + ":" + std::to_string(type));
            if (failBackend)
                throw std::string("Failed to create Backend Client Component");
            backend = std::make_shared<qs_test::FakeBackendAgentComponent>();
            return backend;
        };
        c.agentServiceClient = [this](int port, const std::string& name, BackendClientType type) {
            made.push_back(name + ":" + std::to_string(port) + ":" + std::to_string(type));
            agentService = std::make_shared<qs_test::FakeBackendAgentComponent>();
            return agentService;
        };
        c.authServerQuery = [this] {
            auto query = std::make_unique<qs_test::FakeAuthServerQueryComponent>();
            discovery = query.get();
            return query;
        };
        c.uiComponent = [this](IInterfaceStateListener* listener) {
            uiListener = listener;
            auto component = std::make_unique<qs_test::FakeUIAgentComponent>();
            ui = component.get();
            return component;
        };
        CAgentComponentFactory::InstallCreators(c);
    }
    void TearDown() override
    {
        CAgentComponentFactory::FreeInstance();
        CAgentComponentFactory::InstallCreators(CAgentComponentFactory::Creators::PluginDefaults());
        SystemUtils::SetRootFolder(m_oldRoot);
    }
    void WriteAgentConf(const std::string& text)
    {
        const std::string path = SystemUtils::GetAgentConfFileFullPath();
        ASSERT_TRUE(qs_posix::CreateFolders(path.substr(0, path.rfind('/')), 0700));
        ASSERT_TRUE(qs_posix::WriteFileAtomic(path, text));
    }
    CAgentComponentFactory& Factory()
    {
        CAgentComponentFactory* factory = CAgentComponentFactory::GetInstance();
        EXPECT_NE(factory, nullptr);
        return *factory;
    }

    qs_test::ScratchDir m_root;
    std::string m_oldRoot;
    qs_test::LogCapture log;
    std::vector<std::string> made;
    bool failBackend = false;
    std::shared_ptr<qs_test::FakeBackendAgentComponent> backend;
    std::shared_ptr<qs_test::FakeBackendAgentComponent> agentService;
    qs_test::FakeAuthServerQueryComponent* discovery = nullptr;
    qs_test::FakeUIAgentComponent* ui = nullptr;
    IInterfaceStateListener* uiListener = nullptr;
    qs_test::FakeConnectionListener listener1, listener2;
    qs_test::FakeInterfaceStateListener stateListener;
};

TEST_F(ComponentFactoryTest, EdgeCases)
{
    struct Case {
        const char* label;
        std::function<void(ComponentFactoryTest&)> run;
    };
    const Case cases[] = {
        {"a second GetInstance returns the same factory; after FreeInstance everything is made again",
         [](ComponentFactoryTest& t) {
             CAgentComponentFactory* first = CAgentComponentFactory::GetInstance();
             EXPECT_EQ(CAgentComponentFactory::GetInstance(), first);
             ASSERT_NE(first->GetBackendAgentComponent(&t.listener1), nullptr);
             CAgentComponentFactory::FreeInstance();
             CAgentComponentFactory* second = CAgentComponentFactory::GetInstance();
             ASSERT_NE(second, nullptr);
             EXPECT_EQ(second->FindBackendAgentComponent(), nullptr);
             second->GetBackendAgentComponent(&t.listener1);
             EXPECT_EQ(t.made.size(), 2u);
         }},
        {"the posture-service client is made once, wired to the first listener and started",
         [](ComponentFactoryTest& t) {
             CBackendAgentComponent* c = t.Factory().GetBackendAgentComponent(&t.listener1);
             EXPECT_EQ(t.Factory().GetBackendAgentComponent(&t.listener2), c);
             EXPECT_EQ(t.Factory().GetBackendAgentComponent(), c);
             EXPECT_EQ(t.made, std::vector<std::string>{"BackendClient:25427:1"});
             EXPECT_EQ(t.backend->connectionListener.Get(), &t.listener1);
             EXPECT_EQ(t.backend->calls.Names(), (std::vector<std::string>{"SetConnectionListener", "Init"}));
         }},
        {"the agent-service client has its own port, name and type",
         [](ComponentFactoryTest& t) {
             EXPECT_EQ(t.Factory().GetAgentServiceComponent(), nullptr);
             EXPECT_TRUE(
                 t.log.Contains(L"GetAgentServiceComponent: Agent Service Component not initialized "));
             CBackendAgentComponent* c = t.Factory().GetAgentServiceComponent(&t.listener2);
             ASSERT_NE(c, nullptr);
             EXPECT_EQ(t.Factory().GetAgentServiceComponent(), c);
             EXPECT_EQ(t.made, std::vector<std::string>{"AgentServiceClient:25428:2"});
         }},
        {"before the posture-service client exists: the plain accessor raises, the collector is null",
         [](ComponentFactoryTest& t) {
             EXPECT_EQ(t.Factory().GetClientInfoCollector(), nullptr);
             try {
                 t.Factory().GetBackendAgentComponent();
                 ADD_FAILURE() << "no text raised";
             } catch (const std::string& text) {
                 EXPECT_EQ(text, "Backend Client Component not initialised");
             }
             EXPECT_TRUE(
                 t.log.Contains(L"GetBackendAgentComponent: Backent Client Component not initialized"));
             t.Factory().GetBackendAgentComponent(&t.listener1);
             EXPECT_EQ(t.Factory().GetClientInfoCollector(), &t.backend->ownCollector);
         }},
        {"a failed client creation is logged, answered with null and tried again",
         [](ComponentFactoryTest& t) {
             t.failBackend = true;
             EXPECT_EQ(t.Factory().GetBackendAgentComponent(&t.listener1), nullptr);
             EXPECT_TRUE(t.log.Contains(L"GetBackendAgentComponent: Cannot create Backend Client Component - "
                                        L"Failed to create Backend Client Component"));
             t.failBackend = false;
             EXPECT_NE(t.Factory().GetBackendAgentComponent(&t.listener1), nullptr);
             EXPECT_EQ(t.made.size(), 2u);
         }},
        {"a client whose start fails is dropped",
         [](ComponentFactoryTest& t) {
             CAgentComponentFactory::Creators c = CAgentComponentFactory::Creators::PluginDefaults();
             struct NotStarting : qs_test::FakeBackendAgentComponent {
                 int Init() override { return 1; }
             };
             c.backendClient = [](int, const std::string&, BackendClientType) {
                 return std::make_shared<NotStarting>();
             };
             CAgentComponentFactory::FreeInstance();
             CAgentComponentFactory::InstallCreators(c);
             EXPECT_EQ(t.Factory().GetBackendAgentComponent(&t.listener1), nullptr);
             EXPECT_EQ(t.Factory().FindBackendAgentComponent(), nullptr);
         }},
        {"the user-interface component is made only with a listener",
         [](ComponentFactoryTest& t) {
             EXPECT_EQ(t.Factory().GetUIComponent(nullptr), nullptr);
             EXPECT_EQ(t.ui, nullptr);
             IUIAgentComponent* c = t.Factory().GetUIComponent(&t.stateListener);
             ASSERT_NE(c, nullptr);
             EXPECT_EQ(t.uiListener, &t.stateListener);
             EXPECT_EQ(t.Factory().GetUIComponent(nullptr), c);
         }},
        {"the discovery component is made once",
         [](ComponentFactoryTest& t) {
             EXPECT_EQ(t.Factory().FindAuthServerQueryComponent(), nullptr);
             IAuthServerQueryComponent* c = t.Factory().GetAuthServerQueryComponent();
             ASSERT_NE(c, nullptr);
             EXPECT_EQ(t.Factory().GetAuthServerQueryComponent(), c);
         }},
        {"a resource holder whose server lists cannot be loaded is logged and tried again",
         [](ComponentFactoryTest& t) {
             ASSERT_EQ(std::remove(SystemUtils::GetAgentConfFileFullPath().c_str()), 0);
             EXPECT_EQ(t.Factory().GetAgentResouceHolder(), nullptr);
             EXPECT_TRUE(t.log.Contains(
                 L"GetAgentResouceHolder: Cannot create Agent Resource Holder - Loading IP list failed"));
             t.WriteAgentConf("AuthServers=127.0.0.1\n");
             CAgentResourceHolder* holder = t.Factory().GetAgentResouceHolder();
             ASSERT_NE(holder, nullptr);
             EXPECT_EQ(t.Factory().GetAgentResouceHolder(), holder);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        made.clear();
        log.Clear();
        backend.reset();
        ui = nullptr;
        c.run(*this);
    }
}

TEST_F(ComponentFactoryTest, ServiceBuildHasNoAgentServiceClient)
{
    CAgentComponentFactory::InstallCreators(CAgentComponentFactory::Creators::ServiceDefaults());
    EXPECT_EQ(Factory().GetAgentServiceComponent(&listener1), nullptr);
    EXPECT_TRUE(log.Contains(L"GetAgentServiceComponent: Cannot create Agent Service Component - "));
    EXPECT_NE(Factory().GetAuthServerQueryComponent(), nullptr) << "the service runs discovery unchanged";
}

TEST_F(ComponentFactoryTest, ConcurrentFirstUseMakesOneFactoryAndOneClient)
{
    std::atomic<bool> go{false};
    std::vector<CAgentComponentFactory*> factories(8, nullptr);
    std::vector<CBackendAgentComponent*> clients(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < factories.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            factories[i] = CAgentComponentFactory::GetInstance();
            clients[i] = factories[i]->GetBackendAgentComponent(&listener1);
        });
    go.store(true);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(std::set<CAgentComponentFactory*>(factories.begin(), factories.end()).size(), 1u);
    EXPECT_EQ(std::set<CBackendAgentComponent*>(clients.begin(), clients.end()).size(), 1u);
    EXPECT_EQ(made.size(), 1u);
}

} // namespace
