// The process's message bus: receivers addressed by a registered component
// name, and subscribers of a message type that hear its broadcasts. All
// delivery is synchronous, on the sender's thread. The lock is recursive, so
// a handler may use the bus again on its own thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Tavio/common/utils/Message.h"

namespace Tavio {

class Service;

class ServiceDelegate {
public:
    ServiceDelegate() = default;
    ServiceDelegate(const ServiceDelegate&) = delete;
    ServiceDelegate& operator=(const ServiceDelegate&) = delete;

    // The process-wide bus, made on first use.
    static ServiceDelegate& getServiceDelegate();

    void setService(const std::string& name, std::shared_ptr<Service> service);
    // The named service's answer; null for an unknown name.
    CFRef<CFTypeRef> sendMessageToSevice(const std::string& name, Message& message);

    // False, and nothing stored, for an object that handles no messages. A
    // later registration of the name replaces the earlier one.
    bool registerMessageHandler(const std::string& name, std::shared_ptr<TavioObject> object);
    // The component's answer, called outside the lock; null for an unknown name.
    CFRef<CFTypeRef> sendMessageToCompnent(const std::string& name, Message& message, const void* receiver);
    CFRef<CFTypeRef> sendMessageToCompnent(const std::string& name, CFStringRef type, const void* receiver);

    bool registerBroadcastMessageHandler(const Message& message, std::shared_ptr<KNMessageHandler> handler);
    bool registerBroadcastMessageHandlerForType(CFStringRef type, std::shared_ptr<KNMessageHandler> handler);
    // Calls every subscriber of the type in subscription order, under the
    // lock; false when there is none.
    bool broadcastMessageToRegisteredHandlers(const void* sender, Message& message);
    bool broadcastMessageToRegisteredHandlers(const void* sender, CFStringRef type);

private:
    std::recursive_mutex m_lock;
    std::map<std::string, std::shared_ptr<Service>> m_services;
    std::map<std::string, std::shared_ptr<KNMessageHandler>> m_handlers;
    std::map<std::string, std::vector<std::shared_ptr<KNMessageHandler>>> m_subscribers;
};

} // namespace Tavio
