// The network helpers over this machine and the stand-in tools: the real
// command runner, the build's tools folder, the machine's dynamic store.
// Facts the stand-ins read come from fake /sys and /etc folders, and nothing
// here switches a real interface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/NetworkUtils/HostInfoUtil.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"

using namespace VELMAR_COMMON;

namespace {

// Sets an environment variable for as long as the object lives, so that helpers and the tools they
// start can see it. The destructor unsets the variable and does not bring back an earlier value.
// The name is kept as a bare pointer and must outlive the object, as a string literal does.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) { setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { unsetenv(m_name); }

private:
    const char* m_name;
};

std::string Md5Sum(const std::string& text)
{
    // The text is pasted between single quotes, so it must not contain one. printf '%s' adds no
    // newline, which would change the digest, and tr removes the one md5sum leaves, so the result
    // compares directly.
    return qs_test::ShellRun("printf '%s' '" + text + "' | md5sum | cut -c1-32 | tr -d '\\n'");
}

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These settings and caches are static and outlive a test, so each test puts them into a
        // known state before it runs.
        ToolPaths::SetToolsDir("");
        SystemUtils::SetRootFolder(root.Path());
        HostInfoUtil::ResetCaches();
        NetworkIfHelper::ResetMacAddressesForVPN();
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the root folder setting no
        // longer names the scratch folder when root goes away.
        SystemUtils::SetRootFolder("");
        HostInfoUtil::ResetCaches();
    }

    // Output and exit status of a stand-in tool.
    static std::string Tool(const std::string& macPath, const std::string& args, int* status = nullptr)
    {
        int rc = 0;
        // The arguments go into the shell line as they stand, so a caller quotes special
        // characters itself. Standard error is merged in, which is why tests can compare error
        // messages with the returned text.
        std::string out = qs_test::ShellRun(ToolPaths::Command(macPath) + " " + args + " 2>&1", &rc);
        // rc has the form waitpid gives, so the exit code must be unpacked. A tool that ended in
        // another way, such as by a signal, is reported as -1.
        if (status != nullptr)
            *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        return out;
    }

    // Writes the /sys entry of a fake interface. The kind is told by a folder named wireless or
    // device; mkdir makes just the last part of a path, so it has to come after the writes that
    // fill the interface's own folder.
    void Device(const std::string& name, const std::string& mac, bool wireless)
    {
        const std::string base = "sys/class/net/" + name + "/";
        facts.Write(base + "type", "1\n");
        facts.Write(base + "address", mac + "\n");
        facts.Write(base + "ifindex", std::to_string(++m_index) + "\n");
        mkdir((facts.Path() + "/" + base + (wireless ? "wireless" : "device")).c_str(), 0755);
    }

    qs_test::ScratchDir root;
    qs_test::ScratchDir facts;
    // Incremented before use, so the first device of a test gets ifindex 11 and the second 12.
    int m_index = 10;
};

