/*
 * Watches the kernel's route socket on a background thread and hands out the sources for interface
 * and power events. Start opens the descriptors and launches the loop, which polls, parses each
 * datagram into changes, turns those into keys and passes them to the callback on that same
 * thread. Stop wakes the loop through the eventfd and waits for it. The two create functions
 * prefer an installed factory over the machine's source, and one mutex guards both factories.
 */
#include "platform/NetworkEvents/NetworkEventSources.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <net/if.h>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/NetworkEvents/NetlinkMessages.h"
#include "platform/Posix/Posix.h"

namespace qs_platform {

namespace {

using qs_posix::UniqueFd;

// Reads the route socket on its own thread until stopped through an eventfd.
class NetlinkInterfaceSource : public IInterfaceChangeSource {
public:
    // Destroying a std::thread that is still joinable terminates the process, so the thread is
    // joined here.
    ~NetlinkInterfaceSource() override { Stop(); }

    bool Start(Callback callback) override
    {
        // A second Start without a Stop between keeps the first callback and drops the new one.
        if (m_thread.joinable())
            return true;
        UniqueFd socketFd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
        if (!socketFd)
            return false;
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (::bind(socketFd.Get(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
            return false;
        UniqueFd stopFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!stopFd)
            return false;
        // The members are set only once both descriptors are ready, and before the thread starts,
        // since Loop reads them without a lock.
        m_socket = std::move(socketFd);
        m_stop = std::move(stopFd);
        m_callback = std::move(callback);
        m_thread = std::thread([this] { Loop(); });
        return true;
    }

    void Stop() override
    {
        if (!m_thread.joinable())
            return;
        const uint64_t one = 1;
        if (::write(m_stop.Get(), &one, sizeof(one)) < 0) {
            // The eventfd cannot be full after one write; nothing else to do.
        }
        // The loop uses both descriptors until it returns, so they are released only after the
        // join. A thread cannot join itself, so Stop must not be called from within the callback.
        m_thread.join();
        m_socket = UniqueFd();
        m_stop = UniqueFd();
    }

private:
    void Loop()
    {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            pollfd fds[2] = {{m_socket.Get(), POLLIN, 0}, {m_stop.Get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Stop is looked at before the socket, so messages still queued are not delivered. The
            // eventfd is never read and therefore stays signalled.
            if (fds[1].revents)
                return;
            if (!fds[0].revents)
                continue;
            sockaddr_nl from{};
            socklen_t fromLength = sizeof(from);
            const ssize_t n = ::recvfrom(m_socket.Get(), buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0) {
                // Lost messages (ENOBUFS): something changed all the same.
                if (errno == ENOBUFS)
                    m_callback({});
                else if (errno != EINTR && errno != EAGAIN)
                    return;
                continue;
            }
            // Only the kernel (port 0) speaks on this socket.
            if (from.nl_pid != 0)
                continue;
            // The set merges repeats within one datagram: two IPv4 addresses added on eth0 give a
            // single key.
            std::set<std::string> keys;
            for (const NetlinkChange& change : ParseNetlinkMessages(buffer.data(), static_cast<size_t>(n))) {
                std::string name = change.ifName;
                if (name.empty()) {
                    char text[IF_NAMESIZE] = {};
                    // The lookup fails once the interface is gone; a change that has no name
                    // either way is left out.
                    if (change.ifIndex > 0 && if_indextoname(static_cast<unsigned>(change.ifIndex), text))
                        name = text;
                }
                if (!name.empty())
                    keys.insert(InterfaceChangeKey(name, change.family));
            }
            if (!keys.empty())
                m_callback(std::vector<std::string>(keys.begin(), keys.end()));
        }
    }

    UniqueFd m_socket;
    UniqueFd m_stop;
    Callback m_callback;
    std::thread m_thread;
};

std::mutex g_factoryMutex;
std::function<std::unique_ptr<IInterfaceChangeSource>()> g_interfaceFactory;
std::function<std::unique_ptr<IPowerEventSource>()> g_powerFactory;

} // namespace

std::unique_ptr<IInterfaceChangeSource> CreateInterfaceChangeSource()
{
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        // The factory runs with the mutex held, so it must not call the create or set functions
        // here, which take the same mutex.
        if (g_interfaceFactory)
            return g_interfaceFactory();
    }
    return std::make_unique<NetlinkInterfaceSource>();
}

std::unique_ptr<IPowerEventSource> CreatePowerEventSource()
{
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        if (g_powerFactory)
            return g_powerFactory();
    }
    return CreateLogindPowerSource();
}

void SetInterfaceChangeSourceFactory(std::function<std::unique_ptr<IInterfaceChangeSource>()> factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    // An empty function tests false in the create function, which then falls through to the
    // netlink source. Sources already handed out are not affected.
    g_interfaceFactory = std::move(factory);
}

void SetPowerEventSourceFactory(std::function<std::unique_ptr<IPowerEventSource>()> factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_powerFactory = std::move(factory);
}

} // namespace qs_platform
