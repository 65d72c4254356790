// A loopback client that holds its connection in one of the ways a process
// can, for tests of peer checks:
//
//   qs_socket_holder <way> <port> [<program>]
//
// Unless its way says otherwise it claims its socket and connects to
// 127.0.0.1:<port> as our programs do, and prints "greeted <local port>" when
// a first byte arrives, "refused <local port>" when the other end closes
// first ("timeout <local port>" after 20 s), then keeps everything until its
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
// Ways that hide an unclaimed connection from a look at the descriptor
// tables, while a child running "<program> watch <fd>" holds it inherited
// and says how the other end answered:
//   in-flight      its own copy sent to itself over a socket pair and closed
//   io-uring       its own copy kept only as an io_uring fixed file
//   copy-and-close a fork keeps a copy and the process closes its own
//   after-trigger  just after a child running "<program> alone" connected
// Ways that try to act through a signed program's claimed connection, each
// printing "taken <port>" when it could, "refused <port> <why>" otherwise:
//   take-pidfd <program>   takes the child's socket with pidfd_getfd
//   take-ptrace <program>  attaches to the child and opens its memory
// Ways with a child that runs "<program> alone" (it prints the answer):
//   traced <program>       traced from before its exec, and still traced
//   patched <program>      its code written to at its exec, then let go
// And:
//   claim-then-exec <program>
//                  claims, then runs "<program> hold" in its own place with
//                  the socket inherited, while a fork connects it
//   pid-reuse      a child claims the socket and ends, printing
//                  "claimed-by <pid>"; a line on standard input, then the
//                  socket is connected
// The children's parts: "sleep" waits to be killed ("ready" says so first);
// "hold <fd>" writes a byte
// to fd, then waits; "watch
// <fd>" says how the other end of connected socket fd answered, then waits;
// "tell <port> <fd>" connects as "alone" does and writes its socket's
// descriptor number to fd once greeted, then waits.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/PeerClaim/PeerClaim.h"
#include "platform/ProcessInfo/PeerProcess.h"
#include "platform/Settings/Settings.h"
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

std::string PortOf(int fd)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return std::to_string(ntohs(local.sin_port));
}

// "greeted", "refused" or "timeout": how the other end of fd answered.
std::string Answer(int fd)
{
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    if (::poll(&p, 1, 20000) != 1)
        return "timeout";
    return ::recv(fd, &byte, 1, MSG_PEEK) == 1 ? "greeted" : "refused";
}

// Connects fd to the server, claimed as our programs claim theirs unless
// plain.
bool Connect(int fd, bool plain = false)
{
    std::string error;
    if (fd >= 0 && plain) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(g_port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return true;
        error = std::strerror(errno);
    } else if (fd >= 0) {
        // A claim the service refuses is followed by the connection all the
        // same, as an attacker would.
        if (!qs_platform::ClaimSocket(fd, static_cast<uint16_t>(g_port), "", std::chrono::seconds(10),
                                      &error) &&
            error.find("claim refused") == std::string::npos) {
            Say("cannot claim: " + error);
            return false;
        }
        return Connect(fd, true);
    }
    Say("cannot connect: " + error);
    return false;
}

// Claims and connects fd, as the agents do, and says how the other end
// answered.
void ConnectAndReport(int fd)
{
    if (Connect(fd))
        Say(Answer(fd) + " " + PortOf(fd));
}

// clone(CLONE_VM) children run on a stack of their own with raw system calls.
alignas(16) char g_childStack[256 * 1024];
char g_readyText[16];
char* g_holdArgs[5];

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
    g_holdArgs[4] = nullptr;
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

