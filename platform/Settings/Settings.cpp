#include "platform/Settings/Settings.h"

#include "platform/Posix/Posix.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/Settings/SettingsTable.inc"

namespace qs_settings {

namespace {

std::mutex g_mutex;
std::map<std::string, std::string, std::less<>>& Values()
{
    static std::map<std::string, std::string, std::less<>> values;
    return values;
}

const SettingInfo& Row(std::string_view name)
{
    const SettingInfo* row = Find(name);
    if (row == nullptr)
        throw std::out_of_range("unknown setting " + std::string(name));
    return *row;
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
    Row(name);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (value.empty())
        Values().erase(std::string(name));
    else
        Values()[std::string(name)] = value;
}

std::vector<std::pair<std::string, std::string>> ChildEnvironment()
{
    std::vector<std::pair<std::string, std::string>> env;
    for (const SettingInfo& row : Table()) {
        if (!row.inherited || row.env == nullptr)
            continue;
        const std::string value = Get(row.name);
        if (value != row.defaultValue)
            env.emplace_back(row.env, value);
    }
    return env;
}

std::string Markdown()
{
    std::string text = "| setting | environment variable | default | what it changes |\n"
                       "| --- | --- | --- | --- |\n";
    for (const SettingInfo& row : Table()) {
        text += "| `";
        text += row.name;
        text += "` | ";
        text += row.env != nullptr
                    ? std::string("`") + row.env + "`" + (row.readFromEnvironment ? "" : " (children)")
                    : std::string("—");
        text += " | ";
        text += *row.defaultValue != '\0' ? std::string("`") + row.defaultValue + "`" : std::string("(none)");
        text += " | ";
        text += row.meaning;
        text += " |\n";
    }
    return text;
}

} // namespace qs_settings
