/*
 * Implements the VPN configuration calls on top of a state file that processes share under a file
 * lock. A configuration object carries little more than an id: getters load the record afresh and
 * setters go through Update, which reads, changes and rewrites the whole state. Secrets live in a
 * second file, merged in on reading and split off on writing. Status changes and messages go to
 * scheduled objects through the main queue and to other processes as datagrams, which each
 * listener thread feeds into the same delivery. SchedulingLock guards the process-wide tables,
 * while the last error belongs to a thread.
 */
#include "platform/VPNConfiguration/VPNConfiguration.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/CoreFoundation/CFInternal.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "platform/VPNConfiguration/VPNAgentLink.h"
#include "platform/VPNConfiguration/VPNStateFile.h"

using qs_platform::cf::Owned;
using qs_platform::vpn::State;
using qs_platform::vpn::StoredConfiguration;

namespace {

// Two independent slots, each with a context of its own; a null function pointer means that nobody
// wants that kind of event.
struct Callbacks {
    VPNConfigurationCallBack status = nullptr;
    VPNConfigurationMessageCallBack message = nullptr;
    VPNConfigurationContext statusContext{};
    VPNConfigurationContext messageContext{};
};

// Clearing the slot makes a second call harmless: info is then null, so nothing is released twice
// when the destructor follows an earlier change of callback.
void ReleaseContext(VPNConfigurationContext& context)
{
    if (context.info && context.release)
        context.release(context.info);
    context = VPNConfigurationContext{};
}

// The struct is copied, so the caller's context may go away after the call; info itself is held
// through the retain function when there is one. A null context just empties the slot.
void TakeContext(VPNConfigurationContext& slot, const VPNConfigurationContext* context)
{
    ReleaseContext(slot);
    if (context) {
        slot = *context;
        if (slot.info && slot.retain)
            slot.retain(slot.info);
    }
}

class Configuration;

// Scheduled configuration objects of this process, by id. Made on first use,
// never destroyed: the listener thread may still deliver an event while the
// process exits.
std::mutex& SchedulingLock()
{
    static auto* lock = new std::mutex();
    return *lock;
}
// A multimap, because VPNConfigurationCopyAll makes new objects on each call and several may carry
// the same id. The pointers are not retained; the destructor of an object takes its entry out. Use
// it only under SchedulingLock.
std::multimap<std::string, Configuration*>& Scheduled()
{
    static auto* scheduled = new std::multimap<std::string, Configuration*>();
    return *scheduled;
}
// Guarded by SchedulingLock; null when no plug-in is installed in this process.
std::shared_ptr<qs_platform::vpn::TunnelPlugin> g_plugin;
// The latest connection error for each id, kept in memory only and guarded by SchedulingLock.
std::map<std::string, int64_t>& ConnectionErrors()
{
    static auto* errors = new std::map<std::string, int64_t>();
    return *errors;
}
AuthorizationRef g_authorization = nullptr;

void EnsureListener();

// A handle on a stored record: id and type never change, while name, status and dictionaries are
// read from the state file when asked for. m_lock guards the kept names and the callbacks;
// m_scheduled belongs to SchedulingLock, since it must agree with the table.
class Configuration final : public QSVPNConfiguration {
public:
    Configuration(std::string id, std::string type) : m_id(std::move(id)), m_type(std::move(type)) {}
    ~Configuration() override
    {
        // Comes first, so that the table no longer leads to this object while its contexts are
        // being released.
        Unschedule();
        ReleaseContext(m_callbacks.statusContext);
        ReleaseContext(m_callbacks.messageContext);
        for (CFStringRef name : m_names)
            CFRelease(name);
    }

    const std::string& Id() const { return m_id; }
    const std::string& Type() const { return m_type; }

    // Keeps the name alive as long as the object.
    CFStringRef KeepName(const std::string& name)
    {
        // VPNConfigurationGetName returns a string the caller does not release, so each distinct
        // name ever returned is held until the object dies. After a change from "Home" to "Work"
        // both are kept, and a pointer to the old one stays valid.
        std::lock_guard<std::mutex> lock(m_lock);
        for (CFStringRef kept : m_names)
            if (qs_platform::cf::StringUtf8(kept) == name)
                return kept;
        CFStringRef s = qs_platform::cf::MakeStringFromUtf8(name);
        if (s)
            m_names.push_back(s);
        return s;
    }

    // The caller must hold Lock() for as long as it uses the reference.
    Callbacks& CallbacksLocked() { return m_callbacks; }
    std::mutex& Lock() { return m_lock; }

    void Schedule()
    {
        // Called before the lock is taken, because it takes SchedulingLock itself and a std::mutex
        // must not be locked twice by one thread.
        EnsureListener();
        std::lock_guard<std::mutex> lock(SchedulingLock());
        // One entry for each object: scheduling twice does not deliver events twice, and a single
        // Unschedule undoes any number of calls.
        if (!m_scheduled)
            Scheduled().emplace(m_id, this);
        m_scheduled = true;
    }
    void Unschedule()
    {
        std::lock_guard<std::mutex> lock(SchedulingLock());
        if (!m_scheduled)
            return;
        // Other objects may share the id, so the entry is picked by pointer. The erase invalidates
        // the iterator, hence the break.
        auto range = Scheduled().equal_range(m_id);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == this) {
                Scheduled().erase(it);
                break;
            }
        }
        m_scheduled = false;
    }

private:
    const std::string m_id;
    const std::string m_type;
    std::mutex m_lock;
    std::vector<CFStringRef> m_names;
    Callbacks m_callbacks;
    bool m_scheduled = false;
};

