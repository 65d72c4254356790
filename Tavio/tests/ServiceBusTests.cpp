// Messages, the service registry and the bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tavio/common/utils/KNError.h"
#include "Tavio/common/utils/Message.h"
#include "Tavio/common/utils/Service.h"
#include "Tavio/common/utils/ServiceDelegate.h"
#include "Tavio/common/utils/StringCipher.h"
#include "Tavio/common/utils/TavioError.h"
#include "Tavio/tests/TavioTestSupport.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "testsupport/tavio/TavioFakes.h"

namespace {

using namespace Tavio;

std::vector<std::string> g_deliveries;

// A service that records what it is sent, and sets an item for the next one.
class RecordingService : public Service {
public:
    RecordingService(TavioObject* delegate, std::string name) : Service(delegate), m_name(std::move(name)) {}
    std::string className() const override { return m_name; }
    CFRef<CFTypeRef> sendMsg(Message& message) override
    {
        g_deliveries.push_back(m_name + " " + Utf8Of(message.messageType()) + " " +
                               tavio_test::Text(message.items(), CFSTR("seen")));
        message.setItem(StringOf(m_name).get(), CFSTR("seen"));
        return CFRef<CFTypeRef>();
    }

private:
    std::string m_name;
};

// A service class that leaves sendMsg to the base.
class SilentService : public Service {
public:
    using Service::Service;
    std::string className() const override { return "Silent"; }
};

class ServiceBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_deliveries.clear();
        for (const std::string name : {"VPNService", "ConnectionManager"}) {
            Service::registerServiceClass(
                name, [name](TavioObject* d) { return std::make_shared<RecordingService>(d, name); });
        }
        SetStringCipher(&m_cipher);
    }
    void TearDown() override
    {
        Service::unloadServices();
        Service::setManagerLink(nullptr);
        SetStringCipher(nullptr);
    }
    qs_tavio::FakeStringCipher m_cipher;
};

TEST_F(ServiceBusTest, MessageTypeItemsAndCopies)
{
    Message message = Message::messageWithType("VPNConnect");
    EXPECT_TRUE(message.isSameMessage("VPNConnect"));
    EXPECT_FALSE(message.isSameMessage("VPNDisconnect"));
    EXPECT_FALSE(message.isSameMessage(static_cast<const char*>(nullptr)));
    EXPECT_EQ("VPNConnect", tavio_test::Text(message.items(), kTavioMessageTypeKey));

    // A copy shares the items: what is set on the source afterwards is seen.
    Message copy = message;
    EXPECT_TRUE(message.setItem(CFSTR("corp"), CFSTR("TavioProfileNameParameter")));
    EXPECT_EQ("corp", tavio_test::Text(copy.items(), CFSTR("TavioProfileNameParameter")));
    EXPECT_TRUE(copy.isSameMessage("VPNConnect"));
    EXPECT_NE(std::string::npos, message.description().find("Message => {"));
    EXPECT_NE(std::string::npos, message.description().find("TavioProfileNameParameter = corp"));
}

TEST_F(ServiceBusTest, RefusedItemsKeepTheEarlierOnesAndLogTwoLines)
{
    Message message = Message::messageWithType("XAuthProcessing");
    ASSERT_TRUE(message.setItem(CFSTR("old"), CFSTR("UsernameParameter")));
    const CFRef<CFTypeRef> loop = CFRef<CFTypeRef>::Retain(CFRunLoopGetCurrent());
    const struct {
        CFTypeRef object;
        CFTypeRef key;
        const char* line;
    } refused[] = {
        {nullptr, CFSTR("UsernameParameter"), "Error - NULL object or key"},
        {CFSTR("x"), nullptr, "Error - NULL object or key"},
        {CFSTR("x"), loop.get(), "doesn't confirm to NSCopying"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.line);
        qs_tavio::ClearLoggedLines();
        EXPECT_FALSE(message.setItem(r.object, r.key));
        const auto lines = qs_tavio::LoggedLines();
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ(1, lines[0].level);
        EXPECT_NE(std::string::npos, lines[0].text.find(r.line));
        EXPECT_NE(std::string::npos, lines[1].text.find("Call stack - "));
    }
    EXPECT_EQ("old", tavio_test::Text(message.items(), CFSTR("UsernameParameter")));
    EXPECT_EQ(2, CFDictionaryGetCount(message.items()));
}

