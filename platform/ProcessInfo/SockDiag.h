// IPv4 TCP sockets from the kernel's socket diagnostics (NETLINK_SOCK_DIAG):
// a dump that the kernel filters on the two ports, a lookup of one 4-tuple,
// and the parser of their replies. The sockets are the ones the TCP table file lists, with the same
// state numbers, inodes and users.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ProcessInfo/ProcessInfo.h"

namespace qs_platform {

enum class SockDiagStatus {
    More,      // the dump goes on in the next datagram
    Done,      // the dump is complete
    Failed,    // the kernel refused or ended the dump with an error (*error)
    Malformed, // a message is cut short or longer than the datagram
};

// One datagram of the reply to the dump numbered seq: its IPv4 sockets are
// appended to *entries; messages of other dumps and of other families are
// skipped.
SockDiagStatus ParseSockDiagReply(const void* data, size_t size, uint32_t seq,
                                  std::vector<TcpSocketEntry>* entries, int* error);

// A mask of TCP state numbers (1 << state) for the dump.
constexpr uint32_t kAllTcpStates = 0xffffffffu;

// The IPv4 TCP sockets in states whose local port is localPort and whose
// remote port is remotePort (0: any remote port, listeners included). False,
// with an errno value in *error, when the kernel cannot be asked or does not
// answer in full (no diagnostics for TCP: ENOENT; not allowed: EPERM).
bool DumpTcpSockets(uint16_t localPort, uint16_t remotePort, uint32_t states,
                    std::vector<TcpSocketEntry>* entries, int* error);

// The one socket the kernel finds for a packet from remoteAddress:remotePort
// to localAddress:localPort (addresses in network byte order): the
// connection with that 4-tuple or, when there is none, a listener of the
// local port. Not found and no diagnostics for TCP both give ENOENT.
bool LookupTcpSocket(uint32_t localAddress, uint16_t localPort, uint32_t remoteAddress, uint16_t remotePort,
                     std::vector<TcpSocketEntry>* entries, int* error);

} // namespace qs_platform
