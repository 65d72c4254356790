// A small machine for the network processor and network control: en0 with an
// address, en3 that has lost its address, utun1 without hardware address, each a configured
// service; a recording network-connection helper, a manual clock, fake event
// sources and a scratch root folder.
#pragma once

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/FakeDynamicStore.h"
#include "testsupport/FakeInterfaceAddresses.h"
#include "testsupport/FakeNetworkEventSources.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/backendfakes/RecordingNetConnHelper.h"

namespace qs_network_test {

template <typename Pred> bool WaitFor(Pred pred, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class NetworkFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        VELMAR_COMMON::SystemUtils::SetRootFolder(root.Path());
        VELMAR_COMMON::ToolPaths::SetToolsDir("/mac");
        ifs.LinuxLoopback();
        ifs.Link("en0", "a4:83:e7:00:00:01").Inet("en0", "192.168.1.20");
        ifs.Link("en3", "00:11:22:33:44:77");
        ifs.Link("utun1", "").Inet("utun1", "10.8.0.2");
        store.Service("S-WIFI", "Wi-Fi", "IEEE80211", "AirPort", "en0")
            .State("S-WIFI", "en0", {"192.168.1.20"});
        // The store lists only services with an address; en3's still shows
        // the one the interface has lost.
        store.Service("S-ETH", "USB LAN", "Ethernet", "Ethernet", "en3").State("S-ETH", "en3", {"10.0.3.1"});
        store.Service("S-TUN", "Tunnel", "PPP", "", "utun1").State("S-TUN", "utun1", {"10.8.0.2"});
    }
    void TearDown() override
    {
        VELMAR_COMMON::ToolPaths::SetToolsDir("");
        VELMAR_COMMON::SystemUtils::SetRootFolder("");
    }

    // Declared first, so they outlive the threads of what a test builds.
    qs_test::LogCapture log;
    qs_test::ManualClock clock;
    qs_test::ScratchDir root;
    qs_test::FakeInterfaceAddresses ifs;
    qs_test::FakeDynamicStore store;
    qs_test::FakeCommandRunner runner;
    qs_test::RecordingNetConnHelper helper;
};

} // namespace qs_network_test
