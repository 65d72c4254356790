// The parsers of the processes class: ps output, the server's start and stop
// lists and its monitor list, and the first word of a command line.
#include <gtest/gtest.h>

#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcHealthClassInfoFactory.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/ProcessWorld.h"
#include "testsupport/LogCapture.h"

using Factory = CProcHealthClassInfoFactory;
using qs_test::Counted;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);

std::string BE16(unsigned value)
{
    return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

std::string Action(const std::string& name, const std::string& display, const std::string& command)
{
    return Counted(name) + Counted(display) + Counted(command);
}

const std::string kDigestA = "0123456789abcdef0123456789abcdef";

} // namespace

TEST(ProcessStatusOutput, OnlyLinesWithAWholeNonZeroIdAndACommandAreKept)
{
    struct Case {
        const char* output;
        Factory::ProcessList expected;
    } cases[] = {
        {"  PID COMMAND\n", {}},
        {"123\n", {}},
        {"123 \n", {}},
        {"0 x\n", {}},
        {"12a x\n", {}},
        {"-4 x\n+4 x\n", {}},
        {"  42 x y \n", {{42, L"x y"}}},
        {"  PID COMMAND\r\n    1 launchd\r\n   88 /usr/sbin/syslogd -d\r\n\r\n",
         {{1, L"launchd"}, {88, L"/usr/sbin/syslogd -d"}}},
        {"7 old\n7 new", {{7, L"new"}}},
        {"18446744073709551615 big\n18446744073709551616 too big\n", {{18446744073709551615ull, L"big"}}},
        {"5 caf\xc3\xa9\xff!\n", {{5, L"caf\u00e9!"}}},
    };
    for (const Case& c : cases) {
        Factory::ProcessList list;
        Factory::ParseProcessStatusCommandOutput(c.output, list);
        EXPECT_EQ(list, c.expected) << c.output;
    }
    qs_test::LogCapture log;
    Factory::ProcessList list;
    // The column titles are no error; a line that starts with no number is.
    Factory::ParseProcessStatusCommandOutput("  PID COMMAND\n    1 launchd\n", list);
    for (const qs_test::LogLine& line : log.Lines())
        EXPECT_NE(line.level, VELMAR_COMMON::LogLevel::Error) << line.message;
    Factory::ParseProcessStatusCommandOutput("  PIDX COMMAND\n", list);
    EXPECT_TRUE(log.Contains(L"ParseProcessStatusCommandOutput: Invalid PID in line - PIDX COMMAND"));
}

TEST(ProcessActionList, EntriesParseUntilTheValueEndsAndEveryFieldIsBoundsChecked)
{
    const std::string two =
        Action("Safari", "Web browser", "/Applications/Safari.app") + Action("x", "X", "");
    struct Case {
        const char* what;
        std::string value;
        HRESULT result;
        size_t entries; // parsed, also before a failure
        const wchar_t* log;
    } cases[] = {
        {"two entries", two, 0, 2, L"ParseProcListStr: NumberOfProcs 2"},
        {"empty value", "", 0, 0, L"ParseProcListStr: NumberOfProcs 0"},
        {"one byte", "\x01", kFail, 0, L"Not enough bytes to contain Process Length. Reply Len 1 CurIdx 0"},
        {"name overrun", BE16(5) + "abc", kFail, 0,
         L"Not enough bytes to contain Process Name. Reply Len 5 CurIdx 2 ProcNameLen 5"},
        {"no display length", Counted("a"), kFail, 0, L"Process Display Name Length"},
        {"display overrun", Counted("a") + BE16(9), kFail, 0, L"ProcDisplayNameLen 9"},
        {"no command length", Counted("a") + Counted("b"), kFail, 0, L"Process Cmd Length"},
        {"command overrun after a good entry", two + Counted("a") + Counted("b") + BE16(2) + "c", kFail, 2,
         L"Process Command. Reply Len 64 CurIdx 63 ProcCmdLen 2"},
        {"length beyond the value", BE16(0xFFFF), kFail, 0, L"ProcNameLen 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qs_test::LogCapture log;
        std::list<CProcInfo> list;
        EXPECT_EQ(Factory::ParseProcListStr(c.value, list), c.result);
        EXPECT_EQ(list.size(), c.entries);
        EXPECT_TRUE(log.Contains(c.log));
    }
    std::list<CProcInfo> list;
    Factory::ParseProcListStr(two, list);
    EXPECT_EQ(list.front().m_name, L"Safari");
    EXPECT_EQ(list.front().m_displayName, L"Web browser");
    EXPECT_EQ(list.front().m_commandLine, L"/Applications/Safari.app");
    EXPECT_EQ(list.front().m_processId, 0u);
    EXPECT_EQ(list.back().m_commandLine, L"");
}

TEST(ProcessMonitorList, NamesWithDigestsParseAndEveryShortValueFails)
{
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    struct Case {
        const char* what;
        std::string value;
        HRESULT result;
        Factory::ProcessSet expected;
        const wchar_t* log;
    } cases[] = {
        {"empty", "", 0, {}, nullptr},
        {"name without digests", Counted("Safari") + BE16(0), 0, {qs_test::Watched(L"Safari")}, nullptr},
        {"digests lower-cased",
         Counted("x") + BE16(2) + upper + kDigestA,
         0,
         {qs_test::Watched(L"x", {kDigestA})},
         nullptr},
        {"one byte", "\x01", kFail, {}, L"Not enough bytes to contain Process Length. Reply Len 1 CurIdx 0"},
        {"name overrun", BE16(4) + "ab", kFail, {}, L"Process Name. Reply Len 4 CurIdx 2 ProcNameLen 4"},
        {"no digest count", Counted("ab"), kFail, {}, L"Num MD5Sums . Reply Len 4 CurIdx 4"},
        {"count beyond the bytes",
         Counted("x") + BE16(3) + kDigestA + kDigestA,
         kFail,
         {},
         L"Not enough bytes to contain MD5Sum[2]. Reply Len 69 CurIdx 69"},
        {"duplicate records are one",
         Counted("x") + BE16(0) + Counted("x") + BE16(0),
         0,
         {qs_test::Watched(L"x")},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qs_test::LogCapture log;
        Factory::ProcessSet procs;
        EXPECT_EQ(Factory::ParseMonitorProcs(c.value, procs), c.result);
        if (c.result == 0) {
            EXPECT_TRUE(std::equal(procs.begin(), procs.end(), c.expected.begin(), c.expected.end()));
        }
        if (c.log != nullptr) {
            EXPECT_TRUE(log.Contains(c.log));
        }
    }
}

TEST(ProcessCommandLine, TheFirstWordHonoursDoubleQuotes)
{
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"/usr/bin/vim -R a.txt", L"/usr/bin/vim"},
        {L"\"/Applications/My App.app/Contents/MacOS/My App\" -psn_0",
         L"/Applications/My App.app/Contents/MacOS/My App"},
        {L"\"/no/end mark", L"/no/end mark"},
        {L"single", L"single"},
        {L"", L""},
        {L"\"\"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Factory::GetFileName(c.first), c.second) << c.first;
}
