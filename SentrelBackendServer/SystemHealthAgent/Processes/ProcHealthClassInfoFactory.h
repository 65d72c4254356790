// CProcHealthClassInfoFactory: the processes health class (id 6). It watches
// the processes the policy server names (by name, or by the MD5 digests of
// their executables), reports which of them run, stops the ones that must not
// run and starts the ones that must, and keeps the server's monitored list in
// the configuration store.
//
// Its files: ProcHealthClassInfoFactory.cpp (collection, verdicts, the
// server's lists), ProcSnapshot.cpp (the process table from two runs of ps),
// ProcStartStop.cpp (the start and stop lists).
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>

#include "JSONWrapper/messaging/healthmonitorinfo/MonitorDetails.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcInfo.h"

namespace VELMAR_COMMON {
class Logger;
}

class CProcHealthClassInfoFactory : public CHealthClassInfoFactory {
public:
    using ProcessSet = std::set<CProcMonitorDetails, CProcMonitorDetailsCmp>;
    using ProcessTable = std::map<uint64_t, CProcInfo>;
    using ProcessList = std::map<uint64_t, std::wstring>;
    using NameMap = std::multimap<std::wstring, CProcInfo>;
    using DigestMap = std::map<std::string, std::list<CProcInfo>>;

    // Attribute ids of the application "MacProcesses".
    static constexpr UINT16 kRunningProcs = 1;
    static constexpr UINT16 kStartProcs = 3;
    static constexpr UINT16 kStopProcs = 4;
    static constexpr UINT16 kEnvVars = 5;
    static constexpr UINT16 kMonitorProcs = 6;
    static constexpr UINT16 kRunningProcPaths = 7;

    static constexpr int kSnapshotAttempts = 10;
    static constexpr std::chrono::seconds kSnapshotRetryDelay{6};
    // Time-outs of the commands the class runs.
    static constexpr std::chrono::seconds kProcessListTimeout{30};
    static constexpr std::chrono::seconds kOpenTimeout{30};
    static constexpr std::chrono::seconds kHelperTimeout{60};

    // The store must not be null.
    explicit CProcHealthClassInfoFactory(CHealthClassInfoConfig* config);

    void setHealthClassInfoConfig(CHealthClassInfoConfig* config) override;
    HRESULT GetHealth(VELMAR_COMMON::CHealthClassInfo& info) override;
    HRESULT ProcessHealthResponse(VELMAR_COMMON::CHealthClassInfo& info, UINT8 sohVersion, BOOL remediate,
                                  CShaMessages& messages, CRemediationHandler& handler) override;

    HRESULT ReadProcsToMonitor();
    HRESULT WriteProcsToMonitor();
    // Takes attribute 6 of app as the monitored set when it parses and
    // differs; 0, or 0x80000008 with the set kept.
    HRESULT ProcessMonitorProcsAttr(const VELMAR_COMMON::CApplicationInfo& app);
    BOOL GetProcessNameMap(NameMap& names);
    BOOL GetProcessMD5Map(DigestMap& digests);
    static BOOL GetEnvVarMapMacOSX(std::map<std::wstring, std::wstring>& vars);

    // The server's lists. Each parse reads at most the low 16 bits of the
    // value's length and checks every field against what is left.
    static HRESULT ParseProcListStr(const std::string& value, std::list<CProcInfo>& list);
    static HRESULT ParseMonitorProcs(const std::string& value, ProcessSet& procs);

    // ---- The process table (ProcSnapshot.cpp) ----

    // Refreshes the process table; always TRUE. A snapshot that finds no
    // process keeps the previous table.
    BOOL UpdateProcessMap();
    // Adds the output of both ps runs to the lists; TRUE when both are
    // non-empty afterwards.
    static BOOL GetProcessSnapShot(ProcessList& names, ProcessList& commands);
    static void ParseProcessStatusCommandOutput(const std::string& output, ProcessList& list);
    // MD5 of the file as 32 lower-case hex digits, read in 8192-byte blocks.
    static BOOL GetMD5Checksum(const std::wstring& path, std::string& digest);
    static void PrintProcessSnapShotMap(ProcessTable table);
    // How many digests the table refreshes have computed (benchmarks, tests).
    uint64_t DigestsComputed() const { return m_digestsComputed; }
    const ProcessTable& GetProcessTable() const { return m_processTable; }
    const ProcessSet& GetProcsToMonitor() const { return m_procsToMonitor; }

    // ---- The start and stop lists (ProcStartStop.cpp) ----

    HRESULT ProcessStopProcsAttr(const VELMAR_COMMON::CApplicationInfo& app, BOOL remediate,
                                 CShaMessages& collector, NameMap& names);
    HRESULT ProcessStartProcsAttr(const VELMAR_COMMON::CApplicationInfo& app, BOOL remediate,
                                  CShaMessages& collector, NameMap& names);
    // -1 no process of that name runs, 0 one could not be stopped, 1 all were.
    int StopProc(const std::wstring& name, NameMap& names);
    // TRUE when the program runs (it already did, or it was started).
    BOOL StartProc(const std::wstring& name, NameMap& names, const std::wstring& command);
    // The first word of a command line ("..." quoting honoured).
    static std::wstring GetFileName(const std::wstring& commandLine);

    static const VELMAR_COMMON::Logger& logger();

private:
    // Appends one copy of the command's output to a diagnostic file of the
    // log folder.
    static void AppendDiagnosticCopy(const std::string& command, const std::string& fileName);
    BOOL StartApplication(const std::wstring& name, const std::string& user, const std::string& command);

    std::wstring m_applicationName = L"MacProcesses";
    bool m_bMonitoredProcsChanged = false;
    ProcessSet m_procsToMonitor;
    ProcessTable m_processTable;
    uint64_t m_digestsComputed = 0;
};
