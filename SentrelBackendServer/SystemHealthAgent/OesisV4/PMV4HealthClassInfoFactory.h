// CPatchMgmtV4HealthClassInfoFactory: patch agents found by the SDK (category
// 12) with version, vendor and enabled state, and for the monitored agent
// the missing patches under the server's search criterion, the time they
// were first seen and whether the server's grace period still runs. It
// switches agents on or off, asks CPatchMgmtRemediationHandler to install
// the missing patches, and keeps the selected agent in the configuration.
//
// Missing patches are read on a reader thread per read into a cache keyed by
// agent and criterion (PMV4MissingPatches.cpp); a collection waits for its
// reader at most 30.5 s of the process clock, on a condition the reader
// signals. Each reader carries a generation and clears only its own mark;
// readers are joined only outside the class lock, and all of them are
// interrupted and joined on destruction.
//
// Lock order: the class lock, then the configuration's lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/thread/thread.hpp>

#include "JSONWrapper/messaging/healthmonitorinfo/MonitorDetails.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/PMV4PatchListAttributes.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/SdkHealthClassInfoFactory.h"

class CPatchMgmtRemediationHandler;

namespace VELMAR_COMMON {
// Attributes the class reports.
inline constexpr UINT16 PatchAgentProductVersion = 1;
inline constexpr UINT16 PatchAgentProductVendor = 2;
inline constexpr UINT16 PatchAgentProductStatus = 3;
inline constexpr UINT16 PatchAgentMissingPatches = 4;
inline constexpr UINT16 PatchAgentMissingPatchesList = 10;
inline constexpr UINT16 PatchAgentMissingPatchesCount = 11;
inline constexpr UINT16 PatchAgentLastMissingPatchesDetectionTime = 12;
inline constexpr UINT16 PatchAgentIsGracePeriodValid = 13;
// Attributes of the server's evaluation.
inline constexpr UINT16 PatchAgentUpgrade = 5;
inline constexpr UINT16 PatchAgentInstallProduct = 6;
inline constexpr UINT16 PatchAgentMissingAttr = 7;
inline constexpr UINT16 PatchAgentUpdateStatus = 8;
inline constexpr UINT16 PatchAgentInstallPatches = 9;
inline constexpr UINT16 PatchAgentMissingPatchesGracePeriod = 14;
inline constexpr UINT16 PatchAgentMissingPatchesScanInterval = 15;
} // namespace VELMAR_COMMON

// The cache entry of one patch agent.
struct PatchAgentMissingPatchesInfoV4 {
    std::string name;
    bool cbInProgress = false;
    uint64_t readerGeneration = 0; // of the reader that set the mark
    std::map<int32_t, OesisPatchAgentPatchesList> missingPatchesLists;
    std::map<int32_t, bool> missingPatchesValid;
    boost::thread readThread;
};

