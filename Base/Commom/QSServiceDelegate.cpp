#include "Base/Commom/QSServiceDelegate.h"

namespace {

std::mutex& ProcessBusMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: components may still send while the process exits.
std::shared_ptr<QSServiceDelegate>& ProcessBus()
{
    static auto* bus = new std::shared_ptr<QSServiceDelegate>;
    return *bus;
}

} // namespace

QSServiceDelegate::QSServiceDelegate() = default;

std::shared_ptr<QSServiceDelegate> QSServiceDelegate::getServiceDelegate()
{
    std::lock_guard<std::mutex> lock(ProcessBusMutex());
    std::shared_ptr<QSServiceDelegate>& bus = ProcessBus();
    if (!bus)
        bus = std::make_shared<QSServiceDelegate>();
    return bus;
}

void QSServiceDelegate::setServiceDelegate(std::shared_ptr<QSServiceDelegate> bus)
{
    std::lock_guard<std::mutex> lock(ProcessBusMutex());
    ProcessBus() = std::move(bus);
}

bool QSServiceDelegate::registerMessageHandler(const std::string& name,
                                               std::shared_ptr<KNMessageHandler> receiver)
{
    if (!receiver)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    registeredMessageHandler_[name] = std::move(receiver);
    return true;
}

KNItem QSServiceDelegate::sendMessageToCompnent(const std::string& target, const KNOCMessage& message,
                                                const char* sender)
{
    Receiver receiver;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const auto found = registeredMessageHandler_.find(target);
        if (found == registeredMessageHandler_.end())
            return KNItem();
        receiver = found->second;
    }
    return receiver->MessageHandler(sender, message, false);
}

bool QSServiceDelegate::registerBroadcastMessageHandler(const KNOCMessage& message,
                                                        std::shared_ptr<KNMessageHandler> receiver)
{
    if (!receiver)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<Receiver>& list = broadcastRegisteredCallbacks_[message.messageType()];
    if (list.empty())
        list.reserve(10);
    list.push_back(std::move(receiver));
    return true;
}

bool QSServiceDelegate::broadcastMessageToRegisteredHandlers(const char* sender, const KNOCMessage& message)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto found = broadcastRegisteredCallbacks_.find(message.messageType());
    if (found == broadcastRegisteredCallbacks_.end() || found->second.empty())
        return false;
    // Map entries stay where they are when other types are subscribed, and
    // the walk indexes the list, so even a receiver that subscribes to this
    // type meanwhile breaks nothing (it is not called by this broadcast).
    // The bus keeps every receiver alive.
    const std::vector<Receiver>& list = found->second;
    const size_t count = list.size();
    for (size_t i = 0; i < count; ++i)
        list[i]->MessageHandler(sender, message, true);
    return true;
}

void QSServiceDelegate::setUIController(const std::string&, std::shared_ptr<KNMessageHandler>) {}

void QSServiceDelegate::setService(const std::string&, std::shared_ptr<KNMessageHandler>) {}

KNItem QSServiceDelegate::sendMessageToUIController(const std::string&, const KNOCMessage&, const char*)
{
    return KNItem();
}

KNItem QSServiceDelegate::sendMessageToSevice(const std::string&, const KNOCMessage&)
{
    return KNItem();
}
