// The missing-patches reader and cache of the patch-management class.
#include <chrono>
#include <sstream>

#include <pthread.h>
#include <unistd.h>

#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/PMV4HealthClassInfoFactory.h"
#include "common/SystemUtils/ClockWait.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"

using VELMAR_COMMON::CAttribute;
using VELMAR_COMMON::GetClock;
using VELMAR_COMMON::Logging::Widen;

namespace {

constexpr int32_t kNotAvailable = -6;
// The most a collection waits for its reader: 500 ms and 60 more polls of 500 ms.
constexpr std::chrono::milliseconds kReaderWait(30500);

// The process id is written before std::hex and stays decimal, only the thread id is hex: process
// 4711 and thread 0x7f3a10 give "ReadMissingPatchesListThreadProc 4711:7f3a10".
std::string ReaderContext()
{
    std::ostringstream text;
    text << "ReadMissingPatchesListThreadProc " << getpid() << ":" << std::hex
         << static_cast<unsigned long>(pthread_self());
    return text.str();
}

} // namespace

// Moves the readers out under the lock but joins them without it: a reader locks m_lock to store
// its list and to clear its mark, so a join under the lock would deadlock.
CPatchMgmtV4HealthClassInfoFactory::~CPatchMgmtV4HealthClassInfoFactory()
{
    std::vector<boost::thread> readers;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto& entry : m_cache) {
            if (entry.second.readThread.joinable())
                readers.push_back(std::move(entry.second.readThread));
        }
        for (boost::thread& reader : m_droppedReaders)
            readers.push_back(std::move(reader));
        m_droppedReaders.clear();
    }
    // A reader in an SDK call ends when the SDK answers.
    for (boost::thread& reader : readers) {
        reader.interrupt();
        reader.join();
    }
    // Cleared only after the joins, since a reader already past its interruption point can still
    // write to m_cache and even create an entry again.
    std::lock_guard<std::mutex> lock(m_lock);
    m_monitored.clear();
    m_cache.clear();
}

// Called with the class lock held. The stamp is one for the whole class, so a stored read of one
// agent renews it for the others too.
bool CPatchMgmtV4HealthClassInfoFactory::FreshLocked() const
{
    if (!m_listUpdateTime)
        return false;
    // Whole seconds, rounded down: with m_scanInterval 3600, an age of 3599.9 s counts as 3599 and
    // is fresh, while 3600 s is not. With an interval of 0 no list is fresh.
    const auto age =
        std::chrono::duration_cast<std::chrono::seconds>(GetClock().SteadyNow() - *m_listUpdateTime);
    return age.count() < static_cast<int64_t>(m_scanInterval);
}

