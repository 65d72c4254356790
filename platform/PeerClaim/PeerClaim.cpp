/*
 * Lets a server on this machine learn which process opened a TCP connection to it. The client
 * binds its socket, sends the local port and the socket's inode over a Unix socket named after the
 * server's port, and echoes a random challenge. One service thread checks with kernel credentials
 * that claim and confirmation came from the same process running the same program, then stores the
 * result under port and inode. The client connects after that answer, so the server can take the
 * claim, once, when it accepts. The client in turn notes which process served its claim.
 */
#include "platform/PeerClaim/PeerClaim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/NamedConnection/NamedConnection.h"
#include "platform/Settings/Settings.h"

namespace qs_platform {

using named::Member;
using named::Value;

namespace {

using Clock = std::chrono::steady_clock;

// Also the size of the receive buffers on both sides, so a single read never takes in more than
// one frame of the greatest length.
constexpr size_t kFrameCap = 512;
// Eight users with full shares of 32 fill the 256 places; from then on Accept has to evict a
// connection to let a further user in.
constexpr size_t kMaxConnections = 256;
constexpr size_t kConnectionsPerUser = 32;
// It takes 64 users with full shares of 64 claims to reach this total.
constexpr size_t kMaxClaims = 4096;
constexpr size_t kClaimsPerUser = 64;
constexpr auto kConnectionDeadline = std::chrono::seconds(2);
// Counted from the moment Keep stores the entry, so the server has this long to accept the
// connection and take the claim.
constexpr auto kClaimLifetime = std::chrono::seconds(10);

// MSG_DONTWAIT matters most for the service: one thread answers all clients, and a client that
// does not read must not block it.
bool SendFrame(int fd, const Value& value)
{
    return named::SendAll(fd, named::Frame(named::Encode(value)), MSG_DONTWAIT);
}

// The folder of the claim sockets, made when missing; false when it is not
// this user's (or root's) alone.
bool OwnFolder(const std::string& folder, std::string* error)
{
    if (!qs_posix::CreateFolders(folder, 0755)) {
        *error = "cannot make " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in place of the folder fails S_ISDIR. The
    // mask 022 covers writing by group and others: mode 0755 passes, 0775 leaves 020 and is
    // refused.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        (st.st_uid != 0 && st.st_uid != ::geteuid()) || (st.st_mode & 022) != 0) {
        *error = folder + " is not a folder that only its owner may write";
        return false;
    }
    return true;
}

} // namespace

// Service and client both find the folder here, and the setting is read at each call. They meet
// only while both processes get the same folder from it.
std::string PeerClaimFolder()
{
    const std::string folder = qs_settings::Get("PeerClaimFolder");
    return folder.empty() ? qs_settings::RootedPath("/var/run/peerclaims") : folder;
}

// ---- The service ----

struct PeerClaimService::State {
    // One client of the Unix socket, from its accept to the answer.
    struct Client {
        qs_posix::UniqueFd fd;
        uid_t uid = 0; // who connected, for the users' shares
        Clock::time_point deadline;
        named::FrameReader reader{kFrameCap};
        MessageSender frameSender;            // the sender of the frame being read
        // Null until a claim frame has been accepted; Answer tells by this whether the next frame
        // should be a claim or a confirmation.
        std::unique_ptr<PeerProcess> process; // the claim's sender, once claimed
        // Taken at the claim and compared with a fresh stamp at the confirmation.
        ExecStamp stamp;
        uint16_t port = 0;
        // 0 means that no well-formed claim has arrived yet; a refusal is then not kept, as there
        // is no key to keep it under.
        unsigned long inode = 0;
        std::string nonce;
    };
    struct Stored {
        // For a refusal this holds no process, just the uid whose share the entry counts against.
        PeerClaim claim;
        std::string refused; // why, for a claim that was refused
        Clock::time_point stored;
    };

    // Guards claims, which the service thread writes and the server's threads read through Take.
    // The clients list needs no lock: the service thread alone uses it until Stop has joined that
    // thread.
    std::mutex mutex;
    // The key has the inode beside the port because a port number is used again by later sockets;
    // the inode tells a new socket from the one that was claimed.
    std::map<std::pair<uint16_t, unsigned long>, Stored> claims;

