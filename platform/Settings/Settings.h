// Every setting of the system in one table: its name, default, environment
// variable (where one exists) and what it changes. Code reads settings only
// through Get; README.md lists them from the table (qs-settings --markdown).
//
// A value is, in this order: the one set from code in this process, the
// environment variable (for settings read from the environment), the default.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qs_settings {

struct SettingInfo {
    const char* name;         // e.g. "CommandOutputCap"
    const char* env;          // environment variable, or nullptr
    const char* defaultValue; // text form; "" for none
    const char* meaning;      // one sentence for README.md
    // The environment variable is read by this process. When false the value
    // is set from code only and env is what child processes are given.
    bool readFromEnvironment;
    // Child processes started by the command runner get the value as env.
    bool inherited;
};

// The whole table, in the order README.md lists it.
const std::vector<SettingInfo>& Table();

// The row of name, or nullptr.
const SettingInfo* Find(std::string_view name);

// The value of a setting of the table; an unknown name is a programming error
// (std::out_of_range).
std::string Get(std::string_view name);

// Reads a numeric setting; a value that is not a whole non-negative number
// gives the default (and a malformed default gives fallback).
unsigned long long GetNumber(std::string_view name, unsigned long long fallback);

// Sets a value from code (empty: back to the environment or the default).
void Set(std::string_view name, const std::string& value);

// NAME=value pairs for a child process: every inherited setting whose value is
// not its default.
std::vector<std::pair<std::string, std::string>> ChildEnvironment();

// The table as the Markdown section README.md holds.
std::string Markdown();

} // namespace qs_settings
