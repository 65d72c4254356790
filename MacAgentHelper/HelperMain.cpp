#include "MacAgentHelper/HelperMain.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "MacAgentHelper/CommandHandler.h"
#include "MacAgentHelper/SigtermWatcher.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/ProcessInfo/ProcessStat.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logging::Widen;

int32_t GetParentProcessID(int32_t pid)
{
    const long parent = qs_platform::ParentProcessId(pid);
    return parent < 0 || parent > INT32_MAX ? -1 : static_cast<int32_t>(parent);
}

namespace agent_helper {

VELMAR_COMMON::Logger& MainLog()
{
    static VELMAR_COMMON::Logger log("MacAgentHelper");
    return log;
}

namespace {

void WriteReply(const std::string& reply)
{
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Dispatch(CCommandHandler& handler, int argc, char** argv)
{
    if (argc < 2)
        return std::string();
    try {
        return handler.ExecuteCommand(argv[1], argc - 1, argv + 1);
    } catch (const std::exception& e) {
        QS_LOG_ERROR(MainLog(), L"main: Command failed - " << Widen(e.what()));
    } catch (...) {
        QS_LOG_ERROR(MainLog(), L"main: Command failed.");
    }
    return std::string();
}

} // namespace

int RunAgentHelper(int argc, char** argv)
{
    // Before any thread starts, so that none of them takes SIGTERM.
    CSigtermWatcher::Block();
    // A reader that has gone away must not end the helper.
    ::signal(SIGPIPE, SIG_IGN);
    qs_settings::ReadInheritedSettings();

    const std::wstring configPath =
        VELMAR_COMMON::MacAgentSystemInfo::GetMacAgentConfDir() + L"/macagenthelper_log.xml";
    // Without the file logging stays quiet.
    VELMAR_COMMON::Logging::Configure(StringUtils::convertWideStringToString(configPath));

    CSigtermWatcher watcher;
    {
        std::optional<VELMAR_COMMON::Logging::ThreadContext> context;
        context.emplace();
        QS_LOG_INFO(MainLog(), L"main: QuillgateAgentHelper");
        QS_LOG_INFO(MainLog(), L"main: Log Config File Path - " << configPath);
        QS_LOG_INFO(MainLog(), L"main: QuillgateAgentHelper process id - "
                                   << ::getpid() << L" Parent process id - "
                                   << GetParentProcessID(static_cast<int32_t>(::getpid())));
        QS_LOG_INFO(MainLog(), L"main: QuillgateAgentHelper user id - " << ::getuid());
        watcher.Start();

        std::unique_ptr<CCommandHandler> handler;
        std::string reply;
        try {
            handler = std::make_unique<CCommandHandler>();
            reply = Dispatch(*handler, argc, argv);
        } catch (...) {
            QS_LOG_ERROR(MainLog(), L"main: Cannot create the command handler.");
        }
        WriteReply(reply);
        // The context goes before the handler, whose destructor tears the SDK
        // down after the reply is out.
        context.reset();
        handler.reset();
    }
    watcher.Stop();
    return 0;
}

} // namespace agent_helper
