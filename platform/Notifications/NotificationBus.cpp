#include "platform/Notifications/NotificationBus.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Posix/Posix.h"
#include "platform/ProcessWide/ProcessWide.h"
#include "platform/Settings/Settings.h"

namespace qs_platform {
namespace notify {

namespace {

const char kMagic[4] = {'Q', 'S', 'D', 'N'};
const size_t kHeaderSize = 8;
const int kIoTimeoutMs = 1000;

// The time a connection has for its whole frame; 0: kIoTimeoutMs.
std::atomic<int> g_frameTimeoutMs{0};

std::chrono::milliseconds FrameTimeout()
{
    const int set = g_frameTimeoutMs.load();
    return std::chrono::milliseconds(set > 0 ? set : kIoTimeoutMs);
}

std::atomic<DiagnosticHandler> g_diagnostic{nullptr};

void Diagnose(const std::string& text)
{
    DiagnosticHandler handler = g_diagnostic.load();
    if (handler != nullptr)
        handler(text.c_str());
    else
        std::fprintf(stderr, "distributed notifications: %s\n", text.c_str());
}

void PutU32(std::string& out, uint32_t v)
{
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

bool GetU32(const std::string& in, size_t& pos, uint32_t& v)
{
    if (in.size() - pos < 4)
        return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(in[pos + i]);
    pos += 4;
    return true;
}

bool GetBytes(const std::string& in, size_t& pos, std::string& out)
{
    uint32_t n = 0;
    if (!GetU32(in, pos, n) || in.size() - pos < n)
        return false;
    out.assign(in, pos, n);
    pos += n;
    return true;
}

void PutBytes(std::string& out, const std::string& bytes)
{
    PutU32(out, static_cast<uint32_t>(bytes.size()));
    out += bytes;
}

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

bool WriteFull(int fd, const char* buf, size_t size, std::chrono::steady_clock::time_point deadline)
{
    while (size > 0) {
        const ssize_t n = send(fd, buf, size, MSG_NOSIGNAL);
        if (n > 0) {
            buf += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        struct pollfd p = {fd, POLLOUT, 0};
        const int left = RemainingMs(deadline);
        if (left == 0 || poll(&p, 1, left) <= 0)
            return false;
    }
    return true;
}

bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The part of the socket name that sets this module's socket apart: a bundle
// links its own copy of this code, and each copy listens on a socket of its
// own, so that none replaces another's. The first module of the process
// takes "<pid>.sock", later ones "<pid>-<n>.sock"; a post reaches all.
const std::string& ModuleSuffix()
{
    static const std::string suffix = [] {
        auto* count = static_cast<std::atomic<unsigned>*>(QSProcessWideObject(
            "notify.receiving-modules", []() -> void* { return new std::atomic<unsigned>(0); }));
        const unsigned n = count != nullptr ? count->fetch_add(1) : 0;
        return n == 0 ? std::string() : "-" + std::to_string(n);
    }();
    return suffix;
}

// A connection to the receiving side whose frame is still coming: what it
// sent so far, how much its frame has (the header's size until the header is
// in) and when it must be complete.
struct Incoming {
    int fd = -1;
    Sender sender;
    std::string bytes;
    size_t need = kHeaderSize;
    std::chrono::steady_clock::time_point deadline;
};

enum class Progress {
    Waiting,  // the frame is not complete yet
    Complete, // bytes hold the whole frame
    Dropped,  // closed by its peer or refused
};

// Reads what the connection has for its frame, and checks the header once it
// is in. Each connection has a buffer of its own, so none waits for another.
Progress ReadSome(Incoming& in)
{
    char chunk[16 * 1024];
    for (;;) {
        const size_t want = std::min(sizeof chunk, in.need - in.bytes.size());
        const ssize_t n = recv(in.fd, chunk, want, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Progress::Waiting;
        if (n <= 0) {
            if (in.need > kHeaderSize)
                Diagnose("incomplete frame from pid " + std::to_string(in.sender.pid));
            return Progress::Dropped;
        }
        in.bytes.append(chunk, static_cast<size_t>(n));
        if (in.bytes.size() < in.need)
            continue;
        if (in.need > kHeaderSize)
            return Progress::Complete;
        if (std::memcmp(in.bytes.data(), kMagic, 4) != 0) {
            Diagnose("frame without magic from pid " + std::to_string(in.sender.pid));
            return Progress::Dropped;
        }
        uint32_t size = 0;
        size_t pos = 4;
        GetU32(in.bytes, pos, size);
        if (size > kMaxPayload) {
            Diagnose("frame of " + std::to_string(size) + " bytes from pid " + std::to_string(in.sender.pid) +
                     " refused");
            return Progress::Dropped;
        }
        in.need = kHeaderSize + size;
        if (size == 0)
            return Progress::Complete;
    }
}

// This module's receiving side: its socket, its delivery thread and the
// queue of posts to itself.
class Hub {
public:
    static Hub& Instance()
    {
        static Hub hub;
        return hub;
    }

    bool Start(Receiver receiver)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_receiver = std::move(receiver);
        if (m_thread.joinable())
            return true;
        if (!Listen())
            return false;
        if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            Unlisten();
            return false;
        }
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    bool IsDeliveryThread() const
    {
        return m_running.load() && std::this_thread::get_id() == m_threadId.load();
    }

    // The socket path of this process, empty while it does not receive.
    std::string OwnSocket()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_socketPath;
    }

    bool Receiving()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_thread.joinable();
    }

    void PostLocal(const Message& message)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_thread.joinable())
                return;
            m_local.push_back(message);
        }
        Wake();
    }

