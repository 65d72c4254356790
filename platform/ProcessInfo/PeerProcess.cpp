#include "platform/ProcessInfo/PeerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>

#include "platform/Posix/Posix.h"

namespace qs_platform {

namespace {

constexpr size_t kMaxProcText = 4 * 1024 * 1024;

bool ReadAllAt(int folder, const char* name, std::string* text)
{
    qs_posix::UniqueFd fd(::openat(folder, name, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    text->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (text->size() + static_cast<size_t>(n) > kMaxProcText) {
            errno = EFBIG;
            return false;
        }
        text->append(buffer, static_cast<size_t>(n));
    }
}

// Calls take(line) for each non-empty line of text until it returns false;
// false then.
template <typename Take> bool EachLine(const std::string& text, Take take)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && !take(line))
            return false;
    }
    return true;
}

bool ParseUnsigned(const std::string& word, int base, unsigned long long* out)
{
    if (word.empty() || word[0] == '-' || word[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(word.c_str(), &end, base);
    if (errno != 0 || end == word.c_str() || *end != '\0')
        return false;
    *out = value;
    return true;
}

// The value of the "Name:\t..." line of a /proc status-like text.
bool FieldOf(const std::string& text, const std::string& name, std::string* value)
{
    return !EachLine(text, [&](const std::string& line) {
        if (line.compare(0, name.size(), name) != 0 || line.size() <= name.size() || line[name.size()] != ':')
            return true;
        const size_t from = line.find_first_not_of(" \t", name.size() + 1);
        *value = from == std::string::npos ? std::string() : line.substr(from);
        return false;
    });
}

std::string FirstWord(const std::string& text)
{
    const size_t end = text.find_first_of(" \t");
    return text.substr(0, end);
}

long long BootClockTicksNs(unsigned long long ticks)
{
    static const long hz = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
    return static_cast<long long>(ticks) * (1000000000LL / hz);
}

// The process the pidfd refers to, from its fdinfo: its number, or -1 once it
// has ended.
long PidOfPidfd(int pidfd)
{
    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/fdinfo/%d", pidfd);
    std::string text;
    if (!ReadAllAt(AT_FDCWD, name, &text))
        return -1;
    std::string value;
    if (!FieldOf(text, "Pid", &value))
        return -1;
    const long pid = std::strtol(value.c_str(), nullptr, 10);
    return pid > 0 ? pid : -1;
}

bool StatFields(int proc, ProcStatFields* fields, char* state)
{
    std::string line;
    if (!ReadAllAt(proc, "stat", &line) || !ParseProcStatFields(line, fields))
        return false;
    const size_t close = line.rfind(')');
    *state = close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
    return true;
}

} // namespace

bool ParseProcStatFields(const std::string& statLine, ProcStatFields* fields)
{
    const size_t close = statLine.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream in(statLine.substr(close + 1));
    std::vector<std::string> words; // words[0] is field 3 (the state)
    for (std::string word; in >> word;)
        words.push_back(word);
    const auto field = [&](size_t number, unsigned long long* out) {
        return number >= 3 && number - 3 < words.size() && ParseUnsigned(words[number - 3], 10, out);
    };
    ProcStatFields f;
    if (!field(22, &f.startTime) || !field(26, &f.startCode) || !field(28, &f.startStack) ||
        !field(47, &f.startBrk) || !field(48, &f.argStart))
        return false;
    *fields = f;
    return true;
}

bool ParseProcStatus(const std::string& text, ProcStatus* status)
{
    std::string tracer, uids;
    if (!FieldOf(text, "TracerPid", &tracer) || !FieldOf(text, "Uid", &uids))
        return false;
    // Uid: real, effective, saved, file system.
    std::istringstream in(uids);
    std::string real, effective;
    unsigned long long t = 0, e = 0;
    if (!(in >> real >> effective) || !ParseUnsigned(FirstWord(tracer), 10, &t) ||
        !ParseUnsigned(effective, 10, &e))
        return false;
    status->tracerPid = static_cast<long>(t);
    status->effectiveUid = static_cast<long>(e);
    return true;
}

namespace {

// One line of a maps text.
bool ParseMapsLine(const std::string& line, CodeMapping* m)
{
    // start-end perms offset major:minor inode [path]
    std::istringstream in(line);
    std::string range, perms, offset, device, inode;
    if (!(in >> range >> perms >> offset >> device >> inode))
        return false;
    const size_t dash = range.find('-');
    const size_t colon = device.find(':');
    unsigned long long major = 0, minor = 0;
    if (dash == std::string::npos || colon == std::string::npos || perms.size() != 4 ||
        !ParseUnsigned(range.substr(0, dash), 16, &m->start) ||
        !ParseUnsigned(range.substr(dash + 1), 16, &m->end) ||
        !ParseUnsigned(device.substr(0, colon), 16, &major) ||
        !ParseUnsigned(device.substr(colon + 1), 16, &minor) || !ParseUnsigned(inode, 10, &m->inode))
        return false;
    m->executable = perms[2] == 'x';
    m->devMajor = static_cast<unsigned>(major);
    m->devMinor = static_cast<unsigned>(minor);
    // The path is the rest of the line after the blanks that pad it.
    std::string rest;
    std::getline(in, rest);
    const size_t from = rest.find_first_not_of(' ');
    m->path = from == std::string::npos ? std::string() : rest.substr(from);
    static const std::string deleted = " (deleted)";
    if (m->path.size() > deleted.size() &&
        m->path.compare(m->path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        m->deleted = true;
        m->path.resize(m->path.size() - deleted.size());
    }
    return true;
}

} // namespace

bool ParseProcMaps(const std::string& text, std::vector<CodeMapping>* mappings)
{
    mappings->clear();
    return EachLine(text, [&](const std::string& line) {
        CodeMapping m;
        if (!ParseMapsLine(line, &m))
            return false;
        mappings->push_back(std::move(m));
        return true;
    });
}

bool ParseProcSmaps(const std::string& text, std::vector<MappingPrivatePages>* mappings)
{
    mappings->clear();
    return EachLine(text, [&](const std::string& line) {
        const size_t colon = line.find(':');
        const size_t dash = line.find('-');
        // A mapping's first line starts with its range; the others with "Name:".
        if (dash != std::string::npos && (colon == std::string::npos || dash < colon)) {
            CodeMapping m;
            if (!ParseMapsLine(line, &m))
                return false;
            mappings->push_back({m.start, m.executable, 0});
            return true;
        }
        if (line.compare(0, 10, "Anonymous:") != 0)
            return true;
        std::istringstream in(line.substr(10));
        std::string number;
        unsigned long long kb = 0;
        if (mappings->empty() || !(in >> number) || !ParseUnsigned(number, 10, &kb))
            return false;
        mappings->back().anonymousKb = kb;
        return true;
    });
}

PeerProcess::PeerProcess(pid_t pid, uid_t uid, int pidfd, int proc)
    : m_pid(pid), m_uid(uid), m_pidfd(pidfd), m_proc(proc)
{
}

PeerProcess::~PeerProcess()
{
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    if (m_proc >= 0)
        ::close(m_proc);
}

std::unique_ptr<PeerProcess> PeerProcess::Pin(pid_t pid, uid_t uid, int pidfd,
                                              std::chrono::nanoseconds readAtBoottime, std::string* why)
{
    qs_posix::UniqueFd owned(pidfd);
    const auto fail = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return std::unique_ptr<PeerProcess>();
    };
    if (pid <= 0)
        return fail("the kernel named no sender");
    char name[32];
    std::snprintf(name, sizeof name, "/proc/%d", static_cast<int>(pid));
    qs_posix::UniqueFd proc(::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc)
        return fail("process " + std::to_string(pid) + " has ended");
    if (owned) {
        // The folder opened is the sender's when the pidfd names that number
        // and the sender still runs now that the folder is open.
        if (PidOfPidfd(owned.Get()) != pid)
            return fail("process " + std::to_string(pid) + " has ended");
    } else {
        ProcStatFields fields;
        char state = '?';
        if (!StatFields(proc.Get(), &fields, &state))
            return fail("process " + std::to_string(pid) + " has ended");
        if (BootClockTicksNs(fields.startTime) > readAtBoottime.count())
            return fail("process " + std::to_string(pid) +
                        " started after the message was sent: its number was reused");
    }
    std::unique_ptr<PeerProcess> process(new PeerProcess(pid, uid, owned.Release(), proc.Release()));
    if (!process->Alive())
        return fail("process " + std::to_string(pid) + " has ended");
    return process;
}

bool PeerProcess::Alive() const
{
    if (m_pidfd >= 0) {
        // A pidfd reads as ready once its process has exited.
        pollfd p{m_pidfd, POLLIN, 0};
        const int r = ::poll(&p, 1, 0);
        return r == 0;
    }
    ProcStatFields fields;
    char state = '?';
    return StatFields(m_proc, &fields, &state) && state != 'Z' && state != 'X';
}

bool PeerProcess::Read(const char* name, std::string* text) const
{
    return ReadAllAt(m_proc, name, text);
}

bool PeerProcess::Stamp(ExecStamp* stamp) const
{
    struct stat st {};
    ProcStatFields fields;
    char state = '?';
    if (::fstatat(m_proc, "exe", &st, 0) != 0 || !StatFields(m_proc, &fields, &state))
        return false;
    stamp->device = st.st_dev;
    stamp->inode = st.st_ino;
    stamp->startCode = fields.startCode;
    stamp->startStack = fields.startStack;
    stamp->startBrk = fields.startBrk;
    stamp->argStart = fields.argStart;
    return true;
}

bool PeerProcess::SameAs(const PeerProcess& other) const
{
    if (m_pid != other.m_pid || !Alive() || !other.Alive())
        return false;
    struct stat a {
    }, b{};
    return ::fstat(m_proc, &a) == 0 && ::fstat(other.m_proc, &b) == 0 && a.st_ino == b.st_ino &&
           a.st_dev == b.st_dev;
}

CodeOwners CodeOwners::OfThisProcess()
{
    std::set<uid_t> owners{0, ::geteuid()};
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) {
        std::string path(buffer, static_cast<size_t>(n));
        for (;;) {
            struct stat st {};
            if (::lstat(path.empty() ? "/" : path.c_str(), &st) == 0)
                owners.insert(st.st_uid);
            if (path.empty() || path == "/")
                break;
            const size_t slash = path.rfind('/');
            path.resize(slash == std::string::npos ? 0 : slash);
        }
    }
    return CodeOwners(std::move(owners));
}

