#include "platform/Notifications/NotificationBus.h"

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
const int kIoTimeoutMs = 1000;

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

// Reads exactly size bytes from a non-blocking socket before the deadline.
bool ReadFull(int fd, char* buf, size_t size, std::chrono::steady_clock::time_point deadline)
{
    while (size > 0) {
        const ssize_t n = recv(fd, buf, size, 0);
        if (n > 0) {
            buf += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        struct pollfd p = {fd, POLLIN, 0};
        const int left = RemainingMs(deadline);
        if (left == 0 || poll(&p, 1, left) <= 0)
            return false;
    }
    return true;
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

    void AcceptOne()
    {
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        Sender sender;
        struct ucred cred;
        socklen_t len = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
            close(fd);
            return;
        }
        sender.pid = cred.pid;
        sender.uid = cred.uid;

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIoTimeoutMs);
        char header[8];
        Message message;
        bool ok = ReadFull(fd, header, sizeof header, deadline);
        if (ok && std::memcmp(header, kMagic, 4) != 0) {
            Diagnose("frame without magic from pid " + std::to_string(sender.pid));
            ok = false;
        }
        std::string payload;
        if (ok) {
            uint32_t size = 0;
            size_t pos = 4;
            const std::string h(header, sizeof header);
            GetU32(h, pos, size);
            if (size > kMaxPayload) {
                Diagnose("frame of " + std::to_string(size) + " bytes from pid " +
                         std::to_string(sender.pid) + " refused");
                ok = false;
            } else {
                payload.resize(size);
                ok = size == 0 || ReadFull(fd, &payload[0], size, deadline);
                if (!ok)
                    Diagnose("incomplete frame from pid " + std::to_string(sender.pid));
            }
        }
        close(fd);
        if (!ok)
            return;
        if (!DecodePayload(payload, message)) {
            Diagnose("malformed frame from pid " + std::to_string(sender.pid));
            return;
        }
        Deliver(message, sender);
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

            struct pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            if (fds[1].revents & POLLIN) {
                char buf[64];
                while (read(m_wake[0], buf, sizeof buf) > 0) {
                }
            }
            if (fds[0].revents & POLLIN)
                AcceptOne();
        }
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

} // namespace notify
} // namespace qs_platform
