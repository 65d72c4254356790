/*
 * Checks the bus that passes messages between components, and the messages themselves. A send by
 * name reaches one registered receiver and returns its answer, while a broadcast goes to the
 * subscribers of a message type in the order they subscribed. The bus tests use a fresh bus each
 * and recording receivers, which usually write to one shared log so that the order across
 * receivers can be compared. The last tests cover the process-wide bus object and how a message
 * stores, reads back and prints its items.
 */
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Commom/QSServiceDelegate.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFNumber.h"

namespace {

// One recorded call. A null sender is flagged separately, because the sender text is empty both
// for null and for an empty name.
struct Delivery {
    std::string receiver;
    bool senderIsNull;
    std::string sender;
    std::string type;
    bool broadcast;
};

// Records every delivery in a log shared by the receivers of a test; an
// optional action runs inside the delivery.
class RecordingReceiver : public KNMessageHandler {
public:
    RecordingReceiver(std::string name, std::shared_ptr<std::vector<Delivery>> log, KNItem answer = KNItem())
        : m_name(std::move(name)), m_log(std::move(log)), m_answer(std::move(answer))
    {
    }
    // Set by tests that need to act in the middle of a delivery; left empty otherwise.
    std::function<void()> action;

    KNItem MessageHandler(const char* sender, const KNOCMessage& message, bool broadcast) override
    {
        // Logged before the action runs, so a delivery nested inside the action comes after the
        // one that caused it.
        m_log->push_back(
            {m_name, sender == nullptr, sender != nullptr ? sender : "", message.messageType(), broadcast});
        // Calling an empty std::function would throw, so receivers without an action skip this.
        if (action)
            action();
        return m_answer;
    }

private:
    std::string m_name;
    std::shared_ptr<std::vector<Delivery>> m_log;
    KNItem m_answer;
};

// Gives each test a bus of its own, so registrations made in one test cannot reach another.
struct BusTest : ::testing::Test {
    std::shared_ptr<std::vector<Delivery>> log = std::make_shared<std::vector<Delivery>>();
    QSServiceDelegate bus;

    std::shared_ptr<RecordingReceiver> Receiver(const std::string& name, KNItem answer = KNItem())
    {
        return std::make_shared<RecordingReceiver>(name, log, std::move(answer));
    }
};

} // namespace

TEST_F(BusTest, NamedSendsReachTheLatestRegistrationWithTheSenderUnchanged)
{
    const KNOCMessage message("CredRequested");
    // With no receiver under that name the send returns an empty item, which tests as false.
    EXPECT_FALSE(bus.sendMessageToCompnent("CommonAuthManager", message, "SentrelPluginUI"));
    EXPECT_TRUE(log->empty());

    ASSERT_TRUE(bus.registerMessageHandler("CommonAuthManager", Receiver("first")));
    // A second registration under the same name succeeds and replaces the first. The test keeps no
    // pointer to this receiver, so the bus has to keep it alive.
    ASSERT_TRUE(bus.registerMessageHandler("CommonAuthManager", Receiver("second", KNItem::Number(1))));
    const KNItem answer = bus.sendMessageToCompnent("CommonAuthManager", message, "SentrelPluginUI");
    // A null sender must arrive as null and not be turned into an empty name.
    bus.sendMessageToCompnent("CommonAuthManager", message, nullptr);

    int64_t value = 0;
    // The answer is put into a message only to read it back as a number through numberItem.
    KNOCMessage holder;
    holder.setItem(answer, "answer");
    EXPECT_TRUE(holder.numberItem(value, "answer"));
    EXPECT_EQ(value, 1);
    ASSERT_EQ(log->size(), 2u);
    EXPECT_EQ((*log)[0].receiver, "second");
    EXPECT_EQ((*log)[0].sender, "SentrelPluginUI");
    EXPECT_FALSE((*log)[0].senderIsNull);
    EXPECT_FALSE((*log)[0].broadcast);
    EXPECT_TRUE((*log)[1].senderIsNull);
    EXPECT_EQ((*log)[1].type, "CredRequested");
}