    qs_posix::UniqueFd listener;
    // A pipe: Run polls the read end, and Stop writes a byte to the other to end a wait at once.
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    // Set by Listen before the thread starts and handed to PinSender for each frame's sender.
    bool pidfds = false;
    std::string path;
    std::thread thread;
    std::list<Client> clients;

    ~State()
    {
        for (int fd : wake)
            if (fd >= 0)
                ::close(fd);
    }

    void Run();
    void Accept();
    void Serve(Client& client, bool* done);
    void Answer(Client& client, const Value& frame, bool* done);
    void Keep(uint16_t port, unsigned long inode, PeerClaim claim, const std::string& refused);
    void DropExpiredLocked(Clock::time_point now);
};

// The caller holds the mutex. An entry goes once it is older than the lifetime; one of exactly ten
// seconds still stays.
void PeerClaimService::State::DropExpiredLocked(Clock::time_point now)
{
    for (auto it = claims.begin(); it != claims.end();)
        it = now - it->second.stored > kClaimLifetime ? claims.erase(it) : std::next(it);
}

// Stores a claim or a refusal for one socket. A made claim may replace a refusal or an older
// claim, and a refusal may replace a refusal.
void PeerClaimService::State::Keep(uint16_t port, unsigned long inode, PeerClaim claim,
                                   const std::string& refused)
{
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex);
    DropExpiredLocked(now);
    const auto key = std::make_pair(port, inode);
    auto existing = claims.find(key);
    // A claim made stays; a refusal does not replace it.
    if (existing != claims.end() && existing->second.claim.process && !claim.process)
        return;
    // Each user keeps a share: its oldest goes first.
    size_t own = 0;
    auto oldest = claims.end();
    for (auto it = claims.begin(); it != claims.end(); ++it) {
        // The entry with this key is about to be overwritten and adds nothing to the user's
        // number, so it is neither counted nor chosen to go.
        if (it->first == key || it->second.claim.uid != claim.uid)
            continue;
        ++own;
        if (oldest == claims.end() || it->second.stored < oldest->second.stored)
            oldest = it;
    }
    // With 64 other entries the oldest is dropped, leaving 63 and the new one, 64 again. Users
    // thus push out their own entries and not those of others.
    if (own >= kClaimsPerUser && oldest != claims.end())
        claims.erase(oldest);
    if (claims.size() >= kMaxClaims && claims.find(key) == claims.end())
        return;
    // Creates the entry or overwrites the one there; either way its lifetime starts anew.
    Stored& stored = claims[key];
    stored.claim = std::move(claim);
    stored.refused = refused;
    stored.stored = now;
}

