// links: SentrelBackendServer
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "common/Logging/Log.h"

namespace {

// A store in a fresh temporary folder with every section and list filled.
struct FullStore {
    FullStore()
    {
        VELMAR_COMMON::Logging::ConfigureQuiet();
        char folder[] = "/tmp/qs-healthmonitor-bench-XXXXXX";
        dir = mkdtemp(folder) != nullptr ? folder : "/tmp";
        store = new CHealthClassInfoConfig(dir + "/HealthMonitor.info");
        std::set<std::wstring> services;
        CHealthClassInfoConfig::ProcessSet procs;
        std::set<std::string> files;
        CHealthClassInfoConfig::InstalledAppSet apps;
        CHealthClassInfoConfig::ScriptMap scripts;
        for (int i = 0; i < 50; ++i) {
            const std::string n = std::to_string(i);
            services.insert(L"service" + std::to_wstring(i));
            CProcMonitorDetails proc;
            proc.m_processName = L"process" + std::to_wstring(i);
            proc.m_md5CheckSums = {"d41d8cd98f00b204e9800998ecf8427e"};
            procs.insert(proc);
            files.insert("/etc/file" + n);
            CInstalledAppMonitorDetails app;
            app.m_appName = "App" + n;
            apps.insert(app);
        }
        for (int i = 0; i < 5; ++i) {
            CCustomScriptDetails script;
            script.m_scriptName = "script" + std::to_string(i);
            script.m_path = "/opt/" + script.m_scriptName + ".sh";
            script.m_command = "sh " + script.m_path;
            script.m_executionLevel = "System";
            scripts[script.m_scriptName] = script;
        }
        CPatchAgentMonitorDetails patch;
        patch.reset("Patcher");
        patch.m_missingPatches = {L"KB1", L"KB2", L"KB3"};
        CDiskEncAppMonitorDetails disk;
        disk.m_appName = "Vault";
        disk.m_locationStates = {{L"/", 1}};
        store->setServicesToMonitor(services);
        store->setProcsToMonitor(procs);
        store->setFilesToMonitor(files);
        store->setInstalledAppsToMonitorList(apps);
        store->setScriptsToMonitor(scripts);
        store->setPatchAgentAppInfo(patch);
        store->setDiskEncAppsToMonitorList({{"Vault", disk}});
        store->updateHealthMonitorInfoFile(false);
    }
    ~FullStore()
    {
        delete store;
        std::remove((dir + "/HealthMonitor.info").c_str());
        std::remove(dir.c_str());
    }
    std::string dir;
    CHealthClassInfoConfig* store;
};

FullStore& Store()
{
    static FullStore s;
    return s;
}

} // namespace

// The update after every evaluation when nothing changed: one flag test.
static void BM_UpdateHealthMonitorInfoUnchanged(benchmark::State& state)
{
    CHealthClassInfoConfig& store = *Store().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.updateHealthMonitorInfoFile(false));
}
BENCHMARK(BM_UpdateHealthMonitorInfoUnchanged);

// A forced write of the full document: build, encipher, write atomically.
static void BM_UpdateHealthMonitorInfoForced(benchmark::State& state)
{
    CHealthClassInfoConfig& store = *Store().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.updateHealthMonitorInfoFile(true));
}
BENCHMARK(BM_UpdateHealthMonitorInfoForced)->Unit(benchmark::kMicrosecond);
