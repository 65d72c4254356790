/*
 * Finds setting names in a fixed table and resolves each value in layers: the map of values set in
 * this process, then the environment, then the row's default. Get does the resolving, and
 * GetNumber, RootFolder and ChildEnvironment build on it, so they follow the same order. The map
 * is shared state under g_mutex, which is not recursive: Get and Set lock it themselves and must
 * not be called with it held. ReadInheritedSettings fills gaps in the map from the environment.
 */
#include "platform/Settings/Settings.h"

#include "platform/Posix/Posix.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/Settings/SettingsTable.inc"

extern char** environ;

namespace qs_settings {

namespace {

std::mutex g_mutex;
std::map<std::string, std::string, std::less<>>& Values()
{
    static std::map<std::string, std::string, std::less<>> values;
    return values;
}

// Turns an unknown name into an exception, so callers use the row without a null check.
const SettingInfo& Row(std::string_view name)
{
    const SettingInfo* row = Find(name);
    if (row == nullptr)
        throw std::out_of_range("unknown setting " + std::string(name));
    return *row;
}

// True when entry ("NAME=value") is the variable of an inherited setting.
bool IsInheritedEntry(const char* entry)
{
    for (const SettingInfo& row : kSettings) {
        if (!row.inherited || row.env == nullptr)
            continue;
        const size_t length = std::strlen(row.env);
        // The '=' test keeps a name that is a prefix of another from matching: QS_A does not match
        // QS_AB=1. It runs only after strncmp has matched the whole name, so entry[length] is at
        // most the terminator.
        if (std::strncmp(entry, row.env, length) == 0 && entry[length] == '=')
            return true;
    }
    return false;
}

} // namespace

const std::vector<SettingInfo>& Table()
{
    static const std::vector<SettingInfo> table(std::begin(kSettings), std::end(kSettings));
    return table;
}

const SettingInfo* Find(std::string_view name)
{
    for (const SettingInfo& row : Table())
        if (name == row.name)
            return &row;
    return nullptr;
}

std::string Get(std::string_view name)
{
    const SettingInfo& row = Row(name);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Empty values are never stored (Set erases instead), so a hit is a real value.
        const auto it = Values().find(name);
        if (it != Values().end())
            return it->second;
    }
    if (row.env != nullptr && row.readFromEnvironment)
        if (const char* env = std::getenv(row.env); env != nullptr && *env != '\0')
            return env;
    return row.defaultValue;
}

unsigned long long GetNumber(std::string_view name, unsigned long long fallback)
{
    unsigned long long value = 0;
    if (qs_posix::ParseNumber(Get(name), value))
        return value;
    if (qs_posix::ParseNumber(std::string_view(Row(name).defaultValue), value))
        return value;
    return fallback;
}

void Set(std::string_view name, const std::string& value)
{
    // Called only for its exception: an unknown name must fail before the map changes.
    Row(name);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (value.empty())
        Values().erase(std::string(name));
    else
        Values()[std::string(name)] = value;
}

void ReadInheritedSettings()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const SettingInfo& row : Table()) {
        // A value already in the map wins, so a second call replaces nothing.
        if (!row.inherited || row.readFromEnvironment || row.env == nullptr || Values().count(row.name) != 0)
            continue;
        if (const char* env = std::getenv(row.env); env != nullptr && *env != '\0')
            Values()[row.name] = env;
    }
}

std::vector<std::string> ChildEnvironment(char** base)
{
    if (base == nullptr)
        base = environ;
    std::vector<std::string> block;
    for (char** e = base; e != nullptr && *e != nullptr; ++e)
        if (!IsInheritedEntry(*e))
            block.emplace_back(*e);
    for (const SettingInfo& row : Table()) {
        if (!row.inherited || row.env == nullptr)
            continue;
        // Get takes g_mutex itself, so this loop must run without it. The inherited entries of
        // base were dropped above, so no old value stands beside the one added here.
        const std::string value = Get(row.name);
        if (!value.empty())
            block.push_back(std::string(row.env) + "=" + value);
    }
    return block;
}

std::string RootFolder()
{
    std::string root = Get("RootFolder");
    // The size test keeps a lone slash: "/tmp/r//" becomes "/tmp/r", and "//" becomes "/".
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root.empty() ? "/" : root;
}

std::string RootedPath(const std::string& absolutePath)
{
    if (absolutePath.empty())
        return absolutePath;
    const std::string root = RootFolder();
    if (root == "/")
        return absolutePath;
    return absolutePath[0] == '/' ? root + absolutePath : root + "/" + absolutePath;
}

std::string Markdown()
{
    std::string text = "| setting | environment variable | default | what it changes |\n"
                       "| --- | --- | --- | --- |\n";
    for (const SettingInfo& row : Table()) {
        text += "| `";
        text += row.name;
        text += "` | ";
        if (row.env == nullptr)
            text += "—";
        else if (row.readFromEnvironment)
            text += std::string("`") + row.env + "`" + (row.inherited ? " (given to children)" : "");
        else
            text += std::string("`") + row.env + "` (read at start; given to children)";
        text += " | ";
        if (row.shownDefault != nullptr)
            text += row.shownDefault;
        else if (*row.defaultValue != '\0')
            text += std::string("`") + row.defaultValue + "`";
        else
            text += "(none)";
        text += " | ";
        text += row.meaning;
        text += " |\n";
    }
    return text;
}

} // namespace qs_settings
