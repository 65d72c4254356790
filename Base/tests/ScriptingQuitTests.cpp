// The scripting bridge's quit reaches the menu-bar application only from a
// process of its own user: the osascript stand-in run by that user ends it
// through its quit path; a request from another user is ignored.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/AppKit/NSApplication.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/OtherUser.h"
#include "testsupport/ScratchDir.h"

namespace {

using qs_test::AsNobody;

TEST(ScriptingQuitTest, OnlyTheApplicationsOwnUserQuitsIt)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run the application as another user";
    qs_test::ScratchDir root;
    // The application, the tool and the pinned CA where the other user can
    // reach them.
    qs_test::StagedForOtherUsers staged(root);
    if (!staged.Unreachable().empty())
        GTEST_SKIP() << staged.Unreachable();
    ASSERT_EQ(::chmod(root.Path().c_str(), 0777), 0);
    const std::filesystem::path built = QS_MACSENTREL;
    const std::string app = staged.Copy(built.parent_path().parent_path().parent_path()) +
                            "/Contents/MacOS/" + built.filename().string();
    const std::string osascript = staged.CopyInto("tools", qs_settings::Get("ToolsFolder") + "/osascript");
    const std::string anchor = staged.Copy(qs_settings::Get("CodeSigningAnchorFile"));
    std::vector<std::string> env = {"QS_ROOT_FOLDER=" + root.Path(), "HOME=" + root.Path(),
                                    "QS_CODESIGN_ANCHOR_FILE=" + anchor};
    for (const std::string& e : staged.Env())
        env.push_back(e);

    qs_test::ChildProcess application;
    ASSERT_TRUE(application.Start(AsNobody({app, "--console"}), env));
    ASSERT_TRUE(application.ReadUntil("console: status item: "));

    // Root's request is ignored; root's osascript addresses the console user.
    qs_settings::Set("RootFolder", root.Path());
    std::vector<pid_t> pids;
    for (const auto& entry : QSRunningApplicationsOf(65534)) {
        EXPECT_EQ(entry->localizedName(), "QuillgateSentrel");
        pids.push_back(entry->processIdentifier());
    }
    ASSERT_EQ(pids.size(), 1u);
    QSPostQuitRequest(pids[0]);
    const std::string quit = "tell application \"QuillgateSentrel\" to quit";
    qs_test::ChildProcess asRoot;
    ASSERT_TRUE(asRoot.Start({osascript, "-e", quit}, env));
    EXPECT_EQ(asRoot.Wait(), 0);
    std::vector<std::string> lines;
    EXPECT_TRUE(application.ReadUntil(
        "quit request from pid " + std::to_string(::getpid()) + " of another user ignored", &lines));
    EXPECT_EQ(::kill(pids[0], 0), 0);
    qs_settings::Set("RootFolder", "/");

    qs_test::ChildProcess asUser;
    ASSERT_TRUE(asUser.Start(AsNobody({osascript, "-e", quit}), env));
    EXPECT_EQ(asUser.Wait(), 0);
    EXPECT_TRUE(application.ReadUntil("Quit requested by the scripting bridge.", &lines));
    EXPECT_EQ(application.Wait(), 0);
}

} // namespace
