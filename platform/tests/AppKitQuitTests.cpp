// The registry's application names and the quit request: an entry may name
// the application; a quit request of this user runs the handler on the main
// loop, once per request, and none after the handler is removed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/AppKit/NSApplication.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ScratchDir.h"

namespace {

class RegistryNameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qs_settings::Set("RootFolder", scratch.Path());
        QSMainLoopReset();
    }
    void TearDown() override
    {
        QSSetQuitRequestHandler(nullptr);
        QSSetApplicationName("");
        QSRegisterRunningApplication("");
        QSMainLoopReset();
        qs_settings::Set("RootFolder", "");
    }
    std::string Entry(pid_t pid) const
    {
        return QSRunningApplicationsFolder().substr(scratch.Path().size() + 1) + "/" + std::to_string(pid);
    }
    qs_test::ScratchDir scratch;
};

TEST_F(RegistryNameTest, AnEntryMayNameItsApplication)
{
    ASSERT_TRUE(QSRegisterRunningApplication("com.example.menu"));
    ASSERT_TRUE(QSSetApplicationName("Example Menu"));
    EXPECT_EQ(qs_test::ReadFile(scratch / Entry(getpid())), "com.example.menu\n0\nExample Menu\n");
    EXPECT_FALSE(QSSetApplicationName("two\nlines"));

    const struct {
        const char* text;
        bool listed;
        const char* name;
    } cases[] = {
        {"com.example.other\n1\nOther\n", true, "Other"}, {"com.example.other\n1\n", true, ""},
        {"com.example.other\n1\n\n", false, ""},          {"com.example.other\n1\nOther\nmore\n", false, ""},
        {"com.example.other\n1\nOther", false, ""},       {"\n1\nOther\n", false, ""},
        {"com.example.other\n7\nOther\n", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        scratch.Write(Entry(getppid()), c.text);
        const auto apps = QSRunningApplicationsOf(getuid());
        ASSERT_EQ(apps.size(), c.listed ? 2u : 1u);
        for (const auto& app : apps)
            EXPECT_EQ(app->localizedName(), app->processIdentifier() == getpid() ? "Example Menu" : c.name);
    }
}

TEST_F(RegistryNameTest, AQuitRequestOfThisUserRunsTheHandlerOnTheMainLoop)
{
    std::atomic<int> quits{0};
    QSSetQuitRequestHandler([&quits] { ++quits; });
    QSPostQuitRequest(getpid());
    QSPostQuitRequest(getppid()); // addressed to another process
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (QSMainLoopPending() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(quits, 0);
    QSMainLoopRunDue();
    EXPECT_EQ(quits, 1);

    // Once removed, a request is not observed.
    QSSetQuitRequestHandler(nullptr);
    QSPostQuitRequest(getpid());
    QSMainLoopRunDue();
    EXPECT_EQ(QSMainLoopPending(), 0u);
    EXPECT_EQ(quits, 1);
}

} // namespace
