// Entry function of the notification-bus fuzz target: the input is what one
// local process writes to this process's receiving socket, as any user of the
// machine may. The real receiving side reads it (its accept, the magic and
// length checks, the payload decoder) on its own delivery thread, and the
// distributed center hands what decodes to its observers: one for every name,
// which walks name, object and user info, and one for a single name and
// object. Each input then posts a notification of its own to this process and
// waits for it, so that the frame has been read and delivered before the next
// input connects. A payload that decodes must also encode to the same bytes.
//
// NotificationBusFuzzWorld points the socket folder at a folder of the
// caller's and puts it back on destruction. The libFuzzer target and the
// corpus replay share it.
#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "fuzz/FuzzEntries.h"
#include "platform/CoreFoundation/CFBundle.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/Notifications/NotificationBus.h"
#include "platform/Settings/Settings.h"

namespace qs_fuzz {

// One at a time; it receives for the whole process while it lives.
class NotificationBusFuzzWorld {
public:
    // The name and object the single-name observer waits for.
    static constexpr const char* kName = "com.korvelnetworks.sentrel.notificationcenter";
    static constexpr const char* kObject = "RestartSentrelSessions";

    explicit NotificationBusFuzzWorld(const std::string& runFolder)
        : m_runFolder(qs_settings::Get("NotificationRunFolder"))
    {
        qs_platform::notify::StopReceivingForTests();
        qs_platform::notify::SetRunFolder(runFolder);
        qs_platform::notify::SetDiagnosticHandler([](const char*) {});
        QSCFSetDiagnosticHandler([](const char*) {});
        CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
        CFNotificationCenterAddObserver(center, &m_walker, &NotificationBusFuzzWorld::Walk, nullptr, nullptr,
                                        CFNotificationSuspensionBehaviorDeliverImmediately);
        CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, kName, kCFStringEncodingUTF8);
        CFStringRef object = CFStringCreateWithCString(kCFAllocatorDefault, kObject, kCFStringEncodingUTF8);
        CFNotificationCenterAddObserver(center, &m_named, &NotificationBusFuzzWorld::Walk, name, object,
                                        CFNotificationSuspensionBehaviorDeliverImmediately);
        m_sync = CFStringCreateWithCString(kCFAllocatorDefault, kSyncName, kCFStringEncodingUTF8);
        CFNotificationCenterAddObserver(center, this, &NotificationBusFuzzWorld::Synced, m_sync, nullptr,
                                        CFNotificationSuspensionBehaviorDeliverImmediately);
        CFRelease(object);
        CFRelease(name);
        m_socket = qs_platform::notify::OwnSocketPath();
    }
    ~NotificationBusFuzzWorld()
    {
        CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
        for (const void* observer : {static_cast<const void*>(&m_walker), static_cast<const void*>(&m_named),
                                     static_cast<const void*>(this)})
            CFNotificationCenterRemoveEveryObserver(center, observer);
        qs_platform::notify::StopReceivingForTests();
        qs_platform::notify::SetDiagnosticHandler(nullptr);
        QSCFSetDiagnosticHandler(nullptr);
        qs_platform::notify::SetRunFolder(m_runFolder);
        CFRelease(m_sync);
    }
    NotificationBusFuzzWorld(const NotificationBusFuzzWorld&) = delete;
    NotificationBusFuzzWorld& operator=(const NotificationBusFuzzWorld&) = delete;

    // Connects to the receiving socket, writes bytes, ends the writing side
    // and waits until the receiver has closed the connection and delivered
    // what it read; false when no connection could be made.
    bool Send(const std::string& bytes)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (m_socket.empty() || m_socket.size() >= sizeof addr.sun_path ||
            (m_socket.copy(addr.sun_path, m_socket.size()),
             connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)) {
            close(fd);
            return false;
        }
        // The receiver stops reading after one frame: what it leaves unread
        // ends the writing with an error, which is fine.
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            at += size_t(n);
        }
        shutdown(fd, SHUT_WR);
        char buf[256];
        while (recv(fd, buf, sizeof buf, 0) > 0) {
        }
        close(fd);
        return Settle();
    }

    // Frames the receiving side delivered to the observer of every name,
    // and to the one of a single name and object (the world's own posts left
    // out); read them between inputs.
    size_t DeliveredToAll() const { return m_walker.frames; }
    size_t DeliveredToNamed() const { return m_named.frames; }

private:
    static constexpr const char* kSyncName = "qs.fuzz.notification-bus.sync";

    // Posts to this process and waits for the delivery thread to hand it
    // over: a post to the own process is delivered once the connection
    // before it has been read and delivered.
    bool Settle()
    {
        unsigned long round = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            round = ++m_round;
        }
        const std::string token = std::to_string(round);
        CFStringRef object =
            CFStringCreateWithCString(kCFAllocatorDefault, token.c_str(), kCFStringEncodingUTF8);
        CFNotificationCenterPostNotification(CFNotificationCenterGetDistributedCenter(), m_sync, object,
                                             nullptr, true);
        CFRelease(object);
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_settled.wait_for(lock, std::chrono::seconds(10), [&] { return m_synced == round; });
    }

    struct Tally {
        size_t sum = 0;
        size_t frames = 0;
    };

    static void Walk(CFNotificationCenterRef, void* observer, CFNotificationName name, const void* object,
                     CFDictionaryRef userInfo)
    {
        Tally& tally = *static_cast<Tally*>(observer);
        size_t& sum = tally.sum;
        bool ok = false;
        const std::string text = C_STLCFAdapter::CFStringTostring(name, ok);
        tally.frames += text == kSyncName ? 0 : 1;
        sum += text.size();
        if (object != nullptr)
            sum += C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(object), ok).size();
        if (userInfo != nullptr)
            CFQPropertyListDeepApplyFunction(userInfo, WalkCFNode, &sum);
        sum += size_t(QSCFNotificationGetSenderPID()) + size_t(QSCFNotificationGetSenderUID());
    }

    // The own post of the round, known by the round's number; a frame that
    // names the same is only delivered before it.
    static void Synced(CFNotificationCenterRef, void* observer, CFNotificationName, const void* object,
                       CFDictionaryRef)
    {
        auto& world = *static_cast<NotificationBusFuzzWorld*>(observer);
        bool ok = false;
        const std::string token =
            object != nullptr ? C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(object), ok) : "";
        {
            std::lock_guard<std::mutex> lock(world.m_mutex);
            if (token != std::to_string(world.m_round))
                return;
            world.m_synced = world.m_round;
        }
        world.m_settled.notify_all();
    }

    std::string m_runFolder;
    std::string m_socket;
    CFStringRef m_sync = nullptr;
    Tally m_walker;
    Tally m_named;
    std::mutex m_mutex;
    std::condition_variable m_settled;
    unsigned long m_round = 0;
    unsigned long m_synced = 0;
};

// 0 always; a frame that is refused or malformed is a normal outcome. A
// receiver that does not deliver within ten seconds, or a payload that does
// not encode to its own bytes, stops the run.
inline int FuzzNotificationBus(NotificationBusFuzzWorld& world, const uint8_t* data, size_t size)
{
    namespace notify = qs_platform::notify;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!world.Send(bytes))
        __builtin_trap();
    notify::Message message;
    if (bytes.size() >= 8 && notify::DecodePayload(bytes.substr(8), message) &&
        notify::EncodeFrame(message).substr(8) != bytes.substr(8))
        __builtin_trap();
    return 0;
}

} // namespace qs_fuzz
