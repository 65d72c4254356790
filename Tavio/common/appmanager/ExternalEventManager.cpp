/*
 * Turns distributed notifications from another process into a VPN connect request on the client's
 * message bus. create() makes the manager, whose constructor starts the observation; a delivery
 * then passes through ExteranlEventNotification to receive(), which checks the sender at once and
 * queues the rest for the main queue. There handleExternalEvent() reads the message code and, for
 * code 0, has "VPNConnect" sent to "VPNService". The set of refused senders has its own mutex and
 * only limits logging: a sender in it is checked anew at its next delivery.
 */
#include "Tavio/common/appmanager/ExternalEventManager.h"

#include <list>

#include <string>

#include "Tavio/common/appmanager/KNStaticUtilities.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/ServiceDelegate.h"
#include "common/SystemUtils/SignatureVerifier.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/ProcessInfo/ProcessInfo.h"

namespace Tavio {

namespace {

std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

class SystemSenderCheck : public ExternalSenderCheck {
public:
    pid_t SenderPid() const override { return QSCFNotificationGetSenderPID(); }
    uid_t SenderUid() const override { return QSCFNotificationGetSenderUID(); }
    bool RunsSignedCode(pid_t pid) const override
    {
        // A pid of zero or less names no single process, so it is refused before the path lookup.
        // A process whose image path comes back empty is refused as well.
        if (pid <= 0)
            return false;
        const std::string image = qs_platform::ProcessImagePath(pid);
        if (image.empty())
            return false;
        std::list<std::wstring> identities;
        for (const std::string& identity : qs_platform::CodeSigningPeerIdentities())
            identities.push_back(Widen(identity));
        return VELMAR_COMMON::CSignatureVerifier::VerifyBinarySignatures({Widen(image)}, identities);
    }
};

} // namespace

std::shared_ptr<ExternalSenderCheck> SystemExternalSenderCheck()
{
    return std::make_shared<SystemSenderCheck>();
}

ExternalEventManager::ExternalEventManager(std::shared_ptr<ExternalSenderCheck> check)
    : m_check(check ? std::move(check) : SystemExternalSenderCheck())
{
    // Only the observer is registered here; the bus component needs a shared_ptr and is registered
    // by create(). The callback gets this as a plain pointer.
    m_notificationCenter.RegisterNotification(KN_EXTERNAL_VPN_NOTIFICATION, this, ExteranlEventNotification);
}

ExternalEventManager::~ExternalEventManager() = default;

std::shared_ptr<ExternalEventManager> ExternalEventManager::create(std::shared_ptr<ExternalSenderCheck> check)
{
    // receive() relies on weak_from_this(), which gives a usable pointer only when a shared_ptr
    // owns the manager.
    auto manager = std::make_shared<ExternalEventManager>(std::move(check));
    ServiceDelegate::getServiceDelegate().registerMessageHandler(kExternalEventManagerComponent, manager);
    return manager;
}

void ExteranlEventNotification(void* observer, CFStringRef, const void*, CFDictionaryRef userInfo)
{
    if (observer)
        static_cast<ExternalEventManager*>(observer)->receive(userInfo);
}

void ExternalEventManager::receive(CFDictionaryRef userInfo)
{
    // Both values describe the delivery in progress, so they are read here and not in the queued
    // block.
    const pid_t pid = m_check->SenderPid();
    const uid_t uid = m_check->SenderUid();
    // The uid is tested first, so the signature check runs only for root senders.
    if (uid != 0 || !m_check->RunsSignedCode(pid)) {
        std::lock_guard<std::mutex> lock(m_refusedLock);
        // One line per sender; the memory of senders is bounded.
        if (m_refused.size() >= 256)
            m_refused.clear();
        // second is true only for a pair not yet in the set, so a repeated sender stays quiet.
        // Once 256 pairs are stored, the next refusal empties the set first, and even a known
        // sender is logged again.
        if (m_refused.insert({pid, uid}).second)
            TAVIO_LOG(kTavioLogWarning,
                      "External VPN request dropped. Sender pid %d uid %d is not the signed root service",
                      static_cast<int>(pid), static_cast<int>(uid));
        return;
    }
    std::weak_ptr<ExternalEventManager> self = weak_from_this();
    // The retained reference keeps the dictionary alive until the block has run. The manager is
    // held weakly, so it may go in the meantime and the request is then dropped.
    CFRef<CFDictionaryRef> info = CFRef<CFDictionaryRef>::Retain(userInfo);
    dispatch_async(dispatch_get_main_queue(), [self, info] {
        if (const auto manager = self.lock())
            manager->handleExternalEvent(info.get());
    });
}

void ExternalEventManager::handleExternalEvent(CFDictionaryRef userInfo)
{
    const auto value = static_cast<CFTypeRef>(
        userInfo ? CFDictionaryGetValue(userInfo, CFSTR("KnExternalMessageType")) : nullptr);
    int32_t type = 0;
    // The type test must come before the cast to CFNumberRef. CFNumberGetValue also fails for a
    // number that does not fit: 4294967296 ends here as an error and is not cut down to 0, the
    // connect code.
    if (!value || CFGetTypeID(value) != CFNumberGetTypeID() ||
        !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &type)) {
        TAVIO_LOG(kTavioLogError, "External message code is not number from external source.");
        return;
    }
    if (type == 0) {
        TAVIO_LOG(kTavioLogEvent, "External message VPN Connect disconnect is called.");
        handleExternalVPNConnectDisconnect();
    }
}

void ExternalEventManager::handleExternalVPNConnectDisconnect()
{
    TAVIO_LOG(kTavioLogTrace, "ExternalConnectDisconnect Handler Started");
    Message connect = Message::messageWithType("VPNConnect");
    ServiceDelegate::getServiceDelegate().sendMessageToCompnent("VPNService", connect, nullptr);
}

CFRef<CFTypeRef> ExternalEventManager::MessageHandler(const void*, Message&, bool)
{
    return CFRef<CFTypeRef>();
}

void ExternalEventManager::sendMessageToSentrel(CFDictionaryRef message)
{
    TAVIO_LOG(kTavioLogTrace, "Sending message to Sentrel");
    m_notificationCenter.SendMessage(KNStaticUtilities::GetSentrelPluginId(), message);
}

} // namespace Tavio
