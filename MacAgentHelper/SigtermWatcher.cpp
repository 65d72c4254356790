#include "MacAgentHelper/SigtermWatcher.h"

#include <pthread.h>
#include <signal.h>

#include <exception>

#include "MacAgentHelper/HelperMain.h"
#include "common/Logging/Log.h"

namespace agent_helper {

namespace {

sigset_t TermSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

bool CSigtermWatcher::Block()
{
    const sigset_t set = TermSet();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

CSigtermWatcher::~CSigtermWatcher()
{
    Stop();
}

void CSigtermWatcher::Start()
{
    if (!m_thread.joinable())
        m_thread = std::thread(&CSigtermWatcher::Run, this);
}

void CSigtermWatcher::Stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    // Pending for that thread alone, so its wait returns.
    pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
}

void CSigtermWatcher::Run()
{
    const sigset_t set = TermSet();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0 || m_stopping)
            return;
        try {
            VELMAR_COMMON::Logging::ThreadContext context;
            QS_LOG_DEBUG(MainLog(), L"SignalHandler: Signal received = " << signal);
            QS_LOG_DEBUG(MainLog(), L"SignalHandler: Ignoring SIGTERM.");
        } catch (const std::exception& e) {
            QS_LOG_ERROR(MainLog(), L"SignalHandler: " << VELMAR_COMMON::Logging::Widen(e.what()));
        } catch (...) {
        }
    }
}

} // namespace agent_helper