    // Ends the delivery thread and closes the socket; a later Start listens
    // again. Called on the delivery thread, that thread ends once its
    // delivery returns and receiving does not start again.
    void Stop()
    {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            thread.swap(m_thread);
        }
        const bool onDeliveryThread = thread.joinable() && thread.get_id() == std::this_thread::get_id();
        if (thread.joinable()) {
            Wake();
            if (onDeliveryThread)
                thread.detach();
            else
                thread.join();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        Unlisten();
        for (int& fd : m_wake) {
            if (fd >= 0)
                close(fd);
            fd = -1;
        }
        m_local.clear();
        m_stop = onDeliveryThread;
    }

    ~Hub() { Stop(); }

private:
    Hub() = default;

    void Wake()
    {
        const char c = 1;
        if (m_wake[1] >= 0 && write(m_wake[1], &c, 1) < 0) {
            // a full pipe already wakes the thread
        }
    }

    // Binds under a temporary name and renames once listening, so a socket
    // file that posters see always has a listener behind it (or is stale).
    bool Listen()
    {
        const std::string folder = SocketFolder();
        if (!qs_posix::CreateFolders(folder, 0755)) {
            Diagnose("cannot create " + folder + ": " + std::strerror(errno));
            return false;
        }
        // Everybody posts and receives here; the sticky bit keeps each
        // process's socket its owner's.
        struct stat st;
        if (stat(folder.c_str(), &st) == 0 && st.st_uid == geteuid())
            chmod(folder.c_str(), 01777);

        const std::string base = folder + "/" + std::to_string(getpid()) + ModuleSuffix();
        const std::string tmp = base + ".new";
        const std::string path = base + ".sock";
        sockaddr_un addr;
        if (!FillAddress(path, addr) || !FillAddress(tmp, addr)) {
            Diagnose("socket path too long: " + path);
            return false;
        }
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        unlink(tmp.c_str());
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0 ||
            chmod(tmp.c_str(), 0666) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
            Diagnose("cannot listen on " + path + ": " + std::strerror(errno));
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        m_listenFd = fd;
        m_socketPath = path;
        return true;
    }

    void Unlisten()
    {
        if (m_listenFd >= 0) {
            close(m_listenFd);
            m_listenFd = -1;
        }
        if (!m_socketPath.empty()) {
            unlink(m_socketPath.c_str());
            m_socketPath.clear();
        }
    }