// Answers from the cache, after a new read if the last one is too old. The lock is taken in
// separate stretches because the join and GetMissingPatchesListFromMap need it free.
int32_t CPatchMgmtV4HealthClassInfoFactory::GetMissingPatches(const std::string& productName,
                                                              CAttribute& attribute)
{
    attribute = CAttribute(VELMAR_COMMON::PatchAgentMissingPatches, "");
    int32_t criteria = -1;
    bool fresh = false;
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto monitored = m_monitored.find(productName);
        if (monitored == m_monitored.end()) {
            QS_LOG_DEBUG(log(), L"GetMissingPatches: Patch Agent "
                                    << Widen(productName)
                                    << L" is not monitored. Not adding Missing Patches "
                                       L"for this agent.");
            return kNotAvailable;
        }
        criteria = monitored->second;
        fresh = FreshLocked();
        auto entry = m_cache.find(productName);
        // A reader that outlived an earlier wait still holds its mark. This call then neither
        // starts a second reader nor waits, and answers with what the cache has.
        running = entry != m_cache.end() && entry->second.cbInProgress;
    }
    const OesisProductInfo* product = FindProduct(productName);
    if (product == nullptr)
        return kNotAvailable;
    if (!fresh && !running) {
        // Called before the lock is taken, as it locks m_lock itself. It also empties the entry's
        // readThread, so the assignment below does not overwrite a joinable handle.
        CloseReadMissingPatchesThreadHandle(productName);
        std::unique_lock<std::mutex> lock(m_lock);
        // Counted from before the reader can answer.
        const auto waitStart = GetClock().SteadyNow();
        const uint64_t generation = ++m_nextGeneration;
        PatchAgentMissingPatchesInfoV4& entry = m_cache[productName];
        entry.name = productName;
        // Set before the thread starts. The reader needs m_lock to store its list and to clear
        // this mark, and gets it only once the wait below releases it, so its end cannot be
        // missed.
        entry.cbInProgress = true;
        entry.readerGeneration = generation;
        try {
            // The product is copied into params and params into the lambda, because the reader may
            // outlast this call. The captured this stays valid as the destructor joins the
            // readers.
            const ReaderParams params{*product, criteria, generation};
            entry.readThread = boost::thread([this, params] { ReadMissingPatchesListThreadProc(params); });
        } catch (const std::exception& e) {
            // With the mark gone the wait below ends at once, and a list cached earlier can still
            // be reported.
            entry.cbInProgress = false;
            QS_LOG_ERROR(log(),
                         L"GetMissingPatches: Cannot start the missing patches reader - " << Widen(e.what()));
        }
        const bool ended = VELMAR_COMMON::WaitOnClock(m_readerEnded, lock, waitStart, kReaderWait, [&] {
            // Looked up by name at each check instead of through entry, since a reset during the
            // wait clears m_cache and leaves that reference dangling. A missing entry or another
            // generation means this reader's mark is gone, so both end the wait.
            auto found = m_cache.find(productName);
            return found == m_cache.end() || !found->second.cbInProgress ||
                   found->second.readerGeneration != generation;
        });
        if (ended) {
            // This collection carries the result.
            m_expireForReader.store(false);
        } else {
            // The reader goes on and keeps its mark; the cache may still hold an earlier list for
            // the answer below.
            QS_LOG_INFO(log(), L"GetMissingPatches: Wait for callback over. Callback didn't happen.");
        }
    }
    OesisPatchAgentPatchesList patches;
    int32_t count = -1;
    if (!GetMissingPatchesListFromMap(productName, criteria, patches, count))
        return kNotAvailable;
    // Two raw bytes, the low byte of the criterion and a flag: criterion 2 with 14 missing patches
    // gives 02 01, with none 02 00. The braces build the string from characters, so a zero byte
    // stays part of the value.
    attribute =
        CAttribute(VELMAR_COMMON::PatchAgentMissingPatches,
                   std::string{static_cast<char>(criteria & 0xFF), static_cast<char>(count > 0 ? 1 : 0)});
    return 0;
}

// Starts no reader, so a caller that wants a fresh list calls GetMissingPatches first. List and
// count are filled together or both stay empty.
int32_t CPatchMgmtV4HealthClassInfoFactory::GetMissingPatchesList(const std::string& productName,
                                                                  CAttribute& list, CAttribute& count)
{
    list = CAttribute(VELMAR_COMMON::PatchAgentMissingPatchesList, "");
    count = CAttribute(VELMAR_COMMON::PatchAgentMissingPatchesCount, "");
    int32_t criteria = -1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto monitored = m_monitored.find(productName);
        if (monitored == m_monitored.end())
            return kNotAvailable;
        criteria = monitored->second;
    }
    OesisPatchAgentPatchesList patches;
    int32_t number = -1;
    // A list stored as empty also ends here, so a count of 0 is not reported; attribute 4 carries
    // that case in its second byte.
    if (!GetMissingPatchesListFromMap(productName, criteria, patches, number) || number < 1)
        return kNotAvailable;
    const MissingPatchesListValues values = EncodeMissingPatchesList(patches);
    if (values.skipped != 0)
        QS_LOG_DEBUG(log(),
                     L"GetMissingPatchesList: Skipped " << values.skipped << L" patches without identifier");
    if (values.listCapped || values.countCapped)
        QS_LOG_WARN(log(), L"GetMissingPatchesList: Missing patches list of "
                               << Widen(productName) << L" with " << number
                               << L" patches cut at 65535 bytes");
    if (values.list.empty())
        return kNotAvailable;
    list = CAttribute(VELMAR_COMMON::PatchAgentMissingPatchesList, values.list);
    count = CAttribute(VELMAR_COMMON::PatchAgentMissingPatchesCount, values.count);
    return 0;
}

// Copies the list under the lock, so the caller can work on it while a reader replaces the cached
// one. True with count 0 means an empty list is stored; false with count -1 means nothing is
// stored for this agent and criterion.
bool CPatchMgmtV4HealthClassInfoFactory::GetMissingPatchesListFromMap(const std::string& name,
                                                                      const int32_t& criteria,
                                                                      OesisPatchAgentPatchesList& patches,
                                                                      int32_t& count)
{
    patches.m_patches.clear();
    count = -1;
    std::lock_guard<std::mutex> lock(m_lock);
    auto entry = m_cache.find(name);
    if (entry == m_cache.end())
        return false;
    auto found = entry->second.missingPatchesLists.find(criteria);
    if (found == entry->second.missingPatchesLists.end())
        return false;
    patches = found->second;
    count = static_cast<int32_t>(patches.m_patches.size());
    return true;
}

