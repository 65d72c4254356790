#include "common/SystemUtils/SignatureVerdictCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "platform/CodeSignature/CodeSignature.h"
#include "platform/CodeSignature/CodeSigningSettings.h"

namespace VELMAR_COMMON {

FileStamp FileStamp::Of(const std::string& path)
{
    FileStamp stamp;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return stamp;
    stamp.present = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.ctimeSec = st.st_ctim.tv_sec;
    stamp.ctimeNsec = st.st_ctim.tv_nsec;
    stamp.mtimeSec = st.st_mtim.tv_sec;
    stamp.mtimeNsec = st.st_mtim.tv_nsec;
    return stamp;
}

CSignatureVerdictCache::CSignatureVerdictCache(size_t capacity, Clock::duration goodFor,
                                               Clock::duration refusedFor,
                                               std::chrono::system_clock::duration settle,
                                               WallClock wallClock)
    : m_capacity(capacity > 0 ? capacity : 1), m_goodFor(goodFor), m_refusedFor(refusedFor), m_settle(settle),
      m_wallClock(wallClock ? std::move(wallClock)
                            : WallClock([] { return std::chrono::system_clock::now(); }))
{
}

bool CSignatureVerdictCache::Settled(const Key& key) const
{
    using namespace std::chrono;
    const auto lastChange = [](const FileStamp& f) {
        return system_clock::time_point(
            duration_cast<system_clock::duration>(seconds(std::max(f.ctimeSec, f.mtimeSec)) + seconds(1)));
    };
    // Whole seconds, rounded up: enough for a margin of ticks.
    const system_clock::time_point limit = m_wallClock() - m_settle;
    return lastChange(key.code) <= limit && (!key.signature.present || lastChange(key.signature) <= limit);
}

CSignatureVerdictCache::Key CSignatureVerdictCache::KeyFor(const std::string& codePath,
                                                           const std::string& signaturePath,
                                                           const std::string& signer)
{
    Key key;
    key.code = FileStamp::Of(codePath);
    key.signature = FileStamp::Of(signaturePath);
    key.anchor = FileStamp::Of(qs_platform::CodeSigningAnchorFile());
    key.signer = signer;
    return key;
}

bool CSignatureVerdictCache::Verdict(const std::string& codePath, const std::string& signer,
                                     const std::function<bool()>& check, Clock::time_point now,
                                     bool* fromCache)
{
    return Decide(codePath, nullptr, signer, check, now, fromCache);
}

bool CSignatureVerdictCache::VerdictWithSignatureAt(const std::string& codePath,
                                                    const std::string& signaturePath,
                                                    const std::string& signer,
                                                    const std::function<bool()>& check, Clock::time_point now,
                                                    bool* fromCache)
{
    return Decide(codePath, &signaturePath, signer, check, now, fromCache);
}

bool CSignatureVerdictCache::Decide(const std::string& codePath, const std::string* signaturePath,
                                    const std::string& signer, const std::function<bool()>& check,
                                    Clock::time_point now, bool* fromCache)
{
    const auto keyNow = [&] {
        return KeyFor(codePath, signaturePath ? *signaturePath : qs_platform::CodeSignaturePath(codePath),
                      signer);
    };
    if (fromCache)
        *fromCache = false;
    const Key before = keyNow();
    if (!before.code.present)
        return check();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(before);
        if (it != m_entries.end()) {
            const Entry& e = it->second;
            if (now - e.stored < (e.good ? m_goodFor : m_refusedFor)) {
                if (fromCache)
                    *fromCache = true;
                return e.good;
            }
            m_entries.erase(it);
        }
    }
    const bool good = check();
    // Kept only for the files the check read: none changed while it ran.
    const Key after = keyNow();
    if (!(before < after) && !(after < before) && Settled(before))
        Store(before, good, now);
    return good;
}

void CSignatureVerdictCache::Store(const Key& key, bool good, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_entries.size() >= m_capacity && m_entries.find(key) == m_entries.end()) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.stored < oldest->second.stored)
                oldest = it;
        m_entries.erase(oldest);
    }
    m_entries[key] = Entry{good, now};
}

size_t CSignatureVerdictCache::Size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

void CSignatureVerdictCache::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

} // namespace VELMAR_COMMON