std::string WhyChangeableCode(const std::string& path, dev_t device, ino_t inode, const CodeOwners& owners)
{
    if (path.empty() || path[0] != '/')
        return "it has no absolute path";
    std::string at;
    size_t from = 1;
    struct stat st {};
    if (::lstat("/", &st) != 0)
        return "/ cannot be looked at";
    for (;;) {
        const bool last = from >= path.size() || path.find('/', from) == std::string::npos;
        // The folder just judged (at, or "/") holds the next entry.
        if (!S_ISDIR(st.st_mode))
            return (at.empty() ? std::string("/") : at) + " is not a folder";
        if (!owners.Trusted(st.st_uid))
            return (at.empty() ? std::string("/") : at) + " belongs to uid " + std::to_string(st.st_uid);
        // In a sticky folder others may add entries but move only their own:
        // the next entry must be a trusted owner's (judged below).
        if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0)
            return (at.empty() ? std::string("/") : at) + " may be written by others";
        const size_t slash = path.find('/', from);
        const std::string component =
            path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (component.empty() || component == "." || component == "..")
            return path + " is not a plain path";
        at += "/" + component;
        if (::lstat(at.c_str(), &st) != 0)
            return at + " cannot be looked at (" + std::strerror(errno) + ")";
        if (S_ISLNK(st.st_mode))
            return at + " is a link";
        if (last)
            break;
        from = slash + 1;
    }
    if (!S_ISREG(st.st_mode))
        return path + " is not a regular file";
    if (!owners.Trusted(st.st_uid))
        return path + " belongs to uid " + std::to_string(st.st_uid);
    if ((st.st_mode & 022) != 0)
        return path + " may be written by others";
    if (inode != 0 && (st.st_ino != inode || st.st_dev != device))
        return path + " is no longer the file that was loaded";
    return std::string();
}

