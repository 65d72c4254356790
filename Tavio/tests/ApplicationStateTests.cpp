/*
 * Tests two parts that stand between the services and the rest of the application. The first half
 * reads ApplicationStateInfo, once with no service loaded and once with a VPN service whose
 * session record the test fills in. The second half feeds ExternalEventManager, directly and
 * through posted notifications, and watches a recording component registered as "VPNService" to
 * see which requests get through. Notifications can arrive on other threads and the main queue has
 * to be run by the test, so those tests wait with a deadline. Factories, handlers and cached names
 * are shared by the whole process, which is why the fixtures reset them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "Tavio/common/appmanager/ApplicationStateInfo.h"
#include "Tavio/common/appmanager/ExternalEventManager.h"
#include "Tavio/common/appmanager/KNStaticUtilities.h"
#include "Tavio/common/services/VPNService.h"
#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/ServiceDelegate.h"
#include "Tavio/tests/TavioTestSupport.h"
#include "common/NetworkUtils/KNNotificationCenter.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Dispatch/Dispatch.h"

namespace {

using Tavio::ApplicationStateInfo;

// A VPN service whose session record the test sets.
class SessionService : public Tavio::VPNService {
public:
    using VPNService::VPNService;
    // Writes the inherited session record directly, so an address can be reported without a
    // connection.
    void SetInternalIP(uint64_t address) { m_sessionInfo.m_internal_ip = address; }
};

class ApplicationStateTest : public tavio_test::ScratchUserTest {
protected:
    void TearDown() override
    {
        // The services are unloaded first, while the store they were given still exists; it is a
        // member of this fixture and goes away after TearDown.
        Tavio::Service::unloadServices();
        // The class registry outlives the test: a factory that made this
        // test's services would be called by the next loader.
        Tavio::Service::registerServiceClass(
            "VPNService", [](Tavio::TavioObject*) { return std::shared_ptr<Tavio::Service>(); });
        ScratchUserTest::TearDown();
    }
    Tavio::TavioProfileManager store{root.Path() + "/store/korvelnetworks.plist"};
};

// With nothing loaded, every question still gets an answer: -1 for the status, no value for the
// optional ones, false for the flags and zeros for versions and session data. Callers can ask at
// any time during start-up.
TEST_F(ApplicationStateTest, AnswersWithoutServices)
{
    ApplicationStateInfo state(&store);
    EXPECT_EQ(state.vpnStatus(), -1);
    EXPECT_FALSE(state.isVPNConnected());
    EXPECT_EQ(state.vpnStatusString(), "VPNStatusInvalidState");
    EXPECT_FALSE(state.vpnAssignedIPAddress());
    EXPECT_FALSE(state.currentConnectionProfile());
    EXPECT_FALSE(state.isNetworksDetectionInProgress());
    EXPECT_FALSE(state.isNetworkAvailable());
    EXPECT_FALSE(state.currentVPNConnectionCertificateInfo());
    EXPECT_FALSE(state.getAutoUpdateService());
    EXPECT_FALSE(state.getAvailableVersion());
    EXPECT_FALSE(state.updateAndGetAvailableVersion());
    EXPECT_FALSE(state.isTavioProfileAvailable());
    // No source for the initialisation state was passed to the constructor, so it reads 0.
    EXPECT_EQ(state.applicationInitializationState(), 0);
    EXPECT_EQ(state.agentVersionShort(), "0.0.0");
    EXPECT_EQ(state.agentVersionLong(), "0.0.0.0");
    const Tavio::KNVPNSessionInfo info = state.vpnSessionInfo();
    const Tavio::KNVPNSessionInfo zero{};
    // Compares the record byte by byte, so a field added to it later is covered without changing
    // the test.
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
}

TEST_F(ApplicationStateTest, AssignedAddressIsTheHostOrderNumber)
{
    std::shared_ptr<SessionService> service;
    // The factory keeps a second reference to the service it makes, so the test can change the
    // session record afterwards. It captures a local by reference, which is why the fixture
    // replaces it when the test ends.
    Tavio::Service::registerServiceClass("VPNService", [&](Tavio::TavioObject*) {
        service = std::make_shared<SessionService>(nullptr, &store);
        return service;
    });
    Tavio::Service::loadServicesWithDelegate(nullptr);
    ASSERT_TRUE(service);
    ApplicationStateInfo state(&store, [] { return 2; });
    EXPECT_FALSE(state.vpnAssignedIPAddress());
    // The highest byte is the first part of the address: 10 shifted by 24 bits, plus 1, gives
    // 10.0.0.1.
    service->SetInternalIP((10u << 24) | 1u);
    EXPECT_EQ(state.vpnAssignedIPAddress().value_or(""), "10.0.0.1");
    // Only the low 32 bits count.
    service->SetInternalIP((uint64_t(7) << 32) | (192u << 24) | (0u << 16) | (2u << 8) | 9u);
    EXPECT_EQ(state.vpnAssignedIPAddress().value_or(""), "192.0.2.9");
    // The address is reported although the status is still -1; the two are read independently.
    EXPECT_EQ(state.vpnStatus(), -1);
    EXPECT_EQ(state.applicationInitializationState(), 2);
}

// The component "VPNService" as the bus sees it.
class RecordingComponent : public Tavio::KNMessageHandler {
public:
    Tavio::CFRef<CFTypeRef> MessageHandler(const void*, Tavio::Message& message, bool) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The suffix is added from the second item on. A message with a single item is recorded by
        // its type alone, which is what the tests below expect.
        m_types.push_back(
            Tavio::Utf8Of(message.messageType()) +
            (message.items() && CFDictionaryGetCount(message.items()) > 1 ? " with items" : ""));
        // Wakes WaitFor, which may be waiting on another thread.
        m_changed.notify_all();
        return Tavio::CFRef<CFTypeRef>();
    }
    std::vector<std::string> Types()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_types;
    }
    // Runs the main queue until count messages arrived.
    bool WaitFor(size_t count)
    {
        // Delivery may need the main queue, and nobody else runs it here. Each round runs it and
        // then waits up to 10 ms for messages from other threads; after 20 s it gives up and
        // returns false.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // Runs before the lock is taken. The handler locks the same mutex, so running it on
            // this thread with the lock held would block for good.
            QSMainLoopRunDue();
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_changed.wait_for(lock, std::chrono::milliseconds(10),
                                   [&] { return m_types.size() >= count; }))
                return true;
        }
        return false;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_types;
};

class SenderCheck : public Tavio::ExternalSenderCheck {
public:
    // Atomic because the test changes these values while a notification may be checked on another
    // thread.
    std::atomic<uid_t> uid{0};
    std::atomic<bool> signedCode{true};
    // A fixed number, so that the log lines about dropped senders can be compared in full.
    pid_t SenderPid() const override { return 77; }
    uid_t SenderUid() const override { return uid; }
    bool RunsSignedCode(pid_t) const override { return signedCode; }
};

class ExternalEventTest : public tavio_test::ScratchUserTest {
protected:
    void SetUp() override
    {
        ScratchUserTest::SetUp();
        QSMainLoopReset();
        Tavio::KNStaticUtilities::resetForTests();
        // Puts the recorder in the place of the VPN service, so a request that passes the checks
        // ends up in its list.
        Tavio::ServiceDelegate::getServiceDelegate().registerMessageHandler("VPNService", component);
    }
    void TearDown() override
    {
        Tavio::KNStaticUtilities::resetForTests();
        QSMainLoopReset();
        ScratchUserTest::TearDown();
    }
    std::shared_ptr<RecordingComponent> component = std::make_shared<RecordingComponent>();
    std::shared_ptr<SenderCheck> check = std::make_shared<SenderCheck>();
};

// Calls the handler directly, so just the content of the message decides. Number 0 asks for a
// connection, number 1 is ignored silently, and a type that is not a number is ignored with one
// line in the log.
TEST_F(ExternalEventTest, RequestTypes)
{
    auto manager = Tavio::ExternalEventManager::create(check);
    const auto withType = [](CFTypeRef value) {
        auto info = Tavio::NewDictionary();
        // With a null value the key is left out entirely, which gives the case of a message
        // without a type.
        if (value)
            Tavio::SetValue(info.get(), "KnExternalMessageType", value);
        return info;
    };
    int zero = 0, one = 1;
    const auto numberZero =
        Tavio::CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberIntType, &zero));
    const auto numberOne = Tavio::CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberIntType, &one));

    manager->handleExternalEvent(withType(numberZero.get()).get());
    EXPECT_EQ(component->Types(), std::vector<std::string>{"VPNConnect"});
    EXPECT_TRUE(qs_tavio::Logged("External message VPN Connect disconnect is called."));

    qs_tavio::ClearLoggedLines();
    manager->handleExternalEvent(withType(numberOne.get()).get());
    EXPECT_EQ(component->Types().size(), 1u);
    EXPECT_TRUE(qs_tavio::LoggedLines().empty());

    // The text "0" must not be taken for the number 0, and a missing type counts as the same
    // mistake. Each leaves exactly one line, at level 1.
    for (CFTypeRef bad : {static_cast<CFTypeRef>(CFSTR("0")), static_cast<CFTypeRef>(nullptr)}) {
        qs_tavio::ClearLoggedLines();
        manager->handleExternalEvent(withType(bad).get());
        ASSERT_EQ(qs_tavio::LoggedLines().size(), 1u);
        EXPECT_EQ(qs_tavio::LoggedLines()[0].level, 1);
        EXPECT_TRUE(qs_tavio::Logged("External message code is not number from external source."));
    }
    // A null dictionary is accepted and sends nothing; the count is still the one from the first
    // message.
    manager->handleExternalEvent(nullptr);
    EXPECT_EQ(component->Types().size(), 1u);
}

TEST_F(ExternalEventTest, OnlyTheSignedRootServiceIsHeard)
{
    // Held for the whole test, as this object is the one that receives the notifications.
    auto manager = Tavio::ExternalEventManager::create(check);
    const auto posted = [&] { ASSERT_TRUE(KNExternalVPNConnectDisconnect("posture")); };
    posted();
    ASSERT_TRUE(component->WaitFor(1));
    EXPECT_EQ(component->Types(), std::vector<std::string>{"VPNConnect"});

    // A user process, then an unsigned root process: dropped with a line each.
    const auto dropped = [](const std::string& line) {
        // A dropped message never reaches the recorder, so the log line is the only sign that it
        // was handled. The loop polls for it for up to 20 s.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!qs_tavio::Logged(line) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return qs_tavio::Logged(line);
    };
    check->uid = 501;
    posted();
    // Waiting for the line matters before the next change: the sender is looked at when the
    // message is handled, and changing uid too early would test the wrong combination.
    EXPECT_TRUE(dropped("Sender pid 77 uid 501 is not the signed root service"));
    check->uid = 0;
    check->signedCode = false;
    posted();
    EXPECT_TRUE(dropped("Sender pid 77 uid 0 is not the signed root service"));
    check->signedCode = true;
    posted();
    // Four messages were posted and two are recorded. The last one is accepted again, which shows
    // that the earlier refusals did not stop the manager from listening.
    ASSERT_TRUE(component->WaitFor(2));
    EXPECT_EQ(component->Types().size(), 2u);
}

TEST_F(ExternalEventTest, PluginNameAndMessageObject)
{
    Tavio::KNStaticUtilities::setProcessIdSource([] { return pid_t(4242); });
    const char* first = Tavio::KNStaticUtilities::GetSentrelPluginId();
    EXPECT_STREQ(first, "SentrelPluginUI.4242");
    // The process id changes but the name does not: it is built once and then kept. The next check
    // compares the pointers themselves, so callers may hold on to the text.
    Tavio::KNStaticUtilities::setProcessIdSource([] { return pid_t(1); });
    EXPECT_STREQ(Tavio::KNStaticUtilities::GetSentrelPluginId(), "SentrelPluginUI.4242");
    EXPECT_EQ(Tavio::KNStaticUtilities::GetSentrelPluginId(), first);

    struct Heard {
        std::mutex lock;
        std::condition_variable changed;
        std::string object;
        std::string user;
    } heard;
    // Declared after heard, so it is destroyed first; the callback holds a plain pointer to that
    // record.
    C_KNNotificationCenter observer;
    // The observer has to be registered before the message is sent, under the exact name that
    // contains the process id.
    observer.RegisterNotification("SentrelPluginUI.4242", &heard,
                                  [](void* data, CFStringRef, const void* object, CFDictionaryRef info) {
                                      auto* h = static_cast<Heard*>(data);
                                      std::lock_guard<std::mutex> lock(h->lock);
                                      h->object =
                                          object ? Tavio::Utf8Of(static_cast<CFStringRef>(object)) : "";
                                      h->user = Tavio::TextValue(info, "Username").value_or("");
                                      h->changed.notify_all();
                                  });
    auto manager = Tavio::ExternalEventManager::create(check);
    auto message = Tavio::NewDictionary();
    Tavio::SetText(message.get(), "Username", "alice");
    manager->sendMessageToSentrel(message.get());
    std::unique_lock<std::mutex> lock(heard.lock);
    // The callback can run on another thread. The predicate checks the user name under the lock,
    // so a message that arrived before the wait began is not missed.
    ASSERT_TRUE(heard.changed.wait_for(lock, std::chrono::seconds(20), [&] { return !heard.user.empty(); }));
    EXPECT_EQ(heard.object, "com.korvelnetworks.externaleventmanager.vpn");
    EXPECT_EQ(heard.user, "alice");
}

} // namespace