// Checks the type id before the cast, so null and a CF object of another type both give null,
// which the calls report as an invalid argument.
const Configuration* Impl(VPNConfigurationRef configuration)
{
    if (!configuration || CFGetTypeID(configuration) != kQSCFTypeVPNConfiguration)
        return nullptr;
    return static_cast<const Configuration*>(configuration);
}
// Casting const away is allowed because the objects are created non-const with new; only the
// public reference type is const.
Configuration* MutableImpl(VPNConfigurationRef configuration)
{
    return const_cast<Configuration*>(Impl(configuration));
}

// ---- last error ----

thread_local CFIndex t_errorCode = 0;
// Goes with t_errorCode and means nothing while that is 0.
thread_local std::string t_errorText;

// The result is false in every case, so that a caller can record an error and leave with one
// return statement; functions that return a pointer call it and then return null.
bool Fail(CFIndex code, const std::string& text)
{
    t_errorCode = code;
    t_errorText = text;
    return false;
}

// The plug-in installed here, else the agent's when the setting says so.
std::shared_ptr<qs_platform::vpn::TunnelPlugin> Plugin()
{
    {
        // The inner block gives the lock back before settings or the agent are consulted. The
        // returned shared_ptr keeps the plug-in alive for the running call even if SetTunnelPlugin
        // replaces it meanwhile.
        std::lock_guard<std::mutex> lock(SchedulingLock());
        if (g_plugin)
            return g_plugin;
    }
    return qs_platform::vpn::TunnelPluginInAgent() ? qs_platform::vpn::AgentTunnelPlugin() : nullptr;
}

// True (with the last error) when the installed plug-in's script fails the call.
bool Scripted(const char* call)
{
    // With a plug-in in the agent this is a request to another process. An agent that cannot be
    // reached answers no, so the call goes on as if nothing were scripted.
    auto plugin = Plugin();
    if (plugin && plugin->FailsCall(call))
        return !Fail(kVPNErrorRefused, std::string(call) + " failed");
    return false;
}

// ---- the state file ----
//
// The shared file (0644) holds everything but the secrets, for every local
// user's VPN client; the secrets file beside it (0600) holds the secret
// entries (VPNStateFile.h), for root and the user who wrote it.

