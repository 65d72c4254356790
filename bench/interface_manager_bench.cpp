// links: SentrelPluginManager
// The controller's tick over authenticated interfaces: one HandleNoOp pass
// over N managers in AUTH_COMPLETE. Goal: a pass over 16 managers within 20x
// of a pass over one, same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "common/Logging/Log.h"

namespace {

const bool kQuiet = (VELMAR_COMMON::Logging::ConfigureQuiet(), true);

// Accepts every call and keeps nothing.
class SilentListener : public IInterfaceStateListener {
public:
    void NewInterface(const CClientNetworkInterface&, IInterfaceActionListener*) override {}
    void RemoveInterface(const std::wstring&) override {}
    void InterfaceUp(const std::wstring&, const CClientNetworkInterface&) override {}
    void InterfaceDown(const std::wstring&) override {}
    void SessionActive(const std::wstring&) override { ++calls; }
    void StartNewSession(const std::wstring&) override {}
    void AuthServerAvailable(const std::wstring&, const std::string&) override {}
    void ReadyForAuth(const std::wstring&) override {}
    void WaitingForUserCredentials(const std::wstring&) override {}
    void UpdateAgentSettings(const std::wstring&, const tagAgentSettings&) override {}
    void AuthInProgress(const std::wstring&) override {}
    void UpdateStatus(const tagStatusUpdateInfo&) override {}
    void Notify(const std::wstring&, const std::wstring&, const std::wstring&) override {}
    void AuthSuccess(const std::wstring&, const std::list<std::wstring>&, VELMAR_COMMON::tagHealthState,
                     const std::wstring&) override
    {
    }
    void AuthFail(const std::wstring&, const std::wstring&, bool) override {}
    void RemediationResult(const std::wstring&, const std::list<std::wstring>&, VELMAR_COMMON::tagHealthState,
                           const std::wstring&) override
    {
    }
    void SetManagedState(const std::wstring&, bool) override {}
    void ShowManagedAction(const std::wstring&, bool) override {}
    void InitiateLogout(const std::wstring&) override {}
    void WaitForAuthServer(const std::wstring&) override {}
    void UsingCachedCredentials(const std::wstring&, const std::string&, const std::string&) override {}
    void AgentUpgradeInfo(const std::wstring&, const std::string&, const std::string&,
                          const std::string&) override
    {
    }
    void SetButtonStates(const std::wstring&, unsigned int) override {}
    void DiagnosticLogMessage(const tagDiagnosticLogLevel&, const std::wstring&) override {}
    void ReloadSentrelPlugin(int) override {}
    void UpdateAgentRunAsMode(const VELMAR_COMMON::ApplicationRunTypeMode&) override {}
    VELMAR_COMMON::ServerCertWarningSelection ShowServerCertificateWarning(const std::wstring&,
                                                                           const void*) override
    {
        return VELMAR_COMMON::SERVER_CERT_WARNING_DO_NOT_PROCEED;
    }

    long calls = 0;
};

void BM_TickOverAuthenticatedManagers(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    SilentListener listener;
    std::vector<std::unique_ptr<CInterfaceManager>> managers;
    for (int i = 0; i < count; ++i) {
        const std::wstring name = L"en" + std::to_wstring(i);
        CClientNetworkInterface iface(name, INTERFACE_WIRED, L"Ethernet " + std::to_wstring(i),
                                      "001122334455", "127.0.0." + std::to_string(2 + i), false);
        managers.push_back(std::make_unique<CInterfaceManager>(iface, nullptr, &listener, nullptr));
        managers.back()->SetState(AUTH_COMPLETE);
    }
    for (auto _ : state) {
        for (auto& manager : managers)
            manager->HandleNoOp();
    }
    benchmark::DoNotOptimize(listener.calls);
    state.SetItemsProcessed(state.iterations() * count);
    CInterfaceManager::ResetTables();
}

BENCHMARK(BM_TickOverAuthenticatedManagers)->Arg(1)->Arg(16);

} // namespace