bool CPatchMgmtV4HealthClassInfoFactory::GetMissingPatchesValid(const std::string& name,
                                                                const int32_t& criteria)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto entry = m_cache.find(name);
    if (entry == m_cache.end())
        return false;
    auto found = entry->second.missingPatchesValid.find(criteria);
    return found != entry->second.missingPatchesValid.end() && found->second;
}

bool CPatchMgmtV4HealthClassInfoFactory::GetMissingPatchesCBInProgress(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto entry = m_cache.find(name);
    return entry != m_cache.end() && entry->second.cbInProgress;
}

// Runs on the reader thread and must be called without the class lock. List, selected record and
// time stamp change in one locked stretch, so no other holder of the lock sees a new list with an
// old stamp.
void CPatchMgmtV4HealthClassInfoFactory::UpdateMissingPatchesListInMap(
    const std::string& name, const int32_t& criteria, const int32_t& count,
    const OesisPatchAgentPatchesList& patches)
{
    std::lock_guard<std::mutex> lock(m_lock);
    PatchAgentMissingPatchesInfoV4& entry = m_cache[name];
    entry.name = name;
    entry.missingPatchesLists[criteria] = patches;
    entry.missingPatchesValid[criteria] = true;
    if (StringUtils::caseIgnoreCmp(name, m_selected.m_patchAgentName)) {
        m_selected.m_patchAgentName = name;
        m_selected.m_lastScanDateTime = VELMAR_COMMON::SystemUtils::GetCurrentDateTimeAsString();
        m_selected.m_lastScanTimeStamp = VELMAR_COMMON::SystemUtils::GetCurrentTimeAsScanTime();
        m_selected.m_searchCriteria = criteria;
        if (patches.m_patches.empty()) {
            QS_LOG_INFO(log(),
                        L"UpdateMissingPatchesListInMap: All patches are installed. Clearing Missing Patches "
                        L"Found time");
            m_selected.m_lastMissingPatchesDetectionDateTime.clear();
            m_selected.m_lastMissingPatchesDetectionTimeStamp.clear();
        } else if (m_selected.m_lastMissingPatchesDetectionTimeStamp.empty()) {
            // Judged by the stamp, not the persisted list: that keeps KB ids
            // only, and a list without them would restart the grace period
            // at every read.
            QS_LOG_INFO(
                log(), L"UpdateMissingPatchesListInMap: Detected missing patches for the first time. Setting "
                       L"Missing Patches Found time");
            // Copied from the scan just recorded instead of reading the clock again, so both name
            // the same moment. Later reads that still find patches leave it alone.
            m_selected.m_lastMissingPatchesDetectionDateTime = m_selected.m_lastScanDateTime;
            m_selected.m_lastMissingPatchesDetectionTimeStamp = m_selected.m_lastScanTimeStamp;
        }
        ConvertPropertyToList(patches, m_selected.m_missingPatches);
        WritePatchAgentInfoToMonitor();
    }
    QS_LOG_DEBUG(log(), L"UpdateMissingPatchesListInMap: " << Widen(name) << L" criteria " << criteria
                                                           << L" count " << count);
    UpdateMissingPatchesListTime();
}

void CPatchMgmtV4HealthClassInfoFactory::UpdateMissingPatchesListTime()
{
    m_listUpdateTime = GetClock().SteadyNow();
    // Set before EndReaderLocked clears the mark, so a collection still waiting finds it set when
    // it wakes and can drop it. Dropping it leaves a refresh requested through m_expireForResult
    // in place.
    m_expireForReader.store(true);
    QS_LOG_INFO(log(),
                L"UpdateMissingPatchesListTime: Clearing cache time and updating Missing Patches Count "
                L"Time to "
                    << std::chrono::system_clock::to_time_t(GetClock().Now()));
}

void CPatchMgmtV4HealthClassInfoFactory::EndReaderLocked(const std::string& name, uint64_t generation)
{
    // After a reset a newer reader may own the entry: if reader 3 ends while the entry carries
    // generation 4, the mark stays, since it belongs to reader 4.
    auto entry = m_cache.find(name);
    if (entry != m_cache.end() && entry->second.readerGeneration == generation)
        entry->second.cbInProgress = false;
    m_readerEnded.notify_all();
}

