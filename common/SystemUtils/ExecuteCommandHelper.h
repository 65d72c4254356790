// Shell command execution, shell quoting of one argument and the console user.
#pragma once

#include <string>

class ExecuteCommandHelper {
public:
    ExecuteCommandHelper() = delete;

    // Runs command through the shell (default time-out) and collects its
    // standard output; true when the shell could be started, whatever the
    // command's exit status.
    static bool ExecuteCommand(std::string command, std::string& output);

    // The argument as one single-quoted shell word. An argument that is
    // already enclosed in single quotes loses the quotes at its ends first.
    static std::string GetEscapedArgument(const std::string& argument);
    static std::wstring GetEscapedArgument(const std::wstring& argument);
    static std::string GetEscapedArgumentMacLinux(const std::string& argument);
    static std::wstring GetEscapedArgumentMacLinux(const std::wstring& argument);
    // The text as one single-quoted shell word, exactly: enclosing quotes are
    // kept, so a command line such as "'/a b/x' 'y'" survives being quoted.
    static std::string QuoteShellWord(const std::string& text);

    // The user at the console, or "" (also for the login screen).
    static std::string GetCurrentConsoleUsername();
    static std::string GetCurrentConsoleUsernameMac();

    // Runs the command line as the console user through
    // sudo -u '<user>' /bin/sh -c '<command>', at most timeOutMs milliseconds
    // (<= 0: the default time-out). Codes: 0 ran, 64 shell not started,
    // 258 time-out, 263 no console user.
    static bool ExecuteCommandAsCurrentActiveUser(std::wstring command, int timeOutMs, std::wstring& output,
                                                  std::string& user, std::string& errorText,
                                                  unsigned long& code);

    // The run-as-user command line for user (already known to be non-empty).
    static std::string BuildRunAsUserCommand(const std::string& user, const std::string& command);
};
