// Machine-wide notification transport behind the distributed notification
// center. Every process that receives listens on one Unix stream socket in
// the socket folder ("<pid>.sock"; a bundle with its own copy of this code
// listens on one more, "<pid>-<n>.sock"); a post connects to each of them in
// turn and writes one frame. The receiver learns the sender's pid and uid
// from the kernel (SO_PEERCRED), and hands each message to its receiver
// function on the module's one delivery thread. The receiver takes in every
// connection that waits, each with a buffer of its own and a second for its
// whole frame, so a connection that has not sent its frame holds up no other
// delivery. Posts to the own module skip the socket.
//
// Frame: "QSDN", payload length (4 bytes, big-endian, at most kMaxPayload),
// payload: version 1, flags (bit 0 object, bit 1 user info), then each of
// name, object (when flagged), user info (when flagged) as a 4-byte
// big-endian length and its bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

namespace qs_platform {
namespace notify {

struct Message {
    std::string name;
    bool hasObject = false;
    std::string object;
    bool hasUserInfo = false;
    std::string userInfo; // encoded by the caller
};

struct Sender {
    pid_t pid = -1;
    uid_t uid = static_cast<uid_t>(-1);
};

const size_t kMaxPayload = 256 * 1024;
// Connections whose frame is still coming that a receiver keeps at most;
// when all are taken, the oldest of the user with the most gives way.
const size_t kMaxWaitingConnections = 64;

// Frame codec. DecodePayload is false for anything malformed.
std::string EncodeFrame(const Message& message);
bool DecodePayload(const std::string& payload, Message& message);

// The folder of the listening sockets: <run folder>/distnoted, where the run
// folder is the setting "NotificationRunFolder" (set here), else
// <root folder>/var/run.
std::string SocketFolder();
// An empty text returns to the default. Takes effect for sockets made later.
void SetRunFolder(const std::string& folder);

typedef std::function<void(const Message&, const Sender&)> Receiver;

// Starts listening and delivering (once per process; later calls replace
// the receiver). False when the socket cannot be made.
bool StartReceiving(Receiver receiver);
// Stops receiving: the delivery thread ends and the socket goes, so that the
// next StartReceiving listens in the socket folder of that time (tests that
// move the root folder; not from the delivery thread).
void StopReceivingForTests();
// True on the delivery thread.
bool IsDeliveryThread();
// This process's socket, empty while it does not receive.
std::string OwnSocketPath();
// Sends the message to every receiving process of the machine, this one
// included. Peers that do not take the frame within a second are skipped.
void Post(const Message& message);

// Receives a line for each frame or peer that is dropped (a null handler
// writes to standard error).
typedef void (*DiagnosticHandler)(const char* message);
void SetDiagnosticHandler(DiagnosticHandler handler);

// The time a connection to the receiving side has for its whole frame (a
// second); 0 returns to that. Tests that hold connections open set it.
void SetFrameTimeoutForTests(int milliseconds);

} // namespace notify
} // namespace qs_platform
