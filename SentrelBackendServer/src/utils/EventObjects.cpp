#include "SentrelBackendServer/src/utils/EventObjects.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace MAC_AGENT {

// One call of WaitForMultipleEvents, shared by its registrations. Status:
// wait all, the events not yet signalled for it; wait any, the index of the
// event that fired (-1 while none has). RefCount: 1 for the waiting call plus
// 1 per registration still queued; whoever drops it to 0 frees the record.
struct wfmo_t_ {
    pthread_mutex_t Mutex;
    pthread_cond_t CVariable;
    int Status;
    bool StillWaiting;
    int RefCount;
    bool WaitAll;
};

struct wfmo_info_t_ {
    wfmo_t_* Waiter;
    int WaitIndex;
};

struct event_t_ {
    bool AutoReset;
    pthread_cond_t CVariable;
    pthread_mutex_t Mutex;
    bool State;
    std::deque<wfmo_info_t_> RegisteredWaits; // oldest first
};

// Lock order: an event's mutex, then a record's mutex. A record's mutex is
// never held while an event's mutex is taken, so no two waits or signals can
// hold each other up, whatever order their event arrays have.

namespace {

void Fail(const char* function, const char* condition)
{
    std::fprintf(stderr, "%s: assertion failed: %s\n", function, condition);
    std::abort();
}

#define QS_EVENT_CHECK(cond)                                                                                 \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            Fail(__func__, #cond);                                                                           \
    } while (0)

void Lock(pthread_mutex_t* mutex)
{
    const int rc = pthread_mutex_lock(mutex);
    QS_EVENT_CHECK(rc == 0);
}

void Unlock(pthread_mutex_t* mutex)
{
    const int rc = pthread_mutex_unlock(mutex);
    QS_EVENT_CHECK(rc == 0);
}

// True when taken, false when another thread holds it.
bool TryLock(pthread_mutex_t* mutex)
{
    const int rc = pthread_mutex_trylock(mutex);
    QS_EVENT_CHECK(rc == 0 || rc == EBUSY);
    return rc == 0;
}

void InitSync(pthread_mutex_t* mutex, pthread_cond_t* cond)
{
    int rc = pthread_mutex_init(mutex, nullptr);
    QS_EVENT_CHECK(rc == 0);
    pthread_condattr_t attr;
    rc = pthread_condattr_init(&attr);
    QS_EVENT_CHECK(rc == 0);
    rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    QS_EVENT_CHECK(rc == 0);
    rc = pthread_cond_init(cond, &attr);
    QS_EVENT_CHECK(rc == 0);
    pthread_condattr_destroy(&attr);
}

void DestroySync(pthread_mutex_t* mutex, pthread_cond_t* cond)
{
    int rc = pthread_cond_destroy(cond);
    QS_EVENT_CHECK(rc == 0);
    rc = pthread_mutex_destroy(mutex);
    QS_EVENT_CHECK(rc == 0);
}

timespec Deadline(std::uint64_t milliseconds)
{
    timespec now{};
    const int rc = clock_gettime(CLOCK_MONOTONIC, &now);
    QS_EVENT_CHECK(rc == 0);
    const std::uint64_t nanos = static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull +
                                static_cast<std::uint64_t>(now.tv_nsec) + milliseconds * 1000000ull;
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(nanos / 1000000000ull);
    deadline.tv_nsec = static_cast<long>(nanos % 1000000000ull);
    return deadline;
}

// One wait on cond; 0 or the wait's error (ETIMEDOUT at the deadline).
int WaitOnce(pthread_cond_t* cond, pthread_mutex_t* mutex, std::uint64_t milliseconds,
             const timespec& deadline)
{
    const int rc = milliseconds == WAIT_INFINITE ? pthread_cond_wait(cond, mutex)
                                                 : pthread_cond_timedwait(cond, mutex, &deadline);
    QS_EVENT_CHECK(rc == 0 || rc == ETIMEDOUT);
    return rc;
}

// Drops one reference of a locked record: frees it when that was the last,
// else unlocks it.
void ReleaseLocked(wfmo_t_* waiter)
{
    --waiter->RefCount;
    QS_EVENT_CHECK(waiter->RefCount >= 0);
    const bool last = waiter->RefCount == 0;
    Unlock(&waiter->Mutex);
    if (last) {
        DestroySync(&waiter->Mutex, &waiter->CVariable);
        delete waiter;
    }
}

// A live registration takes the event's signal. Record locked.
void Deliver(wfmo_t_* waiter, int index)
{
    if (waiter->WaitAll) {
        --waiter->Status;
        QS_EVENT_CHECK(waiter->Status >= 0);
    } else {
        waiter->Status = index;
        waiter->StillWaiting = false;
    }
    // Signalled before the unlock: once unlocked the waiter may return and
    // free the record.
    const int rc = pthread_cond_signal(&waiter->CVariable);
    QS_EVENT_CHECK(rc == 0);
}

bool Ready(const wfmo_t_* waiter)
{
    return waiter->WaitAll ? waiter->Status == 0 : waiter->Status != -1;
}

// Whether a queued registration belongs to a wait that has ended; such a
// registration is released. A busy record is left for later.
bool RemoveExpiredWaitHelper(const wfmo_info_t_& registration)
{
    wfmo_t_* waiter = registration.Waiter;
    if (!TryLock(&waiter->Mutex))
        return false;
    if (waiter->StillWaiting) {
        Unlock(&waiter->Mutex);
        return false;
    }
    ReleaseLocked(waiter);
    return true;
}

void RemoveExpiredWaits(event_t_* event)
{
    auto& queue = event->RegisteredWaits;
    for (auto it = queue.begin(); it != queue.end();) {
        if (RemoveExpiredWaitHelper(*it))
            it = queue.erase(it);
        else
            ++it;
    }
}