TEST_F(BusTest, BroadcastsCallEverySubscriptionInOrder)
{
    const KNOCMessage message("DiagGenLog");
    // A broadcast nobody has subscribed to reports false.
    EXPECT_FALSE(bus.broadcastMessageToRegisteredHandlers(nullptr, message));
    EXPECT_FALSE(bus.registerBroadcastMessageHandler(message, nullptr));

    auto twice = Receiver("twice");
    ASSERT_TRUE(bus.registerBroadcastMessageHandler(message, twice));
    ASSERT_TRUE(bus.registerBroadcastMessageHandler(message, Receiver("once")));
    // Subscribing the same receiver again adds a second entry. Each broadcast therefore runs
    // twice, once, twice, and two broadcasts leave six deliveries; the subscriber to the other
    // type gets none.
    ASSERT_TRUE(bus.registerBroadcastMessageHandler(message, twice));
    ASSERT_TRUE(bus.registerBroadcastMessageHandler(KNOCMessage("Other"), Receiver("other")));
    EXPECT_TRUE(bus.broadcastMessageToRegisteredHandlers("DiagLogController", message));
    EXPECT_TRUE(bus.broadcastMessageToRegisteredHandlers(nullptr, message));

    std::vector<std::string> order;
    for (const Delivery& d : *log) {
        EXPECT_TRUE(d.broadcast);
        order.push_back(d.receiver + (d.senderIsNull ? ":null" : ":" + d.sender));
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"twice:DiagLogController", "once:DiagLogController",
                                        "twice:DiagLogController", "twice:null", "once:null", "twice:null"}));
}

TEST_F(BusTest, AReceiverMayUseTheBusFromInsideItsDelivery)
{
    auto inner = Receiver("inner");
    auto outer = Receiver("outer");
    // Runs while the bus is delivering on this same thread. A bus that held a non-recursive lock
    // during delivery would hang on the first of these calls.
    outer->action = [&] {
        bus.sendMessageToCompnent("inner", KNOCMessage("Nested"), "outer");
        bus.registerBroadcastMessageHandler(KNOCMessage("Later"), inner);
        // Subscribing to the type being delivered breaks nothing either.
        bus.registerBroadcastMessageHandler(KNOCMessage("Tick"), inner);
    };
    bus.registerMessageHandler("inner", inner);
    bus.registerBroadcastMessageHandler(KNOCMessage("Tick"), outer);
    EXPECT_TRUE(bus.broadcastMessageToRegisteredHandlers(nullptr, KNOCMessage("Tick")));
    // Two entries: outer's own delivery and the nested send. The subscription to Tick made during
    // the broadcast does not take part in that broadcast, or inner would appear a second time.
    ASSERT_EQ(log->size(), 2u);
    EXPECT_EQ((*log)[1].receiver, "inner");
    EXPECT_EQ((*log)[1].type, "Nested");
}

TEST_F(BusTest, ASendFromAnotherThreadWaitsForTheBroadcastToEnd)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool inBroadcast = false;
    bool sending = false;
    bool delivered = false;
    bool broadcastEnded = false;
    bool deliveredDuringBroadcast = false;

    // Target and subscriber get separate logs because their deliveries may run on different
    // threads and the vector has no lock.
    auto target = std::make_shared<RecordingReceiver>("target", std::make_shared<std::vector<Delivery>>());
    target->action = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        delivered = true;
        // Read under the mutex that guards the flag, so the result says reliably whether the
        // broadcast's action was still running.
        deliveredDuringBroadcast = !broadcastEnded;
        changed.notify_all();
    };
    auto subscriber =
        std::make_shared<RecordingReceiver>("subscriber", std::make_shared<std::vector<Delivery>>());
    subscriber->action = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        inBroadcast = true;
        changed.notify_all();
        // Holds the broadcast open until the main thread is about to send.
        changed.wait(lock, [&] { return sending; });
        // The sender is on its way into the bus: give it every chance to get
        // through while the broadcast still runs.
        changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return delivered; });
        broadcastEnded = true;
    };
    bus.registerMessageHandler("target", target);
    bus.registerBroadcastMessageHandler(KNOCMessage("Tick"), subscriber);

    std::thread broadcaster([&] { bus.broadcastMessageToRegisteredHandlers(nullptr, KNOCMessage("Tick")); });
    {
        // The scope gives the mutex back before the send. Held longer, it would keep the
        // subscriber from waking up, so the broadcast could not end and the send would wait for it
        // forever.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return inBroadcast; });
        sending = true;
        changed.notify_all();
    }
    bus.sendMessageToCompnent("target", KNOCMessage("FromElsewhere"), nullptr);
    // After the join no other thread touches the flags, so they can be read without the lock.
    broadcaster.join();
    EXPECT_TRUE(delivered);
    EXPECT_FALSE(deliveredDuringBroadcast);
}

