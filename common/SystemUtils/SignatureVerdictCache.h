// CSignatureVerdictCache: the outcome of a code-signature check, kept per
// identity of what the check read: the code file (device, inode, size, change
// and modification times), the signature beside it, the anchor file and the
// signer name asked for. A file that is replaced, rewritten or touched in any
// way has another identity and is checked again.
//
// A pass is kept for goodFor, a refusal for refusedFor (short, so a passing
// failure such as a tool that could not start does not lock a peer out). A
// verdict is stored only when the files kept their identity while the check
// ran. The oldest entry goes when the cache is full. Safe from any thread; the
// check itself runs outside the lock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace VELMAR_COMMON {

// What stat says about a file, enough to tell whether it is still the one seen.
struct FileStamp {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long ctimeSec = 0, ctimeNsec = 0;
    long long mtimeSec = 0, mtimeNsec = 0;

    // The file at path, links followed ("/proc/<pid>/exe" is the image itself).
    static FileStamp Of(const std::string& path);
    auto Tie() const
    {
        return std::tie(present, device, inode, size, ctimeSec, ctimeNsec, mtimeSec, mtimeNsec);
    }
    bool operator==(const FileStamp& o) const { return Tie() == o.Tie(); }
    bool operator<(const FileStamp& o) const { return Tie() < o.Tie(); }
};

class CSignatureVerdictCache {
public:
    using Clock = std::chrono::steady_clock;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    explicit CSignatureVerdictCache(size_t capacity = 64, Clock::duration goodFor = std::chrono::minutes(10),
                                    Clock::duration refusedFor = std::chrono::seconds(2),
                                    std::chrono::system_clock::duration settle = std::chrono::seconds(2),
                                    WallClock wallClock = WallClock());

    // The verdict of check() on the code at codePath for signer, from the
    // cache when it holds one for the files as they are now. A code file that
    // cannot be read is checked without the cache. fromCache, when given,
    // tells where the verdict came from.
    bool Verdict(const std::string& codePath, const std::string& signer, const std::function<bool()>& check,
                 Clock::time_point now, bool* fromCache = nullptr);
    // The same for code whose signature is known to be at signaturePath (the
    // caller has resolved the code's real path), without opening the code to
    // find it.
    bool VerdictWithSignatureAt(const std::string& codePath, const std::string& signaturePath,
                                const std::string& signer, const std::function<bool()>& check,
                                Clock::time_point now, bool* fromCache = nullptr);

    size_t Size() const;
    void Clear();

private:
    struct Key {
        FileStamp code, signature, anchor;
        std::string signer;
        bool operator<(const Key& o) const
        {
            return std::tie(code, signature, anchor, signer) <
                   std::tie(o.code, o.signature, o.anchor, o.signer);
        }
    };
    struct Entry {
        bool good = false;
        Clock::time_point stored;
    };
    static Key KeyFor(const std::string& codePath, const std::string& signaturePath,
                      const std::string& signer);
    // signaturePath null: found anew from the code for each key.
    bool Decide(const std::string& codePath, const std::string* signaturePath, const std::string& signer,
                const std::function<bool()>& check, Clock::time_point now, bool* fromCache);
    bool Settled(const Key& key) const;
    void Store(const Key& key, bool good, Clock::time_point now);

    const size_t m_capacity;
    const Clock::duration m_goodFor;
    const Clock::duration m_refusedFor;
    const std::chrono::system_clock::duration m_settle;
    const WallClock m_wallClock;
    mutable std::mutex m_mutex;
    std::map<Key, Entry> m_entries;
};

} // namespace VELMAR_COMMON