// Takes in waiting connections until accept4 on the non-blocking listener has none left. The bound
// on the loop makes the thread return to its present clients even while new connections keep
// coming.
void PeerClaimService::State::Accept()
{
    for (size_t n = 0; n < kMaxConnections; ++n) {
        qs_posix::UniqueFd fd(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd)
            return;
        ucred cred{};
        socklen_t length = sizeof cred;
        bool pidfdsHere = false;
        if (::getsockopt(fd.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
            !AskForSenders(fd.Get(), &pidfdsHere))
            continue;
        // Each user has a share: a user over it is served no more at once;
        // with every place taken, the user with the most gives up its oldest.
        std::map<uid_t, size_t> counts;
        for (const Client& c : clients)
            ++counts[c.uid];
        // The lookup adds a zero for a user without connections, so the comparison further down
        // can rely on an entry for this user.
        if (counts[cred.uid] >= kConnectionsPerUser)
            continue;
        if (clients.size() >= kMaxConnections) {
            auto most = std::max_element(counts.begin(), counts.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
            // A place moves only when the other user still has at least as many afterwards. With 6
            // against 4 both end at 5; with 5 against 4 the newcomer is turned away. It also means
            // that users never evict their own connections here.
            if (most == counts.end() || most->second <= counts[cred.uid] + 1)
                continue;
            const uid_t evict = most->first;
            // New clients are appended at the back, so the first match is this user's oldest
            // connection.
            clients.erase(std::find_if(clients.begin(), clients.end(),
                                       [&](const Client& c) { return c.uid == evict; }));
        }
        clients.emplace_back();
        Client& client = clients.back();
        client.fd = std::move(fd);
        client.uid = cred.uid;
        // One deadline covers the whole exchange of claim, challenge and confirmation; later
        // frames do not extend it.
        client.deadline = Clock::now() + kConnectionDeadline;
    }
}

// Handles one decoded frame. The first must be a claim and is answered with a challenge; the
// second must confirm it and settles the matter. The connection is finished in all cases but one:
// a challenge that was sent leaves it open for the confirmation.
void PeerClaimService::State::Answer(Client& client, const Value& frame, bool* done)
{
    *done = true;
    // The refusal is kept before the answer goes, so that whoever reads the
    // answer finds it kept for the check.
    const auto refuse = [&](const std::string& why) {
        if (client.inode != 0) {
            PeerClaim nothing;
            // Whoever sent the refused frame is charged for the stored refusal.
            nothing.uid = client.frameSender.uid;
            Keep(client.port, client.inode, std::move(nothing), why);
        }
        SendFrame(client.fd.Get(), Member("refused", Value::Text(why)));
    };
    if (!client.process) {
        const Value* claim = frame.Find("claim");
        const Value* port = claim ? claim->Find("port") : nullptr;
        const Value* inode = claim ? claim->Find("inode") : nullptr;
        // The range is checked before the port is narrowed to 16 bits, where 65537 would turn into
        // 1. Refusing inodes below 1 keeps 0 free as the mark for no claim.
        if (!port || port->kind != Value::Kind::Int || port->integer < 1 || port->integer > 65535 || !inode ||
            inode->kind != Value::Kind::Int || inode->integer < 1) {
            refuse("a claim names a port and an inode");
            return;
        }
        client.port = static_cast<uint16_t>(port->integer);
        client.inode = static_cast<unsigned long>(inode->integer);
        std::string why;
        // Pins the process that sent this frame, which need not be the one that opened the
        // connection, since a descriptor can be inherited or passed on.
        client.process = PinSender(client.frameSender, pidfds, &why);
        if (!client.process || !client.process->Stamp(&client.stamp)) {
            client.process.reset();
            refuse(why.empty() ? "the claiming process cannot be looked at" : why);
            return;
        }
        client.nonce = named::RandomToken();
        // Going on with an empty nonce would let an empty confirmation match it.
        if (client.nonce.empty()) {
            client.process.reset();
            refuse("no random bytes for a challenge");
            return;
        }
        *done = !SendFrame(client.fd.Get(), Member("challenge", Value::Text(client.nonce)));
        return;
    }
    const Value* confirm = frame.Find("confirm");
    if (!confirm || confirm->kind != Value::Kind::String || confirm->text != client.nonce) {
        refuse("the claim was not confirmed");
        return;
    }
    std::string why;
    const std::unique_ptr<PeerProcess> confirmer = PinSender(client.frameSender, pidfds, &why);
    // Knowing the nonce is not enough: another process sharing the connection could read it too.
    // The sender of the confirmation is pinned afresh and must be the process that made the claim.
    if (!confirmer || !confirmer->SameAs(*client.process)) {
        refuse("process " + std::to_string(client.process->Pid()) +
               " did not confirm its own claim (another process sent the confirmation)");
        return;
    }
    ExecStamp now;
    // An exec keeps the pid but changes the program, so being the same process does not settle it;
    // the stamp from the claim must still hold.
    if (!client.process->Stamp(&now) || now != client.stamp) {
        refuse("process " + std::to_string(client.process->Pid()) + " ran another program after its claim");
        return;
    }
    PeerClaim claim;
    // The uid has to be read before the process is moved into the claim below.
    claim.uid = client.process->Uid();
    claim.stamp = client.stamp;
    claim.process = std::move(client.process);
    // Stored before the answer goes, because the client connects to the server as soon as it reads
    // that answer, and Take must find the claim by then.
    Keep(client.port, client.inode, std::move(claim), std::string());
    SendFrame(client.fd.Get(), Member("claimed", Value::Bool(true)));
}

// Does one read for a client that poll reported. What is left in the socket is reported again on
// the next turn, so one busy client cannot hold the thread.
void PeerClaimService::State::Serve(Client& client, bool* done)
{
    *done = false;
    char buffer[kFrameCap];
    MessageSender sender;
    const ssize_t n = ReceiveWithSender(client.fd.Get(), buffer, sizeof buffer, &sender);
    // Nothing to read after all; the client stays until its deadline.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        *done = true;
        return;
    }
    // The bytes of one frame come from one process.
    if (!client.reader.Pending())
        client.frameSender = std::move(sender);
    else if (sender.pid != client.frameSender.pid || sender.uid != client.frameSender.uid) {
        *done = true;
        return;
    }
    client.reader.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    std::string payload, error;
    // An incomplete frame stays in the reader, and the next turn adds to it.
    const named::FrameReader::Status status = client.reader.Next(&payload, &error);
    if (status == named::FrameReader::Status::NeedMore)
        return;
    Value frame;
    // One frame at a time: the client waits for each answer.
    if (status == named::FrameReader::Status::Error || client.reader.Pending() ||
        !named::Decode(payload, &frame, &error)) {
        *done = true;
        return;
    }
    Answer(client, frame, done);
}

// The service thread: drops late clients, waits, serves those that are ready, and accepts new ones
// last. It ends when woken through the pipe, when stopping is set, or when poll fails for a reason
// other than a signal.
void PeerClaimService::State::Run()
{
    std::vector<pollfd> fds;
    while (!stopping) {
        const Clock::time_point now = Clock::now();
        for (auto it = clients.begin(); it != clients.end();)
            it = now >= it->deadline ? clients.erase(it) : std::next(it);
        // Waits about a second at most, so that old claims are dropped even when no client comes.
        Clock::time_point next = now + std::chrono::seconds(1);
        fds.assign({{wake[0], POLLIN, 0}, {listener.Get(), POLLIN, 0}});
        for (const Client& c : clients) {
            fds.push_back({c.fd.Get(), POLLIN, 0});
            next = std::min(next, c.deadline);
        }
        // The cast rounds down, so 0.4 ms left would give 0 and make the loop spin until the
        // deadline; adding 1 makes it wait past it instead.
        const int wait =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1);
        // After a signal all revents are zero, so the rest of the turn serves nobody and just
        // drops expired claims.
        if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR)
            return;
        if (fds[0].revents)
            return;
        // Clients start behind the pipe and the listener. The index advances for erased clients
        // too, since fds was built from the list before any were removed. Accept runs after this
        // loop because clients added earlier would have no entry in fds.
        size_t i = 2;
        for (auto it = clients.begin(); it != clients.end(); ++i) {
            bool done = false;
            if (i < fds.size() && fds[i].revents != 0) {
                // A failure while serving one client costs that client its connection and leaves
                // the others alone.
                try {
                    Serve(*it, &done);
                } catch (...) {
                    done = true;
                }
            }
            it = done ? clients.erase(it) : std::next(it);
        }
        try {
            if (fds[1].revents & POLLIN)
                Accept();
            std::lock_guard<std::mutex> lock(mutex);
            DropExpiredLocked(Clock::now());
        } catch (...) {
            // One bad turn never ends the service; what it held goes.
            clients.clear();
        }
    }
}

