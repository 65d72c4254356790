#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <limits>

#include "Tavio/common/services/RemoteVPNServiceChannel.h"

namespace {

// Run as the console user, the client can't read the image of root's
// daemon; root itself always can, so it still asks for the signature.
TEST(RemoteVPNServerCheck, RootsImageIsClosedOnlyToAnotherUser)
{
    EXPECT_FALSE(Tavio::RootImageClosedToUser(::getpid()));
    EXPECT_FALSE(Tavio::RootImageClosedToUser(0));
    EXPECT_FALSE(Tavio::RootImageClosedToUser(std::numeric_limits<pid_t>::max())); // no such process
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root rights to look at root's process as another user";
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(Tavio::RootImageClosedToUser(parent) && !Tavio::RootImageClosedToUser(::getpid()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
