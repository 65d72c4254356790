// The application manager over the real VPN service (configuration stand-in,
// scriptable plug-in) and a recording detector, with the recording navigator
// and screen factory, on a manual clock: the main queue runs as the clock
// moves and global queues are held until the test runs them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tavio/common/appmanager/TavioApplicationManager.h"
#include "Tavio/common/services/VPNService.h"
#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "Tavio/common/utils/LogonBannerSetting.h"
#include "Tavio/common/utils/ServiceDelegate.h"
#include "Tavio/tests/TavioTestSupport.h"
#include "Tavio/tests/VPNTestProfiles.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/TrustStore/TrustStore.h"
#include "testsupport/ManualClock.h"
#include "testsupport/gateway/FakeGateway.h"
#include "testsupport/tavio/FakeLogCollection.h"
#include "testsupport/tavio/FakeTunnelPlugin.h"
#include "testsupport/tavio/RecordingNavigator.h"

namespace tavio_test {

// Every bus message a service receives, as "<service> <type>" plus its items.
inline qs_tavio::RecordingNavigator::Log& ServiceMessages()
{
    static qs_tavio::RecordingNavigator::Log log;
    return log;
}

inline std::string Items(Tavio::Message& message)
{
    std::string text;
    for (const char* key : {"TavioProfileNameParameter", "AuthProfileNameParameter", "ControllerParameter",
                            "UsernameParameter", "PasswordParameter"}) {
        CFTypeRef value = message.item(Tavio::StringOf(key).get());
        if (value && CFGetTypeID(value) == CFStringGetTypeID())
            text += std::string(" ") + key + "=" + Tavio::Utf8Of(static_cast<CFStringRef>(value));
        else if (value)
            text += std::string(" ") + key;
    }
    for (const char* key :
         {"VPNConnectStatus", "UserDisconnectedConnectionParameter", "RecreateVPNConfigurationParameter"}) {
        CFTypeRef value = message.item(Tavio::StringOf(key).get());
        if (value && CFGetTypeID(value) == CFNumberGetTypeID()) {
            long long n = 0;
            CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &n);
            text += std::string(" ") + key + "=" + std::to_string(n);
        } else if (value && CFGetTypeID(value) == CFBooleanGetTypeID()) {
            text += std::string(" ") + key + "=" +
                    (CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "1" : "0");
        }
    }
    return text;
}

// The real VPN service, recording what it is sent.
class RecordingVPNService : public Tavio::VPNService {
public:
    using VPNService::VPNService;
    Tavio::CFRef<CFTypeRef> sendMsg(Tavio::Message& message) override
    {
        ServiceMessages().Add("VPNService " + Tavio::Utf8Of(message.messageType()) + Items(message));
        return VPNService::sendMsg(message);
    }
};

// The detector's place: records its messages.
class RecordingDetector : public Tavio::Service {
public:
    using Service::Service;
    std::string className() const override { return "ConnectionManager"; }
    Tavio::CFRef<CFTypeRef> sendMsg(Tavio::Message& message) override
    {
        std::string text = "ConnectionManager " + Tavio::Utf8Of(message.messageType());
        CFTypeRef controller = message.item(CFSTR("ControllerParameter"));
        if (controller && CFGetTypeID(controller) == CFDictionaryGetTypeID())
            text += " " + Tavio::Controller(static_cast<CFDictionaryRef>(controller)).external_ip();
        ServiceMessages().Add(text);
        return Tavio::CFRef<CFTypeRef>();
    }
};

// The application state with a status the test may pin.
class PinnedState : public Tavio::ApplicationStateInfo {
public:
    using ApplicationStateInfo::ApplicationStateInfo;
    std::optional<int32_t> status;
    int32_t vpnStatus() override { return status ? *status : ApplicationStateInfo::vpnStatus(); }
};

class TestManager : public Tavio::TavioApplicationManager {
public:
    using TavioApplicationManager::TavioApplicationManager;
    std::shared_ptr<PinnedState> pinned;

protected:
    std::shared_ptr<Tavio::ApplicationStateInfo> createApplicationState() override
    {
        pinned = std::make_shared<PinnedState>(&store(), [this] { return initializationState(); });
        return pinned;
    }
};

class AppManagerTest : public ScratchUserTest {
protected:
    void SetUp() override
    {
        ScratchUserTest::SetUp();
        QSMainLoopReset();
        QSMainLoopSetClock([this] { return clock.SteadyNow(); });
        QSGlobalQueuesHold(true);
        ServiceMessages().Clear();
        Tavio::LogonBannerSetting::setReappearanceTimeout(0);
        store = std::make_unique<Tavio::TavioProfileManager>(root.Path() + "/store/korvelnetworks.plist");
        Tavio::TavioProfileManager* s = store.get();
        Tavio::Service::registerServiceClass(
            "VPNService", [s](Tavio::TavioObject* delegate) -> std::shared_ptr<Tavio::Service> {
                auto service = std::make_shared<RecordingVPNService>(delegate, s);
                Tavio::ServiceDelegate::getServiceDelegate().registerMessageHandler("VPNService", service);
                return service;
            });
        Tavio::Service::registerServiceClass(
            "ConnectionManager", [](Tavio::TavioObject* delegate) -> std::shared_ptr<Tavio::Service> {
                return std::make_shared<RecordingDetector>(delegate);
            });
        Tavio::UIFactory::setSharedFactory(&factory);
        Tavio::TavioApplicationManager::setNavigatorSource([this] { return navigator; });
        std::string error;
        plugin = qs_tavio::FakeTunnelPlugin::Load(
            R"({"start": [{"status": 1}, {"afterMs": 100, "status": 2}]})", error);
        ASSERT_TRUE(plugin) << error;
        qs_platform::vpn::SetTunnelPlugin(plugin);
        qs_platform::TrustStoreAddAnchor(qs_test::FakeGateway::Root().Cert());
        gateway = std::make_unique<qs_test::FakeGateway>(qs_test::GatewayScenario());
        manager = std::make_unique<TestManager>(store.get());
        manager->setExternalSenderCheck(senderCheck);
        manager->setLogCollection(&logs);
        manager->setURLOpener([this](const std::string& url) {
            opened.push_back(url);
            return openSucceeds;
        });
    }
    void TearDown() override
    {
        QSGlobalQueuesReset();
        QSMainLoopReset();
        manager.reset();
        Tavio::Service::unloadServices();
        gateway.reset();
        qs_platform::TrustStoreClearAddedAnchors();
        QSGlobalQueuesHold(false);
        QSMainLoopReset();
        QSMainLoopSetClock(nullptr);
        Tavio::Service::setManagerLink(nullptr);
        Tavio::UIFactory::setSharedFactory(nullptr);
        Tavio::TavioApplicationManager::setNavigatorSource(nullptr);
        qs_platform::vpn::SetTunnelPlugin(nullptr);
        Tavio::LogonBannerSetting::setReappearanceTimeout(0);
        ScratchUserTest::TearDown();
    }