TEST_F(ServiceBusTest, SecureItemsGoThroughTheCipher)
{
    Message message = Message::messageWithType("XAuthProcessing");
    EXPECT_TRUE(message.setSecureItem(CFSTR("s3cret"), CFSTR("PasswordParameter")));
    EXPECT_EQ("enc:terc3s", tavio_test::Text(message.items(), CFSTR("PasswordParameter")));
    EXPECT_EQ("s3cret", Utf8Of(message.secureItem(CFSTR("PasswordParameter")).get()));

    const int n = 5;
    const CFRef<CFNumberRef> number =
        CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberSInt32Type, &n));
    EXPECT_FALSE(message.setSecureItem(CFSTR(""), CFSTR("Empty")));
    EXPECT_FALSE(message.setSecureItem(number.get(), CFSTR("Number")));
    EXPECT_FALSE(message.secureItem(CFSTR("Missing")));
    // A stored text the cipher cannot read deciphers to nothing.
    message.setItem(CFSTR("plain"), CFSTR("Plain"));
    EXPECT_FALSE(message.secureItem(CFSTR("Plain")));
    SetStringCipher(nullptr);
    EXPECT_FALSE(message.setSecureItem(CFSTR("s3cret"), CFSTR("PasswordParameter2")));
}

TEST_F(ServiceBusTest, RegistryFindsByExactNameAndDeliversInOrder)
{
    EXPECT_EQ(nullptr, Service::getService("VPNService"));
    qs_tavio::RecordingVPNServiceDelegate owner;
    Service::loadServicesWithDelegate(&owner);
    const auto vpn = Service::getService("VPNService");
    ASSERT_NE(nullptr, vpn);
    EXPECT_EQ(&owner, vpn->delegate());
    EXPECT_EQ("ConnectionManager", Service::getService("ConnectionManager")->className());
    EXPECT_EQ(nullptr, Service::getService("connectionmanager"));
    EXPECT_EQ(nullptr, Service::getService("AutoUpdateService"));

    // One message object through both, in name order: the second sees what
    // the first set.
    Message message = Message::messageWithType("ConfigDidClear");
    Service::sendMsgToAllServices(message);
    EXPECT_EQ((std::vector<std::string>{"VPNService ConfigDidClear ",
                                        "ConnectionManager ConfigDidClear VPNService"}),
              g_deliveries);

    SilentService silent(nullptr);
    EXPECT_THROW(silent.sendMsg(message), TavioException);
}

TEST_F(ServiceBusTest, ServicesWriteTheConnectionLogThroughTheManager)
{
    qs_tavio::FakeServiceManager manager;
    Service::setManagerLink(&manager);
    SilentService service(nullptr);
    EXPECT_EQ(&manager.state, service.appState());
    service.sendStatusToConnectionLog(13);
    service.sendVPNErrorToConnectionLog(-14983);
    service.sendVPNErrorToConnectionLog(-14000); // no translation, no entry
    const auto entries = manager.Entries();
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("Application loaded successfully",
              tavio_test::Text(entries[0].get(), kTavioConnectionLogStringKey));
    EXPECT_EQ(-18, tavio_test::Number(entries[1].get(), kTavioStatusCodeKey));
}

// A component that answers with the message type and may use the bus again.
class Component : public KNMessageHandler {
public:
    explicit Component(ServiceDelegate& bus) : m_bus(bus) {}
    CFRef<CFTypeRef> MessageHandler(const void* sender, Message& message, bool broadcast) override
    {
        calls.push_back(Utf8Of(message.messageType()) + (broadcast ? " broadcast" : " component"));
        senders.push_back(sender);
        if (message.isSameMessage("Again"))
            m_bus.sendMessageToCompnent("other", CFSTR("Inner"), nullptr);
        if (message.isSameMessage("Subscribe"))
            m_bus.registerBroadcastMessageHandlerForType(CFSTR("Later"), std::make_shared<Component>(m_bus));
        return CFRef<CFTypeRef>::Retain(message.messageType());
    }
    std::vector<std::string> calls;
    std::vector<const void*> senders;

private:
    ServiceDelegate& m_bus;
};