// The single-event wait with the event's mutex held.
int UnlockedWaitForEvent(event_t_* event, std::uint64_t milliseconds)
{
    if (!event->State) {
        if (milliseconds == 0)
            return ETIMEDOUT;
        const timespec deadline = Deadline(milliseconds);
        while (!event->State) {
            const int rc = WaitOnce(&event->CVariable, &event->Mutex, milliseconds, deadline);
            // A signal that came with the time-out is still taken.
            if (rc != 0 && !event->State)
                return rc;
        }
    }
    if (event->AutoReset)
        event->State = false;
    return 0;
}

} // namespace

event_t_* CreateEvent(bool manualReset, bool initialState)
{
    auto* event = new event_t_();
    event->AutoReset = !manualReset;
    event->State = false;
    InitSync(&event->Mutex, &event->CVariable);
    if (initialState)
        SetEvent(event);
    return event;
}

int DestroyEvent(event_t_* event)
{
    if (!event)
        return 0;
    // Registrations of ended waits still hold their records.
    Lock(&event->Mutex);
    for (const wfmo_info_t_& registration : event->RegisteredWaits) {
        Lock(&registration.Waiter->Mutex);
        ReleaseLocked(registration.Waiter);
    }
    event->RegisteredWaits.clear();
    Unlock(&event->Mutex);
    DestroySync(&event->Mutex, &event->CVariable);
    delete event;
    return 0;
}

int SetEvent(event_t_* event)
{
    Lock(&event->Mutex);
    event->State = true;
    auto& queue = event->RegisteredWaits;
    if (event->AutoReset) {
        while (!queue.empty()) {
            const wfmo_info_t_ registration = queue.front();
            queue.pop_front();
            wfmo_t_* waiter = registration.Waiter;
            Lock(&waiter->Mutex);
            if (!waiter->StillWaiting) {
                ReleaseLocked(waiter);
                continue;
            }
            event->State = false;
            Deliver(waiter, registration.WaitIndex);
            ReleaseLocked(waiter);
            Unlock(&event->Mutex);
            return 0;
        }
        const int rc = pthread_cond_signal(&event->CVariable);
        QS_EVENT_CHECK(rc == 0);
        Unlock(&event->Mutex);
        return 0;
    }
    for (const wfmo_info_t_& registration : queue) {
        wfmo_t_* waiter = registration.Waiter;
        Lock(&waiter->Mutex);
        if (waiter->StillWaiting)
            Deliver(waiter, registration.WaitIndex);
        ReleaseLocked(waiter);
    }
    queue.clear();
    const int rc = pthread_cond_broadcast(&event->CVariable);
    QS_EVENT_CHECK(rc == 0);
    Unlock(&event->Mutex);
    return 0;
}

int ResetEvent(event_t_* event)
{
    Lock(&event->Mutex);
    event->State = false;
    Unlock(&event->Mutex);
    return 0;
}

int WaitForEvent(event_t_* event, std::uint64_t milliseconds)
{
    if (milliseconds == 0) {
        if (!TryLock(&event->Mutex))
            return ETIMEDOUT;
    } else {
        Lock(&event->Mutex);
    }
    const int result = UnlockedWaitForEvent(event, milliseconds);
    Unlock(&event->Mutex);
    return result;
}

int WaitForMultipleEvents(event_t_** events, int count, bool waitAll, std::uint64_t milliseconds)
{
    int index = -1;
    return WaitForMultipleEvents(events, count, waitAll, milliseconds, index);
}

int WaitForMultipleEvents(event_t_** events, int count, bool waitAll, std::uint64_t milliseconds, int& index)
{
    QS_EVENT_CHECK(events != nullptr && count >= 1);
    auto* waiter = new wfmo_t_();
    InitSync(&waiter->Mutex, &waiter->CVariable);
    waiter->WaitAll = waitAll;
    waiter->StillWaiting = true;
    waiter->RefCount = 1;
    waiter->Status = waitAll ? count : -1;
    index = -1;

    for (int i = 0; i < count; ++i) {
        event_t_* event = events[i];
        Lock(&event->Mutex);
        RemoveExpiredWaits(event);
        Lock(&waiter->Mutex);
        // A wait any that an event already registered on has ended takes
        // nothing more.
        const bool taken = !waitAll && waiter->Status != -1;
        if (!taken) {
            if (event->State) {
                if (event->AutoReset)
                    event->State = false;
                if (waitAll)
                    --waiter->Status;
                else
                    waiter->Status = i;
            } else {
                event->RegisteredWaits.push_back(wfmo_info_t_{waiter, i});
                ++waiter->RefCount;
            }
        }
        const bool done = !waitAll && waiter->Status != -1;
        Unlock(&waiter->Mutex);
        Unlock(&event->Mutex);
        if (done)
            break;
    }

    Lock(&waiter->Mutex);
    int result = 0;
    if (!Ready(waiter)) {
        if (milliseconds == 0) {
            result = ETIMEDOUT;
        } else {
            const timespec deadline = Deadline(milliseconds);
            while (!Ready(waiter)) {
                const int rc = WaitOnce(&waiter->CVariable, &waiter->Mutex, milliseconds, deadline);
                // A signal that came with the time-out is still taken.
                if (rc != 0 && !Ready(waiter)) {
                    result = rc;
                    break;
                }
            }
        }
    }
    index = waiter->Status;
    waiter->StillWaiting = false;
    ReleaseLocked(waiter);
    return result;
}

int QueuedWaits(event_t_* event)
{
    Lock(&event->Mutex);
    const int queued = static_cast<int>(event->RegisteredWaits.size());
    Unlock(&event->Mutex);
    return queued;
}

} // namespace MAC_AGENT
