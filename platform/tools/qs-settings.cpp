// Lists the table of settings as the Markdown table docs/settings.md holds.
//
//   qs-settings                 prints the table
//   qs-settings --check FILE    exit 1 when FILE's settings table differs
//   qs-settings --update FILE   replaces FILE's settings table with the table
//
// FILE's settings table is the run of lines starting with '|' from the one
// that begins with the table's heading row.
#include <cstdio>
#include <string>

#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

namespace {

// [begin, end) of the settings table in text; false when there is none.
bool FindTable(const std::string& text, size_t& begin, size_t& end)
{
    const std::string markdown = qs_settings::Markdown();
    const std::string heading = markdown.substr(0, markdown.find('\n') + 1);
    begin = 0;
    while (begin < text.size() && text.compare(begin, heading.size(), heading) != 0) {
        const size_t next = text.find('\n', begin);
        begin = next == std::string::npos ? text.size() : next + 1;
    }
    if (begin >= text.size())
        return false;
    end = begin;
    while (end < text.size() && text[end] == '|') {
        const size_t next = text.find('\n', end);
        end = next == std::string::npos ? text.size() : next + 1;
    }
    return true;
}

// The first line of a that differs from b, 1-based.
size_t FirstDifferentLine(const std::string& a, const std::string& b)
{
    size_t line = 1;
    for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
        if (a[i] == '\n')
            ++line;
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string markdown = qs_settings::Markdown();
    if (argc == 1) {
        std::fputs(markdown.c_str(), stdout);
        return 0;
    }
    const std::string mode = argv[1];
    if (argc != 3 || (mode != "--check" && mode != "--update")) {
        std::fprintf(stderr, "usage: %s [--check FILE | --update FILE]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[2];
    std::string text;
    if (qs_posix::ReadFileBounded(path, 1 << 20, text) != qs_posix::ReadStatus::Ok) {
        std::fprintf(stderr, "%s: cannot read\n", path.c_str());
        return 2;
    }
    size_t begin = 0;
    size_t end = 0;
    if (!FindTable(text, begin, end)) {
        std::fprintf(stderr, "%s: no settings table (a line \"%s\")\n", path.c_str(),
                     markdown.substr(0, markdown.find('\n')).c_str());
        return 1;
    }
    const std::string table = text.substr(begin, end - begin);
    if (table == markdown)
        return 0;
    if (mode == "--check") {
        const size_t line = FirstDifferentLine(table, markdown);
        std::fprintf(stderr,
                     "%s: the settings table differs from the table of settings at its line %zu; run "
                     "qs-settings --update %s\n",
                     path.c_str(), line, path.c_str());
        return 1;
    }
    text.replace(begin, end - begin, markdown);
    if (!qs_posix::WriteFileAtomic(path, text, {0644, true})) {
        std::fprintf(stderr, "%s: cannot write\n", path.c_str());
        return 2;
    }
    return 0;
}
