// links: SentrelPluginManager
// The controller's idle tick over 1, 16 and 64 interface managers whose own
// ticks only count. Items are managers ticked, so items_per_second gives the
// cost per manager. Goal: the cost per manager at 64 within 2x of that at 1.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "SentrelPluginManager/agent/AgentController.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"

namespace {

const bool kQuiet = (VELMAR_COMMON::Logging::ConfigureQuiet(), true);

class CountingManager : public IInterfaceManager {
public:
    explicit CountingManager(std::wstring name) : m_name(std::move(name)) {}
    void HandleNoOp() override { ++ticks; }
    void HandleUserCredentials(const CUserAuthInfo&) override {}
    void HandleAuthServers(const std::list<std::string>&, VELMAR_COMMON::ServerCommunicationModeType) override
    {
    }
    void HandleIfUp(const CClientNetworkInterface&) override {}
    void HandleIfDown() override {}
    void HandleHealthStateChange(bool) override {}
    void HandleNotification(const CNotificationRequestSPtr&) override {}
    void HandleBounce(const CBounceRequestSPtr&) override {}
    void HandleRestartSession(const CRestartSessionRequestSPtr&) override {}
    void HandleLogout() override {}
    void HandleReconnect() override {}
    void HandleControlConnectionDown() override {}
    void HandleToggleState() override {}
    bool HandleTerminate() override { return false; }
    void HandleConnectionEstablished() override {}
    bool RestartSession() override { return false; }
    void SetSystemPowerState(SystemPowerState) override {}
    void SetIsClosing(bool) override {}
    bool IsSessionActive() override { return false; }
    std::wstring GetInterfaceName() override { return m_name; }
    int GetLogoutBounceDelay() override { return -1; }
    int64_t GetLastAuthSessionTime() override { return 0; }
    CUserAuthInfo GetCachedCredentials() override { return CUserAuthInfo(); }

    long ticks = 0;

private:
    std::wstring m_name;
};

class CountingFactory : public CInterfaceManagerFactory {
public:
    CInterfaceManagerSPtr CreateInterfaceManager(const CClientNetworkInterface& iface,
                                                 CAgentController*) override
    {
        return std::make_shared<CountingManager>(iface.m_wsIfName);
    }
};

// The agent core reads its files under a scratch root, removed at exit.
struct ScratchRoot {
    ScratchRoot()
    {
        char folder[] = "/tmp/qs-tick-bench-XXXXXX";
        if (mkdtemp(folder)) {
            path = folder;
            VELMAR_COMMON::SystemUtils::SetRootFolder(path);
        }
    }
    ~ScratchRoot()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
} g_root;

void BM_ControllerTick(benchmark::State& state)
{
    const int managers = static_cast<int>(state.range(0));
    CAgentController controller(std::make_shared<CountingFactory>());
    for (int i = 0; i < managers; ++i)
        controller.GetOrCreateInterfaceManager(
            CClientNetworkInterface(L"en" + std::to_wstring(i), INTERFACE_WIRED, L"", "", "", false));
    // The first tick evaluates the state monitor; later ones within 60 s do not.
    controller.HandleAction(CActionSPtr(), 0);
    for (auto _ : state)
        controller.HandleAction(CActionSPtr(), 0);
    state.SetItemsProcessed(state.iterations() * managers);
}
BENCHMARK(BM_ControllerTick)->Arg(1)->Arg(16)->Arg(64);

} // namespace
