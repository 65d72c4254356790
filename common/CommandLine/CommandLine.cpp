/*
 * Scans a program's arguments against its table of options before the program reads them itself.
 * It answers --help and --version, and reports the first argument that does not fit, together with
 * the usage text. The result is an exit code when the program should end, or nullopt when it
 * should go on.
 */
#include "common/CommandLine/CommandLine.h"

#include <cstdio>
#include <cstring>

#ifndef QS_PRODUCT_VERSION
#error "QS_PRODUCT_VERSION: the build's version"
#endif

namespace qs_cli {

namespace {

std::string Usage(const CommandLine& line)
{
    // The synopsis may be empty but not null, as its first character is read. The seven spaces
    // below match the width of "usage: ".
    const std::string synopsis = *line.synopsis ? std::string(" ") + line.synopsis : std::string();
    return std::string("usage: ") + line.name + synopsis + "\n       " + line.name + " --help | --version\n";
}

const Option* Find(const CommandLine& line, const char* argument)
{
    // The whole argument must match, so "--name=value" does not find an option called "--name".
    for (const Option& option : line.options)
        if (std::strcmp(option.name, argument) == 0)
            return &option;
    return nullptr;
}

} // namespace

std::string VersionLine(const CommandLine& line)
{
    return std::string(line.name) + " " + QS_PRODUCT_VERSION;
}

int UsageError(const CommandLine& line, const std::string& reason)
{
    std::fprintf(stderr, "%s: %s\n%s", line.name, reason.c_str(), Usage(line).c_str());
    std::fflush(stderr);
    return 2;
}

std::optional<int> StandardOptions(int argc, const char* const* argv, const CommandLine& line)
{
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // What follows "--" is left unchecked, even a --help.
        if (std::strcmp(argument, "--") == 0)
            break;
        if (std::strcmp(argument, "--help") == 0) {
            std::printf("%s\n%s\n", Usage(line).c_str(), line.about);
            std::fflush(stdout);
            return 0;
        }
        if (std::strcmp(argument, "--version") == 0) {
            std::printf("%s\n", VersionLine(line).c_str());
            std::fflush(stdout);
            return 0;
        }
        // A lone "-" and an empty argument count as operands.
        const bool isOption = argument[0] == '-' && argument[1] != '\0';
        if (!isOption) {
            if (!line.operands)
                return UsageError(line, std::string("takes no argument like \"") + argument + "\"");
            // The first operand ends the scan, so in "run --help" the --help is left to the
            // program.
            if (line.optionsFirst)
                break;
            continue;
        }
        const Option* option = Find(line, argument);
        if (option == nullptr)
            return UsageError(line, std::string("unknown option ") + argument);
        // The increment steps over the value, so a value is never taken for an option: after an
        // option that takes one, "--help" is just its value.
        if (option->takesValue && ++i >= argc)
            return UsageError(line, std::string("the option ") + argument + " needs a value");
    }
    return std::nullopt;
}

} // namespace qs_cli