PeerClaimService::PeerClaimService() : m_state(std::make_shared<State>()) {}

PeerClaimService::~PeerClaimService()
{
    Stop();
}

// Makes the socket named by the decimal port, such as 8080 in the claim folder, and starts the
// thread. The error text is optional for the caller.
bool PeerClaimService::Listen(uint16_t serverPort, std::string* error)
{
    std::string ignored;
    if (!error)
        error = &ignored;
    State& s = *m_state;
    const std::string folder = PeerClaimFolder();
    if (!OwnFolder(folder, error))
        return false;
    const std::string name = std::to_string(serverPort);
    const qs_posix::UnixSocketAddress address(folder, name);
    if (!address.Ok()) {
        *error = "the path of " + folder + "/" + name + " is too long";
        return false;
    }
    qs_posix::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    s.path = folder + "/" + name;
    ::unlink(s.path.c_str());
    // Connecting to a Unix socket needs write permission on its file, so mode 0666 opens the
    // service to all users; who they are comes from the kernel's credentials, not from file
    // rights.
    if (!fd || ::bind(fd.Get(), address.Get(), address.Size()) != 0 || ::chmod(s.path.c_str(), 0666) != 0 ||
        !AskForSenders(fd.Get(), &s.pidfds) || ::listen(fd.Get(), 128) != 0 ||
        ::pipe2(s.wake, O_CLOEXEC) != 0) {
        *error = "cannot serve " + s.path + ": " + std::strerror(errno);
        ::unlink(s.path.c_str());
        return false;
    }
    // Run reads the listener without a lock, so it must be in place before the thread starts.
    s.listener = std::move(fd);
    // The thread holds its own reference, so the state outlives the service object for as long as
    // Run uses it.
    std::shared_ptr<State> state = m_state;
    s.thread = std::thread([state] { state->Run(); });
    return true;
}

