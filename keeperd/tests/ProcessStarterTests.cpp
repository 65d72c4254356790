// The real argument-vector starter: exit statuses, programs that cannot
// start, a detached program that outlives the call, and what it inherits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "keeperd/ProcessStarter.h"
#include "testsupport/ScratchDir.h"

namespace {

TEST(ProcessStarter, ReportsExitStatusAndFailedStarts)
{
    keeperd::IProcessStarter& starter = keeperd::GetProcessStarter();
    EXPECT_EQ(starter.RunAndWait({"/bin/sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(starter.RunAndWait({"/bin/sh", "-c", "kill -TERM $$"}), 128 + 15);
    EXPECT_EQ(starter.RunAndWait({"/nonexistent/program"}), -1);
    EXPECT_EQ(starter.RunAndWait({}), -1);
    EXPECT_FALSE(starter.StartDetached({"/nonexistent/InstallerHelper"}));
}

TEST(ProcessStarter, DetachedProgramRunsInItsOwnSessionWithItsArgumentsAsGiven)
{
    qs_test::ScratchDir dir;
    const std::string fifo = dir / "args";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(keeperd::GetProcessStarter().StartDetached(
        {"/bin/sh", "-c", "{ printf '%s|' \"$0\" \"$1\"; ps -o sid= -p $$; } > \"$2\"", "a b", "it's",
         fifo}));
    // Opening the fifo waits for the program to open it; reading ends when it closes it.
    const std::string text = qs_test::ReadFile(fifo);
    ASSERT_EQ(text.rfind("a b|it's|", 0), 0u) << text;
    EXPECT_NE(std::stol(text.substr(9)), static_cast<long>(getsid(0))) << "a session of its own";
}

// A descriptor the process holds open without close-on-exec (as a hosted
// library may) reaches neither kind of program; the standard three do.
TEST(ProcessStarter, ProgramsInheritOnlyTheStandardDescriptors)
{
    qs_test::ScratchDir dir;
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    // Writes which of 0, 1, 2 and the leaked descriptor the shell holds to $0.
    const std::string check = "exec > \"$0\"; for fd in 0 1 2 " + std::to_string(leaked) +
                              "; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $fd; done; true";
    keeperd::IProcessStarter& starter = keeperd::GetProcessStarter();
    const std::string waited = dir / "waited";
    EXPECT_EQ(starter.RunAndWait({"/bin/sh", "-c", check, waited}), 0);
    EXPECT_EQ(qs_test::ReadFile(waited), "0 1 2 ");

    const std::string fifo = dir / "detached";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(starter.StartDetached({"/bin/sh", "-c", check, fifo}));
    EXPECT_EQ(qs_test::ReadFile(fifo), "0 1 2 ");
    close(leaked);
}

} // namespace
