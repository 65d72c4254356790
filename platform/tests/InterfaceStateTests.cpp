/*
 * Checks how Linux network facts become a default interface name and a set of "State:"
 * dictionaries. One test hands route-table text straight to the parser; the other writes a route
 * table and operstate files into a scratch folder and builds the keys from that folder plus a
 * given address list.
 */
#include <gtest/gtest.h>

#include "platform/SystemConfiguration/InterfaceState.h"
#include "testsupport/ScratchDir.h"

namespace {

using qs_platform::SCDictionary;

const char* const kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(InterfaceState, DefaultRoute)
{
    // The lowest metric wins, whatever the line order: eth0 at 100 beats wlan0 at 600, but at 700
    // it loses. The fourth row matches a winning eth0 line except for flags 0002 instead of 0003,
    // and that alone rules it out. A truncated line or an empty table yields an empty name, not an
    // error.
    const std::pair<std::string, const char*> cases[] = {
        {std::string(kRouteHeader) + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                     "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         "eth0"},
        {std::string(kRouteHeader) + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t700\t00000000\t0\t0\t0\n"
                                     "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         "wlan0"},
        {std::string(kRouteHeader) + "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", ""},
        {std::string(kRouteHeader) + "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", ""},
        {std::string(kRouteHeader) + "eth0 garbage\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qs_platform::DefaultRouteInterface(c.first), c.second) << c.first;
}

TEST(InterfaceState, KeysFromLinuxFacts)
{
    qs_test::ScratchDir facts;
    facts.Write("sys/class/net/eth0/operstate", "up\n");
    facts.Write("sys/class/net/wlan0/operstate", "down\n");
    facts.Write("proc/net/route",
                std::string(kRouteHeader) + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
    std::map<std::string, SCDictionary> store;
    // Addresses come from this argument, not from the folder; wlan0 is listed with none.
    qs_platform::AddInterfaceStateKeys(store, facts.Path(), {{"eth0", {"192.0.2.5"}}, {"wlan0", {}}});

    EXPECT_EQ(*store["State:/Network/Interface"].GetArray("Interfaces"),
              (std::vector<std::string>{"eth0", "wlan0"}));
    EXPECT_EQ(*store["State:/Network/Interface/eth0/Link"].GetString("Active"), "1");
    EXPECT_EQ(*store["State:/Network/Interface/wlan0/Link"].GetString("Active"), "0");
    EXPECT_EQ(*store["State:/Network/Interface/eth0/IPv4"].GetArray("Addresses"),
              std::vector<std::string>{"192.0.2.5"});
    // An interface without addresses gets no IPv4 key at all. count() is used because operator[]
    // would insert the key.
    EXPECT_EQ(store.count("State:/Network/Interface/wlan0/IPv4"), 0u);
    EXPECT_EQ(*store["State:/Network/Global/IPv4"].GetString("PrimaryInterface"), "eth0");
}

} // namespace
