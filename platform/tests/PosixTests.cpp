#include <gmock/gmock.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ScratchDir.h"

using qs_posix::ReadStatus;

namespace {

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct UmaskGuard {
    explicit UmaskGuard(mode_t m) : old(::umask(m)) {}
    ~UmaskGuard() { ::umask(old); }
    mode_t old;
};

TEST(UniqueFdTest, ClosesOnResetAndDestructionAndMovesOwnership)
{
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        qs_posix::UniqueFd a(raw);
        qs_posix::UniqueFd b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.Get(), raw);
    }
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1); // closed with b
    qs_posix::UniqueFd c(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int kept = c.Release();
    EXPECT_FALSE(c);
    EXPECT_NE(::fcntl(kept, F_GETFD), -1);
    ::close(kept);
}

TEST(ReadFileBoundedTest, StatusTable)
{
    qs_test::ScratchDir dir;
    const std::string small = dir.Write("small", "12345");
    ASSERT_EQ(::symlink(small.c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::size_t max;
        bool noFollow;
        ReadStatus status;
        std::string text;
    } cases[] = {
        {small, 5, false, ReadStatus::Ok, "12345"},
        {small, 4, false, ReadStatus::TooLarge, ""},
        {dir / "missing", 10, false, ReadStatus::NotFound, ""},
        {dir.Path(), 10, false, ReadStatus::NotRegular, ""},
        {dir / "link", 10, false, ReadStatus::Ok, "12345"},
        {dir / "link", 10, true, ReadStatus::Failed, ""},
        {dir / "fifo", 10, false, ReadStatus::NotRegular, ""}, // opening it does not wait for a writer
    };
    for (const Case& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(qs_posix::ReadFileBounded(c.path, c.max, out, c.noFollow), c.status)
            << c.path << " " << c.max;
        EXPECT_EQ(out, c.status == ReadStatus::Ok ? c.text : "untouched") << c.path;
    }
}

TEST(WriteFileAtomicTest, NewFileGetsItsModeWhateverTheUmaskAndLinksAreReplaced)
{
    UmaskGuard umask(0);
    qs_test::ScratchDir dir;
    const std::string path = dir / "state";
    ASSERT_TRUE(qs_posix::WriteFileAtomic(path, "one"));
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(qs_test::ReadFile(path), "one");

    const std::string target = dir.Write("target", "kept");
    const std::string link = dir / "link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(qs_posix::WriteFileAtomic(link, "new", {0640, false}));
    EXPECT_EQ(qs_test::ReadFile(target), "kept");
    EXPECT_EQ(ModeOf(link), 0640u); // a regular file now, not a link
    EXPECT_EQ(qs_test::ReadFile(link), "new");
}

TEST(WriteFileAtomicTest, KeepModeKeepsTheExistingModeAndFailureLeavesTheFile)
{
    qs_test::ScratchDir dir;
    const std::string path = dir.Write("conf", "old");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(qs_posix::WriteFileAtomic(path, "newer", {0600, true}));
    EXPECT_EQ(ModeOf(path), 0644u);
    EXPECT_EQ(qs_test::ReadFile(path), "newer");

    EXPECT_FALSE(qs_posix::WriteFileAtomic(dir / "no/such/folder/file", "x"));
    EXPECT_FALSE(qs_posix::WriteFileAtomic(dir.Path() + "/", "x"));
}

TEST(AtomicFileTest, StreamsIntoAHiddenTemporaryFileThatOnlyCommitPublishes)
{
    UmaskGuard umask(0);
    qs_test::ScratchDir dir;
    const std::string path = dir.Write("download", "previous");
    {
        qs_posix::AtomicFile file;
        ASSERT_TRUE(file.Open(path));
        EXPECT_TRUE(file.Write("part one, "));
        const std::vector<std::string> names = Entries(dir.Path());
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0].rfind(".download.", 0), 0u) << names[0];
        EXPECT_EQ(ModeOf(dir / names[0]), 0600u);
    } // gone without Commit
    EXPECT_EQ(qs_test::ReadFile(path), "previous");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"download"});

    qs_posix::AtomicFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_TRUE(file.Write("part one, "));
    EXPECT_TRUE(file.Write("part two"));
    ASSERT_TRUE(file.Commit({0600, false, false}));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(qs_test::ReadFile(path), "part one, part two");
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"download"});
    EXPECT_FALSE(file.Commit()) << "nothing left to commit";
}

