// A machine for the network-connection class and its remediation: interfaces
// in the fake address list, each with a configured service in the fake store
// (the service's hardware gives the interface type), a fake command runner,
// a pinned console user and a scratch root folder.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/FakeDynamicStore.h"
#include "testsupport/FakeInterfaceAddresses.h"
#include "testsupport/ScratchDir.h"

namespace qs_netconn_test {

class NetConnWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        VELMAR_COMMON::SystemUtils::SetRootFolder(root.Path());
        VELMAR_COMMON::ToolPaths::SetToolsDir("/mac");
        VELMAR_COMMON::PinConsoleUser("");
        ifs.LinuxLoopback();
    }
    void TearDown() override
    {
        VELMAR_COMMON::UnpinConsoleUser();
        VELMAR_COMMON::ToolPaths::SetToolsDir("");
        VELMAR_COMMON::SystemUtils::SetRootFolder("");
    }

    static std::string Cmd(const std::string& macTool, const std::string& rest)
    {
        return VELMAR_COMMON::ToolPaths::Command(macTool) + rest;
    }

    // A wired interface ("WIRED"), with its MAC text.
    void Wired(const std::string& name, const std::string& ip, const std::string& mac)
    {
        ifs.Link(name, mac).Inet(name, ip);
        store.Service("S-" + name, "LAN " + name, "Ethernet", "Ethernet", name)
            .State("S-" + name, name, {ip});
    }
    void Wireless(const std::string& name, const std::string& ip, const std::string& mac)
    {
        ifs.Link(name, mac).Inet(name, ip);
        store.Service("S-" + name, "Wi-Fi", "IEEE80211", "AirPort", name).State("S-" + name, name, {ip});
    }
    // A tunnel without hardware ("VPN"), its service of the given sub type.
    void Vpn(const std::string& name, const std::string& ip, const std::string& subType)
    {
        ifs.Link(name, "").Inet(name, ip);
        store.Service("S-" + name, "Tunnel " + name, "VPN", "", name, subType).State("S-" + name, name, {ip});
    }

    qs_test::ScratchDir root;
    qs_test::FakeInterfaceAddresses ifs;
    qs_test::FakeDynamicStore store;
    qs_test::FakeCommandRunner runner;
};

} // namespace qs_netconn_test