TEST_F(StandInTest, HostIdFromTheHardwareProfile)
{
    // The characters &, < and > have a meaning in XML; the serial number has to come back with
    // them unchanged.
    facts.Write("sys/class/dmi/id/product_serial", "C02ABC & <1>\n");
    facts.Write("sys/class/dmi/id/product_uuid", "4c4c4544-0042-3510-8052-b4c04f4e4a32\n");
    facts.Write("etc/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    ScopedEnv env("QS_SYSTEM_ROOT", facts.Path());
    std::string uuid;
    std::string serial;
    ASSERT_TRUE(HostInfoUtil::GetHardwareIDAndSerialNumber(uuid, serial));
    EXPECT_EQ("C02ABC & <1>", serial);
    EXPECT_EQ("4C4C4544-0042-3510-8052-B4C04F4E4A32", uuid);
    // With a serial number present, the host ID is the MD5 of the serial and the UUID plays no
    // part.
    EXPECT_EQ(Md5Sum("C02ABC & <1>"), HostInfoUtil::GetHostID());

    // Placeholder serial numbers and UUIDs count as missing; the machine id
    // stands in for the hardware UUID.
    facts.Write("sys/class/dmi/id/product_serial", "To Be Filled By O.E.M.\n");
    facts.Write("sys/class/dmi/id/product_uuid", "00000000-0000-0000-0000-000000000000\n");
    // The rewritten files must show up here without a cache reset in between.
    ASSERT_TRUE(HostInfoUtil::GetHardwareIDAndSerialNumber(uuid, serial));
    EXPECT_EQ("", serial);
    // The machine ID's 32 digits are put in upper case and split 8-4-4-4-12: 3d1219c7c4c5404a...
    // becomes 3D1219C7-C4C5-404A-...
    EXPECT_EQ("3D1219C7-C4C5-404A-AA1F-6D2A48ADFDA4", uuid);
    // An ID kept from the serial number above would hide the fallback to the UUID, so the caches
    // are emptied first.
    HostInfoUtil::ResetCaches();
    EXPECT_EQ(Md5Sum("3D1219C7-C4C5-404A-AA1F-6D2A48ADFDA4"), HostInfoUtil::GetHostID());

    int status = 0;
    // An unknown data type still counts as success, while an unknown option ends with status 1.
    Tool("/usr/sbin/system_profiler", "SPBogusDataType -xml", &status);
    EXPECT_EQ(0, status);
    Tool("/usr/sbin/system_profiler", "--nonsense", &status);
    EXPECT_EQ(1, status);
}

TEST_F(StandInTest, OperatingSystemFromOsRelease)
{
    // In the file the inner quotes of NAME are escaped with backslashes; the expected name has the
    // quotes without them.
    facts.Write("etc/os-release",
                "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian \\\"GNU\\\"/Linux\"\n"
                "VERSION_ID=\"12\"\n");
    facts.Write("etc/debian_version", "12.11\n");
    facts.Write("proc/sys/kernel/osrelease", "6.1.0-test\n");
    ScopedEnv env("QS_SYSTEM_ROOT", facts.Path());
    // The version is the 12.11 of etc/debian_version, not the shorter VERSION_ID of 12, and the
    // kernel release ends the name.
    EXPECT_EQ("Debian \"GNU\"/Linux 12.11 6.1.0-test", HostInfoUtil::GetOSname());
    EXPECT_TRUE(HostInfoUtil::IsSnowLeopardOrAbove());
    EXPECT_EQ("ProductName:\tDebian \"GNU\"/Linux\nProductVersion:\t12.11\nBuildVersion:\t6.1.0-test\n",
              Tool("/usr/bin/sw_vers", ""));

    // etc/debian_version and the kernel release are still in place, so this also shows that they
    // are not used here: VERSION_ID 40 is padded to 40.0, and BUILD_ID wins over the kernel
    // release.
    facts.Write("etc/os-release", "NAME=Fedora\nVERSION_ID=40\nBUILD_ID=rawhide\n");
    EXPECT_EQ("40.0\n", Tool("/usr/bin/sw_vers", "-productVersion"));
    EXPECT_EQ("rawhide\n", Tool("/usr/bin/sw_vers", "-buildVersion"));
    int status = 0;
    Tool("/usr/bin/sw_vers", "-bogus", &status);
    EXPECT_EQ(1, status);
}

TEST_F(StandInTest, HardwarePortsAndWifiPower)
{
    Device("qswlan0", "02:00:00:00:00:01", true);
    Device("qseth0", "02:00:00:00:00:02", false);
    ScopedEnv env("QS_SYSTEM_ROOT", facts.Path());
    // qswlan0 is listed first although qseth0 sorts before it by name; it was created first and
    // has the lower ifindex.
    EXPECT_EQ("\nHardware Port: Wi-Fi\nDevice: qswlan0\nEthernet Address: 02:00:00:00:00:01\n"
              "\nHardware Port: Ethernet\nDevice: qseth0\nEthernet Address: 02:00:00:00:00:02\n"
              "\nVLAN Configurations\n===================\n",
              Tool("/usr/sbin/networksetup", "-listallhardwareports"));

    // The Wi-Fi device is not a real interface here, so switching it fails;
    // a wired device is refused as no Wi-Fi device.
    facts.Write("etc/os-release", "NAME=Test\nVERSION_ID=12.1\n");
    EXPECT_FALSE(
        NetworkIfHelper::ChangeNetworkIfStatus(NwIfInfo("WIRELESS", 0, "qswlan0", "", "", "", false), true));
    int status = 0;
    EXPECT_EQ("qseth0 is not a Wi-Fi interface.\n** Error: Error obtaining wireless information.\n",
              Tool("/usr/sbin/networksetup", "-setairportpower qseth0 off", &status));
    EXPECT_EQ(1, status);
    Tool("/usr/sbin/networksetup", "-setairportpower qswlan0 dim", &status);
    EXPECT_EQ(1, status);
}

TEST_F(StandInTest, InterfaceSwitchFailsForMissingInterfaces)
{
    EXPECT_FALSE(
        NetworkIfHelper::ChangeNetworkIfStatus(NwIfInfo("WIRED", 0, "qsnone0", "", "", "", false), false));
    int status = 0;
    EXPECT_EQ("ifconfig: interface qsnone0 does not exist\n", Tool("/sbin/ifconfig", "qsnone0 up", &status));
    EXPECT_EQ(1, status);
    Tool("/sbin/ifconfig", "qsnone0", &status);
    EXPECT_EQ(1, status);
    // The quotes are for the shell. A Linux interface name cannot contain a slash.
    Tool("/sbin/ifconfig", "'a/b' down", &status);
    EXPECT_EQ(1, status);
}

TEST_F(StandInTest, VpnConnectionsFromTheStateFile)
{
    const std::string state =
        root.Write("services.conf", "Setup:/Network/Service/VPN-1 UserDefinedName=Corp VPN\n"
                                    "Setup:/Network/Service/VPN-1/Interface Type=PPP\n"
                                    "Setup:/Network/Service/VPN-1/Interface SubType=L2TP\n"
                                    "Connection:/Network/Service/VPN-1 Addresses[]=10.10.1.5\n"
                                    "Connection:/Network/Service/VPN-1 Addresses[]=10.10.1.6\n"
                                    "Setup:/Network/Service/VPN-2/Interface Type=IPSec\n"
                                    "Setup:/Network/Service/ETH/Interface Type=Ethernet\n");
    ScopedEnv env("QS_SC_STATE_FILE", state);
    std::vector<std::string> lines;
    ASSERT_TRUE(NetworkIfHelper::PopulateVPNInterfaceInfo(lines));
    // Three services are in the file, but the Ethernet one is not a VPN and is left out.
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("* (Connected)       VPN-1 VPN (L2TP) \"Corp VPN\" [VPN:L2TP]", lines[0]);
    EXPECT_NE(std::string::npos, lines[1].find("(Disconnected)"));
    EXPECT_NE(std::string::npos, lines[1].find("VPN-2"));

    std::vector<std::string> addresses;
    ASSERT_TRUE(NetworkIfHelper::GetVPNInterfaceIPAddressesForService("VPN-1", addresses));
    EXPECT_EQ((std::vector<std::string>{"10.10.1.5", "10.10.1.6"}), addresses);
    // A known service without addresses fails in the same way as an unknown one.
    EXPECT_FALSE(NetworkIfHelper::GetVPNInterfaceIPAddressesForService("VPN-2", addresses));
    EXPECT_FALSE(NetworkIfHelper::GetVPNInterfaceIPAddressesForService("nope", addresses));
    int status = 0;
    EXPECT_EQ("No service\n", Tool("/usr/sbin/scutil", "--nc status nope", &status));
    EXPECT_EQ(1, status);
}

// Interfaces of this machine with an IPv4 address and a link-layer entry,
// loopback and links that are down excluded, as getifaddrs itself lists them.
std::set<std::string> KernelIPv4Interfaces()
{
    // getifaddrs gives one entry per address, so an interface's link entry and IPv4 entries arrive
    // separately. They are collected by name and intersected at the end.
    std::set<std::string> withLink;
    std::set<std::string> withIPv4;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // ifa_addr may be null for an interface without an address, so this test must come before
        // sa_family is read.
        if (a->ifa_addr == nullptr || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        if (a->ifa_addr->sa_family == AF_PACKET)
            withLink.insert(a->ifa_name);
        if (a->ifa_addr->sa_family == AF_INET && (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) &&
            reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr != 0)
            withIPv4.insert(a->ifa_name);
    }
    // The sets hold copies of the names, so the list can be released before they are compared.
    freeifaddrs(list);
    std::set<std::string> both;
    for (const std::string& n : withIPv4)
        if (withLink.count(n))
            both.insert(n);
    return both;
}

TEST_F(StandInTest, EnumerationListsTheRealInterfacesWithoutLoopback)
{
    const std::vector<NwIfInfo> all = NetworkIfHelper::GetNetworkInterfaces(true, false);
    std::set<std::string> ipv4;
    for (const NwIfInfo& i : all) {
        EXPECT_NE("lo", i.m_szIfName);
        EXPECT_NE("lo (IPv6)", i.m_szIfName);
        EXPECT_FALSE(i.m_szType.empty());
        // Six pairs of hex digits and five colons make 17 characters.
        EXPECT_EQ(17u, i.m_szMacAddress.size()) << i.m_szIfName;
        if (!i.m_bIsIPv6)
            ipv4.insert(i.m_szIfName);
    }
    EXPECT_EQ(KernelIPv4Interfaces(), ipv4);
    for (const NwIfInfo& i : NetworkIfHelper::GetNetworkInterfaces(false, true))
        EXPECT_TRUE(i.m_bIsIPv6 ? NetworkIfHelper::IsValidIp2(30, i.m_szIpAddress)
                                : NetworkIfHelper::IsValidIp(i.m_szIpAddress));
}

TEST_F(StandInTest, HostIdIsStableAcrossProcesses)
{
    const std::string id = HostInfoUtil::GetHostID();
    ASSERT_EQ(32u, id.size());
    EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789abcdef"));

    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        // The forked child inherits the parent's caches; without the reset it could hand back the
        // parent's ID instead of working it out again.
        HostInfoUtil::ResetCaches();
        const std::string child = HostInfoUtil::GetHostID();
        const ssize_t n = write(fds[1], child.data(), child.size());
        // _exit skips the exit handlers and buffered output copied from the parent, so the child
        // does not end the test program a second time.
        _exit(n == static_cast<ssize_t>(child.size()) ? 0 : 1);
    }
    // The parent must close its own write end first, or read would never report the end of the
    // data and the loop below would hang.
    close(fds[1]);
    std::string child;
    char buf[64];
    ssize_t n = 0;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        child.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(id, child);
}

} // namespace
