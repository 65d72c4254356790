// The plug-in controller's intake of user-interface messages: observes the
// process's user-interface name, the installer-download reports and the
// restart request; checks the sender of every delivery on the delivery
// thread; hands the accepted ones, one at a time and in order, to the
// owner's handler on the main loop.
//
// Senders, per name: the user-interface name only from this process; the
// download reports only from the root daemon (a root process running the
// maker's signed code, or the one listening on the daemon's named
// connection); the restart request only from a process of this user running
// the maker's signed code (a second menu-bar instance).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "common/NetworkUtils/KNNotificationCenter.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/NamedConnection/NamedConnection.h"

// What the broker needs to know of senders.
class INotificationSenderCheck {
public:
    virtual ~INotificationSenderCheck() = default;
    virtual pid_t OwnPid() const = 0;
    virtual uid_t OwnUid() const = 0;
    // True when the executable process pid runs carries the maker's
    // application signature.
    virtual bool RunsSignedCode(pid_t pid) const = 0;
    // True when process pid is the one listening on the root daemon's
    // named connection now.
    virtual bool IsDaemonProcess(pid_t pid) const = 0;
    // A root process of the maker's: it runs signed code, or it is the
    // daemon's listener (a user interface that is not root's may not open a
    // root process's image, so its signature cannot be checked).
    bool IsRootDaemon(pid_t pid, uid_t uid) const;
};

// The system's facts: this process, its real user, the signature check over
// the image the process runs, and the kernel's word on who listens on the
// daemon's connection.
class CSystemSenderCheck : public INotificationSenderCheck {
public:
    pid_t OwnPid() const override;
    uid_t OwnUid() const override;
    bool RunsSignedCode(pid_t pid) const override;
    // Connects to the daemon's named connection (a root socket in a folder
    // only root may write) and compares its listener's pid.
    bool IsDaemonProcess(pid_t pid) const override;

    // True when process pid exists and this process may not open the image
    // it runs (another user's, to a process not root's).
    static bool ImageClosed(pid_t pid);
    // The check of the daemon's listener on connecting: root's, and running
    // signed code wherever this process may open its image.
    bool TrustsListener(const qs_platform::named::Peer& server) const;
};

class CUINotificationBroker {
public:
    // Called on the main loop: notification name, its object ("" without
    // one) and its user info (valid during the call).
    using Handler = std::function<void(const std::string& name, const std::string& object, CFDictionaryRef)>;

    enum class SenderRule { ThisProcess, RootDaemon, SameUserApplication, Refused };

    CUINotificationBroker(Handler handler, std::shared_ptr<INotificationSenderCheck> check);
    // Ends the observations; deliveries still queued are dropped. Destroy it
    // on the main loop's thread.
    ~CUINotificationBroker();
    CUINotificationBroker(const CUINotificationBroker&) = delete;
    CUINotificationBroker& operator=(const CUINotificationBroker&) = delete;

    // Observes the three names; false when one cannot be registered.
    bool Start();

    static SenderRule RuleFor(const std::string& name);
    bool Accepts(const std::string& name, pid_t pid, uid_t uid) const;

private:
    struct Shared {
        Handler handler;
        std::atomic<bool> alive{true};
    };

    static void OnNotification(void* self, CFStringRef name, const void* object, CFDictionaryRef userInfo);
    void Receive(CFStringRef name, const void* object, CFDictionaryRef userInfo);
    // One line per refused sender and name.
    void LogRefusal(const std::string& name, pid_t pid, uid_t uid);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<INotificationSenderCheck> m_check;
    std::mutex m_refusedMutex;
    std::set<std::tuple<std::string, pid_t, uid_t>> m_refused;
    // Last, so that it is destroyed first: its destructor waits for a
    // delivery in progress and ends the observations.
    C_KNNotificationCenter m_center;
};
