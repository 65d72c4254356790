#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <utmp.h>

#include "platform/ConsoleUser/ConsoleUser.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ScratchDir.h"

namespace {

struct LogindCase {
    const char* seat;
    const char* session;
    const char* user;
};

TEST(ConsoleUserLogind, TheActiveGraphicalUserSessionOfSeat0)
{
    const LogindCase cases[] = {
        {"ACTIVE=c2\nACTIVE_UID=1000\n", "USER=alice\nCLASS=user\nTYPE=wayland\nACTIVE=1\n", "alice"},
        {"ACTIVE=c2\n", "USER=bob\nCLASS=user\nTYPE=x11\n", "bob"},
        {"ACTIVE=c2\n", "USER=gdm\nCLASS=greeter\nTYPE=wayland\n", "loginwindow"},
        {"ACTIVE=c2\n", "USER=alice\nCLASS=lock-screen\nTYPE=x11\n", "loginwindow"},
        {"ACTIVE=c2\n", "USER=alice\nCLASS=user\nTYPE=tty\n", ""},
        {"ACTIVE=c2\n", "USER=svc\nCLASS=background\nTYPE=x11\n", ""},
        {"ACTIVE_UID=1000\n", "USER=alice\nCLASS=user\nTYPE=x11\n", ""},
        {"ACTIVE=../c2\n", "USER=alice\nCLASS=user\nTYPE=x11\n", ""},
    };
    for (const auto& c : cases) {
        qs_test::ScratchDir dir;
        dir.Write("seats/seat0", c.seat);
        dir.Write("sessions/c2", c.session);
        EXPECT_EQ(qs_platform::ConsoleUserFromLogind(dir.Path()), c.user) << c.seat << c.session;
    }
    qs_test::ScratchDir empty;
    EXPECT_EQ(qs_platform::ConsoleUserFromLogind(empty.Path()), "");
}

utmp Entry(short type, const char* user, const char* line, const char* host)
{
    utmp e;
    std::memset(&e, 0, sizeof e);
    e.ut_type = type;
    std::strncpy(e.ut_user, user, sizeof e.ut_user);
    std::strncpy(e.ut_line, line, sizeof e.ut_line);
    std::strncpy(e.ut_host, host, sizeof e.ut_host);
    return e;
}

TEST(ConsoleUserUtmp, TheUserLoggedInOnAnXDisplay)
{
    qs_test::ScratchDir dir;
    const std::string path = dir / "utmp";
    {
        std::ofstream out(path, std::ios::binary);
        for (const utmp& e :
             {Entry(LOGIN_PROCESS, "LOGIN", "tty1", ""), Entry(USER_PROCESS, "ssh", "pts/0", "10.0.0.1"),
              Entry(DEAD_PROCESS, "old", ":1", ""), Entry(USER_PROCESS, "carol", "tty2", ":0")})
            out.write(reinterpret_cast<const char*>(&e), sizeof e);
    }
    EXPECT_EQ(qs_platform::ConsoleUserFromUtmp(path), "carol");
    EXPECT_EQ(qs_platform::ConsoleUserFromUtmp(dir / "missing"), "");
}

TEST(ConsoleUserSetting, ThePinnedNameWinsUntilCleared)
{
    const std::string machine = qs_platform::CopyConsoleUser();
    qs_settings::Set("ConsoleUser", "qs-pinned");
    EXPECT_EQ(qs_platform::CopyConsoleUser(), "qs-pinned");
    qs_settings::Set("ConsoleUser", "");
    EXPECT_EQ(qs_platform::CopyConsoleUser(), machine);
}

// The records of the folder the setting names are read at each call, so a
// switch of the active session shows at once; the pin still wins.
TEST(ConsoleUserSetting, TheSessionsFolderIsReadAtEachCall)
{
    qs_test::ScratchDir dir;
    dir.Write("sessions/c1", "USER=alice\nCLASS=user\nTYPE=x11\n");
    dir.Write("sessions/c2", "USER=bob\nCLASS=user\nTYPE=x11\n");
    dir.Write("seats/seat0", "ACTIVE=c1\n");
    qs_settings::Set("ConsoleSessionsFolder", dir.Path());
    EXPECT_EQ(qs_platform::CopyConsoleUser(), "alice");
    dir.Write("seats/seat0", "ACTIVE=c2\n");
    EXPECT_EQ(qs_platform::CopyConsoleUser(), "bob");
    qs_settings::Set("ConsoleUser", "qs-pinned");
    EXPECT_EQ(qs_platform::CopyConsoleUser(), "qs-pinned");
    qs_settings::Set("ConsoleUser", "");
    dir.Write("seats/seat0", "");
    EXPECT_EQ(qs_platform::CopyConsoleUser(), "") << "the folder holds the answer, nobody";
    qs_settings::Set("ConsoleSessionsFolder", "");
}

} // namespace