    void Deliver(const Message& message, const Sender& sender)
    {
        Receiver receiver;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            receiver = m_receiver;
        }
        if (!receiver)
            return;
        try {
            receiver(message, sender);
        } catch (const std::exception& e) {
            Diagnose(std::string("receiver failed: ") + e.what());
        } catch (...) {
            Diagnose("receiver failed");
        }
    }

    bool Stopping()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stop;
    }

    // Delivers a complete frame and closes its connection.
    void Finish(Incoming& in)
    {
        close(in.fd);
        in.fd = -1;
        Message message;
        if (!DecodePayload(in.bytes.substr(kHeaderSize), message)) {
            Diagnose("malformed frame from pid " + std::to_string(in.sender.pid));
            return;
        }
        Deliver(message, in.sender);
    }

    // Keeps a connection whose frame is still coming. When all places are
    // taken, the oldest connection of the user with the most waiting gives
    // way: however many one user holds, a new connection always gets in.
    void Keep(Incoming&& in)
    {
        if (m_incoming.size() >= kMaxWaitingConnections) {
            std::map<uid_t, size_t> waiting;
            for (const Incoming& other : m_incoming)
                ++waiting[other.sender.uid];
            auto most = waiting.begin();
            for (auto it = waiting.begin(); it != waiting.end(); ++it)
                if (it->second > most->second)
                    most = it;
            for (auto it = m_incoming.begin(); it != m_incoming.end(); ++it) {
                if (it->sender.uid == most->first) {
                    close(it->fd);
                    m_incoming.erase(it);
                    break;
                }
            }
        }
        m_incoming.push_back(std::move(in));
    }

    // Accepts the connections that wait, up to a round's worth, and takes in
    // what each has sent; false once receiving stops.
    bool AcceptWaiting()
    {
        for (size_t n = 0; n < kMaxWaitingConnections; ++n) {
            const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0 && errno == EINTR)
                continue;
            if (fd < 0)
                return true;
            Incoming in;
            in.fd = fd;
            struct ucred cred;
            socklen_t len = sizeof cred;
            if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
                close(fd);
                continue;
            }
            in.sender.pid = cred.pid;
            in.sender.uid = cred.uid;
            in.deadline = std::chrono::steady_clock::now() + FrameTimeout();
            switch (ReadSome(in)) {
            case Progress::Waiting:
                Keep(std::move(in));
                break;
            case Progress::Complete:
                Finish(in);
                if (Stopping())
                    return false;
                break;
            case Progress::Dropped:
                close(fd);
                break;
            }
        }
        return true;
    }

    // Takes in what the waiting connections sent (revents: their poll
    // results, in order) and drops those past their time; false once
    // receiving stops.
    bool ServeIncoming(const std::vector<short>& revents)
    {
        const auto now = std::chrono::steady_clock::now();
        std::vector<Incoming> waiting;
        waiting.swap(m_incoming);
        bool stopped = false;
        for (size_t i = 0; i < waiting.size(); ++i) {
            Incoming& in = waiting[i];
            if (stopped) {
                close(in.fd);
                continue;
            }
            Progress progress = Progress::Waiting;
            if (i < revents.size() && revents[i] != 0)
                progress = ReadSome(in);
            if (progress == Progress::Waiting && now >= in.deadline) {
                if (in.need > kHeaderSize)
                    Diagnose("incomplete frame from pid " + std::to_string(in.sender.pid));
                progress = Progress::Dropped;
            }
            switch (progress) {
            case Progress::Waiting:
                m_incoming.push_back(std::move(in));
                break;
            case Progress::Complete:
                Finish(in);
                stopped = Stopping();
                break;
            case Progress::Dropped:
                close(in.fd);
                break;
            }
        }
        return !stopped;
    }

    // Until the nearest deadline of a waiting connection; -1: none waits.
    int PollTimeoutMs() const
    {
        if (m_incoming.empty())
            return -1;
        auto nearest = m_incoming.front().deadline;
        for (const Incoming& in : m_incoming)
            nearest = std::min(nearest, in.deadline);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(nearest - std::chrono::steady_clock::now())
                .count() +
            1;
        return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60 * 1000));
    }

    void Run()
    {
        m_threadId.store(std::this_thread::get_id());
        m_running.store(true);
        for (;;) {
            std::deque<Message> local;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop)
                    break;
                local.swap(m_local);
            }
            Sender self;
            self.pid = getpid();
            self.uid = geteuid();
            for (const Message& m : local)
                Deliver(m, self);
            if (!local.empty())
                continue;

            // The listening socket, the wake-up pipe and every connection
            // whose frame is still coming: a silent one holds up nobody.
            std::vector<pollfd> fds = {{m_listenFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            for (const Incoming& in : m_incoming)
                fds.push_back({in.fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), PollTimeoutMs()) < 0 && errno != EINTR)
                break;
            if (fds[1].revents & POLLIN) {
                char buf[64];
                while (read(m_wake[0], buf, sizeof buf) > 0) {
                }
            }
            std::vector<short> revents;
            for (size_t i = 2; i < fds.size(); ++i)
                revents.push_back(fds[i].revents);
            if (!ServeIncoming(revents))
                break;
            if ((fds[0].revents & POLLIN) && !AcceptWaiting())
                break;
        }
        for (const Incoming& in : m_incoming)
            close(in.fd);
        m_incoming.clear();
        m_running.store(false);
    }

    std::mutex m_mutex;
    Receiver m_receiver;
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
    std::atomic<bool> m_running{false};
    bool m_stop = false;
    int m_listenFd = -1;
    int m_wake[2] = {-1, -1};
    std::string m_socketPath;
    std::deque<Message> m_local;
    // Only the delivery thread uses these.
    std::vector<Incoming> m_incoming;
};

