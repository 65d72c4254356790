// A loopback client that holds its connection in one of the ways a process
// can, for tests of peer checks:
//
//   qs_socket_holder <way> <port> [<program>]
//
// It connects to 127.0.0.1:<port> and prints "greeted <local port>" when a
// first byte arrives, "refused <local port>" when the other end closes first
// ("timeout <local port>" after 20 s), then keeps everything until its
// standard input closes. Ways:
//   alone          connects from its main thread
//   thread         connects from a thread with a descriptor table of its own
//   clone-vm       a child of clone(CLONE_VM) that holds copies of its
//                  descriptors, as a child between vfork and exec does
//   fork-exec, vfork-exec, clone-vm-exec <program>
//                  before it connects, a child made that way runs
//                  "<program> hold" with the socket inherited
//   thread-fork <program>
//                  the same from a fork of a thread with a table of its own
//   leader-exit <program>
//                  the same from a thread left alone once the main thread has
//                  ended with SYS_exit
//   hold <fd>      the child's part: writes a byte to fd, then waits
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testsupport/SharedMemoryChild.h"

namespace {

int g_port = 0;
std::string g_way;
const char* g_program = nullptr;

void Say(const std::string& line)
{
    const std::string text = line + "\n";
    if (::write(1, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        ::_exit(3);
}

void WaitInputClosed()
{
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR))
            return;
    }
}

// A socket the children inherit unless closeOnExec.
int MakeSocket(bool closeOnExec)
{
    return ::socket(AF_INET, SOCK_STREAM | (closeOnExec ? SOCK_CLOEXEC : 0), 0);
}

// Connects fd and says how the other end answered.
void ConnectAndReport(int fd)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(g_port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        Say("cannot connect");
        return;
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    const std::string port = std::to_string(ntohs(local.sin_port));
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    if (::poll(&p, 1, 20000) != 1)
        Say("timeout " + port);
    else
        Say((::read(fd, &byte, 1) == 1 ? "greeted " : "refused ") + port);
}

// clone(CLONE_VM) children run on a stack of their own with raw system calls.
alignas(16) char g_childStack[256 * 1024];
char g_readyText[16];
char* g_holdArgs[4];

__attribute__((no_sanitize("address"))) int ExecInSharedMemory(void*)
{
    ::syscall(SYS_execve, g_holdArgs[0], g_holdArgs, environ);
    ::syscall(SYS_exit, 127L);
    return 0;
}

// Starts "<program> hold <fd>" by way (fork-exec, vfork-exec, clone-vm-exec)
// with every descriptor that is not closed on exec; its pid once it runs the
// program, or -1.
pid_t StartHolder(const std::string& way)
{
    int ready[2];
    if (::pipe(ready) != 0 || ::fcntl(ready[0], F_SETFD, FD_CLOEXEC) != 0)
        return -1;
    std::snprintf(g_readyText, sizeof g_readyText, "%d", ready[1]);
    g_holdArgs[0] = const_cast<char*>(g_program);
    g_holdArgs[1] = const_cast<char*>("hold");
    g_holdArgs[2] = g_readyText;
    g_holdArgs[3] = nullptr;
    pid_t pid = -1;
    if (way == "fork-exec") {
        pid = ::fork();
        if (pid == 0) {
            ::execv(g_holdArgs[0], g_holdArgs);
            ::_exit(127);
        }
    } else if (way == "vfork-exec") {
        pid = ::vfork();
        if (pid == 0) {
            ::execv(g_holdArgs[0], g_holdArgs);
            ::_exit(127);
        }
    } else if (way == "clone-vm-exec") {
        pid = ::clone(ExecInSharedMemory, g_childStack + sizeof g_childStack, CLONE_VM | SIGCHLD, nullptr);
    }
    ::close(ready[1]);
    char b = 0;
    const bool running = pid > 0 && ::read(ready[0], &b, 1) == 1;
    ::close(ready[0]);
    return running ? pid : -1;
}

void Reap(pid_t pid)
{
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
}

// A socket held with a child that runs the program, connected.
void HoldWithChild(const std::string& way)
{
    const int fd = MakeSocket(false);
    const pid_t child = StartHolder(way);
    if (child < 0) {
        Say("no child");
        return;
    }
    ConnectAndReport(fd);
    WaitInputClosed();
    Reap(child);
}

void* ThreadMain(void*)
{
    if (::unshare(CLONE_FILES) != 0) {
        Say("cannot unshare");
        return nullptr;
    }
    if (g_way == "thread") {
        ConnectAndReport(MakeSocket(true));
        WaitInputClosed();
    } else {
        HoldWithChild("fork-exec");
    }
    return nullptr;
}

void* LeaderGoneMain(void*)
{
    // The leader has left once its state is "Z".
    for (int i = 0; i < 20000; ++i) {
        char stat[512] = {};
        const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd >= 0 ? ::read(fd, stat, sizeof stat - 1) : -1;
        if (fd >= 0)
            ::close(fd);
        const char* end = n > 0 ? std::strrchr(stat, ')') : nullptr;
        if (end && end[1] == ' ' && end[2] == 'Z')
            break;
        ::usleep(1000);
    }
    HoldWithChild("fork-exec");
    ::_exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "hold") {
        const int ready = std::atoi(argv[2]);
        if (::write(ready, "r", 1) != 1)
            return 1;
        ::close(ready);
        WaitInputClosed();
        return 0;
    }
    if (argc < 3)
        return 2;
    g_way = argv[1];
    g_port = std::atoi(argv[2]);
    g_program = argc > 3 ? argv[3] : nullptr;
    const bool needsProgram = g_way == "fork-exec" || g_way == "vfork-exec" || g_way == "clone-vm-exec" ||
                              g_way == "thread-fork" || g_way == "leader-exit";
    if (needsProgram != (g_program != nullptr))
        return 2;
    if (g_way == "alone") {
        ConnectAndReport(MakeSocket(true));
        WaitInputClosed();
    } else if (g_way == "clone-vm") {
        const int fd = MakeSocket(true);
        int release[2];
        if (::pipe2(release, O_CLOEXEC) != 0)
            return 1;
        const pid_t child = ::clone(qs_test::HoldInSharedMemory, g_childStack + sizeof g_childStack,
                                    CLONE_VM | SIGCHLD, &release[0]);
        if (child < 0)
            return 1;
        ConnectAndReport(fd);
        WaitInputClosed();
        if (::write(release[1], "x", 1) != 1)
            return 1;
        Reap(child);
    } else if (g_way == "fork-exec" || g_way == "vfork-exec" || g_way == "clone-vm-exec") {
        HoldWithChild(g_way);
    } else if (g_way == "thread" || g_way == "thread-fork") {
        pthread_t thread;
        if (::pthread_create(&thread, nullptr, ThreadMain, nullptr) != 0)
            return 1;
        ::pthread_join(thread, nullptr);
    } else if (g_way == "leader-exit") {
        pthread_t thread;
        if (::pthread_create(&thread, nullptr, LeaderGoneMain, nullptr) != 0)
            return 1;
        ::syscall(SYS_exit, 0L);
    } else {
        return 2;
    }
    return 0;
}
