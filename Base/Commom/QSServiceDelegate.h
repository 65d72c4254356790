// The component bus: one object per process. Components register under a
// name and receive messages sent to that name; receivers subscribe to a
// message type and receive every broadcast of it. Delivery is synchronous on
// the sender's thread.
//
// One re-entrant lock: registration, subscription and the lookup of a send
// take it; a send releases it before calling the receiver; a broadcast holds
// it for the whole delivery. A receiver may use the bus from inside its
// delivery; another thread waits until a broadcast ends. A receiver must not
// subscribe to the type it is receiving.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Commom/KNMessageHandler.h"
#include "Base/Commom/KNOCMessage.h"

class QSServiceDelegate {
public:
    QSServiceDelegate();

    // The process-wide bus, created on the first call.
    static std::shared_ptr<QSServiceDelegate> getServiceDelegate();
    // Makes bus the process-wide one (a loaded bundle adopts its host's bus
    // once, on the main thread, before its components use it).
    static void setServiceDelegate(std::shared_ptr<QSServiceDelegate> bus);

    // Registers receiver under name, replacing an earlier one; true. False
    // for a null receiver.
    bool registerMessageHandler(const std::string& name, std::shared_ptr<KNMessageHandler> receiver);
    // The result of the receiver registered under target, or none when
    // nobody is registered; sender reaches the receiver unchanged.
    KNItem sendMessageToCompnent(const std::string& target, const KNOCMessage& message, const char* sender);
    // Subscribes receiver to message's type (a receiver subscribed twice is
    // called twice); false for a null receiver.
    bool registerBroadcastMessageHandler(const KNOCMessage& message,
                                         std::shared_ptr<KNMessageHandler> receiver);
    // Delivers message to every subscriber of its type in subscription
    // order; false when the type has no subscriber.
    bool broadcastMessageToRegisteredHandlers(const char* sender, const KNOCMessage& message);

    // Older operations kept for their callers' shape; they deliver nothing.
    void setUIController(const std::string& name, std::shared_ptr<KNMessageHandler> controller);
    void setService(const std::string& name, std::shared_ptr<KNMessageHandler> service);
    KNItem sendMessageToUIController(const std::string& name, const KNOCMessage& message, const char* sender);
    KNItem sendMessageToSevice(const std::string& name, const KNOCMessage& message);

private:
    using Receiver = std::shared_ptr<KNMessageHandler>;

    std::recursive_mutex m_mutex;
    std::map<std::string, Receiver> serviceDictionary_;
    std::map<std::string, Receiver> uiDictionary_;
    std::map<std::string, std::vector<Receiver>> broadcastRegisteredCallbacks_;
    std::map<std::string, Receiver> registeredMessageHandler_;
};
