// A VPN service over the configuration stand-in and the scriptable plug-in,
// hosted in the test's process on a manual clock: the main queue is drained
// as the clock moves, global queues are held until the test runs them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Tavio/common/services/VPNService.h"
#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "Tavio/tests/VPNTestProfiles.h"
#include "platform/Dispatch/Dispatch.h"
#include "testsupport/ManualClock.h"
#include "testsupport/tavio/FakeTunnelPlugin.h"
#include "testsupport/tavio/TavioFakes.h"

namespace tavio_test {

// A plug-in script whose starts connect.
inline const char* const kConnectingScript = R"({"start": [{"status": 1}, {"afterMs": 100, "status": 2}]})";

// Base: a test fixture with a scratch root (ScratchUserTest or one above it).
template <class Base> class VPNServiceFixture : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        QSMainLoopReset();
        QSMainLoopSetClock([this] { return clock.SteadyNow(); });
        QSGlobalQueuesHold(true);
        Tavio::Service::setManagerLink(&manager);
        store =
            std::make_unique<Tavio::TavioProfileManager>(this->root.Path() + "/store/korvelnetworks.plist");
        service = std::make_shared<Tavio::VPNService>(&delegate, store.get());
        delegate.needSessionUpdates = false;
        Load(kConnectingScript);
    }
    void TearDown() override
    {
        QSGlobalQueuesReset();
        QSMainLoopReset();
        service.reset();
        QSGlobalQueuesHold(false);
        QSMainLoopReset();
        QSMainLoopSetClock(nullptr);
        Tavio::Service::setManagerLink(nullptr);
        qs_platform::vpn::SetTunnelPlugin(nullptr);
        Base::TearDown();
    }

    void Load(const std::string& script)
    {
        std::string error;
        plugin = qs_tavio::FakeTunnelPlugin::Load(script, error);
        ASSERT_TRUE(plugin) << error;
        qs_platform::vpn::SetTunnelPlugin(plugin);
    }
    // Moves the clock in 10 ms steps, running what falls due.
    void Run(std::chrono::milliseconds span = std::chrono::milliseconds(1000))
    {
        while (QSMainLoopRunDue() > 0) {
        }
        for (auto passed = std::chrono::milliseconds(0); passed < span;
             passed += std::chrono::milliseconds(10)) {
            clock.Advance(std::chrono::milliseconds(10));
            while (QSMainLoopRunDue() > 0) {
            }
        }
    }
    // The document's profile "corp" as the store's default, prepared.
    Tavio::TavioProfilePtr Prepare(const Doc& doc)
    {
        Tavio::TavioProfilePtr profile = Tavio::TavioProfile::initWithConfigData(doc.Build());
        EXPECT_TRUE(profile && profile->isInititalized());
        profile->setUserName("alice");
        store->setDefaultProfile(profile);
        Tavio::Message prepare = Tavio::Message::messageWithType("VPNPrepareForConnect");
        prepare.setItem(CFSTR("corp"), CFSTR("TavioProfileNameParameter"));
        service->sendMsg(prepare);
        return profile;
    }
    // The delegate's reports since the last Mark.
    std::vector<std::string> Reports() const
    {
        const std::vector<std::string> all = delegate.log.Calls();
        return std::vector<std::string>(all.begin() + long(std::min(m_mark, all.size())), all.end());
    }
    void Mark() { m_mark = delegate.log.Calls().size(); }

    qs_test::ManualClock clock;
    qs_tavio::RecordingVPNServiceDelegate delegate;
    qs_tavio::FakeServiceManager manager;
    std::shared_ptr<qs_tavio::FakeTunnelPlugin> plugin;
    std::unique_ptr<Tavio::TavioProfileManager> store;
    std::shared_ptr<Tavio::VPNService> service;
    size_t m_mark = 0;
};

} // namespace tavio_test