void PeerClaimService::Stop()
{
    State& s = *m_state;
    // True when Listen never succeeded or Stop has already run, so the destructor may call Stop
    // again after StopPeerClaims.
    if (!s.thread.joinable())
        return;
    s.stopping = true;
    (void)!::write(s.wake[1], "x", 1);
    // From here on the clients and the listener belong to this thread; the join has to come before
    // they are touched.
    s.thread.join();
    s.clients.clear();
    s.listener.Reset();
    ::unlink(s.path.c_str());
    std::lock_guard<std::mutex> lock(s.mutex);
    s.claims.clear();
}

// Hands a claim out once: a second call for the same socket gets an empty PeerClaim. A refusal
// comes back without a process but with its reason in refused.
PeerClaim PeerClaimService::Take(uint16_t clientPort, unsigned long inode)
{
    State& s = *m_state;
    std::lock_guard<std::mutex> lock(s.mutex);
    // The service thread may be up to about a second late in dropping expired claims, so Take does
    // it itself before looking.
    s.DropExpiredLocked(Clock::now());
    PeerClaim claim;
    auto it = s.claims.find({clientPort, inode});
    if (it == s.claims.end())
        return claim;
    claim = std::move(it->second.claim);
    claim.refused = it->second.refused;
    s.claims.erase(it);
    return claim;
}

// ---- The services of this process ----

namespace {

std::mutex& ServicesMutex()
{
    static auto* mutex = new std::mutex(); // outlives every server thread
    return *mutex;
}

// The caller holds ServicesMutex. Like the mutex, the map is never destroyed, so threads may still
// use it while the process exits.
std::map<uint16_t, std::shared_ptr<PeerClaimService>>& Services()
{
    static auto* services = new std::map<uint16_t, std::shared_ptr<PeerClaimService>>();
    return *services;
}

} // namespace

bool StartPeerClaims(uint16_t serverPort, std::string* error)
{
    auto service = std::make_shared<PeerClaimService>();
    // The service enters the map only once it listens; a failed start leaves the map as it was.
    if (!service->Listen(serverPort, error))
        return false;
    std::shared_ptr<PeerClaimService> old;
    {
        std::lock_guard<std::mutex> lock(ServicesMutex());
        old = std::move(Services()[serverPort]);
        Services()[serverPort] = std::move(service);
    }
    return true;
}

void StopPeerClaims(uint16_t serverPort)
{
    std::shared_ptr<PeerClaimService> service;
    {
        std::lock_guard<std::mutex> lock(ServicesMutex());
        auto it = Services().find(serverPort);
        if (it == Services().end())
            return;
        service = std::move(it->second);
        Services().erase(it);
    }
    // Called after the lock is released, because it waits for the service thread to end, and
    // claims for other ports should not wait along with it.
    service->Stop();
}

