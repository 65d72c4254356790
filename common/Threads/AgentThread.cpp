#include "common/Threads/AgentThread.h"

#include <exception>

#include <boost/thread/thread.hpp>

#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace {
VELMAR_COMMON::Logger s_log("SentrelPlugin.AgentThread");
} // namespace

CAgentThread::CAgentThread(const std::string& name) : m_sThreadName(name), m_bRun(false) {}

CAgentThread::~CAgentThread()
{
    if (m_pThread) {
        QS_LOG_INFO(s_log, L"~CAgentThread: " << Widen(m_sThreadName) << L" Thread is running. Stopping it.");
        CAgentThread::Stop(false);
    }
}

bool CAgentThread::Start()
{
    if (m_bRun.load() || m_pThread) {
        QS_LOG_WARN(s_log, L"Start: " << Widen(m_sThreadName)
                                      << L" Thread already running. Stopping it and restarting");
        Stop(false);
    }
    m_bRun.store(true);
    m_pThread.reset(new boost::thread(&CAgentThread::ThreadBody, this));
    QS_LOG_INFO(s_log, L"Start: " << Widen(m_sThreadName) << L" Thread created successfully.");
    // The flag as this start set it: a thread that has already ended may
    // have cleared it.
    return true;
}

bool CAgentThread::Stop(bool interrupt)
{
    QS_LOG_DEBUG(s_log, L"Stop: Signalling stop " << Widen(m_sThreadName) << L" thread.");
    m_bRun.store(false);
    if (m_pThread) {
        if (interrupt) {
            QS_LOG_DEBUG(s_log, L"Stop: Interrupting " << Widen(m_sThreadName) << L" thread.");
            m_pThread->interrupt();
        }
        QS_LOG_DEBUG(s_log, L"Stop: Waiting for " << Widen(m_sThreadName) << L" thread to stop.");
        if (m_pThread->joinable())
            m_pThread->join();
        QS_LOG_DEBUG(s_log, L"Stop: " << Widen(m_sThreadName) << L" Thread stopped.");
        m_pThread.reset();
    }
    return true;
}

// Every thread catches at its top: an exception that leaves Run is logged
// rather than ending the process.
void CAgentThread::ThreadBody()
{
    try {
        Run();
    } catch (const boost::thread_interrupted&) {
        QS_LOG_DEBUG(s_log, L"Run: " << Widen(m_sThreadName) << L" Thread interrupted.");
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log,
                     L"Run: " << Widen(m_sThreadName) << L" Thread ended by exception - " << Widen(e.what()));
    } catch (...) {
        QS_LOG_ERROR(s_log, L"Run: " << Widen(m_sThreadName) << L" Thread ended by unknown exception.");
    }
}
