// CWaitEvent: a condition variable with its mutex and a signalled flag. Timed
// waits are cut into one-second slices with an interruption point before each
// slice, so a thread interruption ends a long wait promptly.
#pragma once

#include <boost/chrono/duration.hpp>
#include <boost/date_time/posix_time/posix_time_duration.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread_only.hpp>

class CWaitEvent {
public:
    // Microsecond-resolution time span; special values (not-a-date-time,
    // +infinity) wait without end, -infinity and negative spans not at all.
    typedef boost::posix_time::time_duration Duration;

    CWaitEvent() : m_bSignalled(false) {}
    // Wakes every waiter first; the owner makes sure nobody waits afterwards.
    virtual ~CWaitEvent() { NotifyAll(); }

    CWaitEvent(const CWaitEvent&) = delete;
    CWaitEvent& operator=(const CWaitEvent&) = delete;

    void NotifyOne()
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        m_cond.notify_one();
        m_bSignalled = true;
    }

    void NotifyAll()
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        m_cond.notify_all();
        m_bSignalled = true;
    }

    // One untimed wait (an interruption point).
    void Wait()
    {
        boost::unique_lock<boost::mutex> lock(m_mutex);
        m_cond.wait(lock);
    }

    // Untimed waits until pred() holds; the signalled flag is not touched.
    template <typename Pred> void Wait(Pred pred)
    {
        boost::unique_lock<boost::mutex> lock(m_mutex);
        while (!pred())
            m_cond.wait(lock);
    }

    // True as soon as pred() holds, or when a slice ended with pred() false but
    // the signalled flag set (the flag is then cleared); false when the time
    // runs out.
    template <typename Pred> bool TimedWait(const Duration& duration, Pred pred)
    {
        boost::unique_lock<boost::mutex> lock(m_mutex);
        Duration remaining = duration;
        while (AtLeastOneSlice(remaining)) {
            boost::this_thread::interruption_point();
            const bool held = m_cond.wait_for(lock, boost::chrono::seconds(1), pred);
            if (!held && m_bSignalled) {
                m_bSignalled = false;
                return true;
            }
            remaining = MinusOneSlice(remaining);
            if (held)
                return true;
        }
        if (!AtLeastOneMs(remaining))
            return false;
        return m_cond.wait_for(lock, ToChrono(remaining), pred);
    }

    // Without a predicate: a slice that ended by a wake-up returns true (flag
    // unchanged); a slice that timed out returns true when the flag is set
    // (clearing it); the last, shorter wait returns whether it was woken.
    bool TimedWait(const Duration& duration)
    {
        boost::unique_lock<boost::mutex> lock(m_mutex);
        Duration remaining = duration;
        while (AtLeastOneSlice(remaining)) {
            boost::this_thread::interruption_point();
            if (m_cond.wait_for(lock, boost::chrono::seconds(1)) == boost::cv_status::no_timeout)
                return true;
            if (m_bSignalled) {
                m_bSignalled = false;
                return true;
            }
            remaining = MinusOneSlice(remaining);
        }
        if (!AtLeastOneMs(remaining))
            return false;
        return m_cond.wait_for(lock, ToChrono(remaining)) == boost::cv_status::no_timeout;
    }

    // The signalled flag, for inspection.
    bool IsSignalled()
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        return m_bSignalled;
    }

private:
    static bool AtLeastOneSlice(const Duration& d)
    {
        if (d.is_special())
            return !d.is_neg_infinity();
        return d >= boost::posix_time::seconds(1);
    }
    static bool AtLeastOneMs(const Duration& d)
    {
        if (d.is_special())
            return !d.is_neg_infinity();
        return d >= boost::posix_time::milliseconds(1);
    }
    static Duration MinusOneSlice(const Duration& d)
    {
        return d.is_special() ? d : d - boost::posix_time::seconds(1);
    }
    static boost::chrono::microseconds ToChrono(const Duration& d)
    {
        return boost::chrono::microseconds(d.total_microseconds());
    }

    boost::condition_variable m_cond;
    boost::mutex m_mutex;
    bool m_bSignalled;
};