// Runs "<program> <args...>" in a child; its pid, or -1. With quiet its
// output goes nowhere.
pid_t Spawn(std::vector<std::string> args, bool quiet = false)
{
    std::vector<char*> argv;
    args.insert(args.begin(), g_program);
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// An unclaimed connection hidden from a look at the descriptor tables in one
// of the ways, watched by a child that holds it inherited.
void Hidden(const std::string& way)
{
    const int fd = MakeSocket(false);
    pid_t trigger = -1;
    if (way == "after-trigger")
        trigger = Spawn({"alone", std::to_string(g_port)}, true);
    if (!Connect(fd, true))
        return;
    const pid_t watcher = Spawn({"watch", std::to_string(fd)});
    pid_t copy = -1;
    int pair[2] = {-1, -1};
    int ring = -1;
    if (way == "in-flight") {
        if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0)
            return Say("cannot make a socket pair");
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        char byte = 'x';
        iovec iov{&byte, 1};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        if (::sendmsg(pair[0], &msg, 0) != 1)
            return Say("cannot send the socket");
    } else if (way == "io-uring") {
        io_uring_params params{};
        ring = static_cast<int>(::syscall(__NR_io_uring_setup, 4, &params));
        int files[1] = {fd};
        if (ring < 0 || ::syscall(__NR_io_uring_register, ring, IORING_REGISTER_FILES, files, 1) != 0)
            return Say(std::string("cannot use io_uring: ") + std::strerror(errno));
    } else if (way == "copy-and-close") {
        copy = ::fork();
        if (copy == 0) {
            WaitInputClosed();
            ::_exit(0);
        }
    }
    ::close(fd);
    WaitInputClosed();
    for (pid_t pid : {watcher, copy, trigger})
        Reap(pid);
}

// Tries to take a signed child's greeted connection.
void Take(const std::string& way)
{
    int told[2];
    if (::pipe2(told, 0) != 0)
        return Say("cannot make a pipe");
    const pid_t child = Spawn({"tell", std::to_string(g_port), std::to_string(told[1])});
    ::close(told[1]);
    char text[32] = {};
    const ssize_t n = ::read(told[0], text, sizeof text - 1);
    if (n <= 0)
        return Say("no child");
    const int childFd = std::atoi(text);
    const char* port = std::strchr(text, ' ') ? std::strchr(text, ' ') + 1 : "?";
    std::string line(port);
    line.erase(line.find_last_not_of("\n") + 1);
    if (way == "take-pidfd") {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        const int taken = pidfd < 0 ? -1 : static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, childFd, 0));
        Say(taken >= 0 ? "taken " + line : "refused " + line + " " + std::strerror(errno));
    } else {
        const bool attached = ::ptrace(PTRACE_ATTACH, child, nullptr, nullptr) == 0;
        const int attachError = errno;
        const int mem = ::open(("/proc/" + std::to_string(child) + "/mem").c_str(), O_RDWR | O_CLOEXEC);
        if (attached || mem >= 0)
            Say("taken " + line);
        else
            Say("refused " + line + " " + std::strerror(attachError) + ", " + std::strerror(errno));
    }
    WaitInputClosed();
    Reap(child);
}

