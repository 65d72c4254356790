// The connection log of the VPN client: entry dictionaries, newest first, in
// memory for the life of the process. One lock guards the list; readers get a
// snapshot. At most the setting "ConnectionLogCap" entries are kept.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "Tavio/common/utils/CFRef.h"
#include "platform/CoreFoundation/CFDictionary.h"

namespace Tavio {

class ConnectionLogStorage {
public:
    static ConnectionLogStorage& sharedStorage();

    // maxEntries 0: the setting's number.
    explicit ConnectionLogStorage(std::size_t maxEntries = 0);

    // A copy of the entry with "EventTime" set to the clock's present goes in
    // front; null is ignored. The oldest entry goes when the log is full.
    void addLog(CFDictionaryRef entry);
    void clearLogs();
    // The entries now, index 0 the newest.
    std::vector<CFRef<CFDictionaryRef>> allLogs() const;

private:
    const std::size_t m_maxEntries;
    mutable std::mutex m_lock;
    std::deque<CFRef<CFDictionaryRef>> m_logs;
};

} // namespace Tavio
