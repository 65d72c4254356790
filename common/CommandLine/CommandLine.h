// The options every program answers before it does anything else: --help
// (its usage on standard output, status 0), --version (its name and the
// build's version, status 0), and an option it does not know or one that
// lacks its value (the reason and the usage on standard error, status 2).
//
//   int main(int argc, char** argv)
//   {
//       if (const std::optional<int> status = qs_cli::StandardOptions(argc, argv, kCommandLine))
//           return *status;
//       ...
//
// Only the options are judged here; what the program's operands mean stays
// the program's own (qs_cli::UsageError for the ones it refuses).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qs_cli {

struct Option {
    const char* name; // "--console", "-dmgPath"
    bool takesValue;  // the next argument is its value
};

struct CommandLine {
    const char* name;     // the program's name in its messages
    const char* synopsis; // the usage line after the name: "[--console] [<command>...]"
    const char* about;    // what the program does, one or more lines
    std::vector<Option> options;
    // Arguments that are not options are taken (a lone "-" is one).
    bool operands;
    // Options only before the first operand: what follows it is a command's
    // own arguments.
    bool optionsFirst;
};

// Nothing when the program goes on; else the status it exits with.
std::optional<int> StandardOptions(int argc, const char* const* argv, const CommandLine& line);

// The reason and the usage on standard error; 2.
int UsageError(const CommandLine& line, const std::string& reason);

// "<name> <version>".
std::string VersionLine(const CommandLine& line);

} // namespace qs_cli
