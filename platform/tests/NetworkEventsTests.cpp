// The netlink message walk and the interface-change source on a private
// network namespace.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/NetworkEvents/NetlinkMessages.h"
#include "platform/NetworkEvents/NetworkEventSources.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDir.h"

using qs_platform::NetlinkChange;
using qs_platform::ParseNetlinkMessages;

namespace {

// Builds netlink messages byte by byte.
class Builder {
public:
    // A message of type with a fixed header of headerSize bytes and the
    // attributes added after it; returns its offset.
    size_t Begin(uint16_t type, const void* header, size_t headerSize)
    {
        const size_t start = m_bytes.size();
        nlmsghdr h{};
        h.nlmsg_type = type;
        Append(&h, sizeof(h));
        Append(header, headerSize);
        Pad();
        m_start = start;
        return start;
    }
    void Attribute(uint16_t type, const std::string& value)
    {
        rtattr a{};
        a.rta_type = type;
        a.rta_len = static_cast<unsigned short>(RTA_LENGTH(value.size() + 1));
        Append(&a, sizeof(a));
        Append(value.c_str(), value.size() + 1);
        Pad();
    }
    void End()
    {
        const uint32_t length = static_cast<uint32_t>(m_bytes.size() - m_start);
        std::memcpy(&m_bytes[m_start], &length, sizeof(length));
    }
    std::string& Bytes() { return m_bytes; }

private:
    void Append(const void* data, size_t size) { m_bytes.append(static_cast<const char*>(data), size); }
    void Pad() { m_bytes.resize(NLMSG_ALIGN(m_bytes.size()), '\0'); }
    std::string m_bytes;
    size_t m_start = 0;
};

void AddAddress(Builder& b, int family, int index, const std::string& label)
{
    ifaddrmsg a{};
    a.ifa_family = static_cast<unsigned char>(family);
    a.ifa_index = static_cast<unsigned>(index);
    b.Begin(RTM_NEWADDR, &a, sizeof(a));
    if (!label.empty())
        b.Attribute(IFA_LABEL, label);
    b.End();
}

void AddLink(Builder& b, int index, const std::string& name)
{
    ifinfomsg l{};
    l.ifi_index = index;
    b.Begin(RTM_DELLINK, &l, sizeof(l));
    b.Attribute(IFLA_IFNAME, name);
    b.End();
}

std::string Describe(const std::vector<NetlinkChange>& changes)
{
    std::string out;
    for (const NetlinkChange& c : changes)
        out += (out.empty() ? "" : " ") + std::string(c.kind == NetlinkChange::LINK ? "link" : "addr") + "/" +
               std::to_string(c.ifIndex) + "/" + std::to_string(c.family) + "/" + c.ifName;
    return out;
}

} // namespace

TEST(NetlinkMessages, WalksLinkAndAddressMessagesAndSkipsTheRest)
{
    Builder b;
    AddAddress(b, AF_INET, 3, "eth0");
    AddAddress(b, AF_INET6, 4, "");
    AddAddress(b, AF_PACKET, 5, "x");
    rtmsg route{};
    b.Begin(RTM_NEWROUTE, &route, sizeof(route));
    b.End();
    AddLink(b, 6, "wlan0");
    EXPECT_EQ("addr/3/2/eth0 addr/4/10/ link/6/0/wlan0",
              Describe(ParseNetlinkMessages(b.Bytes().data(), b.Bytes().size())));
    EXPECT_EQ("State:/Network/Interface/eth0/IPv4", qs_platform::InterfaceChangeKey("eth0", AF_INET));
    EXPECT_EQ("State:/Network/Interface/eth0/IPv6", qs_platform::InterfaceChangeKey("eth0", AF_INET6));
}

TEST(NetlinkMessages, TruncatedOrMalformedInputNeverReadsPastTheEnd)
{
    Builder whole;
    AddAddress(whole, AF_INET, 3, "eth0");
    AddLink(whole, 6, "wlan0");
    const std::string bytes = whole.Bytes();
    // Every cut: only complete messages count.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        const std::string part = bytes.substr(0, cut);
        const auto changes = ParseNetlinkMessages(part.data(), part.size());
        EXPECT_LE(changes.size(), 1u) << cut;
    }
    // A message whose length says more than there is, a header too short for
    // its type, and an attribute longer than its message.
    std::string longer = bytes;
    const uint32_t huge = 1u << 20;
    std::memcpy(&longer[0], &huge, sizeof(huge));
    EXPECT_TRUE(ParseNetlinkMessages(longer.data(), longer.size()).empty());

    Builder shortHeader;
    const char two[2] = {};
    shortHeader.Begin(RTM_NEWADDR, two, sizeof(two));
    shortHeader.End();
    EXPECT_TRUE(ParseNetlinkMessages(shortHeader.Bytes().data(), shortHeader.Bytes().size()).empty());

    Builder badAttribute;
    AddAddress(badAttribute, AF_INET, 3, "eth0");
    std::string bad = badAttribute.Bytes();
    const unsigned short attrLength = 400;
    std::memcpy(&bad[NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ifaddrmsg))], &attrLength, sizeof(attrLength));
    EXPECT_EQ("addr/3/2/", Describe(ParseNetlinkMessages(bad.data(), bad.size())));
    EXPECT_TRUE(ParseNetlinkMessages(nullptr, 10).empty());
}

