// The VPN client's link to other processes through the distributed
// notification center: connect/disconnect requests that the posture service
// posts under "com.korvelnetworks.externaleventmanager.vpn" become a
// "VPNConnect" to the component "VPNService"; messages for the agent
// plug-in's user interface go out under "SentrelPluginUI.<pid>".
//
// A request is accepted only from a root process whose executable carries
// the application signature (keeperd, which hosts the posture service);
// others are dropped with a log line. Accepted requests are handled on the
// main queue, where the VPN service runs.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "Tavio/common/services/VPNServiceFaces.h"
#include "Tavio/common/utils/Message.h"
#include "common/NetworkUtils/KNNotificationCenter.h"

namespace Tavio {

class ServiceDelegate;

#define kExternalEventManagerComponent "com.korvelnetworks.externaleventmanager.vpn"

// Who sent the notification being delivered.
class ExternalSenderCheck {
public:
    virtual ~ExternalSenderCheck() = default;
    // The sender of the delivery in progress (valid in the callback only).
    virtual pid_t SenderPid() const = 0;
    virtual uid_t SenderUid() const = 0;
    // True when the process runs an executable signed with the application
    // identity.
    virtual bool RunsSignedCode(pid_t pid) const = 0;
};
// The stand-in's sender facts and the signature check of the process image.
std::shared_ptr<ExternalSenderCheck> SystemExternalSenderCheck();

class ExternalEventManager : public KNMessageHandler,
                             public SentrelMessageFace,
                             public std::enable_shared_from_this<ExternalEventManager> {
public:
    // Registers the bus component and the notification observer; check null:
    // the system's.
    explicit ExternalEventManager(std::shared_ptr<ExternalSenderCheck> check = nullptr);
    ~ExternalEventManager() override;
    ExternalEventManager(const ExternalEventManager&) = delete;
    ExternalEventManager& operator=(const ExternalEventManager&) = delete;

    // Makes a manager and registers it on the bus under its component name.
    static std::shared_ptr<ExternalEventManager> create(std::shared_ptr<ExternalSenderCheck> check = nullptr);

    // The request's user information.
    void handleExternalEvent(CFDictionaryRef userInfo);
    void handleExternalVPNConnectDisconnect();
    // Bus messages to the component are ignored.
    CFRef<CFTypeRef> MessageHandler(const void* sender, Message& message, bool broadcast) override;
    void sendMessageToSentrel(CFDictionaryRef message) override;

    // The delivery callback: the sender is checked, then handleExternalEvent
    // runs on the main queue (while the manager lives).
    void receive(CFDictionaryRef userInfo);

private:
    std::shared_ptr<ExternalSenderCheck> m_check;
    std::mutex m_refusedLock;
    std::set<std::pair<pid_t, uid_t>> m_refused;
    // Last: its destructor ends the observation before the rest goes.
    C_KNNotificationCenter m_notificationCenter;
};

// The notification callback; observer is the manager.
void ExteranlEventNotification(void* observer, CFStringRef name, const void* object,
                               CFDictionaryRef userInfo);

} // namespace Tavio