TEST(ComponentBusObject, OneObjectPerProcessUntilAnotherIsAdopted)
{
    const auto first = QSServiceDelegate::getServiceDelegate();
    EXPECT_EQ(QSServiceDelegate::getServiceDelegate(), first);
    const auto host = std::make_shared<QSServiceDelegate>();
    // Adopting replaces the object for the whole process, and host stays in place after this test.
    QSServiceDelegate::setServiceDelegate(host);
    EXPECT_EQ(QSServiceDelegate::getServiceDelegate(), host);
}

TEST(ComponentBusMessage, ItemsNumbersAndDescription)
{
    KNOCMessage message;
    message.setMessageType("CredRequested");
    EXPECT_TRUE(message.isSameMessage("CredRequested"));
    // Message types are compared with regard to case.
    EXPECT_FALSE(message.isSameMessage("credrequested"));
    // The type is stored as an ordinary item under its own key.
    EXPECT_EQ(message.item(KNOCMessage::kMessageTypeKey).text(), "CredRequested");

    message.setItem(KNItem::Text("bob"), "user");
    message.setNumberItem(-7, "CacheCredsForDays");
    message.setItem(KNItem(NSAttributedString("bold news")), "NotificationDetail");
    CFMutableDictionaryRef details = CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // The temporary number lives only until the end of this statement; the dictionary's value
    // callbacks retain the object.
    CFDictionarySetValue(details, CFSTR("code"), KNItem::Number(42).object());
    // Adopt takes over the reference from the create call, so no release follows.
    message.setItem(KNItem::Adopt(details), "FileDownloadFailed");

    // A marker value: further down it shows that a failed read leaves the output variable as it
    // was.
    int64_t value = 99;
    EXPECT_TRUE(message.numberItem(value, "CacheCredsForDays"));
    EXPECT_EQ(value, -7);
    value = 99;
    EXPECT_FALSE(message.numberItem(value, "user"));
    EXPECT_FALSE(message.numberItem(value, "missing"));
    EXPECT_EQ(value, 99);
    EXPECT_FALSE(message.item("missing"));
    ASSERT_NE(message.item("NotificationDetail").attributedString(), nullptr);

    const std::string text = message.description();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("Message => {", 0), 0u) << text;
    for (const char* part : {"MessageType = \"CredRequested\";", "user = \"bob\";", "CacheCredsForDays = -7;",
                             "NotificationDetail = \"bold news\";", "\"code\" = 42;"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
}

TEST(ComponentBusMessage, SecureItemsAreScrambledAndNeverPrinted)
{
    KNOCMessage message("CredRequested");
    // Even an empty text is stored as 32 characters. This lets secureItem tell an empty secret,
    // returned as an empty string, from a missing one, which gives no value.
    ASSERT_TRUE(message.setSecureItem(std::string(), "empty"));
    EXPECT_EQ(message.item("empty").text()->size(), 32u);
    EXPECT_EQ(message.secureItem("empty"), std::string());

    ASSERT_TRUE(message.setSecureItem(KNItem::Text("hunter2 secret").object(), "pwd"));
    const std::string stored = *message.item("pwd").text();
    EXPECT_EQ(stored.size(), 48u);
    EXPECT_EQ(message.secureItem("pwd"), std::string("hunter2 secret"));
    const std::string text = message.description();
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    // The description must hold neither the clear text nor the stored form; it gives only the
    // stored length, here 48 for a text of 14 characters.
    EXPECT_EQ(text.find(stored), std::string::npos) << text;
    EXPECT_NE(text.find("pwd = <secure item of 48 characters>;"), std::string::npos) << text;

    // A value that is not text is refused and stores nothing.
    EXPECT_FALSE(message.setSecureItem(KNItem::Number(5).object(), "pwd"));
    // The cast selects the overload for Core Foundation objects, as a bare nullptr could also
    // convert to a string.
    EXPECT_FALSE(message.setSecureItem(static_cast<CFTypeRef>(nullptr), "other"));
    // The refused number has not overwritten the earlier secret under the same key.
    EXPECT_EQ(message.secureItem("pwd"), std::string("hunter2 secret"));
    EXPECT_FALSE(message.item("other"));

    // Absent, or text that does not unscramble.
    message.setItem(KNItem::Text("not scrambled"), "plain");
    EXPECT_FALSE(message.secureItem("plain"));
    EXPECT_FALSE(message.secureItem("missing"));
}
