// CCommandHandler: the per-user helper's one command per run. The command
// word is looked up in a fixed table and its operation returns the reply
// document (or the empty text) that the entry point writes.
//
// The virtual-machine commands set the SDK up through the process-wide
// adapter, which the handler borrows and hands back in its destructor, so the
// SDK is torn down only after the reply has been written.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class COesisSDKWrapper;

enum CommandType : int32_t {
    CMD_ENUMERATE_VMS = 0,
    CMD_STOP_VMS = 1,
    CMD_PAUSE_VMS = 2,
    CMD_LAUNCH_APPLICATION = 3,
    CMD_RELAUNCH_SENTREL = 4,
};

class CCommandHandler {
public:
    // beforeReply runs before every reply is written; what it throws is
    // taken as a failure of the reply codec.
    explicit CCommandHandler(std::function<void()> beforeReply = {});
    ~CCommandHandler();
    CCommandHandler(const CCommandHandler&) = delete;
    CCommandHandler& operator=(const CCommandHandler&) = delete;

    // The word's type, or -1 when the table does not hold it (exact match).
    int32_t GetCommandType(const std::string& command) const;
    // argv[0] is the command word, argv[1] its first argument; argc counts
    // them. The reply text, empty for an unknown word.
    std::string ExecuteCommand(const std::string& command, int argc, char** argv);

    // Negative on failure; 0 at once when already set up by this handler.
    int32_t InitializeV4SDK();
    // The SDK's teardown status, or -5 when this handler set nothing up.
    int32_t DeinitializeV4SDK();

    std::string EnumerateVMsV4(int argc, char** argv);
    std::string StopVMsV4(int argc, char** argv);
    std::string PauseVMsV4(int argc, char** argv);
    std::string ProcessLaunchApplication(int argc, char** argv);
    std::string ProcessRelaunchSentrel(int argc, char** argv);
    // Quits the menu-bar application, waits delay seconds and opens it
    // again: 0 when it was opened, -1 for an empty application path, else
    // the failing status of the open command.
    int32_t RelaunchApp(int32_t delay);
    // The relaunch delay of a delay text (null: none given).
    static int32_t RelaunchDelay(const char* text);

private:
    // Stop and pause: running guests to the probe's action.
    std::string ChangeRunningVMs(bool stop);

    std::shared_ptr<COesisSDKWrapper> m_pOesisSDKWrapper;
    bool m_bSDKInitialized = false;
    std::map<std::string, CommandType> m_commands;
    std::function<void()> m_beforeReply;
};
