/*
 * Checks how the parent process id is taken from a process's stat line, first on bare text and
 * then through files below a fake /proc.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ProcessInfo/ProcessStat.h"
#include "testsupport/ScratchDir.h"

namespace {

TEST(ProcessStatTest, ParentFollowsTheLastClosingParenthesis)
{
    struct Case {
        std::string line;
        bool parsed;
        long parent;
    };
    // The name may itself hold parentheses, spaces or a newline, so only the last closing one ends
    // it: "9 (a) b) (c) R 1 9 9" gives 1. The refused rows have no parent, a negative or
    // overflowing one, trailing letters, a missing space or no parentheses.
    const std::vector<Case> cases = {
        {"1234 (sh) S 77 1234 1234 0 -1 4194560\n", true, 77},
        {"9 (a) b) (c) R 1 9 9", true, 1},
        {"9 (x\ny) S 42 9", true, 42},
        {"9 ()) Z 3", true, 3},
        {"9 (name) S", false, 0},
        {"9 (name) S -1 9", false, 0},
        {"9 (name) S 12x 9", false, 0},
        {"9 (name)S 12", false, 0},
        {"9 name S 12", false, 0},
        {"9 (name) S 99999999999999999999 9", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        long parent = 0;
        EXPECT_EQ(qs_platform::ParseProcStatParent(c.line, &parent), c.parsed) << c.line;
        if (c.parsed) {
            EXPECT_EQ(parent, c.parent) << c.line;
        }
    }
}

TEST(ProcessStatTest, ParentOfAProcessUnderARoot)
{
    qs_test::ScratchDir proc;
    proc.Write("55/stat", "55 (odd ) name) S 7 55 55 0");
    proc.Write("56/stat", "garbage");
    EXPECT_EQ(qs_platform::ParentProcessId(55, proc.Path()), 7);
    // An unparsable line, a missing file and process id 0 all give -1.
    EXPECT_EQ(qs_platform::ParentProcessId(56, proc.Path()), -1);
    EXPECT_EQ(qs_platform::ParentProcessId(57, proc.Path()), -1);
    EXPECT_EQ(qs_platform::ParentProcessId(0, proc.Path()), -1);
}

} // namespace
