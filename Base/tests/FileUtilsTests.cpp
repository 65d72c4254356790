/*
 * Checks the helpers that find, copy, delete and create files by path or pattern, and those that
 * change the kind of the running application or activate another one. The file work stays in a
 * scratch folder and mostly runs through one table, whose rows prepare, act and inspect in turn.
 * The application tests read results back from the shared application object, so the order of
 * their steps matters: a forced failure must be lifted before later calls can succeed. Where a
 * function returns nothing, its log line is the evidence.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "Base/Utils/KnLogHelper.h"
#include "Base/Utils/MacAppUtil.h"
#include "Base/tests/UITestSupport.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/Settings/Settings.h"

namespace {

// Examines the link itself rather than its target, which the link cases need: a removed link must
// read as gone although the folder it pointed to is still there.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Returns the permission bits including setuid, setgid and sticky, without the file type. A
// missing path gives 0, so a comparison with a mode such as 0700 fails for it as well.
unsigned Mode(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class FileUtilsTest : public qs_base_test::UITest {};

TEST_F(FileUtilsTest, FileFunctionsOnScratchFolders)
{
    const std::string d = scratch / "logs";
    // Each case runs on a fresh folder "logs" holding what "make" puts there.
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        // Returns one result for the row; where several calls are involved they are joined, and
        // "expected" applies to the whole expression.
        std::function<bool(const std::string&)> act;
        bool expected;
        // May be null, in which case the result of "act" is all that is compared.
        std::function<void(const std::string&)> check;
    } cases[] = {
        {"no tar file matches", [](auto&) {}, [](auto& d) { return FileExist((d + "/*.tar").c_str()); },
         false, nullptr},
        {"a tar file matches", [&](auto&) { scratch.Write("logs/a.tar", "x"); },
         [](auto& d) { return FileExist((d + "/*.tar").c_str()); }, true, nullptr},
        {"deleting the tar pattern removes the files",
         [&](auto&) {
             // Two files fit *.tar and one does not, so the row shows both that all matches go and
             // that the rest stays. DeleteDirectory is thus expected to take plain files too.
             scratch.Write("logs/a.tar", "x");
             scratch.Write("logs/b.tar", "x");
             scratch.Write("logs/keep.log", "x");
         },
         [](auto& d) { return DeleteDirectory((d + "/*.tar").c_str()); }, true,
         [](auto& d) {
             EXPECT_FALSE(Exists(d + "/a.tar"));
             EXPECT_FALSE(Exists(d + "/b.tar"));
             EXPECT_TRUE(Exists(d + "/keep.log"));
         }},
        {"deleting a pattern that matches nothing", [](auto&) {},
         [](auto& d) { return DeleteFile((d + "/*.zip").c_str()); }, true, nullptr},
        {"deleting a folder as a file keeps it", [&](auto&) { scratch.Write("logs/sub/f", "x"); },
         [](auto& d) { return DeleteFile((d + "/sub").c_str()); }, false,
         [](auto& d) { EXPECT_TRUE(Exists(d + "/sub/f")); }},
        {"copying every entry skips folders",
         [&](auto&) {
             // The pattern matches a file and a folder. The file is copied all the same, but
             // skipping the folder makes the whole result false.
             scratch.Write("logs/a.log", "a");
             scratch.Write("logs/sub/f", "x");
             mkdir((scratch / "out").c_str(), 0700);
         },
         [&](auto& d) { return CopyFile((d + "/*").c_str(), (scratch / "out").c_str()); }, false,
         [&](auto&) {
             EXPECT_EQ(qs_test::ReadFile(scratch / "out/a.log"), "a");
             EXPECT_FALSE(Exists(scratch / "out/sub"));
         }},
        {"names with blanks, quotes and semicolons are plain",
         [&](auto&) { scratch.Write("logs/a b'c\";d $(x).log", "q"); },
         [&](auto& d) {
             // If such a name reached a shell, it would be split at blanks or run as a command.
             // The deletion stands last in the chain because the copy needs its source.
             return FileExist((d + "/a b'c\";d $(x).log").c_str()) &&
                    CopyFile((d + "/a b*").c_str(), (scratch / "out; rm -rf x").c_str()) &&
                    DeleteFile((d + "/*;d*").c_str());
         },
         true,
         [&](auto& d) {
             // The copy lies under the complete odd name, so the destination was taken as one
             // literal path as well.
             EXPECT_EQ(qs_test::ReadFile(scratch / "out; rm -rf x"), "q");
             EXPECT_FALSE(Exists(d + "/a b'c\";d $(x).log"));
         }},
        {"only '*' is a wildcard", [&](auto&) { scratch.Write("logs/x[1]?", "x"); },
         [](auto& d) { return FileExist((d + "/x1*").c_str()); }, false,
         [](auto& d) { EXPECT_TRUE(FileExist((d + "/x[1]?*").c_str())); }},
        {"a leading '*' skips dot names", [&](auto&) { scratch.Write("logs/.hidden", "x"); },
         [](auto& d) { return FileExist((d + "/*").c_str()); }, false,
         [](auto& d) { EXPECT_TRUE(FileExist((d + "/.h*").c_str())); }},
        {"a dangling link exists",
         [](auto& d) { ASSERT_EQ(symlink("/nonexistent/target", (d + "/link").c_str()), 0); },
         [](auto& d) { return FileExist((d + "/li*").c_str()); }, true, nullptr},
        {"deleting never follows a link out of the folder",
         [&](auto& d) {
             // The link matches the pattern and leads to a folder with a file in it. Only the link
             // may go; a deletion that went through it would take the file outside as well.
             scratch.Write("outside/precious", "p");
             ASSERT_EQ(symlink((scratch / "outside").c_str(), (d + "/link").c_str()), 0);
         },
         [](auto& d) { return DeleteDirectory((d + "/*").c_str()); }, true,
         [&](auto& d) {
             EXPECT_FALSE(Exists(d + "/link"));
             EXPECT_EQ(qs_test::ReadFile(scratch / "outside/precious"), "p");
         }},
        {"copying a folder copies links as links",
         [&](auto& d) {
             scratch.Write("logs/sub/f", "f");
             scratch.Write("outside/precious", "p");
             ASSERT_EQ(symlink((scratch / "outside").c_str(), (d + "/sub/link").c_str()), 0);
             // The destination folder exists, so the copy lands inside it as out/sub. In the next
             // row the destination does not exist, and the contents land directly under the new
             // name, as copy/f.
             mkdir((scratch / "out").c_str(), 0700);
         },
         [&](auto& d) { return CopyDirectory((d + "/s*").c_str(), (scratch / "out").c_str()); }, true,
         [&](auto&) {
             EXPECT_EQ(qs_test::ReadFile(scratch / "out/sub/f"), "f");
             struct stat st {};
             // stat would follow the link and describe the folder behind it, so only lstat can
             // show that the copy is still a link.
             ASSERT_EQ(lstat((scratch / "out/sub/link").c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
         }},
        {"copying a folder to a new name", [&](auto&) { scratch.Write("logs/sub/f", "f"); },
         [&](auto& d) { return CopyDirectory((d + "/sub").c_str(), (scratch / "copy").c_str()); }, true,
         [&](auto&) { EXPECT_EQ(qs_test::ReadFile(scratch / "copy/f"), "f"); }},
        {"a file replaces the one at the destination name",
         [&](auto&) {
             scratch.Write("logs/a.log", "new");
             scratch.Write("dest.log", "old");
         },
         [&](auto& d) { return CopyFile((d + "/a.log").c_str(), (scratch / "dest.log").c_str()); }, true,
         [&](auto&) { EXPECT_EQ(qs_test::ReadFile(scratch / "dest.log"), "new"); }},
        {"a link at the destination is replaced, not written through",
         [&](auto&) {
             // The destination name is already taken by a link to a file outside. Opening it for
             // writing would put "new" into that file; the link itself has to make way for a
             // regular file.
             scratch.Write("logs/a.log", "new");
             scratch.Write("outside/precious", "p");
             mkdir((scratch / "out").c_str(), 0700);
             ASSERT_EQ(symlink((scratch / "outside/precious").c_str(), (scratch / "out/a.log").c_str()), 0);
         },
         [&](auto& d) { return CopyFile((d + "/a.log").c_str(), (scratch / "out").c_str()); }, true,
         [&](auto&) {
             // The two contents together prove the replacement: through a link that was still
             // there, both reads would give the same text.
             EXPECT_EQ(qs_test::ReadFile(scratch / "outside/precious"), "p");
             EXPECT_EQ(qs_test::ReadFile(scratch / "out/a.log"), "new");
         }},
        {"several files need a folder",
         [&](auto&) {
             // Two files written to one plain name would leave only the last of them, so the copy
             // is refused and no file appears.
             scratch.Write("logs/a.log", "a");
             scratch.Write("logs/b.log", "b");
         },
         [&](auto& d) { return CopyFile((d + "/*.log").c_str(), (scratch / "one.log").c_str()); }, false,
         [&](auto&) { EXPECT_FALSE(Exists(scratch / "one.log")); }},
        {"copying nothing fails", [](auto&) {},
         [&](auto& d) {
             // With "or" and an expected false, both calls have to fail: a pattern without a
             // match, and a plain path that does not exist.
             return CopyFile((d + "/*.log").c_str(), scratch.Path().c_str()) ||
                    CopyDirectory((d + "/none").c_str(), scratch.Path().c_str());
         },
         false, nullptr},
        {"null paths", [](auto&) {},
         [](auto&) {
             // Returns nothing, so surviving the null is all that can be checked here.
             SetPermissionForAllUsers(nullptr);
             // CreateDirectory is the exception that answers true for null; the others answer
             // false. The two copies check one side each, a null source and a null destination.
             return CreateDirectory(nullptr) && !DeleteFile(nullptr) && !DeleteDirectory(nullptr) &&
                    !FileExist(nullptr) && !CopyFile(nullptr, "/tmp") && !CopyDirectory("/tmp", nullptr);
         },
         true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows reuse these three names, so leftovers go first; the results are ignored because
        // the folders may not exist yet. Other names, such as copy or dest.log, stay in place for
        // the rows that follow, so a new row should pick its own.
        DeleteDirectory(d.c_str());
        DeleteDirectory((scratch / "out").c_str());
        DeleteDirectory((scratch / "outside").c_str());
        // mkdir fails on an existing folder, so this also confirms that the old one was removed.
        ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
        // An ASSERT that fails inside "make" leaves only that lambda, and the row still goes on to
        // "act".
        c.make(d);
        EXPECT_EQ(c.act(d), c.expected);
        if (c.check) {
            c.check(d);
        }
    }
}

TEST_F(FileUtilsTest, CreateDirectoryMakesEveryMissingLevelPrivate)
{
    // With no bits masked, folders get the mode that was asked for, so 0700 at each level is the
    // function's own choice. The mask applies to the whole process and is put back right after the
    // call.
    const mode_t old = umask(0);
    ASSERT_EQ(mkdir((scratch / "base").c_str(), 0755), 0);
    EXPECT_TRUE(CreateDirectory((scratch / "base/one/two/three").c_str()));
    umask(old);
    EXPECT_EQ(Mode(scratch / "base/one"), 0700u);
    EXPECT_EQ(Mode(scratch / "base/one/two"), 0700u);
    EXPECT_EQ(Mode(scratch / "base/one/two/three"), 0700u);
    EXPECT_TRUE(CreateDirectory((scratch / "base").c_str()));
    EXPECT_EQ(Mode(scratch / "base"), 0755u); // an existing folder keeps its mode
    // An existing folder counts as success in the log too, with status 0.
    EXPECT_TRUE(qs_base_test::Logged("CreateDirectory: " + scratch.Path() + "/base status - 0"));
}

TEST_F(FileUtilsTest, PermissionForAllUsersAndTheCrashReportPattern)
{
    const std::string file = scratch.Write("f", "x");
    SetPermissionForAllUsers(file.c_str());
    EXPECT_EQ(Mode(file), 0777u);
    EXPECT_TRUE(qs_base_test::Logged("SetPermissionForAllUsers: " + file + " status - 0"));
    // The link leads to the file whose mode was just changed without trouble, so the -1 shows that
    // the link itself is refused and not followed.
    ASSERT_EQ(symlink(file.c_str(), (scratch / "link").c_str()), 0);
    SetPermissionForAllUsers((scratch / "link").c_str());
    EXPECT_TRUE(qs_base_test::Logged("SetPermissionForAllUsers: " + scratch.Path() + "/link status - -1"));

    // The result is a pattern and not the name of one report, so it can go straight into
    // FileExist, as it does below.
    EXPECT_EQ(AppCrashLogPath(),
              scratch.Path() + "/Users/tester/Library/Logs/DiagnosticReports/QuillgateSentrel_*");
    scratch.Write("Users/tester/Library/Logs/DiagnosticReports/QuillgateSentrel_2026-12-15.crash", "c");
    EXPECT_TRUE(FileExist(AppCrashLogPath().c_str()));
    EXPECT_EQ(AppTempPath(), scratch / "var/tmp");
}

TEST_F(FileUtilsTest, ProcessKindsAndRefusals)
{
    // The order of the rows matters. The refused states 3 and 0 come after state 1, so the regular
    // policy expected for them is the one state 1 left behind, which shows that a refusal changes
    // nothing.
    const struct {
        int32_t state;
        bool ok;
        NSApplicationActivationPolicy policy;
    } cases[] = {
        {4, true, NSApplicationActivationPolicyAccessory}, {2, true, NSApplicationActivationPolicyProhibited},
        {1, true, NSApplicationActivationPolicyRegular},   {3, false, NSApplicationActivationPolicyRegular},
        {0, false, NSApplicationActivationPolicyRegular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(TranformAppToState(c.state), c.ok);
        EXPECT_EQ(NSApplication::sharedApplication().activationPolicy(), c.policy);
    }
    EXPECT_FALSE(qs_base_test::Logged("TranformAppToState")); // -50 is not logged

    // Forces the result of later transformations until nullopt lifts it again; left in place, it
    // would make the successful calls below fail.
    QSSetTransformProcessTypeResult(-600);
    EXPECT_FALSE(MakeAppForeground());
    // A failed change of kind also keeps MakeAppForeground from activating the application.
    EXPECT_FALSE(NSApplication::sharedApplication().isActive());
    EXPECT_TRUE(qs_base_test::Logged("TranformAppToState: Unable to transform App state. Error - "));
    EXPECT_TRUE(qs_base_test::Logged("Code=-600"));
    QSSetTransformProcessTypeResult(std::nullopt);

    // Starts from a hidden mode, so that the normal mode found further down must come from the
    // calls in between.
    SetSystemUIMode(kUIModeAllHidden, 0);
    EXPECT_TRUE(MakeAppUIElement());
    EXPECT_TRUE(MakeAppForeground());
    EXPECT_TRUE(NSApplication::sharedApplication().isActive());
    EXPECT_EQ(QSGetSystemUIMode(), kUIModeNormal);
    EXPECT_TRUE(MakeAppBackground());
    EXPECT_EQ(NSApplication::sharedApplication().processKind(), kProcessTransformToBackgroundApplication);
}

// Goes from a list in which no entry qualifies to one in which this process does, so that the
// activation can be counted on its own application object.
TEST_F(FileUtilsTest, ActivatesTheFirstRunningAgentApplication)
{
    // A process that is gone, and the parent, a regular application.
    const pid_t child = fork();
    if (child == 0) {
        // Ends the child at once without the cleanup of the test program, which belongs to the
        // parent.
        _exit(0);
    }
    ASSERT_GT(child, 0);
    // Collects the child, so that its id stops naming a process; uncollected, it would linger as a
    // zombie that a signal check still finds.
    waitpid(child, nullptr, 0);
    const std::string folder = QSRunningApplicationsFolder();
    // Write takes a path relative to the scratch root, so the root and the slash after it are cut
    // off. The entry carries a 1 where the parent's carries a 0: the first is passed over for
    // being gone, the second for its kind.
    scratch.Write(folder.substr(scratch.Path().size() + 1) + "/" + std::to_string(child),
                  "com.example.gone\n1\n");
    scratch.Write(folder.substr(scratch.Path().size() + 1) + "/" + std::to_string(getppid()),
                  "com.example.regular\n0\n");
    EXPECT_FALSE(ActivateAnyAgentApplication());

    ASSERT_TRUE(QSRegisterRunningApplication("com.korvelnetworks.quillgatesentrel"));
    // Registering is not enough, as a regular application is passed over; this process first has
    // to become a UI element to be picked.
    ASSERT_TRUE(MakeAppUIElement());
    EXPECT_TRUE(ActivateAnyAgentApplication());
    EXPECT_EQ(NSApplication::sharedApplication().activationCount(), 1);
    EXPECT_TRUE(qs_base_test::Logged("ActivateLastActiveApplication: com.korvelnetworks.quillgatesentrel"));
    EXPECT_FALSE(qs_base_test::Logged("com.example.gone"));
    EXPECT_FALSE(Exists(folder + "/" + std::to_string(child))); // the dead entry is cleared
    QSRegisterRunningApplication("");
}

} // namespace
