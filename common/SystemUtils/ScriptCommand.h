// Command lines that run one checked script file and nothing else.
//
// A command is split into words without a shell: single and double quotes
// group, while operators, expansions and redirections are refused. Its first
// word must be the script's path, or one of the allowed interpreters followed
// by the path, each spelled exactly; that word becomes the checked file and
// every word is quoted for the shell.
#pragma once

#include <string>
#include <vector>

namespace VELMAR_COMMON {

// The words of command, or false with why for what a shell would treat as
// more than words.
bool SplitCommandWords(const std::string& command, std::vector<std::string>& words, std::string& why);

// The words of command with its script word (path, first or after one of
// interpreters, a comma-separated list of paths) replaced by runPath; false
// with why when the command is no such command.
bool ScriptCommandWords(const std::string& command, const std::string& path, const std::string& runPath,
                        const std::string& interpreters, std::vector<std::string>& words, std::string& why);

// The words, each quoted as one shell word, joined by blanks.
std::string ShellLine(const std::vector<std::string>& words);

} // namespace VELMAR_COMMON