TEST(CreateFoldersTest, MakesTheMissingFoldersWithTheModeAndRefusesAFileOnTheWay)
{
    UmaskGuard umask(077);
    qs_test::ScratchDir dir;
    ASSERT_TRUE(qs_posix::CreateFolders(dir / "a/b/c", 0755));
    EXPECT_EQ(ModeOf(dir / "a"), 0755u);
    EXPECT_EQ(ModeOf(dir / "a/b/c"), 0755u);
    EXPECT_TRUE(qs_posix::CreateFolders(dir / "a/b/c/", 0700)); // existing folders keep their mode
    EXPECT_EQ(ModeOf(dir / "a/b/c"), 0755u);
    // Only the last folder gets its mode: the folders above it let others
    // through (to a folder made beside it later) and grant nothing more.
    const struct {
        mode_t leaf;
        mode_t parents;
    } cases[] = {{0700, 0711}, {0711, 0711}, {0750, 0751}, {01777, 0755}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        const std::string top = dir / ("p" + std::to_string(c.leaf));
        ASSERT_TRUE(qs_posix::CreateFolders(top + "/q/leaf/", c.leaf));
        EXPECT_EQ(ModeOf(top), c.parents);
        EXPECT_EQ(ModeOf(top + "/q"), c.parents);
        EXPECT_EQ(ModeOf(top + "/q/leaf"), c.leaf);
    }
    // A tree private to the last level says so.
    ASSERT_TRUE(qs_posix::CreateFolders(dir / "private/q/leaf", 0700, 0700));
    EXPECT_EQ(ModeOf(dir / "private"), 0700u);
    EXPECT_EQ(ModeOf(dir / "private/q/leaf"), 0700u);
    dir.Write("file", "x");
    EXPECT_FALSE(qs_posix::CreateFolders(dir / "file/sub", 0700));
    EXPECT_FALSE(qs_posix::CreateFolders("", 0700));
}

TEST(ParseNumberTest, AcceptsOnlyWholeInRangeDecimals)
{
    struct Case {
        const char* text;
        bool okInt;
        int valueInt;
        bool okU32;
        uint32_t valueU32;
    } cases[] = {
        {"0", true, 0, true, 0},
        {"42", true, 42, true, 42},
        {"-7", true, -7, false, 0},
        {"+7", false, 0, false, 0},
        {" 7", false, 0, false, 0},
        {"7 ", false, 0, false, 0},
        {"7x", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"-", false, 0, false, 0},
        {"2147483648", false, 0, true, 2147483648u},
        {"4294967296", false, 0, false, 0},
        {"-2147483648", true, INT32_MIN, false, 0},
    };
    for (const Case& c : cases) {
        int i = 99;
        uint32_t u = 99;
        EXPECT_EQ(qs_posix::ParseNumber(c.text, i), c.okInt) << c.text;
        EXPECT_EQ(i, c.okInt ? c.valueInt : 99) << c.text;
        EXPECT_EQ(qs_posix::ParseNumber(c.text, u), c.okU32) << c.text;
        EXPECT_EQ(u, c.okU32 ? c.valueU32 : 99u) << c.text;
    }
}

