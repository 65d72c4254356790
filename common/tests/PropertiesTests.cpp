/*
 * Pins down the text format of Properties and its error reports, first for reading, then for typed
 * access, then for writing. The helpers turn a parse into a plain map or an exception into its
 * message, so that most cases compare one value. The later tests write to a scratch folder and
 * read the result back, since store has to accept just those entries that load would return
 * unchanged. Some tests set environment variables for the whole process and leave them set.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "common/SystemUtils/Exceptions.h"
#include "common/SystemUtils/Properties.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"

namespace {

using Map = std::map<std::string, std::string>;

// Passing true makes loadFromData throw on a bad line, so a test that expects a map also fails
// when a line is refused.
Map Parse(const std::string& text)
{
    Properties p;
    p.loadFromData(text, true);
    return p.m_PropertyMap;
}

// Catches only FormatException. Another exception type escapes and fails the test, and a text that
// parses gives the marker "(no error)", which cannot equal an expected message.
std::string ParseError(const std::string& text)
{
    try {
        Parse(text);
    } catch (const FormatException& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(Properties, LineRules)
{
    EXPECT_EQ(Parse("  # x = 1\n"), Map());
    EXPECT_EQ(Parse("key = a#b\n"), (Map{{"key", "a#b"}}));
    EXPECT_EQ(Parse("key=a=b"), (Map{{"key", "a=b"}}));
    // The first of two equal keys wins, so a later line cannot override an earlier one. Keys
    // differ by case, as the Key and key example below shows.
    EXPECT_EQ(Parse("k=1\nk=2\n"), (Map{{"k", "1"}}));
    // Blanks and tabs around key and value go, and so does the carriage return of CRLF files.
    // Without that the value of a would be "1\r".
    EXPECT_EQ(Parse("a = 1\r\n\r\n\t b\t=\t2 \r\n#c=3\r\n"), (Map{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(Parse("Key=1\nkey=2"), (Map{{"Key", "1"}, {"key", "2"}}));
    EXPECT_EQ(Parse("k=\n"), (Map{{"k", ""}}));
    EXPECT_EQ(ParseError(" = v"), "Bad line in file: data. Line no=1: empty property name");
    EXPECT_EQ(ParseError("a=1\n\nnovalue\n"), "Bad line in file: data. Line no=3: '=' not found");
}

TEST(Properties, EnvironmentReferencesAreExpandedOnce)
{
    setenv("HOME", "/Users/u", 1);
    // The variable's own value looks like a reference. Expanding v=${QS_TEST_REF} must stop at the
    // text ${HOME}; a second pass would give /Users/u.
    setenv("QS_TEST_REF", "${HOME}", 1);
    unsetenv("QS_TEST_UNSET");
    EXPECT_EQ(Parse("path=${HOME}/x"), (Map{{"path", "/Users/u/x"}}));
    EXPECT_EQ(Parse("path=${QS_TEST_UNSET}/x"), (Map{{"path", "/x"}}));
    EXPECT_EQ(Parse("v=${QS_TEST_REF}"), (Map{{"v", "${HOME}"}}));
    EXPECT_EQ(Parse("v= ${QS_TEST_UNSET} "), (Map{{"v", ""}}));
    // A reference without its closing brace is plain text and not an error.
    EXPECT_EQ(Parse("v=a${HOME"), (Map{{"v", "a${HOME"}}));
}

TEST(Properties, LoadNamesTheFileAndLineAndKeepsEarlierEntries)
{
    qs_test::ScratchDir dir;
    const std::string path = dir.Write("p.conf", "a=1\n#c\nbroken\nb=2\n");
    Properties p;
    try {
        p.load(path);
        FAIL() << "no error";
    } catch (const FormatException& e) {
        EXPECT_EQ(std::string(e.what()), "Bad line in file: " + path + ". Line no=3: '=' not found");
    }
    EXPECT_EQ(p.m_PropertyMap, (Map{{"a", "1"}}));

    try {
        p.load(dir / "missing");
        FAIL() << "no error";
    } catch (const BadFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open property file " + dir / "missing");
    }
    // A folder can exist and still not be read as a property file, so it gives the same exception
    // type as a missing path.
    EXPECT_THROW(p.load(dir.Path()), BadFileException);
}

TEST(Properties, LoadFromDataWithoutRethrowSkipsBadLines)
{
    Properties p;
    // With false, the line without '=' and the one with an empty name are both passed over, and
    // reading goes on to b=2.
    p.loadFromData("a=1\nbad\n=x\nb=2", false);
    EXPECT_EQ(p.m_PropertyMap, (Map{{"a", "1"}, {"b", "2"}}));
}

// Returns the message of a failed conversion. The number itself is dropped, so a successful call
// shows only as "(no error)".
std::string IntError(const Properties& p, const std::string& key)
{
    try {
        p.getPropertyAsInt(key);
    } catch (const InvalidPropertyException& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(Properties, IntegerValues)
{
    Properties p;
    // The blank after empty= is trimmed, so its error quotes ''. The value -1 has to be refused,
    // because the result is unsigned and a plain conversion would wrap it to a huge number.
    p.loadFromData("n=12\nbad=12a\nempty= \nneg=-1\n", true);
    EXPECT_EQ(p.getPropertyAsInt("n"), 12u);
    EXPECT_EQ(IntError(p, "bad"), "Converting property bad to integer failed. Value='12a'");
    EXPECT_EQ(IntError(p, "empty"), "Converting property empty to integer failed. Value=''");
    EXPECT_EQ(IntError(p, "neg"), "Converting property neg to integer failed. Value='-1'");
    EXPECT_EQ(IntError(p, "x"), "Property name=x not present");
    EXPECT_EQ(p.getProperty("x"), nullptr);
    ASSERT_NE(p.getProperty("n"), nullptr);
    EXPECT_EQ(*p.getProperty("n"), "12");
}

TEST(Properties, SaveWritesHeaderAndSortedEntries)
{
    // The expected header comes from a second call to GetCurrentDateTimeAsString after save made
    // its own, so both have to see the same time.
    qs_test::ManualClock clock;
    Properties p;
    p.m_PropertyMap = {{"b", "2"}, {"B", "x y"}, {"a", "1"}};
    std::ostringstream out;
    p.save(out);
    // Entries come out in the map's byte order, where capital B (0x42) sorts before a (0x61).
    EXPECT_EQ(out.str(), "#\n#" + Properties::GetCurrentDateTimeAsString() + "\nB=x y\na=1\nb=2\n");
    EXPECT_EQ(Properties::GetCurrentDateTimeAsString().size(), 19u);
}

// Counts what is in a folder apart from "." and "..". A folder that cannot be opened counts as 0,
// which differs from the 1 that the callers expect.
int CountEntries(const std::string& dir)
{
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                ++n;
        closedir(d);
    }
    return n;
}

TEST(Properties, StoreThenLoadRoundTripsAndReplacesTheFileAtomically)
{
    qs_test::ScratchDir dir;
    const std::string path = dir.Write("agent.conf", "old=1\n");
    // Narrow permissions are set before the store, so that the check of the mode below shows they
    // carry over to the file that takes its place.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    Properties p;
    // The values hold characters that mean something to the parser: '=' and '#' inside a value,
    // nothing at all, bytes above 0x7F, and blanks around an inner '='.
    p.m_PropertyMap = {{"ServerCertificateValidation", "Required"},
                       {"url", "https://a/b?c=d&e#f"},
                       {"empty", ""},
                       {"utf8", "caf\xc3\xa9"},
                       {"k.with.dots", "a = b"}};
    p.store(path);
    Properties back;
    back.load(path);
    EXPECT_EQ(back.m_PropertyMap, p.m_PropertyMap);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(CountEntries(dir.Path()), 1); // no temporary file left

    // A link at the path is replaced, its target left alone.
    const std::string target = dir.Write("target", "t=1\n");
    const std::string link = dir / "link.conf";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    p.store(link);
    EXPECT_EQ(qs_test::ReadFile(target), "t=1\n");
    struct stat lst {};
    // Uses lstat because stat would follow a link and report a regular file even if the link were
    // still there.
    ASSERT_EQ(lstat(link.c_str(), &lst), 0);
    EXPECT_TRUE(S_ISREG(lst.st_mode));
}

TEST(Properties, StoreRejectsEntriesThatWouldNotReadBackAndKeepsTheOldFile)
{
    qs_test::ScratchDir dir;
    const std::string path = dir.Write("agent.conf", "old=1\n");
    // Each entry would read back as something else: a newline starts a second line, a trailing
    // carriage return is trimmed, '=' in a key moves the split, '#' makes a comment, and an empty
    // name is a bad line.
    const Map bad[] = {
        {{"k", "a\nInjected=1"}}, {{"k", "a\r"}}, {{"a=b", "1"}}, {{"#k", "1"}}, {{"", "1"}}, {{"k\n", "1"}}};
    for (const Map& entries : bad) {
        Properties p;
        p.m_PropertyMap = entries;
        // In map order "good" comes before "k", so a writer that checked entry by entry would
        // already have written it. The empty stream below shows that the whole map is checked
        // before the first byte goes out.
        p.m_PropertyMap["good"] = "1";
        EXPECT_THROW(p.store(path), InvalidPropertyException) << entries.begin()->first;
        std::ostringstream out;
        EXPECT_THROW(p.save(out), InvalidPropertyException);
        EXPECT_EQ(out.str(), "");
    }
    EXPECT_EQ(qs_test::ReadFile(path), "old=1\n");
    EXPECT_EQ(CountEntries(dir.Path()), 1);
}

TEST(Properties, StoreIntoAMissingFolderFails)
{
    qs_test::ScratchDir dir;
    Properties p;
    p.m_PropertyMap["a"] = "1";
    try {
        // The missing folders are not created, and the error names the path the caller gave.
        p.store(dir / "no/such/agent.conf");
        FAIL() << "no error";
    } catch (const BadFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open property file " + dir / "no/such/agent.conf");
    }
}

} // namespace
