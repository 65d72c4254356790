/*
 * Keeps time-stamped copies of log entries in a deque, newest at the front, and hands them out as
 * snapshots. An entry is copied and stamped before the lock is taken, so the lock covers just the
 * work on the list.
 */
#include "Tavio/common/utils/ConnectionLogStorage.h"

#include <chrono>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/KNError.h"
#include "common/SystemUtils/Clock.h"
#include "platform/CoreFoundation/CFDate.h"
#include "platform/Settings/Settings.h"

namespace Tavio {

namespace {

CFAbsoluteTime AbsoluteNow()
{
    const auto since1970 = VELMAR_COMMON::GetClock().Now().time_since_epoch();
    // Core Foundation counts seconds from its 2001 reference date, so the distance from 1970 is
    // subtracted.
    return std::chrono::duration<double>(since1970).count() - kCFAbsoluteTimeIntervalSince1970;
}

} // namespace

ConnectionLogStorage& ConnectionLogStorage::sharedStorage()
{
    static ConnectionLogStorage storage;
    return storage;
}

// If the setting is 0 as well, addLog drops nothing and the log has no limit.
ConnectionLogStorage::ConnectionLogStorage(std::size_t maxEntries)
    : m_maxEntries(maxEntries ? maxEntries : std::size_t(qs_settings::GetNumber("ConnectionLogCap", 10000)))
{
}

void ConnectionLogStorage::addLog(CFDictionaryRef entry)
{
    if (!entry)
        return;
    // The stamp goes into a copy, leaving the caller's dictionary unchanged; an event time already
    // in it is replaced.
    CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, entry);
    const CFRef<CFDateRef> now = CFRef<CFDateRef>::Adopt(CFDateCreate(nullptr, AbsoluteNow()));
    CFDictionarySetValue(copy, kTavioEventTimeKey, now.get());
    const CFRef<CFDictionaryRef> added = CFRef<CFDictionaryRef>::Adopt(copy);
    std::lock_guard<std::mutex> lock(m_lock);
    // Dropping before adding keeps the count at the cap.
    if (m_maxEntries > 0 && m_logs.size() >= m_maxEntries) {
        m_logs.pop_back();
        TAVIO_LOG(kTavioLogWarning, "Connection log holds %zu entries, the oldest is dropped", m_maxEntries);
    }
    m_logs.push_front(added);
}

void ConnectionLogStorage::clearLogs()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_logs.clear();
}

std::vector<CFRef<CFDictionaryRef>> ConnectionLogStorage::allLogs() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Copying retains each dictionary, so a snapshot outlives a later clearLogs.
    return std::vector<CFRef<CFDictionaryRef>>(m_logs.begin(), m_logs.end());
}

} // namespace Tavio
