#include "common/SystemUtils/ExecuteCommandHelper.h"

#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/ToolPaths.h"

using namespace VELMAR_COMMON;

namespace {

// With strip, an argument already enclosed in single quotes loses them first.
template <typename S> S Escape(const S& argument, bool strip)
{
    typedef typename S::value_type C;
    const C quote = static_cast<C>('\'');
    S text = argument;
    if (strip && text.size() > 1 && text.front() == quote && text.back() == quote) {
        const auto first = text.find_first_not_of(quote);
        if (first == S::npos)
            text.clear();
        else
            text = text.substr(first, text.find_last_not_of(quote) - first + 1);
    }
    S out(1, quote);
    for (C c : text) {
        if (c == quote) {
            // Close the quoting, an escaped quote, reopen.
            out.push_back(quote);
            out.push_back(static_cast<C>('\\'));
            out.push_back(quote);
            out.push_back(quote);
        } else {
            out.push_back(c);
        }
    }
    out.push_back(quote);
    return out;
}

const size_t kMaxUserNameBytes = 1024;

} // namespace

bool ExecuteCommandHelper::ExecuteCommand(std::string command, std::string& output)
{
    output.clear();
    CommandResult result = RunCommand(command);
    output = std::move(result.output);
    return result.started;
}

std::string ExecuteCommandHelper::GetEscapedArgument(const std::string& argument)
{
    return GetEscapedArgumentMacLinux(argument);
}

std::wstring ExecuteCommandHelper::GetEscapedArgument(const std::wstring& argument)
{
    return GetEscapedArgumentMacLinux(argument);
}

std::string ExecuteCommandHelper::GetEscapedArgumentMacLinux(const std::string& argument)
{
    return Escape(argument, true);
}

std::wstring ExecuteCommandHelper::GetEscapedArgumentMacLinux(const std::wstring& argument)
{
    return Escape(argument, true);
}

std::string ExecuteCommandHelper::QuoteShellWord(const std::string& text)
{
    return Escape(text, false);
}

std::string ExecuteCommandHelper::GetCurrentConsoleUsername()
{
    return GetCurrentConsoleUsernameMac();
}

std::string ExecuteCommandHelper::GetCurrentConsoleUsernameMac()
{
    std::string name = GetConsoleUserSource().ConsoleUserName();
    if (name.empty() || name == "loginwindow")
        return "";
    // The name must fit a 1024-byte buffer with its terminator and be UTF-8.
    if (name.size() + 1 > kMaxUserNameBytes)
        return "";
    std::string valid;
    StringUtils::toUTF8(name, &valid);
    if (valid != name)
        return "";
    return name;
}

std::string ExecuteCommandHelper::BuildRunAsUserCommand(const std::string& user, const std::string& command)
{
    // The whole command line is one argument of a shell that already runs as
    // the user, so nothing after ";", "&&" or "|" in it runs as root.
    return ToolPaths::Command(Tool::SUDO) + " -u " + GetEscapedArgument(user) + " " +
           ToolPaths::Command(Tool::SH) + " -c " + QuoteShellWord(command);
}

bool ExecuteCommandHelper::ExecuteCommandAsCurrentActiveUser(std::wstring command, int timeOutMs,
                                                             std::wstring& output, std::string& user,
                                                             std::string& errorText, unsigned long& code)
{
    user = GetCurrentConsoleUsername();
    if (user.empty()) {
        errorText = "No active user found.";
        code = 263;
        return false;
    }
    const std::string line = BuildRunAsUserCommand(user, StringUtils::convertWideStringToString(command));
    CommandResult result =
        GetCommandRunner().Run(line, std::chrono::milliseconds(timeOutMs > 0 ? timeOutMs : 0), true);
    if (!result.started) {
        errorText = "Failed to execute command.";
        code = 64;
        return false;
    }
    output = StringUtils::convertStringToWideString(result.output);
    if (result.timedOut) {
        errorText = "Command timed out.";
        code = 258;
        return false;
    }
    code = 0;
    return true;
}
