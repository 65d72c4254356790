// Local TCP connections and processes: the socket with an exact 4-tuple
// among the kernel's IPv4 TCP sockets (asked through socket diagnostics, or
// read from /proc/net/tcp), with its inode and the user that made it, and a
// process's executable (/proc/<pid>/exe). Which process made a connection is
// not looked for in the descriptor tables: its maker claims it
// (platform/PeerClaim).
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

// Where the sockets of a lookup come from.
enum class TcpTableSource {
    Automatic, // Kernel for the real /proc, File when it has no diagnostics for TCP or for another root
    Kernel,    // socket diagnostics only: Unreadable when they fail
    File,      // <procRoot>/net/tcp only
};

enum class TcpSocketLookup {
    Found,
    BadAddress, // an address is not a dotted IPv4 address
    Unreadable, // the sockets cannot be asked for or read
    NoSocket,   // no live socket (one with an inode) has this 4-tuple
};

struct TcpSocketFound {
    TcpSocketLookup status = TcpSocketLookup::NoSocket;
    TcpSocketEntry entry;                         // Found only
    TcpTableSource source = TcpTableSource::File; // Kernel or File: where it was looked up
    int kernelError = 0;                          // errno of socket diagnostics that were tried and failed
};

// The live socket whose local end is localAddress:localPort and whose remote
// end is remoteAddress:remotePort: both ends must match, a port alone never
// does. procRoot is "/proc" except in tests.
TcpSocketFound FindTcpSocket(const std::string& localAddress, uint16_t localPort,
                             const std::string& remoteAddress, uint16_t remotePort,
                             const std::string& procRoot = "/proc",
                             TcpTableSource source = TcpTableSource::Automatic);

// The path of the executable that process pid runs. False, with an errno
// value in *error, when it cannot be read or the file has been removed or
// replaced since the process started it (ENOENT).
bool ProcessPath(long pid, std::string* path, int* error);

// A path that opens the very image process pid runs ("/proc/<pid>/exe"),
// whatever has happened to the file's name since.
std::string ProcessImagePath(long pid);

} // namespace qs_platform
