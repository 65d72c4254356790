// CThreadParams: what a remediation request hands to its worker thread (the
// product, the patch list where there is one, the progress callback and the
// requester's log level) and the start event the worker signals once it has
// taken them. A block is shared by its request and its worker
// (std::shared_ptr); whichever lets go last frees it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OesisSDKWrapper/OesisBase/OesisPatchAgentTypes.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/WaitEvent.h"

class IZuvURIRemediationCallBack;

class CThreadParams {
public:
    // Short form: the anti-virus workers.
    CThreadParams(std::wstring productName, std::optional<VELMAR_COMMON::LogLevel> logLevel);
    // Patch form: copies the list's signature and patches.
    CThreadParams(std::wstring productName, int32_t searchCriteria, const OesisPatchAgentPatchesList& patches,
                  IZuvURIRemediationCallBack* callback, std::optional<VELMAR_COMMON::LogLevel> logLevel);
    CThreadParams(const CThreadParams&) = delete;
    CThreadParams& operator=(const CThreadParams&) = delete;

    std::wstring GetProductName() const { return m_productName; }
    int32_t GetProductType() const { return m_productType; }
    int32_t GetSearchCriteria() const { return m_searchCriteria; }
    void GetMissingPatchesListV4(OesisPatchAgentPatchesList& list) const;
    IZuvURIRemediationCallBack* GetRemediateCallBack() const { return m_callback; }
    std::optional<VELMAR_COMMON::LogLevel> GetLogLevel() const { return m_logLevel; }

    // Signals the start event; a signal given before a wait counts for it.
    void SetEvent();
    // Milliseconds on the process clock (-1: without limit). True when the
    // start event was signalled (consuming the signal), false when the time
    // ran out. An interruption point.
    bool WaitForEvent(int milliseconds);

    static const VELMAR_COMMON::Logger& logger();

private:
    std::wstring m_productName;
    int32_t m_productType = 0;
    int32_t m_searchCriteria = 0;
    int64_t m_patchListSignature = -1;
    std::vector<OesisPatchAgentPatchInfo> m_patches;
    IZuvURIRemediationCallBack* m_callback = nullptr;
    CWaitEvent m_startEvent;
    std::atomic<bool> m_started{false};
    std::optional<VELMAR_COMMON::LogLevel> m_logLevel;
};