PeerClaim TakePeerClaim(uint16_t serverPort, uint16_t clientPort, unsigned long inode)
{
    std::shared_ptr<PeerClaimService> service;
    {
        std::lock_guard<std::mutex> lock(ServicesMutex());
        auto it = Services().find(serverPort);
        if (it != Services().end())
            service = it->second;
    }
    if (!service) {
        PeerClaim none;
        none.refused = "the server has no claim service";
        return none;
    }
    return service->Take(clientPort, inode);
}

// ---- The client ----

namespace {

// Never negative, since poll takes a negative timeout as waiting without end. A deadline that has
// passed gives 0, which makes poll just look once.
int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for fd to be ready for events until the deadline.
bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        // The time left is worked out anew after each signal, so interruptions do not lengthen the
        // wait.
        const int r = ::poll(&p, 1, MillisecondsLeft(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        // Errors and hang-ups count as ready too; the caller's next recv or SO_ERROR query tells
        // which it was.
        return r == 1;
    }
}

// Reads one frame and decodes it into value. The reader is asked before the socket, because an
// earlier read may already have brought the bytes. The descriptor must be non-blocking, or recv
// could outlast the deadline.
bool ReadFrame(int fd, named::FrameReader& reader, Value* value, Clock::time_point deadline,
               std::string* error)
{
    for (;;) {
        std::string payload;
        const named::FrameReader::Status status = reader.Next(&payload, error);
        if (status == named::FrameReader::Status::Error)
            return false;
        if (status == named::FrameReader::Status::Frame)
            return named::Decode(payload, value, error);
        if (!WaitFor(fd, POLLIN, deadline)) {
            *error = "no answer in time";
            return false;
        }
        char buffer[kFrameCap];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            *error = "the claim service closed the connection";
            return false;
        }
        reader.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    }
}

struct ClaimedServer {
    uint16_t localPort = 0;
    std::shared_ptr<const PeerProcess> process;
    ExecStamp stamp;
};

std::mutex& ServersMutex()
{
    static auto* mutex = new std::mutex(); // outlives every client thread
    return *mutex;
}

// Guarded by ServersMutex; the newest entry is at the back.
std::list<ClaimedServer>& Servers()
{
    static auto* servers = new std::list<ClaimedServer>();
    return *servers;
}

// Notes the process behind the claim socket fd, once it has confirmed the
// claim of localPort: only when the socket and its folder belong to one owner
// (root, or this user) and that owner listens behind it.
void NoteServer(int fd, const struct stat& socket, const struct stat& folder, uint16_t localPort,
                std::chrono::nanoseconds connectedAt)
{
    ucred cred{};
    socklen_t length = sizeof cred;
    // On the connecting side SO_PEERCRED names the process that called listen. All three owners
    // must agree: a socket of uid 1000 in a folder of uid 0 is not noted. Returning here does not
    // fail the claim; ClaimingServer merely finds nothing for this port.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
        (socket.st_uid != 0 && socket.st_uid != ::geteuid()) || folder.st_uid != socket.st_uid ||
        (folder.st_mode & 022) != 0 || cred.uid != socket.st_uid)
        return;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, cred.pid, 0));
    std::string why;
    ClaimedServer server;
    server.localPort = localPort;
    std::unique_ptr<PeerProcess> process = PeerProcess::Pin(cred.pid, cred.uid, pidfd, connectedAt, &why);
    if (!process || !process->Stamp(&server.stamp)) {
        // Root's program is closed to this user: it is known by its uid alone.
        if (!process || cred.uid != 0 || ::geteuid() == 0)
            return;
        // An empty stamp tells the reader of the entry that the program itself could not be looked
        // at.
        server.stamp = ExecStamp();
    }
    server.process = std::move(process);
    std::lock_guard<std::mutex> lock(ServersMutex());
    std::list<ClaimedServer>& servers = Servers();
    // A local port is used again over time, so an older entry for it would name the wrong server.
    servers.remove_if([&](const ClaimedServer& s) { return s.localPort == localPort; });
    servers.push_back(std::move(server));
    while (servers.size() > 64)
        servers.pop_front();
}

