// The ps and open stand-ins, run as the agent runs them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ProcessInfo/ProcessInfo.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"

namespace {

// The single quotes are part of the result, since it is pasted into a shell command and the folder
// may contain spaces.
std::string Tool(const std::string& name)
{
    return "'" + qs_settings::Get("ToolsFolder") + "/" + name + "'";
}

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is returned.
std::string BaseName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// Waits for a file that a detached program writes (moved into place whole).
std::string WaitForFile(const std::string& path)
{
    // The wait ends after 20 seconds at the latest, so a program that was not started makes the
    // test fail and not hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (access(path.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return qs_test::ReadFile(path);
}

// A program that records where its standard output goes, its arguments and
// its process id, then waits to be ended.
std::string Program(const qs_test::ScratchDir& dir, const std::string& relative, const std::string& marker)
{
    // The shell looks up its own descriptor 1 before the braces redirect anything; $$ stays the
    // main shell's id even inside the command substitution. The record has three lines: output
    // target, arguments, process id. Because exec replaces the shell, sleep keeps the recorded id
    // and can be ended by it.
    const std::string path = dir.Write(
        relative, "#!/bin/sh\nout=$(readlink /proc/$$/fd/1)\n{ echo \"$out\"; echo \"$*\"; echo $$; } > '" +
                      marker + ".tmp'\nmv '" + marker + ".tmp' '" + marker + "'\nexec sleep 60\n");
    chmod(path.c_str(), 0755);
    return path;
}

// Ends a program started by the open tool, which is no child of this test and would otherwise
// sleep on for a minute. The id is the last non-empty line of its record.
void EndProgram(const std::string& record)
{
    std::istringstream lines(record);
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty())
            last = line;
    const long pid = std::atol(last.c_str());
    // An empty or unreadable record gives 0, and kill with 0 would signal the test's own process
    // group; negative ids reach groups too, and 1 is the init process.
    if (pid > 1)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

} // namespace

TEST(PsStandIn, TheNameFormListsEachProcessByItsExecutableAndOtherFormsReachProcps)
{
    int status = 0;
    const std::string out = qs_test::ShellRun(Tool("ps") + " ax -c -o pid,command", &status);
    EXPECT_EQ(status, 0);
    std::istringstream lines(out);
    std::string heading;
    std::getline(lines, heading);
    EXPECT_EQ(heading, "  PID COMMAND");
    std::string path;
    int error = 0;
    ASSERT_TRUE(qs_platform::ProcessPath(getpid(), &path, &error));
    bool foundSelf = false;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        long pid = 0;
        std::string name;
        fields >> pid;
        // The rest of the line is taken as the name, because an executable's name can contain
        // spaces; only the blanks before it are skipped.
        std::getline(fields >> std::ws, name);
        ASSERT_GT(pid, 0) << line;
        EXPECT_FALSE(name.empty()) << line;
        // The test finds itself by id and name together. The expected name comes from its
        // executable's path, not from its command line.
        foundSelf = foundSelf || (pid == getpid() && name == BaseName(path));
    }
    EXPECT_TRUE(foundSelf) << out;

    // The equals sign after pid leaves the heading out, so the output begins with the number that
    // atol reads.
    const std::string procps =
        qs_test::ShellRun(Tool("ps") + " -o pid= -p " + std::to_string(getpid()), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::atol(procps.c_str()), getpid());
}

TEST(OpenStandIn, StartsProgramsAndBundlesDetachedAndFailsForWhatCannotRun)
{
    qs_test::ScratchDir dir;
    const std::string plainMarker = dir / "plain.done";
    const std::string plain = Program(dir, "bin/tool", plainMarker);
    int status = -1;
    qs_test::ShellRun(Tool("open") + " '" + plain + "' --args a 'b c'", &status);
    EXPECT_EQ(status, 0);
    const std::string record = WaitForFile(plainMarker);
    EXPECT_EQ(record.substr(0, record.find('\n')), "/dev/null"); // holds no pipe of its caller
    // The script prints its arguments joined by spaces, so a and "b c" arrive as one line without
    // the quotes.
    EXPECT_NE(record.find("a b c\n"), std::string::npos);
    EndProgram(record);

    // A bundle is given by its folder, and the program run is the one in Contents/MacOS that bears
    // the bundle's name. The blanks in the path must survive on the way.
    const std::string appMarker = dir / "app.done";
    Program(dir, "My App.app/Contents/MacOS/My App", appMarker);
    qs_test::ShellRun(Tool("open") + " '" + dir.Path() + "/My App.app'", &status);
    EXPECT_EQ(status, 0);
    EndProgram(WaitForFile(appMarker));

    // Written without the chmod that Program applies, so the file exists but cannot be run.
    const std::string notExecutable = dir.Write("data.txt", "text");
    for (const std::string& bad : {dir / "missing", notExecutable, dir / "Empty.app"}) {
        qs_test::ShellRun(Tool("open") + " '" + bad + "' 2>/dev/null", &status);
        EXPECT_NE(status, 0) << bad;
    }
}
