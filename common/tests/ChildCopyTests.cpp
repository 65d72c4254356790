// The checked copy of a file is never open for writing in this process: a
// child forked by another thread while the copy is written holds nothing that
// keeps the copy from being run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "testsupport/ScratchDir.h"

using VELMAR_COMMON::SystemUtils;

namespace {

// Holds every read of one file (fanotify permission events, root only) and,
// at the first, forks a child that keeps what this process holds at that
// moment until the end of the test, as a spawn's child does until its exec.
class ForkAtFirstRead {
public:
    explicit ForkAtFirstRead(const std::string& path)
    {
        m_fan.Reset(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC));
        if (!m_fan) {
            m_why = std::string("fanotify_init: ") + std::strerror(errno);
            return;
        }
        if (::fanotify_mark(m_fan.Get(), FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
            m_why = std::string("fanotify_mark: ") + std::strerror(errno);
            return;
        }
        if (::pipe2(m_stop, O_CLOEXEC) != 0 || ::pipe2(m_hold, O_CLOEXEC) != 0) {
            m_why = "pipe2 failed";
            return;
        }
        m_watcher = std::thread([this] { Watch(); });
    }
    ~ForkAtFirstRead()
    {
        if (m_watcher.joinable()) {
            if (::write(m_stop[1], "x", 1) != 1)
                ADD_FAILURE() << "cannot stop the watcher";
            m_watcher.join();
        }
        EndChild();
        for (int fd : {m_stop[0], m_stop[1], m_hold[0], m_hold[1]})
            if (fd >= 0)
                ::close(fd);
    }
    ForkAtFirstRead(const ForkAtFirstRead&) = delete;
    ForkAtFirstRead& operator=(const ForkAtFirstRead&) = delete;

    // "" when the reads are held, else why not.
    const std::string& Why() const { return m_why; }
    bool Forked() const { return m_child.load() > 0; }
    void EndChild()
    {
        const pid_t child = m_child.exchange(0);
        if (child <= 0)
            return;
        ::close(m_hold[1]);
        m_hold[1] = -1;
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }

private:
    void Watch()
    {
        for (;;) {
            pollfd fds[2] = {{m_fan.Get(), POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0)
                return;
            alignas(fanotify_event_metadata) char buffer[4096];
            ssize_t len = ::read(m_fan.Get(), buffer, sizeof buffer);
            if (len <= 0)
                return;
            for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); FAN_EVENT_OK(event, len);
                 event = FAN_EVENT_NEXT(event, len)) {
                if (m_child.load() == 0 && !m_forkedOnce) {
                    m_forkedOnce = true;
                    const pid_t child = ::fork();
                    if (child == 0) {
                        ::close(m_hold[1]);
                        ::close(m_fan.Get());
                        char c;
                        ::_exit(::read(m_hold[0], &c, 1) < 0 ? 1 : 0); // until the test lets go
                    }
                    m_child.store(child);
                }
                fanotify_response response{event->fd, FAN_ALLOW};
                // A failed answer leaves the read refused: the copy then fails.
                const ssize_t answered = ::write(m_fan.Get(), &response, sizeof response);
                (void)answered;
                ::close(event->fd);
            }
        }
    }

    qs_posix::UniqueFd m_fan;
    int m_stop[2] = {-1, -1};
    int m_hold[2] = {-1, -1};
    std::atomic<pid_t> m_child{0};
    bool m_forkedOnce = false;
    std::string m_why;
    std::thread m_watcher;
};

// The exit status of the program at path run directly, or -errno when it
// cannot be started.
int RunDirectly(const std::string& path)
{
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp);
    if (rc != 0)
        return -rc;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ChildCopy, ACopyRunsAtOnceWhileAChildForkedDuringItsWritingLives)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hold the reads of the copied file";
    qs_test::ScratchDir dir;
    const std::string source = dir.Write("user/script.sh", "#!/bin/sh\nexit 7\n");
    ASSERT_EQ(::chmod(source.c_str(), 0755), 0);
    const std::string own = dir / "own";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);

    ForkAtFirstRead forker(source);
    if (!forker.Why().empty())
        GTEST_SKIP() << "no fanotify permission events here: " << forker.Why();
    std::string copy;
    std::string error;
    ASSERT_TRUE(SystemUtils::CopyFileForValidation(source, own, copy, error)) << error;
    ASSERT_TRUE(forker.Forked()) << "the copy read its source";
    EXPECT_EQ(RunDirectly(copy), 7) << "-" << ETXTBSY << " is \"Text file busy\"";
    forker.EndChild();
}

} // namespace