// Claims the socket (its local port and inode) with the server's claim
// service. True when claimed, or when the server has none.
bool Claim(uint16_t serverPort, uint16_t port, unsigned long inode, Clock::time_point deadline,
           std::string* error)
{
    const std::string folder = PeerClaimFolder();
    const std::string name = std::to_string(serverPort);
    // Both are filled before connecting and passed to NoteServer, which compares the owners.
    struct stat st {};
    struct stat folderStat {};
    if (::lstat((folder + "/" + name).c_str(), &st) != 0 && errno == ENOENT)
        return true;
    if (::lstat(folder.c_str(), &folderStat) != 0) {
        *error = std::string("cannot look at ") + folder + ": " + std::strerror(errno);
        return false;
    }
    const qs_posix::UnixSocketAddress address(folder, name);
    if (!address.Ok()) {
        *error = "the path of the claim socket is too long";
        return false;
    }
    // A blocking connect, bounded by the deadline: a Unix socket's connect
    // waits there while the service's queue of connections is full (as
    // another user's flood can make it), where a non-blocking one would fail.
    qs_posix::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        *error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    // At least 1000 microseconds, because a zero SO_SNDTIMEO means no limit at all. With 1500000
    // left, the timeout becomes 1 second and 500000 microseconds.
    const int64_t left = std::max<int64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count(), 1000);
    timeval wait{};
    wait.tv_sec = static_cast<time_t>(left / 1000000);
    wait.tv_usec = static_cast<suseconds_t>(left % 1000000);
    if (::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0) {
        *error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    // Read before connecting, on the clock that counts from boot as the kernel's process start
    // times do; Pin gets it along with the pid.
    timespec connectedAt{};
    ::clock_gettime(CLOCK_BOOTTIME, &connectedAt);
    if (::connect(fd.Get(), address.Get(), address.Size()) != 0) {
        // A socket file can outlast its listener; connecting to it is then refused, which counts
        // as a server without a claim service.
        if (errno == ECONNREFUSED || errno == ENOENT)
            return true; // no service behind the name
        *error = errno == EAGAIN || errno == EINPROGRESS
                     ? std::string("cannot reach the claim service in time")
                     : std::string("cannot reach the claim service: ") + std::strerror(errno);
        return false;
    }
    // Blocking was wanted for the connect alone. ReadFrame keeps its deadline with poll and needs
    // a recv that never waits.
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        *error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    Value claim = Value::Object();
    claim.members["port"] = Value::Int(port);
    claim.members["inode"] = Value::Int(static_cast<int64_t>(inode));
    // Shared by both answers, so bytes read beyond the first frame are not lost.
    named::FrameReader reader(kFrameCap);
    Value answer;
    if (!SendFrame(fd.Get(), Member("claim", claim)) ||
        !ReadFrame(fd.Get(), reader, &answer, deadline, error))
        return error->empty() ? (*error = "the claim could not be sent", false) : false;
    const Value* challenge = answer.Find("challenge");
    if (!challenge || challenge->kind != Value::Kind::String) {
        const Value* refused = answer.Find("refused");
        *error = "claim refused: " +
                 (refused && refused->kind == Value::Kind::String ? refused->text : std::string("no reason"));
        return false;
    }
    // The challenge points into answer, which ReadFrame overwrites. It has to be sent first, as
    // the order of the || ensures, and must not be used afterwards.
    if (!SendFrame(fd.Get(), Member("confirm", *challenge)) ||
        !ReadFrame(fd.Get(), reader, &answer, deadline, error))
        return error->empty() ? (*error = "the claim could not be confirmed", false) : false;
    const Value* claimed = answer.Find("claimed");
    if (!claimed || claimed->kind != Value::Kind::Bool || !claimed->boolean) {
        const Value* refused = answer.Find("refused");
        *error = "claim refused: " +
                 (refused && refused->kind == Value::Kind::String ? refused->text : std::string("no reason"));
        return false;
    }
    // Runs only after the service has accepted the claim, and its outcome does not change the
    // result.
    NoteServer(fd.Get(), st, folderStat, port,
               std::chrono::seconds(connectedAt.tv_sec) + std::chrono::nanoseconds(connectedAt.tv_nsec));
    return true;
}

} // namespace

