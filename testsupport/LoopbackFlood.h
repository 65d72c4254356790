// A flood of a loopback server by processes of another user: some connect and
// reset as fast as they can, others hold silent connections and open a new
// one for each the server closes, others connect, write a few bytes and close
// as fast as they can. The processes are forks of the caller that
// drop to the given user at once and make only plain system calls, or, given
// a program, run it (a program that calls RunIfAsked first thing); they end
// with the flood or with the caller. Needs root (to take the other user).
#pragma once

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace qs_test {

class LoopbackFlood {
public:
    LoopbackFlood(uint16_t port, uid_t uid, gid_t gid, int resetters, int holders, int held, int closers = 0,
                  const std::string& program = std::string())
    {
        // Everything the processes need is made before the forks.
        const char* const modes[] = {"r", "h", "w"};
        std::vector<std::string> settings;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        std::vector<std::vector<char*>> envps;
        for (const char* mode : modes) {
            std::vector<std::string> own = env;
            own.push_back(std::string(kEnv) + "=" + std::to_string(port) + " " + mode + " " +
                          std::to_string(held));
            settings.insert(settings.end(), own.begin(), own.end());
        }
        for (size_t m = 0; m < sizeof modes / sizeof modes[0]; ++m) {
            envps.emplace_back();
            for (size_t i = 0; i <= env.size(); ++i)
                envps.back().push_back(&settings[m * (env.size() + 1) + i][0]);
            envps.back().push_back(nullptr);
        }
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<pollfd> fds(static_cast<size_t>(held > 0 ? held : 1)); // made before the forks
        for (int i = 0; i < resetters + holders + closers; ++i) {
            const size_t mode = i < resetters ? 0 : (i < resetters + holders ? 1 : 2);
            const pid_t pid = ::fork();
            if (pid == 0) {
                if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::setgroups(0, nullptr) != 0 ||
                    ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0 || ::getuid() != uid)
                    ::_exit(3);
                if (!program.empty()) {
                    ::execve(program.c_str(), argv, envps[mode].data());
                    ::_exit(4);
                }
                if (mode == 0)
                    Reset(addr);
                if (mode == 2)
                    WriteAndClose(addr);
                Hold(addr, fds.data(), fds.size());
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~LoopbackFlood() { Stop(); }
    LoopbackFlood(const LoopbackFlood&) = delete;
    LoopbackFlood& operator=(const LoopbackFlood&) = delete;

    size_t Processes() const { return m_pids.size(); }
    // True while every process of the flood runs.
    bool Running() const
    {
        for (pid_t pid : m_pids) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) != 0)
                return false;
        }
        return !m_pids.empty();
    }
    void Stop()
    {
        for (pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
        m_pids.clear();
    }

    // In a flood's program: runs its part of the flood when asked to; returns
    // when not asked.
    static void RunIfAsked()
    {
        const char* setting = std::getenv(kEnv);
        if (!setting)
            return;
        char* end = nullptr;
        const long port = std::strtol(setting, &end, 10);
        const char mode = end && *end == ' ' ? end[1] : 0;
        const long held = end && *end ? std::strtol(end + 2, nullptr, 10) : 0;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (mode == 'r')
            Reset(addr);
        if (mode == 'w')
            WriteAndClose(addr);
        std::vector<pollfd> fds(static_cast<size_t>(held > 0 ? held : 1));
        Hold(addr, fds.data(), fds.size());
    }

private:
    static constexpr const char* kEnv = "QS_LOOPBACK_FLOOD";
    static constexpr int kWriteAndCloseBatch = 32;

    static int Open(const sockaddr_in& addr)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    [[noreturn]] static void Reset(const sockaddr_in& addr)
    {
        const linger abort{1, 0};
        for (;;) {
            const int fd = Open(addr);
            if (fd < 0)
                continue;
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            ::close(fd);
        }
    }

    // A request's worth of bytes on each of a few connections, then a normal
    // close of all: the client ends stay behind as orphans (FIN_WAIT2,
    // TIME_WAIT) that no process holds, some before the server took them.
    [[noreturn]] static void WriteAndClose(const sockaddr_in& addr)
    {
        static const char kBytes[] = "29:{\"id\":0,\"name\":\"PingRequest\"},";
        int fds[kWriteAndCloseBatch];
        for (;;) {
            int n = 0;
            while (n < kWriteAndCloseBatch)
                if ((fds[n] = Open(addr)) >= 0)
                    ++n;
            for (int i = 0; i < n; ++i)
                if (::send(fds[i], kBytes, sizeof kBytes - 1, MSG_NOSIGNAL) < 0) {
                    // refused already: closed all the same
                }
            for (int i = 0; i < n; ++i)
                ::close(fds[i]);
        }
    }

    [[noreturn]] static void Hold(const sockaddr_in& addr, pollfd* fds, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            fds[i] = pollfd{-1, POLLIN, 0};
        for (;;) {
            for (size_t i = 0; i < n; ++i)
                if (fds[i].fd < 0)
                    fds[i].fd = Open(addr);
            if (::poll(fds, n, 100) <= 0)
                continue;
            for (size_t i = 0; i < n; ++i) {
                if (fds[i].fd >= 0 && fds[i].revents != 0) {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                }
                fds[i].revents = 0;
            }
        }
    }

    std::vector<pid_t> m_pids;
};

} // namespace qs_test
