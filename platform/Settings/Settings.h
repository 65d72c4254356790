// Every setting of the system in one table: its name, default, environment
// variable (where one exists) and what it changes. Code reads settings only
// through Get; README.md lists them from the table (qs-settings --check).
//
// A value is, in this order: the one set from code in this process, the
// environment variable (for settings read from the environment), the default.
// Nothing here writes the process environment: child processes get the
// inherited settings through the environment block of ChildEnvironment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qs_settings {

struct SettingInfo {
    const char* name;         // e.g. "CommandOutputCap"
    const char* env;          // environment variable, or nullptr
    const char* defaultValue; // text form; "" for none
    // The default as README.md shows it where it depends on the build (or
    // means something other than its text); nullptr: defaultValue.
    const char* shownDefault;
    const char* meaning; // one sentence for README.md
    // Get reads the environment variable. When false the value is set from
    // code only; a program's start takes it from env with ReadInheritedSettings.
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

// For a program's start, before it starts threads: every inherited setting
// that is not read from the environment and not set from code takes the value
// of its environment variable, when that is set and not empty. The system's
// own child processes (the stand-in tools) get their values this way.
void ReadInheritedSettings();

// The environment block of a child process: the entries of base (the
// process's environ when null) with every inherited setting replaced by
// NAME=value of this process (left out when its value is empty).
std::vector<std::string> ChildEnvironment(char** base = nullptr);

// "RootFolder" without trailing slashes ("/" when empty): the folder that
// every fixed absolute path of the system is built under.
std::string RootFolder();
// absolutePath inside RootFolder() ("/Library/X" with the root "/tmp/r" is
// "/tmp/r/Library/X"); an empty path stays empty.
std::string RootedPath(const std::string& absolutePath);

// The table as the Markdown section README.md holds.
std::string Markdown();

} // namespace qs_settings
