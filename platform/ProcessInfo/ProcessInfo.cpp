#include "platform/ProcessInfo/ProcessInfo.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/Posix/Posix.h"
#include "platform/ProcessInfo/ProcessStat.h"
#include "platform/ProcessInfo/SockDiag.h"

namespace qs_platform {

namespace {

bool ParseHex(const std::string& text, unsigned long long max, unsigned long long* out)
{
    if (text.empty() || text.size() > 16)
        return false;
    unsigned long long value = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        value = value * 16 + static_cast<unsigned>(d);
    }
    if (value > max)
        return false;
    *out = value;
    return true;
}

// "0100007F:1F90": the address as the kernel printed its 32-bit value, the port.
bool ParseEndpoint(const std::string& text, uint32_t* address, uint16_t* port)
{
    const size_t colon = text.find(':');
    if (colon != 8 || text.size() != 13)
        return false;
    unsigned long long a = 0, p = 0;
    if (!ParseHex(text.substr(0, 8), 0xffffffffULL, &a) || !ParseHex(text.substr(9), 0xffffULL, &p))
        return false;
    *address = static_cast<uint32_t>(a);
    *port = static_cast<uint16_t>(p);
    return true;
}

bool ReadWhole(const std::string& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *text = ss.str();
    return true;
}

bool IsNumber(const char* s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

using SocketHolders = std::map<unsigned long, std::set<long>>;

// One pass over the processes' descriptor tables: every socket held, with
// the processes that hold it, and the first tables that could not be read.
struct HolderPass {
    SocketHolders holders;
    // A table of a user's process refused to root: the service may not
    // inspect that user's processes. Root's own processes that refuse it are
    // more privileged than the service (another namespace's, or with
    // capabilities it lacks): the system's, passed over as other users pass
    // over every table not theirs.
    long refusedUserPid = 0;
    long unreadablePid = 0; // a table whose read failed otherwise
    int unreadableError = 0;
};

// The first read of a process's descriptors is short: a process whose
// descriptors are refused is left after one of them, not after listing all.
constexpr size_t kFirstListing = 1024;

bool Gone(int error)
{
    return error == ENOENT || error == ESRCH;
}

// Notes a table of process pid that could not be read: refusals to root of
// users' processes apart from other failures.
void NoteUnread(int procFd, long pid, int error, HolderPass* pass)
{
    if (error == 0 || Gone(error))
        return;
    if (error == EACCES || error == EPERM) {
        if (pass->refusedUserPid != 0 || ::geteuid() != 0)
            return;
        char name[24];
        std::snprintf(name, sizeof name, "%ld", pid);
        struct stat st {};
        if (::fstatat(procFd, name, &st, 0) != 0 ? !Gone(errno) : st.st_uid != 0)
            pass->refusedUserPid = pid;
    } else if (pass->unreadablePid == 0) {
        pass->unreadablePid = pid;
        pass->unreadableError = error;
    }
}

// The sockets of one descriptor table below procFd (folder "<pid>/fd" or
// "<pid>/task/<tid>/fd"), added to the holders as held by process pid. The
// names come straight from getdents64 into buffer: a pass lists every
// process, and a directory stream for each would cost more system calls than
// the listing. With counted, a table that counts no open descriptor is passed
// over without opening it (kernel threads, processes that have closed all of
// theirs, a leader that has left its threads). 0, or the errno of the read
// that failed.
int ScanTable(int procFd, const char* folder, long pid, bool counted, std::vector<char>& buffer,
              SocketHolders* holders)
{
    static const char prefix[] = "socket:[";
    const size_t prefixLength = sizeof prefix - 1;
    if (counted) {
        struct stat st {};
        if (::fstatat(procFd, folder, &st, 0) != 0)
            return errno;
        if (st.st_size == 0)
            return 0;
    }
    qs_posix::UniqueFd fdFolder(::openat(procFd, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fdFolder)
        return errno;
    constexpr size_t nameAt = offsetof(struct dirent64, d_name);
    for (size_t want = std::min(kFirstListing, buffer.size());; want = buffer.size()) {
        const ssize_t got = ::getdents64(fdFolder.Get(), buffer.data(), want);
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        for (size_t at = 0; at + nameAt < static_cast<size_t>(got);) {
            unsigned short length = 0;
            std::memcpy(&length, buffer.data() + at + offsetof(struct dirent64, d_reclen), sizeof length);
            if (length <= nameAt || length > static_cast<size_t>(got) - at)
                return EIO;
            char* name = buffer.data() + at + nameAt;
            buffer[at + length - 1] = '\0'; // names are padded with zeros; this bounds a broken one
            at += length;
            if (!IsNumber(name))
                continue;
            char link[64];
            const ssize_t len = ::readlinkat(fdFolder.Get(), name, link, sizeof link - 1);
            // A refusal is the process's (its owner, whether it may be
            // inspected), the same for each of its descriptors.
            if (len < 0 && errno == EACCES)
                return EACCES;
            if (len <= static_cast<ssize_t>(prefixLength) + 1 || link[len - 1] != ']' ||
                std::memcmp(link, prefix, prefixLength) != 0)
                continue;
            link[len - 1] = '\0';
            if (!IsNumber(link + prefixLength))
                continue;
            (*holders)[std::strtoul(link + prefixLength, nullptr, 10)].insert(pid);
        }
    }
}

bool SameDescriptorTable(long pid, long tid)
{
    return ::syscall(SYS_kcmp, static_cast<pid_t>(pid), static_cast<pid_t>(tid), KCMP_FILES, 0UL, 0UL) == 0;
}

// The tables of process pid's threads other than its leader's: a thread made
// without CLONE_FILES (or that unshared them) has one of its own, and so has
// every thread once the leader has left. With compare, threads that share
// the leader's table (kcmp) are not read again; without kcmp every thread's
// table is read. With threadsCounted, a task folder that counts one thread
// (procfs links it twice more than its threads) is not listed.
void ScanThreadTables(int procFd, long pid, bool counted, bool threadsCounted, bool compare,
                      std::vector<char>& buffer, HolderPass* pass)
{
    char taskName[32];
    std::snprintf(taskName, sizeof taskName, "%ld/task", pid);
    if (threadsCounted) {
        struct stat st {};
        if (::fstatat(procFd, taskName, &st, 0) != 0) {
            NoteUnread(procFd, pid, errno, pass);
            return;
        }
        if (st.st_nlink == 3)
            return;
    }
    qs_posix::UniqueFd tasks(::openat(procFd, taskName, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!tasks) {
        // Gone, or a test's folder without threads.
        if (errno != ENOENT)
            NoteUnread(procFd, pid, errno, pass);
        return;
    }
    // The listing is done with buffer before the tables are read with it.
    std::vector<long> threads;
    std::vector<char>& names = buffer;
    constexpr size_t nameAt = offsetof(struct dirent64, d_name);
    for (;;) {
        const ssize_t got = ::getdents64(tasks.Get(), names.data(), names.size());
        if (got < 0) {
            NoteUnread(procFd, pid, errno, pass);
            return;
        }
        if (got == 0)
            break;
        for (size_t at = 0; at + nameAt < static_cast<size_t>(got);) {
            unsigned short length = 0;
            std::memcpy(&length, names.data() + at + offsetof(struct dirent64, d_reclen), sizeof length);
            if (length <= nameAt || length > static_cast<size_t>(got) - at) {
                NoteUnread(procFd, pid, EIO, pass);
                return;
            }
            char* name = names.data() + at + nameAt;
            names[at + length - 1] = '\0';
            at += length;
            unsigned long tid = 0;
            if (IsNumber(name) && qs_posix::ParseNumber(name, tid) && tid <= LONG_MAX &&
                static_cast<long>(tid) != pid)
                threads.push_back(static_cast<long>(tid));
        }
    }
    for (const long tid : threads) {
        if (compare && SameDescriptorTable(pid, tid))
            continue;
        char fdName[64];
        std::snprintf(fdName, sizeof fdName, "%ld/task/%ld/fd", pid, tid);
        NoteUnread(procFd, pid, ScanTable(procFd, fdName, pid, counted, buffer, &pass->holders), pass);
    }
}

// Whether the processes' folders below procFd count their open descriptors
// in their size, as procfs does since Linux 6.2: this process's own folder
// then counts at least the one the pass lists /proc with.
bool CountsDescriptors(int procFd)
{
    struct stat st {};
    return ::fstatat(procFd, "self/fd", &st, 0) == 0 && S_ISDIR(st.st_mode) && st.st_size > 0;
}

// Whether the task folders below procFd count their threads in their links
// (two more than the threads): this process's own counts at least one.
bool CountsThreads(int procFd)
{
    struct stat st {};
    return ::fstatat(procFd, "self/task", &st, 0) == 0 && S_ISDIR(st.st_mode) && st.st_nlink >= 3;
}

// Every socket held below procRoot, with the processes that hold it, in
// their leaders' tables or their threads'.
HolderPass ScanSocketHolders(const std::string& procRoot)
{
    HolderPass pass;
    DIR* proc = ::opendir(procRoot.c_str());
    if (!proc)
        return pass;
    const int procFd = ::dirfd(proc);
    const bool counted = CountsDescriptors(procFd);
    const bool threadsCounted = CountsThreads(procFd);
    const bool compare = procRoot == "/proc";
    std::vector<char> buffer(16 * 1024);
    char fdName[32];
    while (dirent* p = ::readdir(proc)) {
        unsigned long number = 0;
        if (!IsNumber(p->d_name) || !qs_posix::ParseNumber(p->d_name, number) || number > LONG_MAX)
            continue;
        const long pid = static_cast<long>(number);
        std::snprintf(fdName, sizeof fdName, "%ld/fd", pid);
        const int error = ScanTable(procFd, fdName, pid, counted, buffer, &pass.holders);
        NoteUnread(procFd, pid, error, &pass);
        if (error == 0)
            ScanThreadTables(procFd, pid, counted, threadsCounted, compare, buffer, &pass);
    }
    ::closedir(proc);
    return pass;
}

// Connections that arrive together (an agent and others at once, or a flood)
// are looked up in one read of the TCP table and one pass over the
// processes: what a pass at most kPassReuse old knows is answered from it,
// anything else takes a new pass. One pass of a kind runs at a time.
constexpr std::chrono::milliseconds kPassReuse(100);

template <typename T> class RecentPass {
public:
    // The result of a recent pass of procRoot for which known() holds, or of
    // a new pass (run() gives null when it fails).
    template <typename Known, typename Run>
    std::shared_ptr<const T> Get(const std::string& procRoot, Known known, Run run)
    {
        if (auto recent = Recent(procRoot, known))
            return recent;
        std::lock_guard<std::mutex> running(m_running);
        // A pass that ended while this one waited may know it.
        if (auto recent = Recent(procRoot, known))
            return recent;
        const auto started = std::chrono::steady_clock::now();
        std::shared_ptr<const T> result = run();
        if (result) {
            std::lock_guard<std::mutex> lock(m_state);
            m_procRoot = procRoot;
            m_at = started;
            m_result = result;
        }
        return result;
    }

private:
    template <typename Known> std::shared_ptr<const T> Recent(const std::string& procRoot, Known known)
    {
        std::lock_guard<std::mutex> lock(m_state);
        if (!m_result || m_procRoot != procRoot || std::chrono::steady_clock::now() - m_at > kPassReuse ||
            !known(*m_result))
            return nullptr;
        return m_result;
    }

    std::mutex m_running; // taken before m_state
    std::mutex m_state;
    std::string m_procRoot;
    std::chrono::steady_clock::time_point m_at;
    std::shared_ptr<const T> m_result;
};

using TcpTable = std::vector<TcpSocketEntry>;

// Both outlive every thread that looks up.
RecentPass<TcpTable>& TablePasses()
{
    static auto* passes = new RecentPass<TcpTable>();
    return *passes;
}
RecentPass<HolderPass>& HolderPasses()
{
    static auto* passes = new RecentPass<HolderPass>();
    return *passes;
}

// A pass that has seen every process below procRoot with a descriptor on the socket.
std::shared_ptr<const HolderPass> HoldersOf(const std::string& procRoot, unsigned long inode)
{
    return HolderPasses().Get(
        procRoot, [&](const HolderPass& pass) { return pass.holders.count(inode) > 0; },
        [&] { return std::make_shared<const HolderPass>(ScanSocketHolders(procRoot)); });
}

bool SameConnection(const TcpSocketEntry& e, const in_addr& local, uint16_t localPort, const in_addr& remote,
                    uint16_t remotePort)
{
    return e.localAddress == local.s_addr && e.localPort == localPort && e.remoteAddress == remote.s_addr &&
           e.remotePort == remotePort;
}

// The TCP table; a recent read is enough when it shows the connection held
// by a socket. Null when it cannot be read.
std::shared_ptr<const TcpTable> TableWith(const std::string& procRoot, const in_addr& local,
                                          uint16_t localPort, const in_addr& remote, uint16_t remotePort)
{
    return TablePasses().Get(
        procRoot,
        [&](const TcpTable& table) {
            for (const TcpSocketEntry& e : table)
                if (e.inode != 0 && SameConnection(e, local, localPort, remote, remotePort))
                    return true;
            return false;
        },
        [&]() -> std::shared_ptr<const TcpTable> {
            std::string text;
            if (!ReadWhole(procRoot + "/net/tcp", &text))
                return nullptr;
            return std::make_shared<const TcpTable>(ParseProcNetTcp(text));
        });
}

bool SameAddressSpace(long a, long b)
{
    return ::syscall(SYS_kcmp, static_cast<pid_t>(a), static_cast<pid_t>(b), KCMP_VM, 0UL, 0UL) == 0;
}

// Processes that share one address space are one program: a child between
// vfork (or posix_spawn) and its exec runs its parent's code in its parent's
// memory, and its copies of the parent's descriptors close at the exec. Each
// such group counts as its member whose parent is outside it. Without kcmp
// (or the right to compare) every process counts on its own.
std::set<long> OnePerAddressSpace(const std::set<long>& pids)
{
    const std::vector<long> all(pids.begin(), pids.end());
    std::vector<bool> grouped(all.size(), false);
    std::set<long> out;
    for (size_t i = 0; i < all.size(); ++i) {
        if (grouped[i])
            continue;
        std::vector<long> group{all[i]};
        for (size_t j = i + 1; j < all.size(); ++j)
            if (!grouped[j] && SameAddressSpace(all[i], all[j])) {
                grouped[j] = true;
                group.push_back(all[j]);
            }
        long kept = group.front();
        for (const long pid : group)
            if (std::find(group.begin(), group.end(), ParentProcessId(pid)) == group.end()) {
                kept = pid;
                break;
            }
        out.insert(kept);
    }
    return out;
}

constexpr int kEstablished = 1;
constexpr int kListen = 10;

// The socket with the 4-tuple; a connection closing on one side may leave a
// line without owner beside the live one.
const TcpSocketEntry* BestMatch(const TcpTable& entries, const in_addr& local, uint16_t localPort,
                                const in_addr& remote, uint16_t remotePort)
{
    const TcpSocketEntry* match = nullptr;
    for (const TcpSocketEntry& e : entries) {
        if (!SameConnection(e, local, localPort, remote, remotePort))
            continue;
        if (!match || (match->inode == 0 && e.inode != 0))
            match = &e;
    }
    return match;
}

bool WaitsForAccept(const TcpSocketEntry& e)
{
    return e.inode == 0 && e.state == kEstablished;
}

// From the kernel: the sockets with the 4-tuple and, when the connection
// waits to be accepted, the listeners of its local port, as the table file
// would list them. A live socket that the kernel finds for the 4-tuple is
// the one the table would give (a 4-tuple has one live socket); anything
// else is settled by a dump of the two ports, which walks every connection.
bool KernelSockets(const in_addr& local, uint16_t localPort, const in_addr& remote, uint16_t remotePort,
                   TcpTable* sockets, int* error)
{
    TcpTable found;
    if (LookupTcpSocket(local.s_addr, localPort, remote.s_addr, remotePort, &found, error)) {
        const TcpSocketEntry* match = BestMatch(found, local, localPort, remote, remotePort);
        if (match && match->inode != 0) {
            sockets->push_back(*match);
            return true;
        }
    }
    *error = 0;
    if (!DumpTcpSockets(localPort, remotePort, kAllTcpStates, sockets, error))
        return false;
    const TcpSocketEntry* match = BestMatch(*sockets, local, localPort, remote, remotePort);
    if (match && WaitsForAccept(*match))
        return DumpTcpSockets(localPort, 0, 1u << kListen, sockets, error);
    return true;
}

} // namespace

std::vector<TcpSocketEntry> ParseProcNetTcp(const std::string& text)
{
    std::vector<TcpSocketEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        if (slot.empty() || slot.back() != ':')
            continue; // the header
        TcpSocketEntry e;
        unsigned long long st = 0;
        if (!ParseEndpoint(local, &e.localAddress, &e.localPort) ||
            !ParseEndpoint(remote, &e.remoteAddress, &e.remotePort) || !ParseHex(state, 0xff, &st) ||
            !qs_posix::ParseNumber(inode, e.inode))
            continue;
        e.state = static_cast<int>(st);
        unsigned long owner = 0;
        if (qs_posix::ParseNumber(uid, owner) && owner <= static_cast<unsigned long>(LONG_MAX))
            e.uid = static_cast<long>(owner);
        entries.push_back(e);
    }
    return entries;
}

const char* TcpStateName(int state)
{
    static const char* const names[] = {"UNKNOWN",    "ESTABLISHED", "SYN_SENT",  "SYN_RECV",
                                        "FIN_WAIT1",  "FIN_WAIT2",   "TIME_WAIT", "CLOSE",
                                        "CLOSE_WAIT", "LAST_ACK",    "LISTEN",    "CLOSING"};
    return state > 0 && state < static_cast<int>(sizeof names / sizeof names[0]) ? names[state] : names[0];
}

SocketOwner FindTcpSocketOwner(const std::string& localAddress, uint16_t localPort,
                               const std::string& remoteAddress, uint16_t remotePort,
                               const std::string& procRoot, long self, TcpTableSource source)
{
    SocketOwner owner;
    in_addr local{}, remote{};
    if (::inet_pton(AF_INET, localAddress.c_str(), &local) != 1 ||
        ::inet_pton(AF_INET, remoteAddress.c_str(), &remote) != 1) {
        owner.status = SocketOwnerStatus::BadAddress;
        return owner;
    }
    TcpTable kernelSockets;
    std::shared_ptr<const TcpTable> table;
    if (source == TcpTableSource::Kernel || (source == TcpTableSource::Automatic && procRoot == "/proc")) {
        if (KernelSockets(local, localPort, remote, remotePort, &kernelSockets, &owner.kernelError)) {
            owner.source = TcpTableSource::Kernel;
        } else if (source == TcpTableSource::Kernel) {
            owner.source = TcpTableSource::Kernel;
            owner.status = SocketOwnerStatus::Unreadable;
            return owner;
        }
    }
    if (owner.source == TcpTableSource::File) {
        table = TableWith(procRoot, local, localPort, remote, remotePort);
        if (!table) {
            owner.status = SocketOwnerStatus::Unreadable;
            return owner;
        }
    }
    const TcpTable& entries = table ? *table : kernelSockets;
    const TcpSocketEntry* match = BestMatch(entries, local, localPort, remote, remotePort);
    if (!match) {
        owner.status = SocketOwnerStatus::NoSocket;
        return owner;
    }
    owner.state = match->state;
    owner.inode = match->inode;
    owner.uid = match->uid;
    // An established connection the server has not accepted yet waits in its
    // listening socket's queue and has no descriptor of its own: it belongs to
    // the process holding that listener (on this address or on any).
    if (WaitsForAccept(*match)) {
        for (const TcpSocketEntry& e : entries) {
            if (e.state == kListen && e.inode != 0 && e.localPort == localPort &&
                (e.localAddress == local.s_addr || e.localAddress == 0)) {
                match = &e;
                owner.inode = e.inode;
                owner.uid = e.uid;
                owner.viaListener = true;
                if (e.localAddress == local.s_addr)
                    break;
            }
        }
    }
    if (owner.inode == 0) {
        owner.status = SocketOwnerStatus::NoOwner;
        return owner;
    }
    const std::shared_ptr<const HolderPass> pass = HoldersOf(procRoot, match->inode);
    if (self < 0)
        self = static_cast<long>(::geteuid());
    // A table that could not be read may hold the socket as well. Refusals
    // are the rule for another user (other users' open files are closed to
    // it), but not for root of a user's process.
    if (pass->unreadablePid != 0 || (self == 0 && pass->refusedUserPid != 0)) {
        owner.status = SocketOwnerStatus::HoldersUnreadable;
        owner.unreadablePid = pass->unreadablePid != 0 ? pass->unreadablePid : pass->refusedUserPid;
        owner.unreadableError = pass->unreadablePid != 0 ? pass->unreadableError : EACCES;
        return owner;
    }
    const auto held = pass->holders.find(match->inode);
    std::set<long> pids = held != pass->holders.end() ? held->second : std::set<long>();
    if (pids.size() > 1 && procRoot == "/proc")
        pids = OnePerAddressSpace(pids);
    if (pids.empty() && owner.uid == 0 && self != 0) {
        owner.status = SocketOwnerStatus::HeldBySystem;
    } else if (pids.empty()) {
        owner.status = SocketOwnerStatus::NoOwner;
    } else if (pids.size() > 1) {
        owner.status = SocketOwnerStatus::SeveralOwners;
    } else {
        owner.status = SocketOwnerStatus::Found;
        owner.pid = *pids.begin();
    }
    return owner;
}

std::string ProcessImagePath(long pid)
{
    return "/proc/" + std::to_string(pid) + "/exe";
}

bool ProcessPath(long pid, std::string* path, int* error)
{
    if (pid < 1) {
        *error = ESRCH;
        return false;
    }
    char buf[4096];
    ssize_t len = ::readlink(ProcessImagePath(pid).c_str(), buf, sizeof buf - 1);
    if (len < 0) {
        *error = errno;
        return false;
    }
    const std::string target(buf, static_cast<size_t>(len));
    static const std::string deleted = " (deleted)";
    if (target.size() >= deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
        *error = ENOENT;
        return false;
    }
    *path = target;
    return true;
}

} // namespace qs_platform