TEST(SettingsTest, CodeValueOverridesEnvironmentWhichOverridesDefault)
{
    const char* name = "CommandOutputCap";
    const qs_settings::SettingInfo* row = qs_settings::Find(name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(qs_settings::Get(name), row->defaultValue);
    ::setenv(row->env, "123", 1);
    EXPECT_EQ(qs_settings::GetNumber(name, 0), 123u);
    ::setenv(row->env, "12x", 1);
    EXPECT_EQ(qs_settings::GetNumber(name, 0), std::stoull(row->defaultValue));
    qs_settings::Set(name, "77");
    EXPECT_EQ(qs_settings::Get(name), "77");
    qs_settings::Set(name, "");
    ::unsetenv(row->env);
    EXPECT_EQ(qs_settings::Get(name), row->defaultValue);
    EXPECT_THROW(qs_settings::Get("NoSuchSetting"), std::out_of_range);
}

TEST(SettingsTest, RootFolderIsReadAtStartOnlyAndGivenToChildren)
{
    ::setenv("QS_ROOT_FOLDER", "/elsewhere", 1);
    EXPECT_EQ(qs_settings::Get("RootFolder"), "/");
    char stale[] = "QS_ROOT_FOLDER=/stale";
    char path[] = "PATH=/bin";
    char* base[] = {stale, path, nullptr};
    const std::vector<std::string> env = qs_settings::ChildEnvironment(base);
    EXPECT_THAT(env, testing::IsSupersetOf({"PATH=/bin", "QS_ROOT_FOLDER=/"}));
    EXPECT_THAT(env, testing::Not(testing::Contains("QS_ROOT_FOLDER=/stale")));

    qs_settings::Set("RootFolder", "/scratch//");
    EXPECT_EQ(qs_settings::RootFolder(), "/scratch");
    EXPECT_EQ(qs_settings::RootedPath("/var/run"), "/scratch/var/run");
    EXPECT_EQ(qs_settings::RootedPath(""), "");
    EXPECT_THAT(qs_settings::ChildEnvironment(base), testing::Contains("QS_ROOT_FOLDER=/scratch//"));
    // A value set from code wins over the environment at start.
    qs_settings::ReadInheritedSettings();
    EXPECT_EQ(qs_settings::RootFolder(), "/scratch");

    qs_settings::Set("RootFolder", "");
    qs_settings::ReadInheritedSettings();
    EXPECT_EQ(qs_settings::RootFolder(), "/elsewhere");
    EXPECT_EQ(std::string(std::getenv("QS_ROOT_FOLDER")), "/elsewhere");
    qs_settings::Set("RootFolder", "");
    ::unsetenv("QS_ROOT_FOLDER");
    EXPECT_EQ(qs_settings::RootedPath("/var/run"), "/var/run");
}

TEST(SettingsTest, ChildEnvironmentLeavesOutInheritedSettingsWithoutAValue)
{
    ::unsetenv("QS_SYSTEM_ROOT");
    char facts[] = "QS_SYSTEM_ROOT=/from/parent";
    char* base[] = {facts, nullptr};
    const std::vector<std::string> env = qs_settings::ChildEnvironment(base);
    EXPECT_THAT(env, testing::Not(testing::Contains(testing::StartsWith("QS_SYSTEM_ROOT="))));
    qs_settings::Set("SystemFactsRoot", "/facts");
    EXPECT_THAT(qs_settings::ChildEnvironment(base), testing::Contains("QS_SYSTEM_ROOT=/facts"));
    qs_settings::Set("SystemFactsRoot", "");
}

TEST(SettingsTest, EveryRowHasANameMeaningAndUniqueEnvironmentVariable)
{
    std::set<std::string> names, envs;
    for (const auto& row : qs_settings::Table()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_GT(std::string(row.meaning).size(), 10u) << row.name;
        if (row.env != nullptr) {
            EXPECT_TRUE(envs.insert(row.env).second) << row.env;
        }
    }
    EXPECT_THAT(
        qs_settings::Markdown(),
        testing::HasSubstr("| `RootFolder` | `QS_ROOT_FOLDER` (read at start; given to children) | `/` |"));
}

} // namespace
