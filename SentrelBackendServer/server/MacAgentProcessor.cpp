#include "SentrelBackendServer/server/MacAgentProcessor.h"

#include <exception>
#include <iomanip>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace {
VELMAR_COMMON::Logger s_log("SentrelBackendServer.MacAgentProcessor");
} // namespace

CMacAgentProcessor::CMacAgentProcessor(std::string name, CBackendServerOpsIf* operations)
    : CAgentThread(name), m_period(60000), m_pAgentClientOpsIf(operations)
{
}

CMacAgentProcessor::~CMacAgentProcessor()
{
    if (HasThread())
        CMacAgentProcessor::Stop(false);
}

bool CMacAgentProcessor::Start()
{
    if (HasThread()) {
        QS_LOG_WARN(s_log, L"Start: " << Widen(GetThreadName())
                                      << L" Thread already running. Stopping it and restarting");
        CAgentThread::Stop(true);
    }
    bool started = false;
    try {
        started = CAgentThread::Start();
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"Start: " << Widen(GetThreadName()) << L" - " << Widen(e.what()));
    }
    if (started) {
        QS_LOG_DEBUG(s_log, L"Start: " << Widen(GetThreadName()) << L" Thread created");
        return true;
    }
    QS_LOG_ERROR(s_log, L"Start: Failed to create the " << Widen(GetThreadName()) << L" Thread!");
    return false;
}

bool CMacAgentProcessor::Stop(bool interrupt)
{
    QS_LOG_DEBUG(s_log, L"Stop: " << Widen(GetThreadName()) << L" - Signalling stop threads");
    if (CAgentThread::Stop(interrupt))
        QS_LOG_DEBUG(s_log, L"Stop: " << Widen(GetThreadName()) << L" Thread stopped");
    else
        QS_LOG_ERROR(s_log, L"Stop: Failed to stop " << Widen(GetThreadName()) << L" Thread!");
    QS_LOG_INFO(s_log, L"Stop: " << Widen(GetThreadName()) << L" Client stopped");
    return true;
}

void CMacAgentProcessor::PushThreadContext()
{
    VELMAR_COMMON::Logging::ClearContext();
    std::ostringstream th;
    th << "Th " << std::setfill('0') << std::setw(8) << static_cast<long>(syscall(SYS_gettid));
    VELMAR_COMMON::Logging::PushContext(th.str());
}
