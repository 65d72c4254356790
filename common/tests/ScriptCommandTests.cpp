// Splitting script command lines into words without a shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/SystemUtils/ScriptCommand.h"

TEST(ScriptCommandWords, SplitWithoutAShell)
{
    struct Case {
        const char* command;
        std::vector<std::string> words; // empty: refused
    };
    // Quotes may start inside a word and join with what touches them, so q'r's is the one word
    // qrs. In single quotes $, ; and | are plain text, while $ in double quotes is refused, as are
    // backslashes, newlines, globs and open quotes.
    const Case cases[] = {
        {"/a/b.sh", {"/a/b.sh"}},
        {"  /a/b.sh\t x  ", {"/a/b.sh", "x"}},
        {"/a/b.sh 'x y' \"z w\" q'r's", {"/a/b.sh", "x y", "z w", "qrs"}},
        {"/a/b.sh '$HOME;|'", {"/a/b.sh", "$HOME;|"}},
        {"/a/b.sh \"$HOME\"", {}},
        {"/a/b.sh `id`", {}},
        {"/a/b.sh > /tmp/x", {}},
        {"/a/b.sh && x", {}},
        {"/a/b.sh *", {}},
        {"/a/b.sh ~", {}},
        {"/a/b.sh 'open", {}},
        {"/a/b.sh\nid", {}},
        {"/a/b.sh \\x", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<std::string> words;
        std::string why;
        const bool ok = VELMAR_COMMON::SplitCommandWords(c.command, words, why);
        // An accepted command has at least one word, so an empty expected list can stand for
        // refusal. The empty command is therefore refused too.
        EXPECT_EQ(!c.words.empty(), ok) << why;
        if (ok) {
            EXPECT_EQ(c.words, words);
        }
    }
}
