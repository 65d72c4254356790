// The open stand-in given a URL: recorded under the root folder, handed to
// xdg-open only when the setting asks.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

#include "platform/Settings/Settings.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"

namespace {

std::string Open(const qs_test::ScratchDir& dir, const std::string& env, const std::string& args, int* status)
{
    return qs_test::ShellRun("QS_ROOT_FOLDER='" + dir.Path() + "' PATH='" + dir.Path() + "/bin':\"$PATH\" " +
                                 env + " '" + qs_settings::Get("ToolsFolder") + "/open' " + args + " 2>&1",
                             status);
}

} // namespace

TEST(OpenStandIn, RecordsExactlyOneUrlAndHandsItToXdgOpenOnlyWhenAsked)
{
    qs_test::ScratchDir dir;
    dir.Write("bin/xdg-open", "#!/bin/sh\necho \"$#:$1\" >> '" + dir.Path() + "/xdg.log'\nexit 3\n");
    ASSERT_EQ(qs_test::ShellRun("chmod 755 '" + dir.Path() + "/bin/xdg-open'"), "");
    const std::string url = "https://192.0.2.7/guest/posture_results.php?host_id=ab cd";
    int status = -1;
    Open(dir, "", "'https://192.0.2.7/guest/posture_results.php?host_id=ab'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(qs_test::ReadFile(dir / "var/run/open/urls"),
              "https://192.0.2.7/guest/posture_results.php?host_id=ab\n");
    EXPECT_EQ(qs_test::ReadFile(dir / "xdg.log"), "") << "not handed on by default";

    Open(dir, "QS_OPEN_URLS_WITH_XDG_OPEN=true", "'https://192.0.2.7/x?a=1&b=2'", &status);
    EXPECT_EQ(WEXITSTATUS(status), 3) << "xdg-open's own status";
    EXPECT_EQ(qs_test::ReadFile(dir / "xdg.log"), "1:https://192.0.2.7/x?a=1&b=2\n");

    for (const std::string& bad :
         {std::string("'https://192.0.2.7/a' 'https://192.0.2.7/b'"), std::string("'" + url + "'")}) {
        Open(dir, "", bad, &status);
        EXPECT_EQ(WEXITSTATUS(status), 2) << bad;
    }
    EXPECT_EQ(qs_test::ReadFile(dir / "var/run/open/urls"),
              "https://192.0.2.7/guest/posture_results.php?host_id=ab\nhttps://192.0.2.7/x?a=1&b=2\n");
}