class StateLock {
public:
    // The lock is on a file of its own because flock belongs to the opened file, not to its path:
    // a lock on the state file would stay with the old file once a new one takes its name. Closing
    // the descriptor in the destructor releases it.
    explicit StateLock(bool exclusive)
    {
        const std::string path = qs_platform::vpn::StateFilePath();
        const std::string folder = path.substr(0, path.rfind('/'));
        qs_posix::CreateFolders(folder, 0755);
        // A reader needs no write access: the lock file is the same for all.
        m_fd.Reset(::open((path + ".lock").c_str(),
                          (exclusive ? O_RDWR : O_RDONLY) | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (m_fd)
            while (::flock(m_fd.Get(), exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
            }
    }
    // False when the lock file could not be opened; the callers then give up before touching the
    // state.
    explicit operator bool() const { return static_cast<bool>(m_fd); }

private:
    qs_posix::UniqueFd m_fd;
};

// Absent covers a missing file and a malformed one that was moved aside. Denied is left for the
// caller to judge, with no error recorded; for Failed the last error and a diagnostic are already
// set.
enum class FileRead { Ok, Absent, Denied, Failed };

// Reads and parses one state document under a held lock. A malformed file is
// moved aside (with a diagnostic) and reads as absent; one that cannot be
// read or is too large fails.
FileRead ReadDocument(const std::string& path, State& state, std::string& text)
{
    // Both results are emptied first, so nothing from an earlier read is left in them when the
    // file is absent or refused.
    state = State();
    text.clear();
    switch (qs_posix::ReadFileBounded(path, qs_platform::vpn::kStateFileCap, text, true)) {
    case qs_posix::ReadStatus::Ok:
        break;
    case qs_posix::ReadStatus::NotFound:
        return FileRead::Absent;
    case qs_posix::ReadStatus::TooLarge:
        qs_platform::cf::Diagnose("VPN state file " + path + " is larger than " +
                                  std::to_string(qs_platform::vpn::kStateFileCap) + " bytes; refused");
        Fail(kVPNErrorStateFile, "state file too large");
        return FileRead::Failed;
    default:
        // No diagnostic here, because a secrets file written by another user is an ordinary case
        // that ReadState accepts.
        if (errno == EACCES)
            return FileRead::Denied;
        qs_platform::cf::Diagnose("VPN state file " + path + " cannot be read: " + std::strerror(errno));
        Fail(kVPNErrorStateFile, "state file unreadable");
        return FileRead::Failed;
    }
    std::string error;
    if (qs_platform::vpn::ParseState(text, state, error))
        return FileRead::Ok;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", std::gmtime(&now));
    // The time in UTC and the process id keep copies from different moments and processes apart.
    const std::string aside = path + ".damaged-" + stamp + "-" + std::to_string(::getpid());
    // A file of the old form may hold secrets: the copy kept aside is made
    // readable by root alone (by its owner when that is not root) first.
    qs_posix::UniqueFd damaged(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // The mode is changed through the open descriptor before the rename, so the copy never stands
    // under its new name readable by others. If that fails, the file stays where it is and the
    // read fails, so that Update does not write over it.
    if (!damaged || ::fchmod(damaged.Get(), 0600) != 0 ||
        (::geteuid() == 0 && ::fchown(damaged.Get(), 0, 0) != 0)) {
        qs_platform::cf::Diagnose("VPN state file " + path + " is malformed (" + error +
                                  ") and cannot be made private: " + std::strerror(errno));
        Fail(kVPNErrorStateFile, "state file malformed");
        return FileRead::Failed;
    }
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        qs_platform::cf::Diagnose("VPN state file " + path + " is malformed (" + error +
                                  ") and cannot be moved aside: " + std::strerror(errno));
        Fail(kVPNErrorStateFile, "state file malformed");
        return FileRead::Failed;
    }
    qs_platform::cf::Diagnose("VPN state file " + path + " is malformed (" + error + "); moved to " + aside);
    // Drops whatever the failed parse may have left behind. The callers then go on with an empty
    // state, and the next Update writes a new file.
    state = State();
    return FileRead::Absent;
}

// OPENSSL_cleanse is used because the compiler may leave out a plain memset on memory that is not
// read again; clear() alone only resets the length.
void Wipe(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
    text.clear();
}

// What ReadState learned besides the state itself and WriteStateFile or Update needs later. It
// cannot be copied, so there is no second secrets text to wipe, and the destructor wipes the one
// it holds.
struct ReadOutcome {
    bool secretsDenied = false; // the secrets file is not ours to read
    bool oldForm = false;       // the shared file holds secrets itself
    bool secretsFound = false;
    std::string secretsText; // as read, so an unchanged file is not written again

    ReadOutcome() = default;
    ReadOutcome(const ReadOutcome&) = delete;
    ReadOutcome& operator=(const ReadOutcome&) = delete;
    ~ReadOutcome() { Wipe(secretsText); }
};

// Reads the state under a held lock, with the secrets when this process may
// read them.
bool ReadState(State& state, ReadOutcome& outcome)
{
    std::string text;
    switch (ReadDocument(qs_platform::vpn::StateFilePath(), state, text)) {
    case FileRead::Ok:
    case FileRead::Absent:
        break;
    // The shared file is meant to be readable by every local user, so being denied here is an
    // error, unlike for the secrets file below.
    case FileRead::Denied:
        qs_platform::cf::Diagnose("VPN state file " + qs_platform::vpn::StateFilePath() +
                                  " cannot be read: " + std::strerror(EACCES));
        return Fail(kVPNErrorStateFile, "state file unreadable");
    case FileRead::Failed:
        return false;
    }
    Wipe(text); // a file of the old form holds secrets
    // Has to be worked out before MergeSecrets: afterwards the state holds secrets in either form,
    // and every read would look like the old one.
    outcome.oldForm = qs_platform::vpn::HoldsSecrets(state);
    State secrets;
    switch (ReadDocument(qs_platform::vpn::SecretsFilePath(), secrets, outcome.secretsText)) {
    case FileRead::Ok:
        outcome.secretsFound = true;
        qs_platform::vpn::MergeSecrets(state, secrets);
        break;
    case FileRead::Absent:
        break;
    case FileRead::Denied:
        // Reading goes on without the secrets; the flag lets Update refuse to write a state that
        // lacks them.
        outcome.secretsDenied = true;
        break;
    case FileRead::Failed:
        return false;
    }
    return true;
}

// The secrets first (when they changed): a failure between the two writes
// leaves every secret stored.
bool WriteStateFile(const State& state, const ReadOutcome& read)
{
    // Expects the exclusive lock, and a state into which the secrets have been merged.
    State shared, secrets;
    qs_platform::vpn::SplitSecrets(state, shared, secrets);
    std::string sharedText, secretText;
    // Both texts are made before either file is written, so a value that cannot be stored leaves
    // the two files as they were.
    if (!qs_platform::vpn::WriteState(shared, sharedText) ||
        !qs_platform::vpn::WriteState(secrets, secretText)) {
        Wipe(secretText);
        return Fail(kVPNErrorNotStorable, "a value cannot be stored");
    }
    // If a secrets file was read, equal text means nothing to write. If there was none, it is made
    // only once there are secret entries, so a state without secrets never creates an empty one.
    const bool unchanged =
        read.secretsFound ? secretText == read.secretsText : secrets.configurations.empty();
    qs_posix::AtomicWriteOptions options;
    options.mode = 0600;
    const bool stored =
        unchanged || qs_posix::WriteFileAtomic(qs_platform::vpn::SecretsFilePath(), secretText, options);
    Wipe(secretText);
    if (!stored)
        return Fail(kVPNErrorStateFile, std::string("secrets file not written: ") + std::strerror(errno));
    // The shared file is for every local user to read, so the mode is widened only after the
    // secrets have been written with 0600.
    options.mode = 0644;
    if (!qs_posix::WriteFileAtomic(qs_platform::vpn::StateFilePath(), sharedText, options))
        return Fail(kVPNErrorStateFile, std::string("state file not written: ") + std::strerror(errno));
    return true;
}

bool RewriteOldForm();

// Reads the state under the shared lock; a file of the old form is then
// rewritten in the new one when this process may write it.
bool ReadShared(State& state)
{
    ReadOutcome outcome;
    {
        // The block matters: the shared lock must be gone before RewriteOldForm asks for the
        // exclusive one. That opens the lock file anew, and flock would make this thread wait for
        // itself.
        StateLock lock(false);
        if (!lock)
            return Fail(kVPNErrorStateFile, "state file cannot be locked");
        if (!ReadState(state, outcome))
            return false;
    }
    // The result is ignored on purpose: the state has been read already, and a process that may
    // not write should still be able to use it.
    if (outcome.oldForm)
        RewriteOldForm();
    return true;
}

// Reads the stored record of the configuration.
bool Load(VPNConfigurationRef configuration, StoredConfiguration& out)
{
    const Configuration* c = Impl(configuration);
    if (!c)
        return Fail(kVPNErrorInvalidArgument, "no configuration");
    State state;
    if (!ReadShared(state))
        return false;
    // A record removed by another process is simply not found, though the object is still there.
    // On any failure out keeps its old content.
    for (const StoredConfiguration& s : state.configurations) {
        if (s.id == c->Id()) {
            out = s;
            return true;
        }
    }
    return Fail(kVPNErrorNoSuchConfiguration, "no such configuration");
}

// Changes the stored state under the exclusive lock; change returns false to
// write nothing.
template <typename Change> bool Update(Change change)
{
    // Held across reading, changing and writing, so two processes cannot overwrite each other's
    // changes. The change function must not read or update the state itself, since it would wait
    // for this very lock.
    StateLock lock(true);
    if (!lock)
        return Fail(kVPNErrorStateFile, "state file cannot be locked");
    State state;
    ReadOutcome outcome;
    if (!ReadState(state, outcome))
        return false;
    // Writing without them would lose the secrets of another user.
    if (outcome.secretsDenied)
        return Fail(kVPNErrorStateFile, "secrets file unreadable");
    // Any error has to be recorded by change itself; PostStatus returns false without one when the
    // id is unknown.
    if (!change(state))
        return false;
    if (outcome.oldForm)
        qs_platform::cf::Diagnose("VPN state file " + qs_platform::vpn::StateFilePath() +
                                  " held secrets; they are moved to " + qs_platform::vpn::SecretsFilePath());
    return WriteStateFile(state, outcome);
}

// Writes the state as it is, keeping the thread's last error.
bool RewriteOldForm()
{
    // Update may record an error of its own, but the caller only asked to read, so the values from
    // before are put back.
    const CFIndex code = t_errorCode;
    const std::string text = t_errorText;
    // A change that does nothing is enough, because WriteStateFile splits the secrets off on each
    // write.
    const bool written = Update([](State&) { return true; });
    t_errorCode = code;
    t_errorText = text;
    return written;
}

template <typename Change> bool UpdateConfiguration(VPNConfigurationRef configuration, Change change)
{
    const Configuration* c = Impl(configuration);
    if (!c)
        return Fail(kVPNErrorInvalidArgument, "no configuration");
    // change receives a reference into the state held by Update, valid only while it runs, and its
    // result decides whether the file is written.
    return Update([&](State& state) {
        for (StoredConfiguration& s : state.configurations)
            if (s.id == c->Id())
                return change(s);
        return Fail(kVPNErrorNoSuchConfiguration, "no such configuration");
    });
}

// Sixteen random bytes become 32 digits, for example 0x3F gives "3F". The id has no spaces, which
// the event lines rely on, and meets the agent's rule of at most 64 letters, digits and '-'. An
// empty string means that no random bytes could be had.
std::string NewId()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return std::string();
    static const char digits[] = "0123456789ABCDEF";
    std::string id;
    for (unsigned char b : bytes) {
        id += digits[b >> 4];
        id += digits[b & 15];
    }
    return id;
}

// A record may have no dictionary, and CFDictionaryCreateCopy needs one. The copy belongs to the
// caller, who releases it.
CFDictionaryRef CopyOrNull(CFDictionaryRef dict)
{
    return dict ? CFDictionaryCreateCopy(nullptr, dict) : nullptr;
}

bool SetDictionary(VPNConfigurationRef configuration, CFDictionaryRef dict, bool vendor, const char* call)
{
    // Starting from 0 makes VPNCopyLastError return null after a success, whatever an earlier call
    // on this thread left there.
    t_errorCode = 0;
    if (!dict || CFGetTypeID(dict) != CFDictionaryGetTypeID())
        return Fail(kVPNErrorInvalidArgument, "no dictionary");
    if (Scripted(call))
        return false;
    return UpdateConfiguration(configuration, [&](StoredConfiguration& s) {
        // A reference, so the assignment below changes the pointer inside the record. The old
        // dictionary comes from the state just parsed and is not dict, so it can be released
        // first.
        CFDictionaryRef& slot = vendor ? s.vendorData : s.configuration;
        if (slot)
            CFRelease(slot);
        // Stores a copy, not the caller's object, which may be a mutable dictionary.
        slot = CFDictionaryCreateCopy(nullptr, dict);
        return true;
    });
}

void SetCallbackContext(Configuration* c, bool status, void* callback, const VPNConfigurationContext* context)
{
    // PostToScheduled copies the callbacks under the same lock, so it never pairs a new function
    // with an old context. The context's retain and release functions run while it is held and
    // must not set a callback on this object.
    std::lock_guard<std::mutex> lock(c->Lock());
    Callbacks& cb = c->CallbacksLocked();
    if (status) {
        cb.status = reinterpret_cast<VPNConfigurationCallBack>(callback);
        // Removing a callback drops its context too, even if the caller passed one along.
        TakeContext(cb.statusContext, callback ? context : nullptr);
    } else {
        cb.message = reinterpret_cast<VPNConfigurationMessageCallBack>(callback);
        TakeContext(cb.messageContext, callback ? context : nullptr);
    }
}

// Runs deliver on the main queue for every scheduled object of the id, each
// kept alive until its task has run.
template <typename Deliver> void PostToScheduled(const std::string& id, Deliver deliver)
{
    // The targets are collected under the lock and posted after it is released. Each target gets
    // its own task, which checks again when it runs.
    std::vector<Configuration*> targets;
    {
        std::lock_guard<std::mutex> lock(SchedulingLock());
        auto range = Scheduled().equal_range(id);
        for (auto it = range.first; it != range.second; ++it) {
            // Retained while still under the lock, because the table has no reference of its own;
            // the task takes this reference over.
            CFRetain(it->second);
            targets.push_back(it->second);
        }
    }
    for (Configuration* c : targets) {
        dispatch_async(dispatch_get_main_queue(), [c, deliver]() {
            // Adopts the reference taken above and releases it on every way out, including the
            // early return.
            Owned<CFTypeRef> keep(c);
            // The object may have been unscheduled between posting and running; the event is then
            // dropped, so no callback starts for an object that has left the table.
            bool scheduled = false;
            {
                std::lock_guard<std::mutex> lock(SchedulingLock());
                auto range = Scheduled().equal_range(c->Id());
                for (auto it = range.first; it != range.second; ++it)
                    scheduled = scheduled || it->second == c;
            }
            if (!scheduled)
                return;
            Callbacks cb;
            {
                std::lock_guard<std::mutex> lock(c->Lock());
                // Works on a copy, so that deliver runs without a lock and a callback may itself
                // unschedule the object or set other callbacks.
                cb = c->CallbacksLocked();
            }
            deliver(c, cb);
        });
    }
}

// ---- events between processes ----
//
// Every process that scheduled a configuration listens on a datagram socket
// <root>/var/run/vpnconfiguration/<pid>.sock (folder 0700, so only processes
// of the same user reach it). A status or message posted in one process is
// delivered locally and sent to every other listener as one line:
//   S <id> <status>
//   M <id> <type> <hex bytes>

constexpr std::size_t kEventCap = 65536;

// Built on each call, so a root folder that moves is noticed; EnsureListener compares the
// resulting path with the one in use.
std::string EventFolder()
{
    return qs_settings::RootedPath("/var/run/vpnconfiguration");
}

// The pid is kept because a forked child inherits this record but not the listener thread. A
// different pid tells it to start a listener of its own.
struct Listener {
    pid_t pid = 0;
    int fd = -1;
    std::string path;
};
// Guarded by SchedulingLock. The descriptor is noted only so that it can be shut down; the
// listener thread closes it.
Listener g_listener;

// Delivers within this process only. HandleEvent uses it for events that came in, so these are not
// broadcast again.
void DeliverStatus(const std::string& id, int status)
{
    PostToScheduled(id, [status](Configuration* c, const Callbacks& cb) {
        if (cb.status)
            cb.status(c, status, nullptr, cb.statusContext.info);
    });
}

void DeliverMessage(const std::string& id, uint32_t messageType, const std::string& bytes)
{
    // The bytes are captured by value because the task runs after this function has returned.
    PostToScheduled(id, [messageType, bytes](Configuration* c, const Callbacks& cb) {
        if (!cb.message)
            return;
        // Made anew for each object and released right after the callback, which must retain the
        // data to keep it.
        Owned<CFDataRef> data(qs_platform::cf::MakeData(bytes));
        cb.message(c, static_cast<int>(messageType), data.get(), cb.messageContext.info);
    });
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Going through unsigned char matters: a byte from 0x80 up would be negative in a signed char
    // and give a negative index.
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Accepts just what Hex writes: "4a" gives 4 * 16 + 10 = 74, while "4A" and an odd number of
// digits are refused. Empty text is valid and yields no bytes. After a failure out may hold the
// bytes decoded so far.
bool Unhex(const std::string& text, std::string& out)
{
    if (text.size() % 2 != 0)
        return false;
    auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// One event line from another process; false for anything malformed.
bool HandleEvent(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    // The "<=" keeps an empty last field: in "M AB 7 ", a message without bytes, start reaches the
    // length 7 and an empty fourth field is added. With "<" there would be three fields and the
    // line would be refused.
    while (start <= line.size()) {
        const std::size_t space = line.find(' ', start);
        fields.push_back(line.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos)
            break;
        start = space + 1;
    }
    if (fields.size() == 3 && fields[0] == "S" && !fields[1].empty()) {
        int status = 0;
        // Only -1 to 3 are let through to the callbacks; "S AB 2" is delivered and "S AB 4" is
        // refused.
        if (!qs_posix::ParseNumber(fields[2], status) || status < -1 || status > 3)
            return false;
        DeliverStatus(fields[1], status);
        return true;
    }
    if (fields.size() == 4 && fields[0] == "M" && !fields[1].empty()) {
        uint32_t type = 0;
        std::string bytes;
        if (!qs_posix::ParseNumber(fields[2], type) || !Unhex(fields[3], bytes))
            return false;
        DeliverMessage(fields[1], type, bytes);
        return true;
    }
    return false;
}

// Body of the detached listener thread. It owns the descriptor and the socket file, and gives both
// up when the loop ends.
void Listen(int fd, std::string path)
{
    // A message byte takes two hex digits, so 30000 bytes already fill 60000 of these 65536
    // characters.
    std::string buffer(kEventCap, '\0');
    for (;;) {
        const ssize_t n = ::recv(fd, &buffer[0], buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // EnsureListener ends an old listener by shutting its socket down, which wakes the blocked
        // recv and leads here.
        if (n <= 0)
            break;
        // An exception that left this thread would terminate the process, so a failing event costs
        // only itself.
        try {
            if (!HandleEvent(buffer.substr(0, static_cast<std::size_t>(n))))
                qs_platform::cf::Diagnose("VPN configuration event refused: malformed (" + std::to_string(n) +
                                          " bytes)");
        } catch (const std::exception& e) {
            qs_platform::cf::Diagnose(std::string("VPN configuration event failed: ") + e.what());
        }
    }
    ::close(fd);
    ::unlink(path.c_str());
}

// Starts this process's listener, or a new one when the root folder moved
// (the old one ends).
void EnsureListener()
{
    const std::string folder = EventFolder();
    const std::string path = folder + "/" + std::to_string(::getpid()) + ".sock";
    std::lock_guard<std::mutex> lock(SchedulingLock());
    if (g_listener.pid == ::getpid() && g_listener.path == path)
        return;
    // Only a socket of this very process is shut down: a forked child shares the parent's open
    // socket, and shutting it down would end the parent's listener.
    if (g_listener.pid == ::getpid() && g_listener.fd >= 0)
        ::shutdown(g_listener.fd, SHUT_RDWR);
    // Reset before the attempt, so that a failed start leaves no record and the next Schedule
    // tries again.
    g_listener = Listener();
    sockaddr_un address{};
    // The path must fit into sun_path with its final zero byte, which is why an equal length is
    // already too long.
    if (!qs_posix::CreateFolders(folder, 0700) || path.size() >= sizeof address.sun_path) {
        qs_platform::cf::Diagnose("VPN configuration events: no listener folder " + folder);
        return;
    }
    qs_posix::UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    // A socket file left by an earlier process with the same pid would make bind fail, hence the
    // unlink just before.
    if (!fd || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        qs_platform::cf::Diagnose("VPN configuration events: cannot listen on " + path + ": " +
                                  std::strerror(errno));
        return;
    }
    g_listener.pid = ::getpid();
    g_listener.fd = fd.Get();
    g_listener.path = path;
    // Release hands the descriptor to the thread; otherwise UniqueFd would close it when this
    // function returns.
    std::thread(Listen, fd.Release(), path).detach();
}

// Sends the line to every other process's listener; sockets nobody reads any
// more are removed.
void Broadcast(const std::string& line)
{
    // The sender needs no name, so an unbound socket will do. A missing folder means that nobody
    // listens, and nothing is sent.
    const std::string folder = EventFolder();
    const std::string own = std::to_string(::getpid()) + ".sock";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    qs_posix::UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // This process has already delivered the event directly. The shortest name accepted has
        // one character before the suffix, such as "1.sock" with six.
        if (name == own || name.size() < 6 || name.compare(name.size() - 5, 5, ".sock") != 0)
            continue;
        const std::string path = folder + "/" + name;
        sockaddr_un address{};
        if (!fd || path.size() >= sizeof address.sun_path)
            continue;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        // MSG_DONTWAIT keeps a listener with a full queue from blocking the sender; that listener
        // misses the event. ECONNREFUSED means that the file is there but no socket is bound to
        // it, so only then is the file removed.
        if (::sendto(fd.Get(), line.data(), line.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&address),
                     sizeof address) < 0 &&
            errno == ECONNREFUSED)
            ::unlink(path.c_str());
    }
    ::closedir(dir);
}

} // namespace

// ---- authorization ----

struct QSAuthorization {
    AuthorizationFlags flags;
};

OSStatus AuthorizationCreate(const void*, const void*, AuthorizationFlags flags,
                             AuthorizationRef* authorization)
{
    if (!authorization)
        return errAuthorizationInternal;
    *authorization = nullptr;
    if (Scripted("AuthorizationCreate"))
        return errAuthorizationInternal;
    *authorization = new QSAuthorization{flags};
    return errAuthorizationSuccess;
}

OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags)
{
    delete authorization;
    return errAuthorizationSuccess;
}

Boolean VPNConfigurationSetAuthorization(AuthorizationRef authorization)
{
    if (!authorization)
        return Fail(kVPNErrorInvalidArgument, "no authorization");
    if (Scripted("VPNConfigurationSetAuthorization"))
        return false;
    std::lock_guard<std::mutex> lock(SchedulingLock());
    g_authorization = authorization;
    return true;
}

// ---- types and the last error ----

CFTypeID VPNConfigurationGetTypeID()
{
    return kQSCFTypeVPNConfiguration;
}

// The error stays set after this call, so asking twice gives two equal errors, each for the caller
// to release. Only errors of the calling thread are seen.
CFErrorRef VPNCopyLastError()
{
    if (t_errorCode == 0)
        return nullptr;
    Owned<CFStringRef> text(qs_platform::cf::MakeStringFromUtf8(t_errorText));
    return CFErrorCreate(nullptr, CFSTR("VPNConfiguration"), t_errorCode, text.get());
}

// False stands both for a type that is not enabled and for a state that cannot be read.
Boolean VPNConfigurationIsVPNTypeEnabled(CFStringRef vpnType)
{
    if (!vpnType)
        return Fail(kVPNErrorInvalidArgument, "no VPN type");
    State state;
    if (!ReadShared(state))
        return false;
    const std::string type = qs_platform::cf::StringUtf8(vpnType);
    return std::find(state.enabledTypes.begin(), state.enabledTypes.end(), type) != state.enabledTypes.end();
}

Boolean VPNConfigurationEnableVPNType(CFStringRef vpnType)
{
    t_errorCode = 0;
    if (!vpnType)
        return Fail(kVPNErrorInvalidArgument, "no VPN type");
    if (Scripted("VPNConfigurationEnableVPNType"))
        return false;
    const std::string type = qs_platform::cf::StringUtf8(vpnType);
    return Update([&](State& state) {
        // Keeps each type in the list once; enabling a type again still succeeds.
        if (std::find(state.enabledTypes.begin(), state.enabledTypes.end(), type) == state.enabledTypes.end())
            state.enabledTypes.push_back(type);
        return true;
    });
}

// ---- configurations ----

VPNConfigurationRef VPNConfigurationCreate(CFStringRef vpnType)
{
    t_errorCode = 0;
    if (!vpnType) {
        Fail(kVPNErrorInvalidArgument, "no VPN type");
        return nullptr;
    }
    if (Scripted("VPNConfigurationCreate"))
        return nullptr;
    StoredConfiguration record;
    record.id = NewId();
    record.type = qs_platform::cf::StringUtf8(vpnType);
    // Checked before the update, so that no record without an id gets stored.
    if (record.id.empty()) {
        Fail(kVPNErrorStateFile, "no random bytes for an id");
        return nullptr;
    }
    // The object is made only once its record has been written, so a failed write returns null and
    // not a handle that leads nowhere.
    if (!Update([&](State& state) {
            state.configurations.push_back(record);
            return true;
        }))
        return nullptr;
    return new Configuration(record.id, record.type);
}

CFArrayRef VPNConfigurationCopyAll(CFStringRef vpnType)
{
    t_errorCode = 0;
    if (!vpnType) {
        Fail(kVPNErrorInvalidArgument, "no VPN type");
        return nullptr;
    }
    if (Scripted("VPNConfigurationCopyAll"))
        return nullptr;
    State state;
    if (!ReadShared(state))
        return nullptr;
    const std::string type = qs_platform::cf::StringUtf8(vpnType);
    // No match gives an empty array; null is returned for failures alone.
    CFMutableArrayRef all = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (const StoredConfiguration& s : state.configurations) {
        if (s.type != type)
            continue;
        // The array retains each object, so when this owner lets go the array is the only one left
        // holding it.
        Owned<CFTypeRef> c(new Configuration(s.id, s.type));
        CFArrayAppendValue(all, c.get());
    }
    return all;
}

CFStringRef VPNConfigurationGetName(VPNConfigurationRef configuration)
{
    StoredConfiguration s;
    if (!Load(configuration, s))
        return nullptr;
    // Needs no null check, since Load has already refused anything that is not a configuration.
    return MutableImpl(configuration)->KeepName(s.name);
}

Boolean VPNConfigurationSetName(VPNConfigurationRef configuration, CFStringRef name)
{
    t_errorCode = 0;
    if (!name)
        return Fail(kVPNErrorInvalidArgument, "no name");
    if (Scripted("VPNConfigurationSetName"))
        return false;
    const std::string text = qs_platform::cf::StringUtf8(name);
    return UpdateConfiguration(configuration, [&](StoredConfiguration& s) {
        s.name = text;
        return true;
    });
}

// False also when the record cannot be loaded, so it does not prove that the configuration exists.
Boolean VPNConfigurationGetEnabled(VPNConfigurationRef configuration)
{
    StoredConfiguration s;
    return Load(configuration, s) && s.enabled;
}

Boolean VPNConfigurationSetEnabled(VPNConfigurationRef configuration, Boolean enabled)
{
    t_errorCode = 0;
    if (Scripted("VPNConfigurationSetEnabled"))
        return false;
    return UpdateConfiguration(configuration, [&](StoredConfiguration& s) {
        s.enabled = enabled != 0;
        return true;
    });
}

// Null means either that loading failed or that no dictionary has been set.
CFDictionaryRef VPNConfigurationCopy(VPNConfigurationRef configuration)
{
    StoredConfiguration s;
    return Load(configuration, s) ? CopyOrNull(s.configuration) : nullptr;
}

Boolean VPNConfigurationSet(VPNConfigurationRef configuration, CFDictionaryRef dictionary)
{
    return SetDictionary(configuration, dictionary, false, "VPNConfigurationSet");
}

CFDictionaryRef VPNConfigurationCopyVendorData(VPNConfigurationRef configuration)
{
    StoredConfiguration s;
    return Load(configuration, s) ? CopyOrNull(s.vendorData) : nullptr;
}

Boolean VPNConfigurationSetVendorData(VPNConfigurationRef configuration, CFDictionaryRef vendorData)
{
    return SetDictionary(configuration, vendorData, true, "VPNConfigurationSetVendorData");
}

// Removes the stored record, not the object: it can still be used and stays scheduled, but later
// loads end in kVPNErrorNoSuchConfiguration.
Boolean VPNConfigurationRemove(VPNConfigurationRef configuration)
{
    t_errorCode = 0;
    const Configuration* c = Impl(configuration);
    if (!c)
        return Fail(kVPNErrorInvalidArgument, "no configuration");
    if (Scripted("VPNConfigurationRemove"))
        return false;
    return Update([&](State& state) {
        auto it = std::find_if(state.configurations.begin(), state.configurations.end(),
                               [&](const StoredConfiguration& s) { return s.id == c->Id(); });
        if (it == state.configurations.end())
            return Fail(kVPNErrorNoSuchConfiguration, "no such configuration");
        state.configurations.erase(it);
        return true;
    });
}

// ---- callbacks ----

Boolean VPNConfigurationSetCallback(VPNConfigurationRef configuration, VPNConfigurationCallBack callback,
                                    VPNConfigurationContext* context)
{
    Configuration* c = MutableImpl(configuration);
    if (!c)
        return Fail(kVPNErrorInvalidArgument, "no configuration");
    if (Scripted("VPNConfigurationSetCallback"))
        return false;
    // The function pointer travels as void* so that one helper serves both kinds; the flag tells
    // it which type to cast back to. Events arrive only once the object is scheduled as well.
    SetCallbackContext(c, true, reinterpret_cast<void*>(callback), context);
    return true;
}

Boolean VPNConfigurationSetMessageCallback(VPNConfigurationRef configuration,
                                           VPNConfigurationMessageCallBack callback,
                                           VPNConfigurationContext* context)
{
    Configuration* c = MutableImpl(configuration);
    if (!c)
        return Fail(kVPNErrorInvalidArgument, "no configuration");
    if (Scripted("VPNConfigurationSetMessageCallback"))
        return false;
    SetCallbackContext(c, false, reinterpret_cast<void*>(callback), context);
    return true;
}

namespace {

// Events are delivered through the main dispatch queue, so no other loop or mode could be
// honoured. The mode is tested for null before CFEqual, which does not accept it.
bool CheckLoop(VPNConfigurationRef configuration, CFRunLoopRef runLoop, CFStringRef mode)
{
    if (!Impl(configuration) || runLoop != CFRunLoopGetMain() || !mode ||
        !CFEqual(mode, kCFRunLoopDefaultMode))
        return Fail(kVPNErrorInvalidArgument, "only the main loop's default mode");
    return true;
}

} // namespace

Boolean VPNConfigurationScheduleWithRunLoop(VPNConfigurationRef configuration, CFRunLoopRef runLoop,
                                            CFStringRef mode)
{
    if (!CheckLoop(configuration, runLoop, mode) || Scripted("VPNConfigurationScheduleWithRunLoop"))
        return false;
    MutableImpl(configuration)->Schedule();
    return true;
}

// An event already queued for the object is dropped as well, because its task looks the object up
// again.
Boolean VPNConfigurationUnscheduleFromRunLoop(VPNConfigurationRef configuration, CFRunLoopRef runLoop,
                                              CFStringRef mode)
{
    if (!CheckLoop(configuration, runLoop, mode) || Scripted("VPNConfigurationUnscheduleFromRunLoop"))
        return false;
    MutableImpl(configuration)->Unschedule();
    return true;
}

// ---- connections ----

Boolean VPNConfigurationConnectionStart(VPNConfigurationRef configuration, CFDictionaryRef)
{
    t_errorCode = 0;
    StoredConfiguration s;
    if (!Load(configuration, s))
        return false;
    auto plugin = Plugin();
    if (!plugin)
        return Fail(kVPNErrorNoPlugin, "no tunnel plug-in for the type");
    int64_t code = 0;
    if (!plugin->Start(s.id, s.configuration, s.vendorData, code)) {
        if (code != 0)
            Fail(static_cast<CFIndex>(code), "the tunnel plug-in refused the start");
        else
            t_errorCode = 0;
        return false;
    }
    return true;
}

// Uses only the id and does not load the record, so a tunnel can be stopped after its
// configuration was removed.
Boolean VPNConfigurationConnectionStop(VPNConfigurationRef configuration)
{
    t_errorCode = 0;
    const Configuration* c = Impl(configuration);
    if (!c)
        return Fail(kVPNErrorInvalidArgument, "no configuration");
    auto plugin = Plugin();
    if (!plugin)
        return Fail(kVPNErrorNoPlugin, "no tunnel plug-in for the type");
    return plugin->Stop(c->Id()) ? true : Fail(kVPNErrorRefused, "the tunnel plug-in refused the stop");
}

// Gives the status that PostStatus last stored, by whichever process; a record that cannot be
// loaded counts as kVPNStatusInvalid.
int VPNConfigurationGetStatus(VPNConfigurationRef configuration)
{
    StoredConfiguration s;
    return Load(configuration, s) ? s.status : kVPNStatusInvalid;
}

Boolean VPNConfigurationSendMessage(VPNConfigurationRef configuration, uint32_t messageType, CFDataRef)
{
    const Configuration* c = Impl(configuration);
    if (!c)
        return Fail(kVPNErrorInvalidArgument, "no configuration");
    auto plugin = Plugin();
    if (!plugin)
        return Fail(kVPNErrorNoPlugin, "no tunnel plug-in for the type");
    return plugin->SendMessage(c->Id(), messageType)
               ? true
               : Fail(kVPNErrorRefused, "the tunnel plug-in refused it");
}

CFErrorRef VPNConfigurationCopyLastConnectionError(VPNConfigurationRef configuration)
{
    const Configuration* c = Impl(configuration);
    if (!c)
        return nullptr;
    int64_t code = 0;
    // A plug-in in this process records its errors in the local table, so that is asked first. One
    // hosted by the agent records them in the agent's memory, which only the request through
    // Plugin() reaches.
    if (!qs_platform::vpn::LocalConnectionError(c->Id(), code)) {
        auto plugin = Plugin();
        if (!plugin || !plugin->LastConnectionError(c->Id(), code))
            return nullptr;
    }
    return CFErrorCreate(nullptr, CFSTR("VPNConfiguration"), static_cast<CFIndex>(code),
                         CFSTR("connection error of the tunnel plug-in"));
}

namespace qs_platform {
namespace vpn {

// Worked out on each call, so it follows the root folder. The lock file takes its name from this
// path and covers the secrets file too.
std::string StateFilePath()
{
    return qs_settings::RootedPath("/Library/Preferences/SystemConfiguration/vpnconfigurations.json");
}

std::string SecretsFilePath()
{
    return qs_settings::RootedPath("/Library/Preferences/SystemConfiguration/vpnconfigurations.secrets.json");
}

std::string PasteboardPath(const std::string& name)
{
    return qs_settings::RootedPath("/var/run/pasteboard/" + name);
}

// Passing null removes the installed plug-in; Plugin() then falls back to the agent's, or to none.
void SetTunnelPlugin(std::shared_ptr<TunnelPlugin> plugin)
{
    std::lock_guard<std::mutex> lock(SchedulingLock());
    g_plugin = std::move(plugin);
}

void PostStatus(const std::string& id, int status)
{
    // Stored before it is announced, so a callback that asks for the status finds this one or a
    // later one. The event goes out even if nothing could be written.
    Update([&](State& state) {
        for (StoredConfiguration& s : state.configurations) {
            if (s.id == id) {
                s.status = status;
                return true;
            }
        }
        return false;
    });
    DeliverStatus(id, status);
    Broadcast("S " + id + " " + std::to_string(status));
}

// Messages are not stored: only objects scheduled at this moment can receive one. The bytes travel
// as hex because a space among them would split the line into too many fields.
void PostMessage(const std::string& id, uint32_t messageType, const std::string& bytes)
{
    DeliverMessage(id, messageType, bytes);
    Broadcast("M " + id + " " + std::to_string(messageType) + " " + Hex(bytes));
}

void SetLastConnectionError(const std::string& id, int64_t code)
{
    std::lock_guard<std::mutex> lock(SchedulingLock());
    // A later error for the same id replaces the earlier one.
    ConnectionErrors()[id] = code;
}

bool LocalConnectionError(const std::string& id, int64_t& code)
{
    std::lock_guard<std::mutex> lock(SchedulingLock());
    auto it = ConnectionErrors().find(id);
    // Without an entry code is left alone; a stored 0 still counts as found.
    if (it == ConnectionErrors().end())
        return false;
    code = it->second;
    return true;
}

// Looks a record up by bare id, for callers without a configuration object; AgentServer uses it by
// default. If the secrets file may not be read, the record comes without its secrets.
bool FindStoredConfiguration(const std::string& id, StoredConfiguration& out)
{
    State state;
    if (!ReadShared(state))
        return false;
    for (const StoredConfiguration& s : state.configurations) {
        if (s.id == id) {
            out = s;
            return true;
        }
    }
    return false;
}

// Empty for null and for an object of another type.
std::string ConfigurationId(VPNConfigurationRef configuration)
{
    const Configuration* c = Impl(configuration);
    return c ? c->Id() : std::string();
}

} // namespace vpn
} // namespace qs_platform
