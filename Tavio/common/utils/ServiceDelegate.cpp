/*
 * Keeps three independent registries behind one recursive mutex: services and component handlers,
 * each found by name, and lists of subscribers found by message type. A send to one name copies
 * the receiver's shared pointer under the lock and calls it after the lock is released. A
 * broadcast instead holds the lock until its last subscriber has returned. The overloads taking a
 * CFStringRef turn a null type away, wrap the type in a Message and go on to the overload that
 * takes one.
 */
#include "Tavio/common/utils/ServiceDelegate.h"

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/Service.h"

namespace Tavio {

ServiceDelegate& ServiceDelegate::getServiceDelegate()
{
    // A function-local static is initialised exactly once even when several threads arrive
    // together, so they share one bus.
    static ServiceDelegate bus;
    return bus;
}

void ServiceDelegate::setService(const std::string& name, std::shared_ptr<Service> service)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // A null service can be stored too; sendMessageToSevice then answers null, just as for an
    // unknown name.
    m_services[name] = std::move(service);
}

CFRef<CFTypeRef> ServiceDelegate::sendMessageToSevice(const std::string& name, Message& message)
{
    // This copy keeps the service alive during the call, even if another thread replaces the name
    // meanwhile.
    std::shared_ptr<Service> service;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        const auto found = m_services.find(name);
        if (found == m_services.end())
            return CFRef<CFTypeRef>();
        service = found->second;
    }
    return service ? service->sendMsg(message) : CFRef<CFTypeRef>();
}

bool ServiceDelegate::registerMessageHandler(const std::string& name, std::shared_ptr<TavioObject> object)
{
    // A null object also casts to null, so it ends in the same refusal as one of the wrong type.
    std::shared_ptr<KNMessageHandler> handler = std::dynamic_pointer_cast<KNMessageHandler>(object);
    if (!handler) {
        TAVIO_LOG(kTavioLogError, "Component %s handles no messages, not registered", name.c_str());
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_handlers[name] = std::move(handler);
    return true;
}

CFRef<CFTypeRef> ServiceDelegate::sendMessageToCompnent(const std::string& name, Message& message,
                                                        const void* receiver)
{
    std::shared_ptr<KNMessageHandler> handler;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        const auto found = m_handlers.find(name);
        if (found == m_handlers.end())
            return CFRef<CFTypeRef>();
        handler = found->second;
    }
    // No null test is needed: registerMessageHandler stores only successful casts. The last
    // argument is false here and true for a broadcast.
    return handler->MessageHandler(receiver, message, false);
}

CFRef<CFTypeRef> ServiceDelegate::sendMessageToCompnent(const std::string& name, CFStringRef type,
                                                        const void* receiver)
{
    if (!type)
        return CFRef<CFTypeRef>();
    Message message = Message::messageWithType(type);
    return sendMessageToCompnent(name, message, receiver);
}

bool ServiceDelegate::registerBroadcastMessageHandler(const Message& message,
                                                      std::shared_ptr<KNMessageHandler> handler)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The first subscription to a type creates its list. Duplicates are kept, so a handler
    // subscribed twice is called twice for each broadcast.
    m_subscribers[Utf8Of(message.messageType())].push_back(std::move(handler));
    return true;
}

bool ServiceDelegate::registerBroadcastMessageHandlerForType(CFStringRef type,
                                                             std::shared_ptr<KNMessageHandler> handler)
{
    if (!type)
        return false;
    return registerBroadcastMessageHandler(Message::messageWithType(type), std::move(handler));
}

bool ServiceDelegate::broadcastMessageToRegisteredHandlers(const void* sender, Message& message)
{
    // Registrations and lookups on other threads wait until the delivery ends, so a subscriber
    // must not block on a thread that needs the bus.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const auto found = m_subscribers.find(Utf8Of(message.messageType()));
    if (found == m_subscribers.end() || found->second.empty())
        return false;
    // A subscriber may subscribe more on this thread; those hear the next broadcast.
    const std::vector<std::shared_ptr<KNMessageHandler>> subscribers = found->second;
    // Walking the stored list itself would break if a nested subscription made push_back
    // reallocate it.
    for (const auto& subscriber : subscribers) {
        if (subscriber)
            subscriber->MessageHandler(sender, message, true);
    }
    return true;
}

bool ServiceDelegate::broadcastMessageToRegisteredHandlers(const void* sender, CFStringRef type)
{
    if (!type)
        return false;
    Message message = Message::messageWithType(type);
    return broadcastMessageToRegisteredHandlers(sender, message);
}

} // namespace Tavio
