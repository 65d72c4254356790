#include "SentrelBackendServer/server/MacAgentDisconnectHandler.h"

#include <climits>
#include <exception>
#include <mutex>

#include <boost/chrono/duration.hpp>
#include <boost/thread/exceptions.hpp>
#include <boost/thread/locks.hpp>

#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"

using VELMAR_COMMON::Logging::Widen;

namespace {
VELMAR_COMMON::Logger s_log("SentrelBackendServer.MacAgentDisconnectHandler");
std::mutex s_idMutex;
} // namespace

int CMacAgentDisconnectHandler::m_siTimerId = 0;

CMacAgentDisconnectHandler::CMacAgentDisconnectHandler()
    : CMacAgentProcessor("Agent Disconnect Handler", nullptr), m_armed(false), m_currentTimerId(0)
{
    m_period = 300000;
}

CMacAgentDisconnectHandler::~CMacAgentDisconnectHandler()
{
    if (HasThread())
        CMacAgentDisconnectHandler::Stop(true);
}

bool CMacAgentDisconnectHandler::Start()
{
    QS_LOG_INFO(s_log, L"Starting the CMacAgentDisconnectHandler thread");
    return CMacAgentProcessor::Start();
}

bool CMacAgentDisconnectHandler::Stop(bool interrupt)
{
    QS_LOG_INFO(s_log, L"Stopping the CMacAgentDisconnectHandler");
    return CMacAgentProcessor::Stop(interrupt);
}

void CMacAgentDisconnectHandler::SetNextTimerId(int id)
{
    std::lock_guard<std::mutex> lock(s_idMutex);
    m_siTimerId = id;
}

int CMacAgentDisconnectHandler::StartTimer(long milliseconds)
{
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(s_idMutex);
        if (m_siTimerId == INT_MAX)
            m_siTimerId = 0;
        id = m_siTimerId++;
    }
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        m_period = milliseconds;
        m_currentTimerId = id;
        if (!m_armed) {
            m_armed = true;
            m_deadline = VELMAR_COMMON::GetClock().SteadyNow() + std::chrono::milliseconds(milliseconds);
        }
    }
    QS_LOG_INFO(s_log, L"Starting timer id=" << id << L"|for " << milliseconds << L" msecs");
    m_cond.notify_all();
    return id;
}

bool CMacAgentDisconnectHandler::CancelTimer(int)
{
    QS_LOG_INFO(s_log, L"Signalling Disconnect Cancel event");
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        if (!m_armed)
            return true;
        m_armed = false;
        m_cancelled.push_back(m_currentTimerId);
    }
    m_cond.notify_all();
    return true;
}

bool CMacAgentDisconnectHandler::IsArmed()
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    return m_armed;
}

void CMacAgentDisconnectHandler::RegisterTimerCallback(CMacAgentTimerIf* callback)
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    m_callbacks.push_back(callback);
}

void CMacAgentDisconnectHandler::UnregisterTimerCallback(const CMacAgentTimerIf* callback)
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    m_callbacks.remove_if([callback](CMacAgentTimerIf* c) { return c == callback; });
}

std::list<CMacAgentTimerIf*> CMacAgentDisconnectHandler::CallbacksCopy()
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    return m_callbacks;
}

void CMacAgentDisconnectHandler::FireTimerCompletionEv(int id)
{
    for (CMacAgentTimerIf* callback : CallbacksCopy())
        callback->TimerCompletionEv(id);
}

void CMacAgentDisconnectHandler::FireTimerCancellationEv(int id)
{
    for (CMacAgentTimerIf* callback : CallbacksCopy())
        callback->TimerCancellationEv(id);
}

bool CMacAgentDisconnectHandler::ProcessDue()
{
    bool cancelled = false;
    int id = 0;
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        if (!m_cancelled.empty()) {
            // A timer started since keeps running.
            id = m_cancelled.front();
            m_cancelled.pop_front();
            cancelled = true;
        } else if (!m_armed || VELMAR_COMMON::GetClock().SteadyNow() < m_deadline) {
            return false;
        } else {
            m_armed = false;
            id = m_currentTimerId;
        }
    }
    try {
        if (cancelled) {
            QS_LOG_INFO(s_log, L"Disconnect cancel event signalled");
            FireTimerCancellationEv(id);
        } else {
            QS_LOG_INFO(s_log, L"Disconnect cancel event timedout");
            FireTimerCompletionEv(id);
        }
    } catch (const boost::thread_interrupted&) {
        throw;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"Error while waiting for disconnect cancel event - " << Widen(e.what()));
    }
    return true;
}

void CMacAgentDisconnectHandler::Run()
{
    PushThreadContext();
    QS_LOG_INFO(s_log, L"CMacAgentDisconnectHandler: Thread starting");
    try {
        while (IsRunning()) {
            {
                boost::unique_lock<boost::mutex> lock(m_mutex);
                if (!m_armed && m_cancelled.empty()) {
                    QS_LOG_DEBUG(s_log, L"Waiting for the disconnect event");
                    while (!m_armed && m_cancelled.empty() && IsRunning())
                        m_cond.wait(lock);
                    QS_LOG_DEBUG(s_log, L"Disconnect event signalled");
                } else if (m_cancelled.empty()) {
                    // Slices of at most a second, so a clock that is moved by
                    // hand is seen soon.
                    const auto left = m_deadline - VELMAR_COMMON::GetClock().SteadyNow();
                    if (left > std::chrono::steady_clock::duration::zero()) {
                        const auto ms =
                            std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
                        m_cond.wait_for(lock, boost::chrono::milliseconds(ms < 1000 ? ms : 1000));
                    }
                }
            }
            ProcessDue();
        }
    } catch (const boost::thread_interrupted&) {
        QS_LOG_INFO(s_log, L"Thred interrupted");
    }
    VELMAR_COMMON::Logging::PopContext();
}
