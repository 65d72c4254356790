// Processes behind local TCP connections: the socket with an exact 4-tuple
// among the kernel's IPv4 TCP sockets (asked through socket diagnostics, or
// read from /proc/net/tcp), the process that holds it (the "socket:[inode]"
// entries of /proc/<pid>/fd and of its threads' /proc/<pid>/task/<tid>/fd)
// and that process's executable (/proc/<pid>/exe).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qs_platform {

// One line of the TCP table. Addresses in network byte order (as in in_addr),
// ports in host order.
struct TcpSocketEntry {
    uint32_t localAddress = 0;
    uint16_t localPort = 0;
    uint32_t remoteAddress = 0;
    uint16_t remotePort = 0;
    int state = 0;           // the kernel's TCP state number
    unsigned long inode = 0; // 0 when no process holds the socket (TIME_WAIT, ...)
    long uid = -1;           // the user that made the socket; -1 when the line has no number there
};

// The text of /proc/net/tcp; the header and lines that do not parse are skipped.
std::vector<TcpSocketEntry> ParseProcNetTcp(const std::string& text);

// "ESTABLISHED", "LISTEN", ...; "UNKNOWN" for other numbers.
const char* TcpStateName(int state);

enum class SocketOwnerStatus {
    Found,
    BadAddress,    // an address is not a dotted IPv4 address
    Unreadable,    // the TCP table cannot be read
    NoSocket,      // no socket has this 4-tuple
    NoOwner,       // the socket exists but no process that can be seen holds it
    SeveralOwners, // more than one process holds it
    // Made by root, and this process, not root, cannot see which process holds
    // it (root's open files are closed to other users).
    HeldBySystem,
    // A descriptor table that may hold it cannot be read: reading it failed,
    // or root was refused a user's process.
    HoldersUnreadable,
};

// Where the sockets of a lookup come from.
enum class TcpTableSource {
    Automatic, // Kernel for the real /proc, File when it fails or for another root
    Kernel,    // socket diagnostics only: Unreadable when they fail
    File,      // <procRoot>/net/tcp only
};

struct SocketOwner {
    SocketOwnerStatus status = SocketOwnerStatus::NoSocket;
    long pid = 0;  // Found only
    int state = 0; // the socket's state once it was found
    unsigned long inode = 0;
    bool viaListener = false; // not accepted yet: the owner is the listener's holder
    long uid = -1;            // the user that made the socket (the listener's when viaListener)
    TcpTableSource source = TcpTableSource::File; // Kernel or File: where the socket was looked up
    int kernelError = 0;                          // errno of socket diagnostics that were tried and failed
    long unreadablePid = 0;                       // HoldersUnreadable: the process whose table it is
    int unreadableError = 0;                      // HoldersUnreadable: the errno of its read
};

// The process holding the socket whose local end is localAddress:localPort and
// whose remote end is remoteAddress:remotePort. Both ends must match; a port
// alone never does; an established connection not yet accepted belongs to the
// holder of the listening socket at its local end. procRoot is "/proc" except
// in tests. The kernel is asked for the socket of the 4-tuple, and for all
// sockets of the two ports when that shows no live one; the table file is
// read whole, and lookups close together share one read of it: a connection
// held by a socket in a read less than 100 ms old is answered from it. Lookups close together share one pass
// over the processes' open files too: a socket seen in a pass less than 100 ms old is answered from it. Every
// process is looked at, in its leader's descriptor table and in each of its threads' tables that differ
// from it, so a socket held by two is found to be; a table that procfs counts no descriptor in holds none;
// one refused to another user, or to root when its process is root's own, holds none that can be seen,
// while one of a user's process refused to root, or one whose read fails, may hold the socket unseen
// (HoldersUnreadable). Processes that share one
// address space (a child between vfork or posix_spawn and its exec) count as one holder, their member whose
// parent is outside them. self is the user looking (-1: this process's effective user).
SocketOwner FindTcpSocketOwner(const std::string& localAddress, uint16_t localPort,
                               const std::string& remoteAddress, uint16_t remotePort,
                               const std::string& procRoot = "/proc", long self = -1,
                               TcpTableSource source = TcpTableSource::Automatic);

// The path of the executable that process pid runs. False, with an errno
// value in *error, when it cannot be read or the file has been removed or
// replaced since the process started it (ENOENT).
bool ProcessPath(long pid, std::string* path, int* error);

// A path that opens the very image process pid runs ("/proc/<pid>/exe"),
// whatever has happened to the file's name since.
std::string ProcessImagePath(long pid);

} // namespace qs_platform