class CPatchMgmtV4HealthClassInfoFactory : public CSdkHealthClassInfoFactory,
                                           public CMissingPatchesInstallationResultSink {
public:
    explicit CPatchMgmtV4HealthClassInfoFactory(CHealthClassInfoConfig* config);
    ~CPatchMgmtV4HealthClassInfoFactory() override;
    static const SdkHealthClassTraits kTraits;

    HRESULT GetHealth(VELMAR_COMMON::CHealthClassInfo& record) override;
    HRESULT ProcessHealthResponse(VELMAR_COMMON::CHealthClassInfo& evaluation, UINT8 sohVersion,
                                  BOOL remediate, CShaMessages& messages,
                                  CRemediationHandler& handler) override;
    // A success makes the next collection read the missing patches afresh.
    bool SetMissingPatchesInstallationResult(bool installed) override;

    HRESULT ReadPatchAgentInfoToMonitor();
    // Called with the class lock held.
    HRESULT WritePatchAgentInfoToMonitor();

    int32_t GetProductStatus(const std::string productName, VELMAR_COMMON::CAttribute& attribute);
    int32_t GetLastMissingPatchesDetectionTime(const std::string productName,
                                               VELMAR_COMMON::CAttribute& attribute);
    int32_t GetIsGracePeriodValid(const std::string productName, VELMAR_COMMON::CAttribute& attribute);
    // Attribute 4; may start a reader and wait for it.
    int32_t GetMissingPatches(const std::string& productName, VELMAR_COMMON::CAttribute& attribute);
    // Attributes 10 and 11 from the cache.
    int32_t GetMissingPatchesList(const std::string& productName, VELMAR_COMMON::CAttribute& list,
                                  VELMAR_COMMON::CAttribute& count);

    // The response handlers; 0 when the attribute is absent.
    int ProcessInstallProductAttr(const VELMAR_COMMON::CApplicationInfo& application, CShaMessages& messages);
    int ProcessUpgradeAttr(const VELMAR_COMMON::CApplicationInfo& application, CShaMessages& messages);
    int ProcessStatusAttr(const VELMAR_COMMON::CApplicationInfo& application, BOOL remediate,
                          CShaMessages& messages);
    HRESULT ProcessInstallPatchesAttr(const VELMAR_COMMON::CApplicationInfo& application, BOOL remediate,
                                      CShaMessages& messages, CPatchMgmtRemediationHandler* handler,
                                      BOOL notify);
    void ProcessGracePeriodAttr(const VELMAR_COMMON::CApplicationInfo& application);
    void ProcessScanIntervalAttr(const VELMAR_COMMON::CApplicationInfo& application);

    // The cache (each takes the class lock).
    bool GetMissingPatchesListFromMap(const std::string& name, const int32_t& criteria,
                                      OesisPatchAgentPatchesList& patches, int32_t& count);
    void UpdateMissingPatchesListInMap(const std::string& name, const int32_t& criteria, const int32_t& count,
                                       const OesisPatchAgentPatchesList& patches);
    bool GetMissingPatchesValid(const std::string& name, const int32_t& criteria);
    void ResetPatchAgentMissingPatchesInfo();
    bool GetMissingPatchesCBInProgress(const std::string& name);

    // Copies for tests and logs.
    CPatchAgentMonitorDetails SelectedPatchAgent();
    std::map<std::string, int32_t> MonitoredPatchAgents();
    int32_t ScanInterval();

    static const VELMAR_COMMON::Logger& logger();

protected:
    void AddClassAttributes(const std::string& productName,
                            VELMAR_COMMON::CApplicationInfo& application) override;
    bool TakeRemediationInterface(CRemediationHandler&) override { return true; }
    void DropRemediationInterface() override {}
    bool ProcessClassAttributes(const VELMAR_COMMON::CApplicationInfo&, BOOL, CShaMessages&, BOOL) override
    {
        return true;
    }
    std::wstring MissingValueText(int code, const std::wstring& name) const override;

private:
    struct ReaderParams {
        OesisProductInfo product;
        int32_t criteria;
        uint64_t generation;
    };
    void ReadMissingPatchesListThreadProc(const ReaderParams& params);
    void ReadMissingPatches(const ReaderParams& params);
    // Called with the class lock held.
    void UpdateMissingPatchesListTime();
    // Clears the reader's own mark; with the lock held.
    void EndReaderLocked(const std::string& name, uint64_t generation);
    // Joins the agent's last reader (outside the class lock) and finished
    // readers dropped by a reset.
    void CloseReadMissingPatchesThreadHandle(const std::string& name);
    bool FreshLocked() const;
    // The selected record renamed to name; reset first when it names another agent.
    void SelectLocked(const std::string& name);

    std::mutex m_lock; // the class lock
    std::condition_variable m_readerEnded;
    std::optional<std::chrono::steady_clock::time_point> m_listUpdateTime;
    int32_t m_scanInterval = 3600;
    CPatchAgentMonitorDetails m_selected;
    std::map<std::string, int32_t> m_monitored;
    std::map<std::string, PatchAgentMissingPatchesInfoV4> m_cache;
    std::vector<boost::thread> m_droppedReaders; // by a reset; joined later
    uint64_t m_nextGeneration = 0;
    bool m_stopping = false;
    // A result or an installation asks the next GetHealth to refresh; a
    // reader's own request is dropped when its collection already carries it.
    std::atomic<bool> m_expireForResult{false};
    std::atomic<bool> m_expireForReader{false};
};
