#include "MacAgentHelper/CommandHandler.h"

#include <utility>

#include "MacAgentHelper/CommandReply.h"

using VELMAR_COMMON::Logging::Widen;

namespace agent_helper {

VELMAR_COMMON::Logger& CommandLog()
{
    static VELMAR_COMMON::Logger log("MacAgentHelper.CommandHandler");
    return log;
}

} // namespace agent_helper

using agent_helper::CommandLog;

namespace {

struct CommandRow {
    CommandType type;
    const wchar_t* startMessage;
    const wchar_t* resultMessage;
};

const CommandRow kRows[] = {
    {CMD_ENUMERATE_VMS, L"ExecuteCommand: Executing Enumerate Virtual Machines Command",
     L"ExecuteCommand: EnumerateVMs returned - "},
    {CMD_STOP_VMS, L"ExecuteCommand: Executing Stop Virtual Machines Command",
     L"ExecuteCommand: StopVMs returned - "},
    {CMD_PAUSE_VMS, L"ExecuteCommand: Executing Pause Virtual Machines Command",
     L"ExecuteCommand: PauseVMs returned - "},
    {CMD_LAUNCH_APPLICATION, L"ExecuteCommand: Processing Launch Application Command",
     L"ExecuteCommand: ProcessLaunchApplication returned - "},
    {CMD_RELAUNCH_SENTREL, L"ExecuteCommand: Processing Relaunch Sentrel Command",
     L"ExecuteCommand: ProcessRelaunchSentrel returned - "},
};

} // namespace

CCommandHandler::CCommandHandler(std::function<void()> beforeReply) : m_beforeReply(std::move(beforeReply))
{
    m_commands = {
        {"EnumerateVMs", CMD_ENUMERATE_VMS},           {"evm", CMD_ENUMERATE_VMS},
        {"StopVirtualMachines", CMD_STOP_VMS},         {"svm", CMD_STOP_VMS},
        {"PauseVirtualMachines", CMD_PAUSE_VMS},       {"pvm", CMD_PAUSE_VMS},
        {"LaunchApplication", CMD_LAUNCH_APPLICATION}, {"la", CMD_LAUNCH_APPLICATION},
        {"RelaunchSentrel", CMD_RELAUNCH_SENTREL},     {"ro", CMD_RELAUNCH_SENTREL},
    };
}

CCommandHandler::~CCommandHandler()
{
    m_commands.clear();
    DeinitializeV4SDK();
}

int32_t CCommandHandler::GetCommandType(const std::string& command) const
{
    const auto found = m_commands.find(command);
    return found == m_commands.end() ? -1 : found->second;
}

std::string CCommandHandler::ExecuteCommand(const std::string& command, int argc, char** argv)
{
    QS_LOG_DEBUG(CommandLog(), L"ExecuteCommand: Command Name = " << Widen(command));
    const int32_t type = GetCommandType(command);
    if (type < CMD_ENUMERATE_VMS || type > CMD_RELAUNCH_SENTREL) {
        QS_LOG_WARN(CommandLog(), L"ExecuteCommand: Unknown Command - " << Widen(command));
        return std::string();
    }
    const CommandRow& row = kRows[type];
    QS_LOG_INFO(CommandLog(), row.startMessage);
    std::string reply;
    switch (row.type) {
    case CMD_ENUMERATE_VMS:
        reply = EnumerateVMsV4(argc, argv);
        break;
    case CMD_STOP_VMS:
        reply = StopVMsV4(argc, argv);
        break;
    case CMD_PAUSE_VMS:
        reply = PauseVMsV4(argc, argv);
        break;
    case CMD_LAUNCH_APPLICATION:
        reply = ProcessLaunchApplication(argc, argv);
        break;
    case CMD_RELAUNCH_SENTREL:
        reply = ProcessRelaunchSentrel(argc, argv);
        break;
    }
    QS_LOG_DEBUG(CommandLog(), row.resultMessage << Widen(reply));
    return reply;
}
