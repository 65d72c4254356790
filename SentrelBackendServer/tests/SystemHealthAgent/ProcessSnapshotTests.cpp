// The process table of the processes class: retries on the manual clock,
// diagnostic copies, names from paths, and digests computed once.
#include <gtest/gtest.h>

#include "SentrelBackendServer/tests/SystemHealthAgent/ProcessWorld.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::SystemUtils;

namespace {

std::string Md5(const std::string& data)
{
    std::string digest;
    SystemUtils::GetMD5Sum(data, digest);
    return digest;
}

size_t Copies(const std::string& path)
{
    const std::string text = qs_test::ReadFile(path);
    size_t count = 0;
    for (size_t at = 0; (at = text.find("# ", at)) != std::string::npos; at += 2)
        count += at == 0 || text[at - 1] == '\n';
    return count;
}

size_t Runs(const std::vector<std::string>& commands, const std::string& command)
{
    return static_cast<size_t>(std::count(commands.begin(), commands.end(), command));
}

class ProcessSnapshot : public qs_test::ProcessWorld {
protected:
    std::string LogFile(const std::string& name) const
    {
        return root / ("Library/Logs/QuillgateSentrel/" + name);
    }
};

} // namespace

TEST_F(ProcessSnapshot, NamesFailingEveryAttemptComeFromThePathsAfterTenSleeps)
{
    const std::string safari = Executable("Safari.app/Contents/MacOS/Safari", "safari image");
    Machine({{100, "Safari", safari + " -psn_0_1", safari}, {7, "", "[kworker/0:1]", ""}});
    runner.Answer(NamesCommand(), "", 1);

    auto procs = MakeClass();
    EXPECT_EQ(clock.Sleeps(), std::vector<std::chrono::milliseconds>(10, std::chrono::seconds(6)));
    const auto& table = procs->GetProcessTable();
    ASSERT_EQ(table.size(), 1u); // the kernel thread has no executable
    const CProcInfo& proc = table.at(100);
    EXPECT_EQ(proc.m_name, L"safari");
    EXPECT_EQ(proc.m_path, std::wstring(safari.begin(), safari.end()));
    EXPECT_EQ(proc.m_md5, Md5("safari image"));
    // Each attempt ran the name form once and once more for its copy.
    EXPECT_EQ(Runs(runner.Commands(), NamesCommand()), 20u);
    EXPECT_EQ(Copies(LogFile("ps_pid_name.log")), 10u);
    EXPECT_EQ(qs_test::ReadFile(LogFile("ps_cmd_line.log")), "");
}

TEST_F(ProcessSnapshot, BothFormsFailingKeepTheTableAndLeaveOneCopyPerEmptyListPerAttempt)
{
    const std::string vim = Executable("vim", "vim image");
    Machine({{42, "vim", "vim notes.txt", vim}});
    auto procs = MakeClass();
    ASSERT_EQ(procs->GetProcessTable().size(), 1u);
    EXPECT_TRUE(clock.Sleeps().empty());

    runner.Answer(NamesCommand(), "  PID COMMAND\n", 0); // a heading alone is no list
    runner.FailToStart(CommandsCommand());
    procs->UpdateProcessMap();
    EXPECT_EQ(procs->GetProcessTable().size(), 1u);
    EXPECT_EQ(procs->GetProcessTable().at(42).m_commandLine, L"vim notes.txt");
    EXPECT_EQ(clock.Sleeps().size(), 10u);
    EXPECT_EQ(Copies(LogFile("ps_pid_name.log")), 10u);
    EXPECT_EQ(Copies(LogFile("ps_cmd_line.log")), 10u);
    EXPECT_NE(qs_test::ReadFile(LogFile("ps_pid_name.log")).find("PID COMMAND"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(LogFile("ps_cmd_line.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A copy that would pass the cap starts the file afresh.
    qs_settings::Set("ProcessListLogCap", "300");
    procs->UpdateProcessMap();
    qs_settings::Set("ProcessListLogCap", "");
    EXPECT_LE(qs_test::ReadFile(LogFile("ps_pid_name.log")).size(), 300u);
    EXPECT_GE(Copies(LogFile("ps_pid_name.log")), 1u);
}

TEST_F(ProcessSnapshot, ADigestIsComputedOnceWhileIdNameAndCommandLineStay)
{
    const std::string mail = Executable("Mail", "mail image");
    const std::string tool = Executable("tool", "tool image");
    Machine({{10, "Mail", "Mail", mail}, {11, "tool", "tool --a", tool}});
    auto procs = MakeClass();
    EXPECT_EQ(procs->DigestsComputed(), 2u);

    // A restart with the same id, name and command line keeps its digest,
    // even though the file changed meanwhile.
    Executable("Mail", "mail image, updated");
    Machine({{10, "Mail", "Mail", mail}, {11, "tool", "tool --b", tool}, {12, "tool", "tool --a", tool}});
    procs->UpdateProcessMap();
    EXPECT_EQ(procs->DigestsComputed(), 4u); // 11 changed, 12 is new
    const auto& table = procs->GetProcessTable();
    EXPECT_EQ(table.at(10).m_md5, Md5("mail image"));
    EXPECT_EQ(table.at(11).m_md5, Md5("tool image"));
    EXPECT_EQ(table.at(11).m_commandLine, L"tool --b");

    procs->UpdateProcessMap();
    EXPECT_EQ(procs->DigestsComputed(), 4u);
}

TEST(ProcessDigest, FilesAreReadInBlocksAndOnlyRegularFilesHaveADigest)
{
    qs_test::ScratchDir dir;
    std::string big(20000, 'a');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    const std::string path = dir.Write("big", big);
    std::string digest = "stale";
    EXPECT_TRUE(CProcHealthClassInfoFactory::GetMD5Checksum(std::wstring(path.begin(), path.end()), digest));
    EXPECT_EQ(digest, Md5(big));
    const std::string empty = dir.Write("empty", "");
    EXPECT_TRUE(
        CProcHealthClassInfoFactory::GetMD5Checksum(std::wstring(empty.begin(), empty.end()), digest));
    EXPECT_EQ(digest, "d41d8cd98f00b204e9800998ecf8427e");

    for (const std::string& bad : {dir / "missing", dir.Path()}) {
        digest = "stale";
        EXPECT_FALSE(
            CProcHealthClassInfoFactory::GetMD5Checksum(std::wstring(bad.begin(), bad.end()), digest));
        EXPECT_EQ(digest, "");
    }
}