std::string WhyNotProtected(const PeerProcess& process, const CodeOwners& owners)
{
    if (::geteuid() != 0 && process.Uid() == ::geteuid())
        return std::string();
    std::string text;
    ProcStatus status;
    if (!process.Read("status", &text) || !ParseProcStatus(text, &status))
        return std::string("its state cannot be read (") + std::strerror(errno) + ")";
    if (status.tracerPid != 0)
        return "it is traced by process " + std::to_string(status.tracerPid);
    struct stat file {};
    if (::fstatat(process.ProcFolder(), "status", &file, 0) != 0)
        return std::string("its state cannot be read (") + std::strerror(errno) + ")";
    // The kernel shows the files of a process's /proc folder as root's while
    // the process is closed to inspection by its own user.
    if (status.effectiveUid != 0 && file.st_uid != 0)
        return "its own user may inspect and trace it (it is dumpable)";
    std::vector<CodeMapping> mappings;
    if (!process.Read("maps", &text))
        return std::string("its code cannot be looked at (") + std::strerror(errno) + ")";
    if (!ParseProcMaps(text, &mappings))
        return "its list of mappings cannot be read";
    std::map<std::string, std::string> judged;
    std::map<unsigned long long, const CodeMapping*> code;
    for (const CodeMapping& m : mappings) {
        if (!m.executable)
            continue;
        code[m.start] = &m;
        if (m.path.empty())
            return "it runs code that was not loaded from a file";
        if (m.path[0] == '[') {
            if (m.path == "[vdso]" || m.path == "[vsyscall]")
                continue;
            return "it runs code in " + m.path;
        }
        if (m.deleted)
            return "it runs code from " + m.path + ", which was removed or replaced after it was loaded";
        const std::string key = m.path + "\n" + std::to_string(m.inode);
        auto it = judged.find(key);
        if (it == judged.end())
            it = judged
                     .emplace(key, WhyChangeableCode(m.path, makedev(m.devMajor, m.devMinor),
                                                     static_cast<ino_t>(m.inode), owners))
                     .first;
        if (!it->second.empty())
            return "it runs code from " + m.path + ": " + it->second;
    }
    std::vector<MappingPrivatePages> pages;
    if (!process.Read("smaps", &text) || !ParseProcSmaps(text, &pages))
        return std::string("its code cannot be looked at (") + std::strerror(errno) + ")";
    for (const MappingPrivatePages& p : pages) {
        if (!p.executable || p.anonymousKb == 0)
            continue;
        auto it = code.find(p.start);
        return "its code was changed after it was loaded (" +
               (it != code.end() && !it->second->path.empty() ? it->second->path : std::string("a mapping")) +
               ")";
    }
    return std::string();
}

