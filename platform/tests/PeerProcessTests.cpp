// The sender of a message, pinned: the parsers of the /proc texts it reads,
// the judgement of who can change a file of code, the pin against a process
// that has ended or whose id came round again, and how a process protects
// itself.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ProcessInfo/PeerProcess.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/OtherUser.h"
#include "testsupport/ScratchDir.h"

namespace {

using qs_platform::CodeOwners;
using qs_platform::PeerProcess;

std::chrono::nanoseconds BootNow()
{
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

std::unique_ptr<PeerProcess> PinNow(pid_t pid, std::string* why = nullptr)
{
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return PeerProcess::Pin(pid, ::geteuid(), pidfd, BootNow(), why);
}

TEST(PeerProcessParsers, ReadTheFieldsTheCheckUses)
{
    // A command name with blanks and parentheses; fields 22, 26, 28, 47, 48.
    std::string stat = "4242 (a) b) c) S";
    for (int field = 4; field <= 52; ++field)
        stat += " " + std::to_string(field == 22   ? 777
                                     : field == 26 ? 4096
                                     : field == 28 ? 8192
                                     : field == 47 ? 12288
                                     : field == 48 ? 16384
                                                   : field);
    qs_platform::ProcStatFields fields;
    ASSERT_TRUE(qs_platform::ParseProcStatFields(stat, &fields));
    EXPECT_EQ(fields.startTime, 777u);
    EXPECT_EQ(fields.startCode, 4096u);
    EXPECT_EQ(fields.startStack, 8192u);
    EXPECT_EQ(fields.startBrk, 12288u);
    EXPECT_EQ(fields.argStart, 16384u);
    EXPECT_FALSE(qs_platform::ParseProcStatFields("4242 (short) S 1 2 3", &fields));
    EXPECT_FALSE(qs_platform::ParseProcStatFields("no parenthesis", &fields));

    qs_platform::ProcStatus status;
    ASSERT_TRUE(qs_platform::ParseProcStatus("Name:\tx\nTracerPid:\t31\nUid:\t1000\t0\t0\t0\n", &status));
    EXPECT_EQ(status.tracerPid, 31);
    EXPECT_EQ(status.effectiveUid, 0);
    EXPECT_FALSE(qs_platform::ParseProcStatus("Name:\tx\nUid:\t1000\t0\t0\t0\n", &status));

    std::vector<qs_platform::CodeMapping> maps;
    ASSERT_TRUE(qs_platform::ParseProcMaps(
        "55d0a000-55d0b000 r-xp 00001000 fe:01 1234                       /usr/bin/prog name\n"
        "7f00-8f00 rw-p 00000000 00:00 0 \n"
        "9f00-af00 r-xp 00000000 00:05 77   /memfd:x (deleted)\n"
        "ffff0000-ffff1000 r-xp 00000000 00:00 0                  [vdso]\n",
        &maps));
    ASSERT_EQ(maps.size(), 4u);
    EXPECT_TRUE(maps[0].executable);
    EXPECT_EQ(maps[0].path, "/usr/bin/prog name");
    EXPECT_EQ(maps[0].devMajor, 0xfeu);
    EXPECT_EQ(maps[0].inode, 1234u);
    EXPECT_FALSE(maps[1].executable);
    EXPECT_EQ(maps[1].path, "");
    EXPECT_TRUE(maps[2].deleted);
    EXPECT_EQ(maps[2].path, "/memfd:x");
    EXPECT_EQ(maps[3].path, "[vdso]");
    EXPECT_FALSE(qs_platform::ParseProcMaps("not a mapping\n", &maps));

    std::vector<qs_platform::MappingPrivatePages> pages;
    ASSERT_TRUE(
        qs_platform::ParseProcSmaps("1000-2000 r-xp 00000000 fe:01 1 /a\nSize: 4 kB\nAnonymous: 4 kB\n"
                                    "3000-4000 rw-p 00000000 00:00 0\nAnonymous: 8 kB\n",
                                    &pages));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[0].executable);
    EXPECT_EQ(pages[0].anonymousKb, 4u);
    EXPECT_EQ(pages[1].anonymousKb, 8u);
}

// A file of code is in trusted hands when it and every folder above it
// belong to a trusted owner and nobody else may write them (a sticky
// folder's entries only their owners may move).
TEST(PeerProcessCode, WhoCanChangeAFileOfCode)
{
    qs_test::ScratchDir dir;
    const uid_t self = ::geteuid();
    const CodeOwners owners({0, self});
    const auto file = [&](const std::string& name, mode_t mode) {
        const std::string path = dir.Write(name, "code");
        ::chmod(path.c_str(), mode);
        return path;
    };
    const auto folder = [&](const std::string& name, mode_t mode) {
        const std::string path = dir / name;
        ::mkdir(path.c_str(), 0755);
        ::chmod(path.c_str(), mode);
        return path;
    };
    folder("open", 0777);
    folder("sticky", 01777);
    const std::string good = file("good.so", 0755);
    const std::string written = file("written.so", 0777);
    const std::string inOpen = file("open/lib.so", 0755);
    const std::string inSticky = file("sticky/lib.so", 0755);
    ::symlink(good.c_str(), (dir / "link.so").c_str());
    struct stat st {};
    ASSERT_EQ(::stat(good.c_str(), &st), 0);
    const struct {
        std::string path;
        ino_t inode;
        const char* why; // "" when trusted
    } cases[] = {
        {good, st.st_ino, ""},
        {good, st.st_ino + 1, "no longer the file that was loaded"},
        {written, 0, "may be written by others"},
        {inOpen, 0, "open may be written by others"},
        {inSticky, 0, ""},
        {dir / "link.so", 0, "is a link"},
        {dir / "missing.so", 0, "cannot be looked at"},
        {"relative.so", 0, "no absolute path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string why = qs_platform::WhyChangeableCode(c.path, st.st_dev, c.inode, owners);
        if (*c.why == '\0')
            EXPECT_EQ(why, "");
        else
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // Another user's file, or a folder of another user's, is not trusted.
    if (self == 0) {
        const std::string theirs = file("theirs.so", 0755);
        ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
        EXPECT_NE(qs_platform::WhyChangeableCode(theirs, 0, 0, owners).find("belongs to uid 4242"),
                  std::string::npos);
        const std::string theirFolder = folder("their-folder", 0755);
        const std::string inside = file("their-folder/lib.so", 0755);
        ASSERT_EQ(::chown(theirFolder.c_str(), 4242, 4242), 0);
        EXPECT_NE(
            qs_platform::WhyChangeableCode(inside, 0, 0, owners).find("their-folder belongs to uid 4242"),
            std::string::npos);
        EXPECT_EQ(qs_platform::WhyChangeableCode(inside, 0, 0, CodeOwners({0, 4242})), "");
    }
}

// A pin holds only the process that sent: one that has ended, or one that
// started after the message was read (its id came round again), is none.
TEST(PeerProcessPin, OnlyTheSenderItselfIsPinned)
{
    qs_test::ChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "read x"}, {}));
    const pid_t pid = child.Pid();
    std::string why;
    // A message read before the process started was not its own.
    EXPECT_EQ(PeerProcess::Pin(pid, ::geteuid(), -1, std::chrono::seconds(1), &why), nullptr);
    EXPECT_NE(why.find("started after the message was sent"), std::string::npos) << why;