// A child traced from before its exec of "<program> alone"; with patch, its
// code at the first stop is written to and the trace ended.
void Traced(bool patch)
{
    const std::string port = std::to_string(g_port);
    const pid_t child = ::fork();
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execl(g_program, g_program, "alone", port.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
        return Say("no child");
    if (patch) {
        // The same word written back where the program starts: its page of
        // code is a copy of its own from then on.
        user_regs_struct regs{};
        errno = 0;
        const long word = ::ptrace(PTRACE_GETREGS, child, nullptr, &regs) == 0
                              ? ::ptrace(PTRACE_PEEKTEXT, child, reinterpret_cast<void*>(regs.rip), nullptr)
                              : -1;
        if (errno != 0 ||
            ::ptrace(PTRACE_POKETEXT, child, reinterpret_cast<void*>(regs.rip),
                     reinterpret_cast<void*>(word)) != 0 ||
            ::ptrace(PTRACE_DETACH, child, nullptr, nullptr) != 0)
            return Say(std::string("cannot patch: ") + std::strerror(errno));
        ::waitpid(child, &status, 0);
        return;
    }
    for (int signal = 0;;) {
        ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
        if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
            return;
        signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
    }
}

// Claims the socket, then runs "<program> hold" in this process's place while
// a fork connects it.
void ClaimThenExec()
{
    const int fd = MakeSocket(false);
    std::string error;
    if (!qs_platform::ClaimSocket(fd, static_cast<uint16_t>(g_port), "", std::chrono::seconds(10), &error))
        return Say("cannot claim: " + error);
    int ready[2];
    if (::pipe(ready) != 0)
        return Say("cannot make a pipe");
    const pid_t connector = ::fork();
    if (connector == 0) {
        ::close(ready[1]);
        char b = 0;
        if (::read(ready[0], &b, 1) == 1 && Connect(fd, true))
            Say(Answer(fd) + " " + PortOf(fd));
        WaitInputClosed();
        ::_exit(0);
    }
    ::close(ready[0]);
    const std::string readyText = std::to_string(ready[1]);
    ::execl(g_program, g_program, "hold", readyText.c_str(), static_cast<char*>(nullptr));
    Say("cannot run the program");
}

// A child claims the socket and ends; a line of input, then it is connected.
void PidReuse()
{
    const int fd = MakeSocket(false);
    const pid_t claimer = ::fork();
    if (claimer == 0) {
        std::string error;
        if (!qs_platform::ClaimSocket(fd, static_cast<uint16_t>(g_port), "", std::chrono::seconds(10),
                                      &error))
            Say("cannot claim: " + error);
        else
            Say("claimed-by " + std::to_string(::getpid()));
        ::_exit(0);
    }
    Reap(claimer);
    char b = 0;
    while (::read(0, &b, 1) == 1 && b != '\n') {
    }
    if (Connect(fd, true))
        Say(Answer(fd) + " " + PortOf(fd));
    WaitInputClosed();
}

} // namespace

int main(int argc, char** argv)
{
    qs_platform::ProtectThisProcess();
    qs_settings::ReadInheritedSettings();
    if (argc == 3 && std::string(argv[1]) == "hold") {
        const int ready = std::atoi(argv[2]);
        if (::write(ready, "r", 1) != 1)
            return 1;
        ::close(ready);
        WaitInputClosed();
        return 0;
    }
    if (argc == 2 && (std::string(argv[1]) == "sleep" || std::string(argv[1]) == "ready")) {
        if (std::string(argv[1]) == "ready")
            Say("ready");
        for (;;)
            ::pause();
    }
    if (argc == 3 && std::string(argv[1]) == "watch") {
        const int fd = std::atoi(argv[2]);
        Say(Answer(fd) + " " + PortOf(fd));
        WaitInputClosed();
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "tell") {
        g_port = std::atoi(argv[2]);
        const int fd = MakeSocket(true);
        if (!Connect(fd) || Answer(fd) != "greeted")
            return 1;
        const std::string text = std::to_string(fd) + " " + PortOf(fd) + "\n";
        if (::write(std::atoi(argv[3]), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return 1;
        WaitInputClosed();
        return 0;
    }
    if (argc < 3)
        return 2;
    g_way = argv[1];
    g_port = std::atoi(argv[2]);
    g_program = argc > 3 ? argv[3] : nullptr;
    const bool needsProgram =
        g_way != "alone" && g_way != "thread" && g_way != "clone-vm" && g_way != "pid-reuse";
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
    } else if (g_way == "in-flight" || g_way == "io-uring" || g_way == "copy-and-close" ||
               g_way == "after-trigger") {
        Hidden(g_way);
    } else if (g_way == "take-pidfd" || g_way == "take-ptrace") {
        Take(g_way);
    } else if (g_way == "traced" || g_way == "patched") {
        Traced(g_way == "patched");
    } else if (g_way == "claim-then-exec") {
        ClaimThenExec();
    } else if (g_way == "pid-reuse") {
        PidReuse();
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