namespace {

#ifndef SO_PASSPIDFD
constexpr int SO_PASSPIDFD = 76;
#endif
#ifndef SCM_PIDFD
constexpr int SCM_PIDFD = 0x04;
#endif

std::chrono::nanoseconds BootClockNow()
{
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

} // namespace

bool AskForSenders(int fd, bool* pidfds)
{
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0)
        return false;
    *pidfds = ::setsockopt(fd, SOL_SOCKET, SO_PASSPIDFD, &on, sizeof on) == 0;
    return true;
}

ssize_t ReceiveWithSender(int fd, void* data, size_t size, MessageSender* sender)
{
    *sender = MessageSender();
    iovec iov{data, size};
    // Room for the credentials, a pidfd, and descriptors a peer may push on
    // us (taken and closed, never used).
    alignas(cmsghdr) char
        control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int)) + CMSG_SPACE(sizeof(int) * 16)];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    sender->readAt = BootClockNow();
    if (n < 0)
        return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET)
            continue;
        if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred cred{};
            std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
            sender->pid = cred.pid;
            sender->uid = cred.uid;
            sender->gid = cred.gid;
        } else if (c->cmsg_type == SCM_PIDFD && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int pidfd = -1;
            std::memcpy(&pidfd, CMSG_DATA(c), sizeof pidfd);
            sender->pidfd.Reset(pidfd);
        } else if (c->cmsg_type == SCM_RIGHTS) {
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int pushed = -1;
                std::memcpy(&pushed, CMSG_DATA(c) + i * sizeof(int), sizeof pushed);
                ::close(pushed);
            }
        }
    }
    return n;
}

std::unique_ptr<PeerProcess> PinSender(MessageSender& sender, bool pidfds, std::string* why)
{
    if (pidfds && !sender.pidfd) {
        if (why)
            *why = "process " + std::to_string(sender.pid) + " has ended";
        return nullptr;
    }
    return PeerProcess::Pin(sender.pid, sender.uid, sender.pidfd.Release(), sender.readAt, why);
}

void ProtectThisProcess()
{
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace qs_platform
