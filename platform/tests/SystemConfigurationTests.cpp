/*
 * Checks how network devices become ports, services and store entries. FakeSysNet writes a device
 * tree into a scratch folder; a test either hands its path to ListHardwarePorts or names the
 * folder in QS_SYSTEM_ROOT, from which the machine store is built. Services of the state file are
 * merged with those of the ports, and both are then looked up by key or by pattern. Environment
 * variables and the store factory belong to the whole process, so they are set before a store is
 * built and put back before the test ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "platform/SystemConfiguration/NetworkServices.h"
#include "platform/SystemConfiguration/SCDynamicStore.h"
#include "testsupport/ScratchDir.h"

using namespace qs_platform;

namespace {

// A /sys/class/net folder: <name>/type, ifindex, address, and the marker
// folders "device" (physical) and "wireless".
struct FakeSysNet {
    qs_test::ScratchDir dir;
    std::string Net() const { return dir.Path() + "/sys/class/net"; }
    void Device(const std::string& name, int type, int index, const std::string& mac, bool physical,
                bool wireless)
    {
        // The files come before the marker folders: mkdir makes only the last part of a path, so
        // the device's folder has to exist by then.
        const std::string base = "sys/class/net/" + name + "/";
        dir.Write(base + "type", std::to_string(type) + "\n");
        dir.Write(base + "ifindex", std::to_string(index) + "\n");
        dir.Write(base + "address", mac + "\n");
        if (physical)
            mkdir((dir.Path() + "/" + base + "device").c_str(), 0755);
        if (wireless)
            mkdir((dir.Path() + "/" + base + "wireless").c_str(), 0755);
    }
};

// Holds a variable for one scope. The destructor removes it and brings back no earlier value, so
// two of these for one name should not be nested.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) { setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { unsetenv(m_name); }

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* m_name;
};

TEST(HardwarePorts, PhysicalEthernetTypeDevicesInIndexOrder)
{
    FakeSysNet sys;
    // Devices are made out of index order: wired 3 and 5, wireless 2. The list must come back as
    // 2, 3, 5, whatever order the folder is read in.
    sys.Device("qseth0", 1, 3, "02:00:00:00:00:03", true, false);
    sys.Device("qswlan0", 1, 2, "02:00:00:00:00:02", true, true);
    sys.Device("qseth1", 1, 5, "02:00:00:00:00:05", true, false);
    // Type 1 like the real ports, but with no "device" folder, so it counts as virtual and is
    // dropped.
    sys.Device("qsveth0", 1, 4, "02:00:00:00:00:04", false, false);
    sys.Device("lo", 772, 1, "00:00:00:00:00:00", false, false);
    // Has the physical marker but another type, so the type alone must keep it out.
    sys.Device("qstun0", 65534, 6, "", true, false);
    const auto ports = ListHardwarePorts(sys.Net());
    ASSERT_EQ(3u, ports.size());
    EXPECT_EQ("Wi-Fi", ports[0].name);
    EXPECT_EQ("qswlan0", ports[0].device);
    EXPECT_TRUE(ports[0].wireless);
    // Numbers count wired ports only: the wireless port ahead of it in the list takes none, so
    // index 3 becomes "Ethernet 1" and index 5 "Ethernet 2".
    EXPECT_EQ("Ethernet 1", ports[1].name);
    EXPECT_EQ("qseth0", ports[1].device);
    EXPECT_EQ("02:00:00:00:00:03", ports[1].macAddress);
    EXPECT_EQ("Ethernet 2", ports[2].name);
    EXPECT_TRUE(ListHardwarePorts(sys.Net() + "/missing").empty());
}

TEST(HardwarePorts, VirtualDevicesNamedInTheSettingAreWired)
{
    FakeSysNet sys;
    sys.Device("qsveth0", 1, 4, "02:00:00:00:00:04", false, false);
    sys.Device("qsveth1", 1, 5, "02:00:00:00:00:05", false, false);
    sys.Device("qsbr0", 1, 6, "02:00:00:00:00:06", false, false);
    // Blanks around a name are ignored, and a name must match in full: "qsbr" does not let in
    // qsbr0. Of three virtual devices only qsveth1 is left.
    ScopedEnv wired("QS_WIRED_DEVICES", " qsveth1 ,qsbr");
    const auto ports = ListHardwarePorts(sys.Net());
    ASSERT_EQ(1u, ports.size());
    EXPECT_EQ("qsveth1", ports[0].device);
    // A single wired port gets no number.
    EXPECT_EQ("Ethernet", ports[0].name);
    EXPECT_FALSE(ports[0].wireless);
}

TEST(MachineStore, PortsWhoseLinkIsDownHaveNoIPv4State)
{
    // "lo" stands in for a wired port here: the kernel gives it 127.0.0.1.
    FakeSysNet sys;
    // Type 1 and the physical marker get it past the filter that drops a loopback device of its
    // usual type.
    sys.Device("lo", 1, 1, "02:00:00:00:00:01", true, false);
    ScopedEnv root("QS_SYSTEM_ROOT", sys.dir.Path());
    // No such file is written, so whatever the store holds comes from the port alone.
    ScopedEnv stateFile("QS_SC_STATE_FILE", sys.dir.Path() + "/no-services.conf");
    const std::string key = SCDynamicStoreKeyCreateNetworkServiceEntity(
        kSCDynamicStoreDomainState, ServiceIdForDevice("lo"), kSCEntNetIPv4);
    // An unknown or absent link state counts as up; only the three states that say there is no
    // link take the addresses away.
    const struct {
        const char* operstate; // nullptr: no file
        bool hasIPv4;
    } cases[] = {{"up\n", true},    {"unknown\n", true},         {nullptr, true},
                 {"down\n", false}, {"lowerlayerdown\n", false}, {"notpresent\n", false}};
    for (const auto& c : cases) {
        const std::string file = sys.dir.Path() + "/sys/class/net/lo/operstate";
        // Without this the file of the case before would still be there for the case that wants
        // none.
        std::remove(file.c_str());
        if (c.operstate)
            sys.dir.Write("sys/class/net/lo/operstate", c.operstate);
        // Built anew for each case, after the file is in place, because the link state is read
        // during the build.
        const auto store = BuildMachineStore();
        const auto found = store.find(key);
        EXPECT_EQ(found != store.end(), c.hasIPv4) << (c.operstate ? c.operstate : "no file");
        if (found != store.end()) {
            EXPECT_EQ(found->second.arrays.at(kSCPropNetIPv4Addresses),
                      std::vector<std::string>{"127.0.0.1"});
        }
    }
}

TEST(ServicesState, LinesOfKeysAndProperties)
{
    std::map<std::string, SCDictionary> out;
    std::vector<std::string> errors;
    // Blanks at both ends of a line and around "=" go, as does the carriage return, while the
    // blank inside "Corp VPN" stays. Each "[]" line adds one element, so two lines give two
    // addresses. The last three lines are the errors: no property, a blank within the property
    // name, and an array without a name.
    ParseServicesState("# comment\n\n"
                       "Setup:/Network/Service/V1 UserDefinedName=Corp VPN  \r\n"
                       "State:/Network/Service/V1/IPv4 Addresses[]=10.0.0.5\n"
                       "State:/Network/Service/V1/IPv4 Addresses[]=10.0.0.6\n"
                       "  State:/Network/Service/V1/IPv4   InterfaceName = ppp0\n"
                       "no-property-here\n"
                       "Key bad name=x\n"
                       "Key []=x\n",
                       out, &errors);
    EXPECT_EQ("Corp VPN", *out["Setup:/Network/Service/V1"].GetString("UserDefinedName"));
    const SCDictionary& ipv4 = out["State:/Network/Service/V1/IPv4"];
    EXPECT_EQ((std::vector<std::string>{"10.0.0.5", "10.0.0.6"}), *ipv4.GetArray("Addresses"));
    EXPECT_EQ("ppp0", *ipv4.GetString("InterfaceName"));
    // A property is either a text or an array; an array is not offered as a text.
    EXPECT_EQ(nullptr, ipv4.GetString("Addresses"));
    EXPECT_EQ(3u, errors.size());
    // A refused line must not leave an empty entry behind for its key.
    EXPECT_EQ(0u, out.count("Key"));
}

TEST(ServicesState, FileLimits)
{
    qs_test::ScratchDir dir;
    std::map<std::string, SCDictionary> out;
    // A missing file is a success with nothing in it, unlike one that can't be accepted.
    EXPECT_TRUE(ReadServicesStateFile(dir / "missing.conf", out, nullptr));
    EXPECT_TRUE(out.empty());
    // One byte over 1 MiB. The content is one long comment, which would parse, so only the size
    // can be the reason for refusal.
    const std::string big = dir.Write("big.conf", std::string(1024 * 1024 + 1, '#'));
    EXPECT_FALSE(ReadServicesStateFile(big, out, nullptr));
    EXPECT_FALSE(ReadServicesStateFile(dir.Path(), out, nullptr));
    EXPECT_TRUE(ReadServicesStateFile(dir.Write("ok.conf", "K P=v\n"), out, nullptr));
    EXPECT_EQ("v", *out["K"].GetString("P"));
}

TEST(MachineStore, ServicesOfThePortsAndOfTheStateFile)
{
    FakeSysNet sys;
    sys.Device("qseth0", 1, 3, "02:00:00:00:00:03", true, false);
    // Not marked physical, yet expected among the services: the wireless marker is enough.
    sys.Device("qswlan0", 1, 2, "02:00:00:00:00:02", false, true);
    const std::string state =
        sys.dir.Write("services.conf", "Setup:/Network/Service/V1/Interface Type=PPP\n"
                                       "State:/Network/Service/V1/IPv4 Addresses[]=10.0.0.5\n");
    ScopedEnv root("QS_SYSTEM_ROOT", sys.dir.Path());
    ScopedEnv file("QS_SC_STATE_FILE", state);
    auto store = SCDynamicStoreCreate("test");
    ASSERT_TRUE(store);
    std::vector<std::string> keys;
    ASSERT_TRUE(store->CopyKeyList("Setup:/Network/Service/[^/]+/Interface", keys));
    const std::string eth = ServiceIdForDevice("qseth0");
    const std::string wlan = ServiceIdForDevice("qswlan0");
    std::vector<std::string> want = {"Setup:/Network/Service/" + eth + "/Interface",
                                     "Setup:/Network/Service/" + wlan + "/Interface",
                                     "Setup:/Network/Service/V1/Interface"};
    // Service ids are derived from device names, so their order isn't known here. Sorting the
    // wanted keys also requires CopyKeyList to return its own in sorted order.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, keys);

    SCDictionary value;
    ASSERT_TRUE(store->CopyValue("Setup:/Network/Service/" + wlan + "/Interface", value));
    EXPECT_EQ("AirPort", *value.GetString(kSCPropNetInterfaceHardware));
    EXPECT_EQ("IEEE80211", *value.GetString(kSCPropNetInterfaceType));
    EXPECT_EQ("qswlan0", *value.GetString(kSCPropNetInterfaceDeviceName));
    ASSERT_TRUE(store->CopyValue("Setup:/Network/Service/" + eth, value));
    EXPECT_EQ("Ethernet", *value.GetString(kSCPropUserDefinedName));
    // The fake devices carry no address: no IPv4 state of their own.
    ASSERT_TRUE(store->CopyKeyList("State:/Network/Service/[^/]+/IPv4", keys));
    // The vector still held three keys from the first call, so CopyKeyList must replace its
    // content and not append.
    EXPECT_EQ(std::vector<std::string>{"State:/Network/Service/V1/IPv4"}, keys);
    EXPECT_FALSE(store->CopyValue("State:/Network/Service/" + eth + "/IPv4", value));
}

TEST(DynamicStore, FactoryAndKeys)
{
    // A factory that makes nothing must show up as a null store. The check below is an EXPECT so
    // that the reset after it runs even on failure.
    SetSCDynamicStoreFactory([](const std::string&) { return std::unique_ptr<SCDynamicStore>(); });
    EXPECT_FALSE(SCDynamicStoreCreate("x"));
    SetSCDynamicStoreFactory(nullptr);
    EXPECT_TRUE(SCDynamicStoreCreate("x"));

    EXPECT_EQ("Setup:/Network/Service/[^/]+/Interface",
              SCDynamicStoreKeyCreateNetworkServiceEntity(kSCDynamicStoreDomainSetup, kSCCompAnyRegex,
                                                          kSCEntNetInterface));
    EXPECT_EQ("State:/Network/Service/A",
              SCDynamicStoreKeyCreateNetworkServiceEntity(kSCDynamicStoreDomainState, "A", ""));
    EXPECT_EQ("", SCDynamicStoreKeyCreateNetworkServiceEntity(kSCDynamicStoreDomainState, "", "IPv4"));
    EXPECT_EQ("State:/Network/Global/IPv4",
              SCDynamicStoreKeyCreateNetworkGlobalEntity(kSCDynamicStoreDomainState, kSCEntNetIPv4));
    EXPECT_EQ(
        "Setup:/Network/Service/",
        SCDynamicStoreKeyCreate("%@/%@/%@/", {kSCDynamicStoreDomainSetup, kSCCompNetwork, kSCCompService}));
    // Marks and arguments must agree in number: two marks with one argument fail, and so does one
    // mark with two.
    EXPECT_EQ("", SCDynamicStoreKeyCreate("%@/%@/", {"a"}));
    EXPECT_EQ("", SCDynamicStoreKeyCreate("%@", {"a", "b"}));

    // The pattern has to match the whole key. "A/B" fails because [^/]+ can't cross a slash,
    // "InterfaceX" because of the letter left over.
    SCStaticDynamicStore store({{"Setup:/Network/Service/A/Interface", {}},
                                {"Setup:/Network/Service/A/B/Interface", {}},
                                {"Setup:/Network/Service/A/InterfaceX", {}}});
    std::vector<std::string> keys;
    ASSERT_TRUE(store.CopyKeyList("Setup:/Network/Service/[^/]+/Interface", keys));
    EXPECT_EQ(std::vector<std::string>{"Setup:/Network/Service/A/Interface"}, keys);
    // A pattern that doesn't compile is reported by the result, not by an exception.
    EXPECT_FALSE(store.CopyKeyList("([", keys));
}

TEST(DynamicStore, ServiceIdsAreStableUuids)
{
    const std::string id = ServiceIdForDevice("eth0");
    EXPECT_EQ(id, ServiceIdForDevice("eth0"));
    EXPECT_NE(id, ServiceIdForDevice("eth1"));
    ASSERT_EQ(36u, id.size());
    // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23: 32 digits and 4
    // dashes make 36.
    for (size_t i : {8u, 13u, 18u, 23u})
        EXPECT_EQ('-', id[i]);
    EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789ABCDEF-"));
}

} // namespace
