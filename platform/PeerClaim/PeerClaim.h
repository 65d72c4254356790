// Loopback connections that their maker claims before it connects. A TCP
// connection carries nothing of the process that made it, and a look at the
// processes' descriptor tables can be dodged (a descriptor in flight, one
// taken from another process later). So a client claims its fresh socket
// first, over a Unix socket of the server's in a folder only the server's
// owner may write, where the kernel names the sender of every message:
//
//   client                                   claim service
//     {"claim": {"port": P, "inode": I}}  ->   sender pinned, its program noted
//                                         <-   {"challenge": "<hex>"}
//     {"confirm": "<hex>"}                ->   same process, same program?
//                                         <-   {"claimed": true} | {"refused": why}
//   then connects from 127.0.0.1:P.
//
// The confirm is the sender's word, sent after its program was noted: a
// process that claimed and then ran another program, or handed the Unix
// socket to another, has no claim. The server's peer check takes the claim
// of the connection's client end (its port and the kernel's inode of the
// socket) and judges the pinned process; a connection nobody claimed is
// nobody's.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ProcessInfo/PeerProcess.h"

namespace qs_platform {

// The setting "PeerClaimFolder", else <root folder>/var/run/peerclaims.
std::string PeerClaimFolder();

// A TCP socket connected to 127.0.0.1:serverPort from localAddress (empty:
// 127.0.0.1), claimed first when the server has a claim service (a server
// without one is connected unclaimed). The claim and the connect together
// take at most timeout. -1 with the reason when it fails; a refused claim
// fails.
int ConnectClaimed(uint16_t serverPort, const std::string& localAddress, std::chrono::milliseconds timeout,
                   std::string* error);
// The same for a fresh TCP socket of the caller's (unbound, unconnected); it
// keeps its flags.
bool ClaimAndConnect(int fd, uint16_t serverPort, const std::string& localAddress,
                     std::chrono::milliseconds timeout, std::string* error);
// Its first half: binds the fresh socket to localAddress (empty: 127.0.0.1)
// and claims it, for the connect that follows.
bool ClaimSocket(int fd, uint16_t serverPort, const std::string& localAddress,
                 std::chrono::milliseconds timeout, std::string* error);

// The server whose claim service confirmed this process's claim of the
// socket with this local port (the last 64 claims are kept): the process that
// listens behind a claim socket that is root's or this user's, in a folder
// only that owner may write. Null when there is none.
std::shared_ptr<const PeerProcess> ClaimingServer(uint16_t localPort, ExecStamp* stamp);

// What a claim holds once it is taken.
struct PeerClaim {
    std::unique_ptr<PeerProcess> process; // null: no claim
    ExecStamp stamp;                      // the program it ran when it claimed
    uid_t uid = static_cast<uid_t>(-1);   // the kernel's credentials of the claim
    std::string refused;                  // no process: why a claim of that end was refused, if one was
};

// The claim service of one server port: a thread that serves the Unix
// socket <PeerClaimFolder>/<port>. Each user has a share of the connections
// it serves at once and of the claims it keeps; a claim not taken within
// 10 s goes.
class PeerClaimService {
public:
    PeerClaimService();
    ~PeerClaimService();
    PeerClaimService(const PeerClaimService&) = delete;
    PeerClaimService& operator=(const PeerClaimService&) = delete;

    // False with the reason when the folder is not the server's owner's alone
    // or the socket cannot be made.
    bool Listen(uint16_t serverPort, std::string* error);
    void Stop();
    // The claim of the client socket with that local port and inode, taken
    // once.
    PeerClaim Take(uint16_t clientPort, unsigned long inode);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// The claim services of this process, one per server port: a server starts
// its port's with its listener and stops it with it.
bool StartPeerClaims(uint16_t serverPort, std::string* error);
void StopPeerClaims(uint16_t serverPort);
// The claim of a client end of a connection to serverPort; no process when
// that port has no claim service or the end has no claim.
PeerClaim TakePeerClaim(uint16_t serverPort, uint16_t clientPort, unsigned long inode);

} // namespace qs_platform
