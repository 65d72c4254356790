#include "SentrelBackendServer/ZuvURIRemediate/ThreadParams.h"

#include <algorithm>
#include <chrono>

#include <boost/thread/thread.hpp>

#include "common/SystemUtils/Clock.h"

namespace {

// Real-time slice of a timed wait: the deadline is read from the process
// clock between slices, so a test clock that is moved ends the wait too.
constexpr std::chrono::milliseconds kSlice(50);

} // namespace

CThreadParams::CThreadParams(std::wstring productName, std::optional<VELMAR_COMMON::LogLevel> logLevel)
    : m_productName(std::move(productName)), m_logLevel(logLevel)
{
}

CThreadParams::CThreadParams(std::wstring productName, int32_t searchCriteria,
                             const OesisPatchAgentPatchesList& patches, IZuvURIRemediationCallBack* callback,
                             std::optional<VELMAR_COMMON::LogLevel> logLevel)
    : m_productName(std::move(productName)), m_searchCriteria(searchCriteria),
      m_patchListSignature(patches.m_signature), m_patches(patches.m_patches), m_callback(callback),
      m_logLevel(logLevel)
{
}

const VELMAR_COMMON::Logger& CThreadParams::logger()
{
    static const VELMAR_COMMON::Logger s_log("ZuvURIRemediate.ThreadParams");
    return s_log;
}

void CThreadParams::GetMissingPatchesListV4(OesisPatchAgentPatchesList& list) const
{
    list.m_signature = m_patchListSignature;
    list.m_patches = m_patches;
}

void CThreadParams::SetEvent()
{
    m_started.store(true);
    m_startEvent.NotifyOne();
}

bool CThreadParams::WaitForEvent(int milliseconds)
{
    VELMAR_COMMON::IClock& clock = VELMAR_COMMON::GetClock();
    const bool unlimited = milliseconds == -1;
    const auto deadline = clock.SteadyNow() + std::chrono::milliseconds(std::max(milliseconds, 0));
    auto started = [this] { return m_started.load(); };
    for (;;) {
        boost::this_thread::interruption_point();
        if (m_started.exchange(false))
            return true;
        std::chrono::milliseconds slice = kSlice;
        if (!unlimited) {
            const auto now = clock.SteadyNow();
            if (now >= deadline)
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            slice = std::clamp(left, std::chrono::milliseconds(1), kSlice);
        }
        m_startEvent.TimedWait(boost::posix_time::milliseconds(slice.count()), started);
    }
}
