// The detached start of a program: its own session, standard streams on
// /dev/null, no descriptor of the parent beyond them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Sentrel/UIControllers/ProcessSpawner.h"
#include "testsupport/ScratchDir.h"

namespace {

// The file's content once the writer has renamed it into place (at most 10 s).
std::string WaitForFile(const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::access(path.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ProcessSpawnerTest, StartsDetachedWithNothingInherited)
{
    qs_test::ScratchDir dir;
    int leak[2];
    ASSERT_EQ(::pipe(leak), 0); // inheritable unless the spawner closes it
    const std::string out = dir / "facts";
    // Facts of the shell itself. Its descriptors are listed first, by one
    // child writing to a file: the pipe of a pipeline or a command
    // substitution would be among them, on the lowest free numbers, which the
    // leak pipe may have.
    const std::string script = "ls /proc/$$/fd > \"$1.fds\"; "
                               "f=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 | tr '\\n' ' '); "
                               "n=$(tr '\\n' ',' < \"$1.fds\"); s=$(ps -o sid= -p $$ | tr -d ' '); "
                               "echo \"$s $$ $f $n\" > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"";
    CPosixProcessSpawner spawner;
    ASSERT_EQ(spawner.SpawnDetached({"/bin/sh", "-c", script, "sh", out}), 0);
    std::istringstream facts(WaitForFile(out));
    std::string sid, pid, in0, out1, err2, fds;
    facts >> sid >> pid >> in0 >> out1 >> err2 >> fds;
    EXPECT_EQ(sid, pid);
    EXPECT_EQ(in0, "/dev/null");
    EXPECT_EQ(out1, "/dev/null");
    EXPECT_EQ(err2, "/dev/null");
    for (int fd : leak)
        EXPECT_EQ(("," + fds).find("," + std::to_string(fd) + ","), std::string::npos) << fds;
    ::close(leak[0]);
    ::close(leak[1]);

    EXPECT_EQ(spawner.SpawnDetached({}), EINVAL);
    EXPECT_EQ(spawner.SpawnDetached({(dir / "missing").c_str()}), ENOENT);
}

} // namespace
