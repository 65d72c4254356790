#include "Tavio/Mac/ShellCommand.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/CFRef.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

namespace Tavio {

namespace {

const char* const kGeneralDomain = "TavioErrorDomainGeneral";

// A new private file for the error output; its descriptor and path.
bool MakeErrorFile(qs_posix::UniqueFd& fd, std::string& path)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    std::string name = folder + "/tavio-stderr-XXXXXX";
    const int made = mkostemp(name.data(), O_CLOEXEC);
    if (made < 0)
        return false;
    fd.Reset(made);
    path = name;
    return true;
}

// At most cap bytes from the start of the file.
std::string ReadCapped(int fd, size_t cap)
{
    std::string out;
    char buffer[8192];
    while (out.size() < cap) {
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, cap - out.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer, size_t(n));
    }
    return out;
}

TavioErrorPtr CommandError(const std::string& errorOutput)
{
    return MakeTavioErrorWithDescription(kGeneralDomain, kTavioCommandErrorCode, errorOutput);
}

// The text when it is valid UTF-8, else empty.
std::string Utf8OrEmpty(const std::string& bytes)
{
    return StringOf(bytes) ? bytes : std::string();
}

} // namespace

std::string ExecuteShellCommand(const std::string& commandLine,
                                const std::optional<std::vector<std::string>>& arguments,
                                TavioErrorPtr* error)
{
    if (error)
        *error = nullptr;
    qs_posix::UniqueFd errorFd;
    std::string errorPath;
    if (!MakeErrorFile(errorFd, errorPath)) {
        TAVIO_LOG(kTavioLogError, "Failed to run command. No file for its error output. Error - %s",
                  std::strerror(errno));
        if (error)
            *error = CommandError("no file for the error output");
        return std::string();
    }
    // Every piece is one quoted word; the outer shell only starts the inner one.
    std::string line = "/bin/sh -c " + ExecuteCommandHelper::QuoteShellWord(commandLine);
    if (arguments) {
        for (const std::string& argument : *arguments)
            line += " " + ExecuteCommandHelper::QuoteShellWord(argument);
    }
    line += " 2>" + ExecuteCommandHelper::QuoteShellWord(errorPath);

    const VELMAR_COMMON::CommandResult result = VELMAR_COMMON::RunCommand(line);
    const std::string errorOutput =
        ReadCapped(errorFd.Get(), qs_settings::GetNumber("CommandOutputCap", 4194304));
    unlink(errorPath.c_str());

    if (!result.Succeeded()) {
        TAVIO_LOG(kTavioLogTrace, "Command ended with status %d%s", result.exitStatus,
                  result.timedOut ? " (timed out)" : "");
        if (error)
            *error = CommandError(Utf8OrEmpty(errorOutput));
    }
    return Utf8OrEmpty(result.output);
}

} // namespace Tavio
