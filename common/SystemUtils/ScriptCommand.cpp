#include "common/SystemUtils/ScriptCommand.h"

#include <cstring>
#include <list>

#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/StringUtils.h"

namespace VELMAR_COMMON {

namespace {

bool IsShellOperator(char c)
{
    return std::strchr(";&|<>()$`\\*?[]{}~#!\n\r", c) != nullptr;
}

} // namespace

bool SplitCommandWords(const std::string& command, std::vector<std::string>& words, std::string& why)
{
    words.clear();
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '\'' || c == '"') {
            const std::size_t close = command.find(c, i + 1);
            if (close == std::string::npos) {
                why = "unclosed quote";
                return false;
            }
            const std::string quoted = command.substr(i + 1, close - i - 1);
            if (c == '"' && quoted.find_first_of("$`\\!") != std::string::npos) {
                why = "expansion inside double quotes";
                return false;
            }
            if (quoted.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) {
                why = "line break inside quotes";
                return false;
            }
            word += quoted;
            inWord = true;
            i = close;
        } else if (IsShellOperator(c) || c == '\0') {
            why = std::string("'") + (c == '\n' ? std::string("\\n") : std::string(1, c)) +
                  "' is not allowed outside quotes";
            return false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    if (words.empty()) {
        why = "no words";
        return false;
    }
    return true;
}

bool ScriptCommandWords(const std::string& command, const std::string& path, const std::string& runPath,
                        const std::string& interpreters, std::vector<std::string>& words, std::string& why)
{
    if (!SplitCommandWords(command, words, why))
        return false;
    std::list<std::string> allowed;
    StringUtils::split(&allowed, interpreters, ',', true);
    std::size_t pathWord = 0;
    if (words[0] != path && words.size() > 1 && words[1] == path &&
        StringUtils::findValueInList(allowed, words[0]))
        pathWord = 1;
    if (path.empty() || words[pathWord] != path) {
        why = "it must start with the script's path or an allowed interpreter and the path";
        return false;
    }
    words[pathWord] = runPath;
    return true;
}

std::string ShellLine(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words)
        line += (line.empty() ? "" : " ") + ExecuteCommandHelper::QuoteShellWord(word);
    return line;
}

} // namespace VELMAR_COMMON
