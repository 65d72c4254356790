// One fixture world for the network helpers: a fake interface-address list, a
// fake dynamic store, a fake command runner answering under the tool table,
// and a scratch root folder with its agent.conf.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/NetworkUtils/HostInfoUtil.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/FakeDynamicStore.h"
#include "testsupport/FakeInterfaceAddresses.h"
#include "testsupport/ScratchDir.h"

namespace qs_test {

class NetworkWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        VELMAR_COMMON::SystemUtils::SetRootFolder(root.Path());
        VELMAR_COMMON::ToolPaths::SetToolsDir("/mac");
        VELMAR_COMMON::NetworkIfHelper::ResetMacAddressesForVPN();
        VELMAR_COMMON::HostInfoUtil::ResetCaches();
        AgentConf("");
    }
    void TearDown() override
    {
        VELMAR_COMMON::ToolPaths::SetToolsDir("");
        VELMAR_COMMON::SystemUtils::SetRootFolder("");
        VELMAR_COMMON::NetworkIfHelper::ResetMacAddressesForVPN();
        VELMAR_COMMON::HostInfoUtil::ResetCaches();
    }

    // The command as the runner sees it: the tool path through the table.
    static std::string Cmd(const std::string& macTool, const std::string& rest)
    {
        return VELMAR_COMMON::ToolPaths::Command(macTool) + rest;
    }

    void AgentConf(const std::string& content)
    {
        const std::string path = VELMAR_COMMON::SystemUtils::GetAgentConfFileFullPath();
        std::filesystem::create_directories(path.substr(0, path.rfind('/')));
        std::ofstream(path) << content;
    }

    void HardwarePorts(const std::string& output)
    {
        runner.Answer(Cmd("/usr/sbin/networksetup", " -listallhardwareports"), output);
    }

    // The usual machine: Wi-Fi en0, Ethernet en1 (two addresses), en2 with a
    // link-local address only, a GlobalProtect adapter gpd0, a VPN tunnel
    // utun1 without hardware address, stf0 without link entry, and Linux's
    // loopback.
    void Machine()
    {
        ifs.LinuxLoopback();
        ifs.Link("en0", "a4:83:e7:00:00:01")
            .Link("en1", "00:11:22:33:44:55")
            .Link("en2", "00:11:22:33:44:66");
        ifs.Link("gpd0", "02:50:41:00:01:01").Link("utun1", "");
        ifs.Inet("en0", "192.168.1.20")
            .Inet("en1", "10.0.0.5")
            .Inet("en1", "10.0.0.6")
            .Inet("en2", "169.254.3.4");
        ifs.Inet("gpd0", "10.9.0.2").Inet("utun1", "10.8.0.2").Inet("stf0", "10.7.0.1");
        ifs.Inet6("en0", "fe80::1").Inet6("en0", "2001:db8::20").Inet6("en1", "fe80::5");

        store.Service("S-WIFI", "Wi-Fi", "IEEE80211", "AirPort", "en0")
            .State("S-WIFI", "en0", {"192.168.1.20"});
        store.Service("S-ETH", "My LAN", "Ethernet", "Ethernet", "en1")
            .State("S-ETH", "en1", {"10.0.0.5", "10.0.0.6"});
        store.Service("S-VPN", "Corp VPN", "PPP", "", "", "L2TP");

        HardwarePorts(
            "\nHardware Port: Wi-Fi\nDevice: en0\nEthernet Address: a4:83:e7:00:00:01\n"
            "\nHardware Port: Thunderbolt Ethernet\nDevice: en1\nEthernet Address: 00:11:22:33:44:55\n"
            "\nVLAN Configurations\n===================\n");
        runner.Answer(Cmd("/usr/sbin/scutil", " --nc list"),
                      "Available network connection services in the current set (*=enabled):\n"
                      "* (Connected)       S-VPN VPN (L2TP) \"Corp VPN\" [VPN:L2TP]\n");
        runner.Answer(Cmd("/usr/sbin/scutil", " --nc status 'S-VPN'"),
                      "Connected\nExtra Information:\n<dictionary> {\n  IPv4 : <dictionary> {\n"
                      "    Addresses : <array> {\n      0 : 10.8.0.2\n    }\n  }\n}\n");
    }

    ScratchDir root;
    FakeInterfaceAddresses ifs;
    FakeDynamicStore store;
    FakeCommandRunner runner;
};

} // namespace qs_test