// Runs in a private network namespace of its own thread: an address added to
// its loopback interface reaches the callback.
TEST(InterfaceChangeSource, AddressAddedInAPrivateNamespaceFiresTheCallback)
{
    std::mutex mutex;
    std::condition_variable cond;
    std::set<std::string> keys;
    bool skipped = false;
    bool commandsRan = false;
    std::thread worker([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            skipped = true;
            return;
        }
        auto source = qs_platform::CreateInterfaceChangeSource();
        ASSERT_TRUE(source->Start([&](const std::vector<std::string>& changed) {
            std::lock_guard<std::mutex> lock(mutex);
            keys.insert(changed.begin(), changed.end());
            cond.notify_all();
        }));
        // Children share this thread's namespace.
        commandsRan = std::system("ip link set lo up && ip addr add 192.0.2.7/32 dev lo") == 0;
        {
            std::unique_lock<std::mutex> lock(mutex);
            cond.wait_for(lock, std::chrono::seconds(10),
                          [&] { return keys.count("State:/Network/Interface/lo/IPv4") > 0; });
        }
        source->Stop();
    });
    worker.join();
    if (skipped)
        GTEST_SKIP() << "no private network namespace here";
    ASSERT_TRUE(commandsRan);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(1u, keys.count("State:/Network/Interface/lo/IPv4"));
}

TEST(PowerEventSource, RegistrationFailsWithoutABus)
{
    qs_settings::Set("PowerBusAddress", "unix:path=/nonexistent/bus");
    auto source = qs_platform::CreatePowerEventSource();
    std::string why;
    EXPECT_FALSE(source->Register([](qs_platform::PowerEvent) {}, &why));
    EXPECT_NE(std::string::npos, why.find("no system bus")) << why;
    qs_settings::Set("PowerBusAddress", "");
}

// A private bus with a minimal login manager: registration takes a delay
// inhibitor, PrepareForSleep(true) is WillSleep and AllowSleep releases it,
// PrepareForSleep(false) is HasPoweredOn and takes a new one;
// PrepareForShutdown(true) is WillPowerOff.
TEST(PowerEventSource, LoginManagerOnAPrivateBusDrivesSleepAndWake)
{
    qs_test::ScratchDir dir;
    const std::string config = dir.Path() + "/bus.conf";
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << dir.Path()
        << "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
           "<allow user=\"*\"/>"
           "</policy></busconfig>\n";
    const char* const busDaemon = "/usr/bin/dbus-daemon";
    if (::access(busDaemon, X_OK) != 0)
        GTEST_SKIP() << "no dbus-daemon here";
    qs_test::ChildProcess daemon;
    ASSERT_TRUE(daemon.Start({busDaemon, "--config-file=" + config, "--nofork", "--print-address"}, {}));
    const std::string address = daemon.ReadLine(10000);
    if (address.empty())
        GTEST_SKIP() << "no dbus-daemon here";
    qs_test::ChildProcess logind;
    ASSERT_TRUE(logind.Start({QS_FAKE_LOGIND, address}, {}));
    ASSERT_TRUE(logind.ReadUntil("ready"));

    std::mutex mutex;
    std::condition_variable cond;
    std::vector<qs_platform::PowerEvent> events;
    auto waitEvents = [&](size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= count; });
    };
    qs_settings::Set("PowerBusAddress", address);
    auto source = qs_platform::CreatePowerEventSource();
    std::string why;
    ASSERT_TRUE(source->Register(
        [&](qs_platform::PowerEvent event) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
            cond.notify_all();
        },
        &why))
        << why;
    EXPECT_TRUE(logind.ReadUntil("inhibit 1 sleep delay"));

    ::kill(logind.Pid(), SIGUSR1);
    ASSERT_TRUE(waitEvents(1));
    source->AllowSleep();
    EXPECT_TRUE(logind.ReadUntil("released"));
    ::kill(logind.Pid(), SIGUSR2);
    ASSERT_TRUE(waitEvents(2));
    EXPECT_TRUE(logind.ReadUntil("inhibit 2 sleep delay"));
    ::kill(logind.Pid(), SIGHUP);
    ASSERT_TRUE(waitEvents(3));
    source->Unregister();
    qs_settings::Set("PowerBusAddress", "");
    EXPECT_EQ((std::vector<qs_platform::PowerEvent>{qs_platform::PowerEvent::WillSleep,
                                                    qs_platform::PowerEvent::HasPoweredOn,
                                                    qs_platform::PowerEvent::WillPowerOff}),
              events);
    EXPECT_EQ(0, logind.Wait());
    daemon.Signal(SIGTERM);
}