class NotAHandler : public TavioObject {};

TEST_F(ServiceBusTest, ComponentsAndBroadcasts)
{
    ServiceDelegate bus;
    auto component = std::make_shared<Component>(bus);
    auto other = std::make_shared<Component>(bus);
    EXPECT_TRUE(bus.registerMessageHandler("VPNService", component));
    EXPECT_TRUE(bus.registerMessageHandler("other", other));
    EXPECT_FALSE(bus.registerMessageHandler("plain", std::make_shared<NotAHandler>()));
    EXPECT_FALSE(bus.sendMessageToCompnent("plain", CFSTR("VPNConnect"), nullptr));
    EXPECT_FALSE(bus.sendMessageToCompnent("nobody", CFSTR("VPNConnect"), nullptr));
    EXPECT_FALSE(bus.sendMessageToCompnent("VPNService", static_cast<CFStringRef>(nullptr), nullptr));

    const auto answer = bus.sendMessageToCompnent("VPNService", CFSTR("VPNConnect"), nullptr);
    EXPECT_EQ("VPNConnect", Utf8Of(static_cast<CFStringRef>(answer.get())));
    // A handler sends on the bus again from its own thread.
    bus.sendMessageToCompnent("VPNService", CFSTR("Again"), nullptr);
    EXPECT_EQ((std::vector<std::string>{"VPNConnect component", "Again component"}), component->calls);
    EXPECT_EQ((std::vector<std::string>{"Inner component"}), other->calls);

    // Broadcasts: none subscribed, then one subscriber twice, called twice.
    int sender = 0;
    EXPECT_FALSE(bus.broadcastMessageToRegisteredHandlers(&sender, CFSTR("NTNetwrokStatus")));
    EXPECT_FALSE(bus.registerBroadcastMessageHandlerForType(nullptr, other));
    EXPECT_TRUE(bus.registerBroadcastMessageHandlerForType(CFSTR("NTNetwrokStatus"), other));
    EXPECT_TRUE(bus.registerBroadcastMessageHandler(Message::messageWithType("NTNetwrokStatus"), other));
    EXPECT_TRUE(bus.broadcastMessageToRegisteredHandlers(&sender, CFSTR("NTNetwrokStatus")));
    EXPECT_EQ(3u, other->calls.size());
    EXPECT_EQ("NTNetwrokStatus broadcast", other->calls.back());
    EXPECT_EQ(&sender, other->senders.back());

    // A subscriber that subscribes during a broadcast, under the held lock.
    EXPECT_TRUE(bus.registerBroadcastMessageHandlerForType(CFSTR("Subscribe"), component));
    EXPECT_TRUE(bus.broadcastMessageToRegisteredHandlers(nullptr, CFSTR("Subscribe")));
    EXPECT_TRUE(bus.broadcastMessageToRegisteredHandlers(nullptr, CFSTR("Later")));

    // A later registration of a name replaces the earlier one.
    EXPECT_TRUE(bus.registerMessageHandler("VPNService", other));
    bus.sendMessageToCompnent("VPNService", CFSTR("VPNDisconnect"), nullptr);
    EXPECT_EQ("VPNDisconnect component", other->calls.back());
}

TEST_F(ServiceBusTest, NamedServicesOfTheBus)
{
    ServiceDelegate bus;
    Message message = Message::messageWithType("UITerminate");
    EXPECT_FALSE(bus.sendMessageToSevice("VPNService", message));
    bus.setService("VPNService", std::make_shared<RecordingService>(nullptr, "VPNService"));
    bus.sendMessageToSevice("VPNService", message);
    EXPECT_EQ((std::vector<std::string>{"VPNService UITerminate "}), g_deliveries);
}

} // namespace