void SendTo(const std::string& path, const std::string& frame)
{
    sockaddr_un addr;
    if (!FillAddress(path, addr))
        return;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        close(fd);
        if (err == ECONNREFUSED)
            unlink(path.c_str()); // nobody listens any more
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIoTimeoutMs);
    if (!WriteFull(fd, frame.data(), frame.size(), deadline))
        Diagnose("peer " + path + " did not take the notification");
    close(fd);
}

// The sockets of the folder. The listing is read again whenever the
// folder's change time moves, and always while that time is recent, so that
// a socket made in the same clock tick as an earlier change is not missed.
bool PeerSockets(const std::string& folder, std::vector<std::string>& peers)
{
    static std::mutex mutex;
    static std::string cachedFolder;
    static timespec cachedChange{};
    static std::vector<std::string> cachedPeers;
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
        return false;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    const bool settled = ns(now) - ns(st.st_mtim) > 50 * 1000000;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (settled && folder == cachedFolder && ns(st.st_mtim) == ns(cachedChange)) {
            peers = cachedPeers;
            return true;
        }
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    while (struct dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0)
            peers.push_back(folder + "/" + name);
    }
    closedir(dir);
    std::lock_guard<std::mutex> lock(mutex);
    cachedFolder = folder;
    cachedChange = settled ? st.st_mtim : timespec{};
    cachedPeers = peers;
    return true;
}

} // namespace

std::string EncodeFrame(const Message& message)
{
    std::string payload;
    payload.push_back(1);
    payload.push_back(static_cast<char>((message.hasObject ? 1 : 0) | (message.hasUserInfo ? 2 : 0)));
    PutBytes(payload, message.name);
    if (message.hasObject)
        PutBytes(payload, message.object);
    if (message.hasUserInfo)
        PutBytes(payload, message.userInfo);
    std::string frame(kMagic, sizeof kMagic);
    PutU32(frame, static_cast<uint32_t>(payload.size()));
    return frame + payload;
}

bool DecodePayload(const std::string& payload, Message& message)
{
    if (payload.size() < 2 || payload[0] != 1)
        return false;
    const unsigned flags = static_cast<unsigned char>(payload[1]);
    if ((flags & ~3u) != 0)
        return false;
    size_t pos = 2;
    Message m;
    m.hasObject = (flags & 1) != 0;
    m.hasUserInfo = (flags & 2) != 0;
    if (!GetBytes(payload, pos, m.name))
        return false;
    if (m.hasObject && !GetBytes(payload, pos, m.object))
        return false;
    if (m.hasUserInfo && !GetBytes(payload, pos, m.userInfo))
        return false;
    if (pos != payload.size())
        return false;
    message = std::move(m);
    return true;
}

std::string SocketFolder()
{
    std::string run = qs_settings::Get("NotificationRunFolder");
    if (run.empty())
        run = qs_settings::RootedPath("/var/run");
    return run + "/distnoted";
}

void SetRunFolder(const std::string& folder)
{
    qs_settings::Set("NotificationRunFolder", folder);
}

bool StartReceiving(Receiver receiver)
{
    return Hub::Instance().Start(std::move(receiver));
}

void StopReceivingForTests()
{
    Hub::Instance().Stop();
}

bool IsDeliveryThread()
{
    return Hub::Instance().IsDeliveryThread();
}

std::string OwnSocketPath()
{
    return Hub::Instance().OwnSocket();
}

void Post(const Message& message)
{
    const std::string frame = EncodeFrame(message);
    if (frame.size() - 8 > kMaxPayload) {
        Diagnose("notification too large to post: " + message.name);
        return;
    }
    Hub& hub = Hub::Instance();
    const std::string own = hub.OwnSocket();
    if (hub.Receiving())
        hub.PostLocal(message);

    std::vector<std::string> peers;
    if (!PeerSockets(SocketFolder(), peers))
        return;
    for (const std::string& peer : peers)
        if (peer != own)
            SendTo(peer, frame);
}

void SetDiagnosticHandler(DiagnosticHandler handler)
{
    g_diagnostic.store(handler);
}

void SetFrameTimeoutForTests(int milliseconds)
{
    g_frameTimeoutMs.store(milliseconds < 0 ? 0 : milliseconds);
}

} // namespace notify
} // namespace qs_platform