    std::unique_ptr<PeerProcess> byPidfd = PinNow(pid);
    std::unique_ptr<PeerProcess> byStart = PeerProcess::Pin(pid, ::geteuid(), -1, BootNow(), &why);
    ASSERT_TRUE(byPidfd) << why;
    ASSERT_TRUE(byStart) << why;
    EXPECT_TRUE(byPidfd->Alive());
    EXPECT_TRUE(byStart->Alive());
    EXPECT_TRUE(byPidfd->SameAs(*byStart));
    qs_platform::ExecStamp stamp;
    EXPECT_TRUE(byPidfd->Stamp(&stamp));

    ASSERT_TRUE(child.Write("\n"));
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_FALSE(byPidfd->Alive());
    EXPECT_FALSE(byStart->Alive());
    EXPECT_FALSE(byPidfd->Stamp(&stamp));
    EXPECT_EQ(PinNow(pid, &why), nullptr);
}

// Another program run in the same process has another stamp.
TEST(PeerProcessPin, AnotherProgramInTheSameProcessHasAnotherStamp)
{
    qs_test::ChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "read x; exec /bin/cat"}, {}));
    std::unique_ptr<PeerProcess> process = PinNow(child.Pid());
    ASSERT_TRUE(process);
    qs_platform::ExecStamp before, after;
    ASSERT_TRUE(process->Stamp(&before));
    // cat's echo says it runs.
    ASSERT_TRUE(child.Write("\nping\n"));
    ASSERT_EQ(child.ReadLine(), "ping");
    ASSERT_TRUE(process->Stamp(&after));
    EXPECT_NE(before, after);
    EXPECT_TRUE(process->Alive());
    child.Signal(SIGKILL);
}

// A process of another user is protected once it is closed to its user; a
// process of this process's own user, when this one is not root, is no
// stronger than this one and is not looked at.
TEST(PeerProcessProtection, AProcessClosedToItsUserIsProtected)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run processes of another user";
    qs_test::ScratchDir dir;
    qs_test::StagedForOtherUsers staged(dir);
    if (!staged.Unreachable().empty())
        GTEST_SKIP() << staged.Unreachable();
    const std::string holder = staged.Copy(QS_SOCKET_HOLDER);
    const CodeOwners owners = CodeOwners::OfThisProcess();
    const struct {
        const char* name;
        std::vector<std::string> command;
        const char* why; // "" when protected
    } cases[] = {
        {"a signed program's way", {holder, "ready"}, ""},
        {"a program open to its user",
         {"/bin/sh", "-c", "echo ready; read x"},
         "its own user may inspect and trace it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::ChildProcess child;
        ASSERT_TRUE(child.Start(qs_test::AsNobody(c.command), staged.Env()));
        // It says so once it runs, the holder after it made itself protected.
        ASSERT_EQ(child.ReadLine(), "ready");
        std::unique_ptr<PeerProcess> process = PinNow(child.Pid());
        ASSERT_TRUE(process);
        const std::string why = qs_platform::WhyNotProtected(*process, owners);
        if (*c.why == '\0')
            EXPECT_EQ(why, "");
        else
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        child.Signal(SIGKILL);
    }
    // Seen by a process of nobody's own, nobody's open process is not looked at.
    const int status = qs_test::RunAsNobody([] {
        qs_test::ChildProcess child;
        if (!child.Start({"/bin/sleep", "30"}, {}))
            return 2;
        std::unique_ptr<PeerProcess> process = PinNow(child.Pid());
        const bool unlooked = process && qs_platform::WhyNotProtected(*process, CodeOwners({0})).empty();
        child.Signal(SIGKILL);
        return unlooked ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

} // namespace