    // Runs the main queue and the held global queues until both are idle,
    // then moves the clock in 10 ms steps for span, running what falls due.
    void Run(std::chrono::milliseconds span = std::chrono::milliseconds(0))
    {
        Drain();
        for (auto passed = std::chrono::milliseconds(0); passed < span;
             passed += std::chrono::milliseconds(10)) {
            clock.Advance(std::chrono::milliseconds(10));
            Drain();
        }
    }
    void Drain()
    {
        for (;;) {
            size_t ran = 0;
            while (size_t n = QSMainLoopRunDue())
                ran += n;
            ran += QSGlobalQueuesRunDue();
            if (ran == 0)
                return;
        }
    }
    // initialize and what it queued.
    void Start()
    {
        manager->initialize();
        Run();
    }
    // The document with the first controller's address at the fake gateway,
    // the others' on further loopback addresses of its port, and every
    // inside address at the gateway.
    std::string AtGateway(const Doc& doc) const
    {
        std::string text = doc.Build();
        for (size_t i = 0; i < doc.controllers.size(); ++i) {
            Replace(text, "<address>" + doc.controllers[i] + ".example.com</address>",
                    "<address>" + ControllerAddress(i) + "</address>");
            Replace(text, "<internal_ip>10.0.0." + std::to_string(i + 1) + "</internal_ip>",
                    "<internal_ip>" + gateway->Address() + "</internal_ip>");
        }
        return text;
    }
    std::string ControllerAddress(size_t index) const
    {
        const std::string port = gateway->Address().substr(gateway->Address().find(':'));
        return "127.0.0." + std::to_string(index + 1) + port;
    }
    static void Replace(std::string& text, const std::string& from, const std::string& to)
    {
        const size_t at = text.find(from);
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    }
    // The document's profile as the store's default.
    Tavio::TavioProfilePtr StoreProfile(const Doc& doc = Doc()) { return StoreProfileText(AtGateway(doc)); }
    Tavio::TavioProfilePtr StoreProfileText(const std::string& text)
    {
        Tavio::TavioProfilePtr profile = Tavio::TavioProfile::initWithConfigData(text);
        EXPECT_TRUE(profile && profile->isInititalized());
        profile->setUserName("alice");
        profile->setPassword("secret");
        store->setDefaultProfile(profile);
        return profile;
    }
    // An agreement to the banner an hour ago, so that a connection of a
    // profile without banner text goes straight to the tunnel.
    void AgreedEarlier()
    {
        Tavio::LogonBannerSetting::saveLastUserAcceptedTimeToUserDefaults(clock.Now() -
                                                                          std::chrono::hours(1));
    }
    bool AgreementRenewed() const
    {
        const auto accepted = Tavio::LogonBannerSetting::lastUserAcceptedTime();
        return accepted && *accepted > clock.Now() - std::chrono::seconds(1);
    }
    std::vector<std::string> Messages(const std::string& prefix = "") const
    {
        std::vector<std::string> out;
        for (const std::string& m : ServiceMessages().Calls())
            if (m.compare(0, prefix.size(), prefix) == 0)
                out.push_back(m);
        return out;
    }
    void MarkAll()
    {
        ServiceMessages().Clear();
        navigator->log.Clear();
    }

    class AllowAll : public Tavio::ExternalSenderCheck {
    public:
        pid_t SenderPid() const override { return 1; }
        uid_t SenderUid() const override { return 0; }
        bool RunsSignedCode(pid_t) const override { return true; }
    };

    qs_test::ManualClock clock;
    std::unique_ptr<Tavio::TavioProfileManager> store;
    std::shared_ptr<qs_tavio::RecordingNavigator> navigator =
        std::make_shared<qs_tavio::RecordingNavigator>();
    qs_tavio::RecordingUIFactory factory;
    qs_tavio::FakeLogCollection logs;
    std::shared_ptr<AllowAll> senderCheck = std::make_shared<AllowAll>();
    std::shared_ptr<qs_tavio::FakeTunnelPlugin> plugin;
    std::unique_ptr<qs_test::FakeGateway> gateway;
    std::unique_ptr<TestManager> manager;
    std::vector<std::string> opened;
    bool openSucceeds = true;
};

} // namespace tavio_test