// Null when no server was noted for the port, as when it has no claim service; stamp is then left
// untouched. The shared pointer keeps the process usable after its entry leaves the list.
std::shared_ptr<const PeerProcess> ClaimingServer(uint16_t localPort, ExecStamp* stamp)
{
    std::lock_guard<std::mutex> lock(ServersMutex());
    for (const ClaimedServer& server : Servers())
        if (server.localPort == localPort) {
            *stamp = server.stamp;
            return server.process;
        }
    return nullptr;
}

// Binds the socket and claims it, but does not connect. The socket must not be bound yet, and the
// claim must come before the connect so that the server finds it on accepting.
bool ClaimSocket(int fd, uint16_t serverPort, const std::string& localAddress,
                 std::chrono::milliseconds timeout, std::string* error)
{
    std::string ignored;
    if (!error)
        error = &ignored;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // inet_pton takes numeric addresses only, so a host name ends here. An empty address means
    // 127.0.0.1.
    if (::inet_pton(AF_INET, localAddress.empty() ? "127.0.0.1" : localAddress.c_str(), &local.sin_addr) !=
        1) {
        *error = "not an IPv4 address: " + localAddress;
        return false;
    }
    socklen_t length = sizeof local;
    struct stat st {};
    // The port in local is 0, so the kernel picks a free one and getsockname reads it back. The
    // inode from fstat is the number the kernel lists for this socket.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || ::fstat(fd, &st) != 0) {
        *error = std::string("cannot make the socket: ") + std::strerror(errno);
        return false;
    }
    return Claim(serverPort, ntohs(local.sin_port), static_cast<unsigned long>(st.st_ino),
                 Clock::now() + timeout, error);
}

bool ClaimAndConnect(int fd, uint16_t serverPort, const std::string& localAddress,
                     std::chrono::milliseconds timeout, std::string* error)
{
    std::string ignored;
    if (!error)
        error = &ignored;
    // Claim and connect share one time limit: of 1000 ms, a claim that takes 300 leaves about 700
    // for the connect.
    const Clock::time_point deadline = Clock::now() + timeout;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || !ClaimSocket(fd, serverPort, localAddress, timeout, error))
        return false;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(serverPort);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        *error = std::string("cannot make the socket: ") + std::strerror(errno);
        return false;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        if (errno != EINPROGRESS) {
            *error = std::string("cannot connect: ") + std::strerror(errno);
            return false;
        }
        int soError = 0;
        socklen_t size = sizeof soError;
        // A socket turns writable when its connect fails as well, so SO_ERROR has to tell success
        // from failure. When it is still 0 here, the message speaks of a timeout.
        if (!WaitFor(fd, POLLOUT, deadline) || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size) != 0 ||
            soError != 0) {
            *error = std::string("cannot connect: ") + (soError ? std::strerror(soError) : "timed out");
            return false;
        }
    }
    // Gives the caller back the blocking mode it came with, which was changed just to bound the
    // connect.
    if (::fcntl(fd, F_SETFL, flags) != 0) {
        *error = std::string("cannot restore the socket's flags: ") + std::strerror(errno);
        return false;
    }
    return true;
}

int ConnectClaimed(uint16_t serverPort, const std::string& localAddress, std::chrono::milliseconds timeout,
                   std::string* error)
{
    qs_posix::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        if (error)
            *error = std::string("cannot make a socket: ") + std::strerror(errno);
        return -1;
    }
    // On success the caller owns the descriptor and must close it; on failure it stays with fd,
    // and the caller gets -1.
    return ClaimAndConnect(fd.Get(), serverPort, localAddress, timeout, error) ? fd.Release() : -1;
}

} // namespace qs_platform
