// The process that sent a message on a local socket, as the kernel recorded
// it when the message was sent (SCM_CREDENTIALS, and a pidfd where the kernel
// gives one), pinned so that what is read of it afterwards is of that very
// process: its /proc folder is opened while it is known to be the sender, and
// every later read goes through that folder, which fails once the process
// has ended, whatever process gets its number next.
//
// Beside it, the look at how a process protects itself, as our signed
// programs do: not traced, not open to inspection by its own user
// (non-dumpable), every mapping of code a clean mapping of a file that only
// trusted owners can change. The parsers of the /proc texts it reads are
// pure functions, for tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Posix/Posix.h"

namespace qs_platform {

// One exec of one program in a process: the image file and where its memory
// was laid out. Another exec (even of the same file, with address-space
// randomisation) gives another stamp.
struct ExecStamp {
    dev_t device = 0;
    ino_t inode = 0;
    unsigned long long startCode = 0, startStack = 0, startBrk = 0, argStart = 0;
    bool operator==(const ExecStamp& o) const
    {
        return device == o.device && inode == o.inode && startCode == o.startCode &&
               startStack == o.startStack && startBrk == o.startBrk && argStart == o.argStart;
    }
    bool operator!=(const ExecStamp& o) const { return !(*this == o); }
};

// Fields of a /proc/<pid>/stat line (the command name may hold blanks and
// parentheses: the fields after it start at the last ")").
struct ProcStatFields {
    unsigned long long startTime = 0; // clock ticks after boot
    unsigned long long startCode = 0, startStack = 0, startBrk = 0, argStart = 0;
};
bool ParseProcStatFields(const std::string& statLine, ProcStatFields* fields);

// From /proc/<pid>/status: the tracer (0: none) and the effective user.
struct ProcStatus {
    long tracerPid = -1;
    long effectiveUid = -1;
};
bool ParseProcStatus(const std::string& text, ProcStatus* status);

// One line of /proc/<pid>/maps.
struct CodeMapping {
    unsigned long long start = 0, end = 0;
    bool executable = false;
    unsigned devMajor = 0, devMinor = 0;
    unsigned long long inode = 0;
    std::string path;     // empty for an anonymous mapping; "[vdso]" and the like for the kernel's
    bool deleted = false; // the file was removed (or replaced) after it was mapped
};
// The lines of a maps text; false on a line that does not have the form.
bool ParseProcMaps(const std::string& text, std::vector<CodeMapping>* mappings);

// For each mapping of a smaps text (by start address), the kilobytes of its
// pages that are private copies (written since they were mapped).
struct MappingPrivatePages {
    unsigned long long start = 0;
    bool executable = false;
    unsigned long long anonymousKb = 0;
};
bool ParseProcSmaps(const std::string& text, std::vector<MappingPrivatePages>* mappings);

class PeerProcess {
public:
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Pins the sender of a message: pid and uid from its credentials, pidfd
    // (taken over; -1 when the kernel gave none) and the moment the message
    // was read on the boot clock. Without a pidfd a process that started after
    // that moment is not the sender. Null, with the reason, when the sender
    // has ended or cannot be pinned.
    static std::unique_ptr<PeerProcess> Pin(pid_t pid, uid_t uid, int pidfd,
                                            std::chrono::nanoseconds readAtBoottime, std::string* why);

    pid_t Pid() const { return m_pid; }
    uid_t Uid() const { return m_uid; }
    // True while the pinned process has not ended: what was read through
    // ProcFolder before this call was read of it.
    bool Alive() const;
    // The pinned process's /proc folder.
    int ProcFolder() const { return m_proc; }
    // Reads a file of the folder (at most 4 MiB); false when it cannot.
    bool Read(const char* name, std::string* text) const;
    // The image and layout of the program it runs now.
    bool Stamp(ExecStamp* stamp) const;
    // Both pin the same process, alive.
    bool SameAs(const PeerProcess& other) const;

private:
    PeerProcess(pid_t pid, uid_t uid, int pidfd, int proc);

    pid_t m_pid;
    uid_t m_uid;
    int m_pidfd;
    int m_proc;
};

// The owners whose files may hold code that a checked process runs: root,
// this process's own user, and the owners of this process's executable and
// of the folders above it (whoever could replace this program is trusted by
// it already).
class CodeOwners {
public:
    static CodeOwners OfThisProcess();
    explicit CodeOwners(std::set<uid_t> owners) : m_owners(std::move(owners)) {}
    bool Trusted(uid_t uid) const { return m_owners.count(uid) != 0; }

private:
    std::set<uid_t> m_owners;
};

// Why a file's content can be changed by someone outside owners: the file or
// a folder above it is another's, writable by group or others (a sticky
// folder counts only for entries its owners own), a link, or cannot be looked
// at. Empty when only owners can change it. The file must be the inode given
// (device and inode; 0 inode: any).
std::string WhyChangeableCode(const std::string& path, dev_t device, ino_t inode, const CodeOwners& owners);

// Empty when the pinned process protects itself as our signed programs do;
// else why not. A process of this process's own user, when this process is
// not root, is no stronger than this process and is not looked at.
std::string WhyNotProtected(const PeerProcess& process, const CodeOwners& owners);

// The kernel's record of who sent the bytes of one read of a Unix socket.
struct MessageSender {
    pid_t pid = -1;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    qs_posix::UniqueFd pidfd;          // when the kernel gave one
    std::chrono::nanoseconds readAt{}; // boot clock
};

// Asks the kernel to attach its record of the sender to every read of fd
// (SO_PASSCRED, and SO_PASSPIDFD where the kernel has it: *pidfds). False when
// no credentials can be had.
bool AskForSenders(int fd, bool* pidfds);

// One read of at most size bytes of a stream socket, with its sender (the
// kernel never joins bytes of two senders in one read). As recv: -1 with
// errno, 0 at the end.
ssize_t ReceiveWithSender(int fd, void* data, size_t size, MessageSender* sender);

// Pins the sender of a read (see PeerProcess::Pin); pidfds says whether the
// kernel was asked for pidfds, so that a read without one means the sender
// had ended.
std::unique_ptr<PeerProcess> PinSender(MessageSender& sender, bool pidfds, std::string* why);

// Makes this process what WhyNotProtected asks: closed to inspection and
// tracing by its own user (non-dumpable). Called first thing by every signed
// program.
void ProtectThisProcess();

} // namespace qs_platform
