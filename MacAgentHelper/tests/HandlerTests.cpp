// The command handler in this process over the recording SDK fake: the
// table, the SDK's set-up and teardown, and a failing reply codec.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unistd.h>

#include "MacAgentHelper/CommandHandler.h"
#include "MacAgentHelper/HelperMain.h"
#include "testsupport/LogCapture.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

namespace {

TEST(CommandHandlerTest, TableMatchesWholeWordsExactly)
{
    CCommandHandler handler;
    const std::vector<std::pair<std::string, int32_t>> rows = {{"EnumerateVMs", 0},
                                                               {"evm", 0},
                                                               {"StopVirtualMachines", 1},
                                                               {"svm", 1},
                                                               {"PauseVirtualMachines", 2},
                                                               {"pvm", 2},
                                                               {"LaunchApplication", 3},
                                                               {"la", 3},
                                                               {"RelaunchSentrel", 4},
                                                               {"ro", 4},
                                                               {"EVM", -1},
                                                               {"evm ", -1},
                                                               {"", -1},
                                                               {"Enumerate", -1}};
    for (const auto& row : rows)
        EXPECT_EQ(handler.GetCommandType(row.first), row.second) << row.first;
}

TEST(CommandHandlerTest, SdkIsSetUpOnceAndGivenBackByTheHandler)
{
    qs_test::FakeSdkInstall fake;
    fake.script->sdkVersion = "4.3.1";
    fake.script->results = {{"Deinitialize", 7}};
    qs_test::LogCapture log;
    {
        CCommandHandler handler;
        EXPECT_EQ(handler.DeinitializeV4SDK(), -5);
        EXPECT_TRUE(log.Contains(L"DeinitializeV4SDK: OesisSDKWrapper Object not created."));
        EXPECT_EQ(handler.InitializeV4SDK(), 0);
        EXPECT_TRUE(log.Contains(L"InitializeV4SDK: Oesis V4 SDK Version - 4.3.1"));
        EXPECT_EQ(handler.InitializeV4SDK(), 0);
        EXPECT_TRUE(log.Contains(L"InitializeV4SDK: V4 SDK already initialized."));
        EXPECT_EQ(fake.script->Calls("Initialize"), 1u);
        std::map<std::wstring, std::string> settings;
        for (const auto& entry : fake.script->settings)
            settings[entry.first] = entry.second.toStyledString();
        EXPECT_EQ(settings, (std::map<std::wstring, std::string>{{L"enable_pretty_print", "false\n"},
                                                                 {L"online_mode", "false\n"},
                                                                 {L"service_mode", "false\n"},
                                                                 {L"silent_mode", "true\n"}}));
    }
    // The destructor tore it down and freed the adapter.
    EXPECT_EQ(fake.script->Calls("Deinitialize"), 1u);
    EXPECT_EQ(fake.script->facadesDeleted, 1u);
    EXPECT_TRUE(log.Contains(L"DeinitializeV4SDK: Deinitialize returned - 7"));

    // A failed set-up is returned and leaves nothing to tear down.
    fake.script->results = {{"Initialize", -9}};
    CCommandHandler handler;
    EXPECT_EQ(handler.InitializeV4SDK(), -9);
    EXPECT_TRUE(log.Contains(L"InitializeV4SDK: Failed to initialize OesisSDK."));
    EXPECT_EQ(handler.DeinitializeV4SDK(), -5);
}

TEST(CommandHandlerTest, AFailingCodecGivesTheEmptyReplyAndTheCommandsErrorLine)
{
    qs_test::FakeSdkInstall fake;
    struct Row {
        const char* command;
        const wchar_t* line;
    };
    const std::vector<Row> rows = {
        {"evm", L"EnumerateVMV4: Caught Exception while creating response XML - "},
        {"svm", L"StopVMsV4: Caught Exception while creating response XML - "},
        {"pvm", L"PauseVMsV4: Caught Exception while creating response XML - "},
    };
    const std::vector<std::pair<std::function<void()>, std::wstring>> failures = {
        {[] { throw "Failed to Marshal Agent Helper Response"; }, L"Failed to Marshal Agent Helper Response"},
        {[] { throw std::runtime_error("out of room"); }, L"out of room"},
        {[] { throw 42; }, L"unknown failure"},
    };
    for (const auto& failure : failures) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.command);
            qs_test::LogCapture log;
            CCommandHandler handler(failure.first);
            char word[8];
            std::snprintf(word, sizeof word, "%s", row.command);
            char* argv[] = {word, nullptr};
            EXPECT_EQ(handler.ExecuteCommand(row.command, 1, argv), "");
            EXPECT_TRUE(log.Contains(std::wstring(row.line) + failure.second));
        }
    }
    CCommandHandler handler;
    EXPECT_NE(handler.EnumerateVMsV4(0, nullptr), "");
}

TEST(CommandHandlerTest, ParentProcessOfThisProcess)
{
    EXPECT_EQ(GetParentProcessID(static_cast<int32_t>(::getpid())), static_cast<int32_t>(::getppid()));
    EXPECT_EQ(GetParentProcessID(-1), -1);
    EXPECT_EQ(GetParentProcessID(0), -1);
}

} // namespace