void CPatchMgmtV4HealthClassInfoFactory::CloseReadMissingPatchesThreadHandle(const std::string& name)
{
    boost::thread last;
    std::vector<boost::thread> dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto entry = m_cache.find(name);
        if (entry != m_cache.end() && entry->second.readThread.joinable())
            last = std::move(entry->second.readThread);
        dropped.swap(m_droppedReaders);
    }
    // Outside the class lock: a reader takes it on its way out.
    if (last.joinable()) {
        last.interrupt();
        last.join();
        QS_LOG_DEBUG(log(),
                     L"CloseReadMissingPatchesThreadHandle: Closed read missing patches thread handle for "
                         << Widen(name));
    }
    std::vector<boost::thread> running;
    for (boost::thread& reader : dropped) {
        // The zero wait joins only readers that have finished. One still in an SDK call goes back
        // to m_droppedReaders, so it does not hold up the collection.
        if (!reader.try_join_for(boost::chrono::milliseconds(0)))
            running.push_back(std::move(reader));
    }
    std::lock_guard<std::mutex> lock(m_lock);
    for (boost::thread& reader : running)
        m_droppedReaders.push_back(std::move(reader));
}

void CPatchMgmtV4HealthClassInfoFactory::ResetPatchAgentMissingPatchesInfo()
{
    std::lock_guard<std::mutex> lock(m_lock);
    QS_LOG_INFO(log(),
                L"ResetPatchAgentMissingPatchesInfo: Resetting previous Patch Agent Missing Patches Info and "
                L"Cache Times");
    // The handles are moved out before the cache is cleared, or the destructor could no longer
    // join readers that still use this object. They are not joined here because the lock is held.
    for (auto& entry : m_cache) {
        if (entry.second.readThread.joinable())
            m_droppedReaders.push_back(std::move(entry.second.readThread));
    }
    m_monitored.clear();
    m_cache.clear();
    ExpireRecord();
    m_listUpdateTime.reset();
}

// No exception may leave the thread function, as that would end the process.
// boost::thread_interrupted does not derive from std::exception and so needs its own handler.
void CPatchMgmtV4HealthClassInfoFactory::ReadMissingPatchesListThreadProc(const ReaderParams& params)
{
    VELMAR_COMMON::Logging::ClearContext();
    VELMAR_COMMON::Logging::PushContext(ReaderContext());
    try {
        ReadMissingPatches(params);
    } catch (const boost::thread_interrupted&) {
        QS_LOG_INFO(log(), L"ReadMissingPatchesListThreadProc: Thread interrupted.");
    } catch (const std::exception& e) {
        QS_LOG_ERROR(log(), L"ReadMissingPatchesListThreadProc: exception - " << Widen(e.what()));
    } catch (...) {
        QS_LOG_ERROR(log(), L"ReadMissingPatchesListThreadProc: unknown exception");
    }
    {
        // The mark of this reader goes on every way out.
        std::lock_guard<std::mutex> lock(m_lock);
        EndReaderLocked(params.product.m_productName, params.generation);
    }
    VELMAR_COMMON::Logging::ClearContext();
}

void CPatchMgmtV4HealthClassInfoFactory::ReadMissingPatches(const ReaderParams& params)
{
    const std::string& name = params.product.m_productName;
    QS_LOG_DEBUG(log(),
                 L"ReadMissingPatchesListThreadProc: Reading missing patches list for " << Widen(name));
    OesisPatchAgentPatchesList patches;
    int32_t count = 0;
    // Runs without the class lock: the SDK call can take longer than a collection waits, and
    // holding the lock would block the cache for that time.
    const int32_t result = m_pOesisSDKWrapper == nullptr
                               ? -1
                               : m_pOesisSDKWrapper->GetPatchAgentMissingPatches(params.product, patches);
    if (result < 0) {
        QS_LOG_ERROR(log(), L"ReadMissingPatchesListThreadProc: Failed to read missing patches list for "
                                << Widen(name) << L". Error - " << result);
        patches = OesisPatchAgentPatchesList();
    } else {
        count = static_cast<int32_t>(patches.m_patches.size());
        QS_LOG_DEBUG(log(), L"ReadMissingPatchesListThreadProc: " << Widen(patches.ToString()));
        QS_LOG_INFO(log(), L"ReadMissingPatchesListThreadProc: Number of Patches missing at Level '"
                               << GetSearchCriteriaAsString(params.criteria) << L"' - " << count);
    }
    // A reader interrupted during the SDK call leaves here at the latest, with cache, stamp and
    // selected record untouched. Past this point the result is stored.
    boost::this_thread::interruption_point();
    UpdateMissingPatchesListInMap(name, params.criteria, count, patches);
    QS_LOG_DEBUG(log(), L"ReadMissingPatchesListThreadProc: Setting callback in Progress to false.");
    QS_LOG_DEBUG(log(), L"ReadMissingPatchesListThreadProc: Exiting thread for " << Widen(name));
}
