// Whom the remote-service root object serves and what it queues.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/SystemUtils/ConsoleUser.h"
#include "keeperd/InstallerHelper.h"
#include "keeperd/KeeperdLog.h"
#include "keeperd/RemoteConnection.h"
#include "platform/Settings/Settings.h"

namespace {

using keeperd::RemoteSentrelServiceProvider;
using qs_platform::named::ConnectionError;
using qs_platform::named::Peer;
using qs_platform::named::Value;

class RemoteServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        VELMAR_COMMON::PinConsoleUser("nobody");
        keeperd::SetSysLogWriter([this](int, const char* text) { log.push_back(text); });
    }
    void TearDown() override
    {
        VELMAR_COMMON::UnpinConsoleUser();
        keeperd::SetSysLogWriter(nullptr);
        qs_settings::Set("RelaunchDelayCap", "600");
    }

    Value Call(const Peer& peer, const std::string& op, const Value& args)
    {
        return provider.Handle(peer, op, args);
    }
    static Value Relaunch(const std::string& user, int64_t delay)
    {
        Value args = Value::Object();
        args.members["user"] = Value::Text(user);
        args.members["delay"] = Value::Int(delay);
        return args;
    }
    static Peer PeerOf(uid_t uid, const std::string& executable = "/signed/client")
    {
        Peer peer;
        peer.pid = 4242;
        peer.uid = uid;
        peer.executable = executable;
        return peer;
    }
    bool Logged(const std::string& text) const
    {
        for (const std::string& line : log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::function<void()>> queued;
    std::vector<std::string> log;
    RemoteSentrelServiceProvider provider{[this](std::function<void()> work) { queued.push_back(work); },
                                          [](const Peer& peer, std::string* why) {
                                              *why = "not signed by the application identity";
                                              return peer.executable == "/signed/client";
                                          }};
};

TEST_F(RemoteServiceTest, ServesOnlySignedPeersOfRootOrTheConsoleUser)
{
    const uid_t nobody = 65534;
    struct Case {
        const char* what;
        Peer peer;
        bool served;
    };
    const Case cases[] = {
        {"root", PeerOf(0), true},
        {"the console user", PeerOf(nobody), true},
        {"another user", PeerOf(1234), false},
        {"root, unsigned", PeerOf(0, "/unsigned/client"), false},
        {"root, executable unknown", PeerOf(0, ""), false},
    };
    for (const Case& c : cases) {
        queued.clear();
        bool served = true;
        try {
            Call(c.peer, kRelaunchOperation, Relaunch("nobody", 0));
        } catch (const ConnectionError&) {
            served = false;
        }
        EXPECT_EQ(served, c.served) << c.what;
        EXPECT_EQ(queued.size(), c.served ? 1u : 0u) << c.what;
    }
    EXPECT_TRUE(Logged("neither root nor the console user; refused"));
    EXPECT_TRUE(Logged("refused - not signed by the application identity"));
}

TEST_F(RemoteServiceTest, RefusesRelaunchesForOthersLongDelaysAndMalformedRequests)
{
    qs_settings::Set("RelaunchDelayCap", "60");
    Value noDelay = Value::Object();
    noDelay.members["user"] = Value::Text("nobody");
    Value textDelay = noDelay;
    textDelay.members["delay"] = Value::Text("5");
    Value noMessage = Value::Object();
    Value textMessage = Value::Object();
    textMessage.members["message"] = Value::Text("17");

    const std::vector<std::pair<std::string, Value>> refused = {
        {kRelaunchOperation, Relaunch("root", 0)},
        {kRelaunchOperation, Relaunch("", 0)},
        {kRelaunchOperation, Relaunch("nobody", 61)},
        {kRelaunchOperation, noDelay},
        {kRelaunchOperation, textDelay},
        {kAutoUpdateOperation, noMessage},
        {kAutoUpdateOperation, textMessage},
        {"unknownOperation:", Value::Object()},
    };
    for (const auto& [op, args] : refused)
        EXPECT_THROW(Call(PeerOf(0), op, args), ConnectionError)
            << op << " " << qs_platform::named::Encode(args);
    EXPECT_TRUE(queued.empty());
    EXPECT_TRUE(Logged("who is not the console user; refused"));
}

TEST_F(RemoteServiceTest, AutoUpdateMessageIsQueuedForTheInstallerHelper)
{
    Value message = Value::Object();
    message.members["MessageType"] = Value::Int(17);
    Value args = Value::Object();
    args.members["message"] = message;
    Call(PeerOf(0), kAutoUpdateOperation, args);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_TRUE(Logged("Received auto update message"));
    keeperd::installerHelper_g = nullptr;
    queued[0](); // dropped without a helper, as during termination
}

} // namespace
