// Named connections: a local, name-based request channel. A name maps to a
// Unix stream socket in a run folder that only root may write. Each frame is
// a netstring ("<length>:<payload>,", length capped) holding one JSON value:
// a request {"operation": text, "arguments": object} or a reply
// {"result": value} or {"exception": text}.
//
// The server learns the sender of every request from the kernel (the
// credentials and pidfd of the bytes it read), pinned (PeerProcess), and
// hands each request to its handler, which decides whom it serves. A
// connection opens with a handshake that ties it to one process and one run
// of its program:
//   client {"hello": true}  ->  server pins the sender, notes its program
//          {"challenge": h} <-
//   client {"confirm": h}   ->  the same process, the same program?
//          {"welcome": true} <-
// and each later request must come from that process, still running that
// program. The client accepts a server only when the socket belongs to root
// and the listening process runs an executable the caller's check accepts;
// a call has a time-out and throws when the connection breaks.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/ProcessInfo/PeerProcess.h"

namespace qs_platform {
namespace named {

// The JSON values the channel carries: null, booleans, integers, texts,
// arrays and objects.
struct Value {
    enum class Kind { Null, Bool, Int, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    int64_t integer = 0;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> members;

    static Value Int(int64_t v);
    static Value Text(std::string v);
    static Value Bool(bool v);
    static Value Object();
    // The member of an object, or null when there is none.
    const Value* Find(const std::string& key) const;
};

// Depth of nesting a decoded value may have.
constexpr int kMaxDepth = 16;

std::string Encode(const Value& value);
// False with a reason and the byte offset for anything that is not one JSON
// value of the kinds above (numbers must be integers that fit 64 bits).
bool Decode(std::string_view text, Value* value, std::string* error);

std::string Frame(std::string_view payload);

// An object of one member.
Value Member(const char* name, Value value);
// 32 hexadecimal digits of random bytes (RAND_bytes); empty when none can be
// had.
std::string RandomToken();
// Sends all of data (flags as send's, MSG_NOSIGNAL always); false otherwise.
bool SendAll(int fd, std::string_view data, int flags = 0);

// Reassembles netstrings from a byte stream; the length is checked against
// the cap before any payload is buffered.
class FrameReader {
public:
    enum class Status { NeedMore, Frame, Error };
    explicit FrameReader(size_t cap) : m_cap(cap) {}
    void Feed(std::string_view bytes) { m_buffer.append(bytes.data(), bytes.size()); }
    // The next whole frame into payload; Error once the stream is malformed.
    Status Next(std::string* payload, std::string* error);
    // Bytes of a frame not whole yet are buffered.
    bool Pending() const { return !m_buffer.empty(); }

private:
    size_t m_cap;
    std::string m_buffer;
    bool m_failed = false;
};

// The run folder: the setting "NamedConnectionFolder", else
// <root folder>/var/run/namedconnections.
std::string RunFolder();
std::string SocketPath(const std::string& name);

struct Peer {
    pid_t pid = -1;
    uid_t uid = static_cast<uid_t>(-1);
    std::string executable; // from /proc/<pid>/exe; empty when unknown
    // The sender, pinned, and the program it ran when the connection opened
    // (servers only; null for a server seen by its client).
    std::shared_ptr<const PeerProcess> process;
    ExecStamp stamp;
};

// Whether a server's peer may be served as the maker's program: it was
// pinned, protects itself as our signed programs do, runs the program it ran
// at the handshake, and signedImage accepts that image ("/proc/<pid>/exe").
// False with the reason otherwise.
bool TrustedPeer(const Peer& peer, const std::function<bool(const std::string& image)>& signedImage,
                 std::string* why);

// Thrown by a handler to answer with an exception, and by a client call
// whose connection broke, timed out or got an exception back.
class ConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown by a handler for a request it refuses outright (malformed arguments,
// a peer it does not serve): answered with an exception; on a server with
// closeOnMalformed the connection ends after the answer.
class RequestRefused : public ConnectionError {
public:
    using ConnectionError::ConnectionError;
};

// Answers one request. A ConnectionError becomes an exception reply; any
// other exception too, with a generic text.
using Handler = std::function<Value(const Peer&, const std::string& operation, const Value& arguments)>;

struct ServerOptions {
    // Gets a line for every malformed frame or request and every refusal.
    std::function<void(const Peer&, const std::string&)> diagnostic;
    // Ends the connection after the answer to a request that is not JSON,
    // has no operation or is refused (RequestRefused); a malformed frame
    // always ends it.
    bool closeOnMalformed = false;
};

class Server {
public:
    Server() = default;
    ~Server() { Stop(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves at most 16 connections at once, each on a thread of its own.
    // Listens under name; false (errno set, nothing listening) when the run
    // folder is not root's alone or the socket cannot be made.
    bool Register(const std::string& name, Handler handler, ServerOptions options = ServerOptions());
    void Stop();

private:
    void AcceptLoop();
    void Serve(int fd);
    void Note(const Peer& peer, const std::string& what) const;

    Handler m_handler;
    ServerOptions m_options;
    std::string m_path;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::vector<int> m_open;
    std::vector<std::thread::id> m_finished;
};

// Whether the server's executable is acceptable.
using ServerCheck = std::function<bool(const Peer& server)>;

class Client {
public:
    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Connects to name; false with a reason when the socket is missing, not
    // root's, or its listener fails check.
    bool Connect(const std::string& name, const ServerCheck& check, std::string* error);
    // One request and its result. Time-out: the setting "NamedConnectionTimeout"
    // (seconds). Throws ConnectionError.
    Value Call(const std::string& operation, const Value& arguments);
    // False once the connection is closed at either end.
    bool Alive() const;

private:
    // Sends one frame and reads the one that answers it.
    Value Exchange(const Value& frame);

    int m_fd = -1;
    FrameReader m_reader{0};
};

} // namespace named
} // namespace qs_platform
