// The agent update relay: upgrade offers go to a fake keeperd on the
// named-connection stand-in after their 5-s delay on a manual main loop; the
// daemon's download reports go on to the download window and the delegate.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/App/AppDelegate.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "Base/UI/DownloadWindowController.h"
#include "Sentrel/SentrelPlugin/SystemLog.h"
#include "Sentrel/UIControllers/RemoteSentrelServiceConnection.h"
#include "Sentrel/UIControllers/SentrelPluginUI.h"
#include "common/CoreFoundationUtils/Message.h"
#include "common/UIMessages/UIMessages.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/NamedConnection/NamedConnection.h"
#include "platform/Settings/Settings.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"

namespace {

using qs_platform::named::Peer;
using qs_platform::named::Value;

// keeperd's side: records each request.
class FakeDaemon {
public:
    bool Start()
    {
        return m_server.Register(kRemoteSentrelServiceName,
                                 [this](const Peer&, const std::string& op, const Value& args) {
                                     std::lock_guard<std::mutex> lock(m_mutex);
                                     m_requests.push_back(op + " " + qs_platform::named::Encode(args));
                                     return Value();
                                 });
    }
    void Stop() { m_server.Stop(); }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    qs_platform::named::Server m_server;
};

// "<receiver> <type>[ <item>]" for every message a receiver gets.
class BusRecorder : public KNMessageHandler {
public:
    BusRecorder(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
    KNItem MessageHandler(const char* sender, const KNOCMessage& message, bool) override
    {
        std::string line = m_name + " " + message.messageType() + " from " + (sender ? sender : "?");
        const KNItem item = message.item(message.messageType());
        if (const auto text = item.text())
            line += " '" + *text + "'";
        else if (item.object() != nullptr && CFGetTypeID(item.object()) == CFDictionaryGetTypeID())
            line += " {error}";
        int64_t number = 0;
        if (message.numberItem(number, message.messageType()))
            line += " " + std::to_string(number);
        m_log->push_back(line);
        return KNItem();
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

class Msg {
public:
    explicit Msg(int64_t type) { m_message->SetMessage(kUIKeyMessageType, type); }
    Msg& Txt(CFStringRef key, const char* value)
    {
        const CFStringRef text = CFStringCreateWithCString(nullptr, value, kCFStringEncodingUTF8);
        m_message->SetMessage(key, static_cast<CFTypeRef>(text));
        CFRelease(text);
        return *this;
    }
    Msg& Num(CFStringRef key, int64_t value)
    {
        m_message->SetMessage(key, value);
        return *this;
    }
    Msg& Dict(CFStringRef key, const Msg& inner)
    {
        m_message->SetMessage(key, static_cast<CFTypeRef>(inner.Get()));
        return *this;
    }
    CFDictionaryRef Get() const { return m_message->m_messageDict; }

private:
    std::shared_ptr<C_Message> m_message = std::make_shared<C_Message>();
};

class AgentUpdateRelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SentrelPlugin::SetSystemLogSink([this](int, const std::string& line) { systemLog.push_back(line); });
        qs_settings::Set("RootFolder", dir.Path());
        qs_settings::Set("NamedConnectionFolder", dir.Path() + "/run");
        qs_settings::Set("NamedConnectionTimeout", "10");
        RemoteSentrelServiceConnection::setServerCheck([](const Peer&) { return true; });
        QSMainLoopReset();
        QSMainLoopSetClock([this] { return clock.SteadyNow(); });
        bus = std::make_shared<QSServiceDelegate>();
        QSServiceDelegate::setServiceDelegate(bus);
        for (const char* name : {"DownloadController", "AppDelegate"}) {
            receivers.push_back(std::make_shared<BusRecorder>(name, &busLog));
            bus->registerMessageHandler(name, receivers.back());
        }
    }
    void TearDown() override
    {
        daemon.Stop();
        SentrelPlugin::SetSystemLogSink(nullptr);
        RemoteSentrelServiceConnection::setServerCheck(nullptr);
        QSMainLoopReset();
        QSMainLoopSetClock(nullptr);
        DownloadWindowController::resetDownloadController();
        QSServiceDelegate::setServiceDelegate(std::make_shared<QSServiceDelegate>());
        qs_settings::Set("NamedConnectionTimeout", "30");
        qs_settings::Set("NamedConnectionFolder", "");
        qs_settings::Set("RootFolder", "");
    }
    void Advance(std::chrono::milliseconds d)
    {
        clock.Advance(d);
        QSMainLoopRunDue();
    }
    static Msg Offer(const char* url, const char* version = "6.11.0.1")
    {
        Msg m(UI_MSG_UPGRADE_OFFER);
        if (url != nullptr)
            m.Txt(kUIKeyMessageURL, url);
        if (version != nullptr)
            m.Txt(kUIKeyInstallerVersion, version);
        return m;
    }

    qs_test::ScratchDir dir;
    qs_test::ManualClock clock;
    qs_test::LogCapture log;
    FakeDaemon daemon;
    std::shared_ptr<QSServiceDelegate> bus;
    std::vector<std::shared_ptr<BusRecorder>> receivers;
    std::vector<std::string> busLog;
    std::vector<std::string> systemLog;
    SentrelPluginUI ui;
};

TEST_F(AgentUpdateRelayTest, EachOfferIsRelayedFiveSecondsAfterItsArrival)
{
    ASSERT_TRUE(daemon.Start());
    const std::string first =
        "handleAutoUpdateMessage: {\"message\":{\"MessageType\":17,\"QSInstallerVersion\":\"6.11.0.1\","
        "\"ZARNMsgURL\":\"https://ps.example.com/agent.dmg\"}}";
    ui.handleUIListnerMessage(Offer("https://ps.example.com/agent.dmg").Get());
    Advance(std::chrono::seconds(2));
    ui.handleUIListnerMessage(Offer("https://ps.example.com/agent2.dmg", nullptr).Get());
    Advance(std::chrono::milliseconds(2999));
    EXPECT_TRUE(daemon.Requests().empty());
    Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(daemon.Requests(), std::vector<std::string>{first});
    Advance(std::chrono::seconds(2));
    ASSERT_EQ(daemon.Requests().size(), 2u);
    EXPECT_EQ(daemon.Requests()[1], "handleAutoUpdateMessage: {\"message\":{\"MessageType\":17,"
                                    "\"ZARNMsgURL\":\"https://ps.example.com/agent2.dmg\"}}");
    EXPECT_TRUE(
        log.Contains(L"handleAutoUpdateMessage: Sending auto update agent request to sentrel service"));
}

TEST_F(AgentUpdateRelayTest, OffersWithoutAnHttpsURLAreNotRelayed)
{
    ASSERT_TRUE(daemon.Start());
    for (const char* url : {static_cast<const char*>(nullptr), "http://ps.example.com/agent.dmg",
                            "file:///tmp/agent.dmg", "https://", "https:///agent.dmg"})
        ui.handleUIListnerMessage(Offer(url).Get());
    Advance(std::chrono::seconds(6));
    EXPECT_TRUE(daemon.Requests().empty());
    EXPECT_EQ(log.Count(L"handleAutoUpdate: handle Auto Update!"), 5u);
    EXPECT_EQ(log.Count(L"installer URL is not https; not relayed"), 4u);
}

TEST_F(AgentUpdateRelayTest, DaemonDownDropsTheRequestAndTheNextOneReconnects)
{
    ui.handleUIListnerMessage(Offer("https://ps.example.com/a.dmg").Get());
    Advance(std::chrono::seconds(5));
    EXPECT_EQ(log.Count(L"checkAndConnectToService: Connecting to remote sentrel service"), 1u);
    EXPECT_TRUE(
        log.Contains(L"handleAutoUpdateMessage: Can't upgrade Agent. Remote sentrel service is not running"));
    EXPECT_FALSE(RemoteSentrelServiceConnection::sharedService().isRemoteSentrelServiceRunning());

    ASSERT_TRUE(daemon.Start());
    ui.handleUIListnerMessage(Offer("https://ps.example.com/b.dmg").Get());
    Advance(std::chrono::seconds(5));
    ASSERT_EQ(daemon.Requests().size(), 1u);
    EXPECT_NE(daemon.Requests()[0].find("b.dmg"), std::string::npos);
    EXPECT_TRUE(RemoteSentrelServiceConnection::sharedService().isRemoteSentrelServiceRunning());

    // A daemon that went away: the call fails, is logged, and the next one
    // connects again.
    daemon.Stop();
    ui.handleUIListnerMessage(Offer("https://ps.example.com/c.dmg").Get());
    Advance(std::chrono::seconds(5));
    EXPECT_FALSE(RemoteSentrelServiceConnection::sharedService().isRemoteSentrelServiceRunning());
    EXPECT_EQ(daemon.Requests().size(), 1u);
}

TEST_F(AgentUpdateRelayTest, ReportsGoToTheDownloadWindow)
{
    ui.handleUIListnerMessage(Msg(UI_MSG_DOWNLOAD_PROGRESS).Num(kUIKeyDownloadProgress, 35).Get());
    ui.handleUIListnerMessage(Msg(UI_MSG_DOWNLOAD_PROGRESS).Get());
    ui.handleUIListnerMessage(Msg(UI_MSG_DOWNLOAD_FAILED).Get());
    ui.handleUIListnerMessage(
        Msg(UI_MSG_DOWNLOAD_FAILED)
            .Dict(kUIKeyDownloadError, Msg(0).Txt(kUIKeyErrorDescription, "The network connection was lost."))
            .Get());
    EXPECT_EQ(busLog, (std::vector<std::string>{
                          "DownloadController FileDownloadProgress from SentrelPluginUI 35",
                          "DownloadController FileDownloadProgress from SentrelPluginUI",
                          "DownloadController FileDownloadFailed from SentrelPluginUI",
                          "DownloadController FileDownloadFailed from SentrelPluginUI {error}",
                      }));
    EXPECT_TRUE(log.Contains(L"No error information in notification"));
    ASSERT_EQ(systemLog.size(), 2u);
    EXPECT_EQ(systemLog[0], "handleDownloadDMGInstallerFailure: { MessageType = 19; }");
    EXPECT_TRUE(log.Contains(L"Failed to download DMG installer. Error - The network connection was lost."));
}

TEST_F(AgentUpdateRelayTest, FinishedDownloadShowsTheFileThenTheApplicationEnds)
{
    std::vector<std::string> order;
    AppDelegate::Hooks hooks;
    hooks.terminate = [&order] { order.push_back("terminated"); };
    auto delegate =
        std::make_shared<AppDelegate>(nullptr, nullptr, nullptr, std::vector<std::string>(), hooks);
    bus->registerMessageHandler("AppDelegate", delegate);
    DownloadWindowController::resetDownloadController();
    const auto window = DownloadWindowController::downloadController();
    const std::string path = dir.Write("var/tmp/QuillgateSentrel/QuillgateSentrel.dmg", "image");

    ui.handleUIListnerMessage(Msg(UI_MSG_DOWNLOAD_PROGRESS).Num(kUIKeyDownloadProgress, 95).Get());
    ui.handleUIListnerMessage(Msg(UI_MSG_DOWNLOAD_FINISHED).Txt(kUIKeyMessageURL, path.c_str()).Get());
    EXPECT_EQ(window->progressLabel()->stringValue(), "100%");
    EXPECT_FALSE(window->isDownloadInProgress());
    EXPECT_EQ(order, std::vector<std::string>{"terminated"});
    EXPECT_TRUE(delegate->shouldTerminateApplication());
    EXPECT_TRUE(log.Contains(L"Sending message MSG_UI_TERMINATE to APPDELEGATE_SERVICE"));
}

} // namespace
