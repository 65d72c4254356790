// Base of the client's long-lived services and their class-level registry:
// created by class name in a fixed order, found by exact class name,
// addressed one by one or all together.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tavio/common/utils/Message.h"

namespace Tavio {

class ApplicationStateQueries;

// What the services need of the application manager.
class ServiceManagerLink {
public:
    virtual ~ServiceManagerLink() = default;
    virtual void addConnectionLog(CFDictionaryRef entry) = 0;
    virtual ApplicationStateQueries* appState() = 0;
};

class Service : public virtual TavioObject {
public:
    using Factory = std::function<std::shared_ptr<Service>(TavioObject* delegate)>;

    // "VPNService", then "ConnectionManager".
    static const std::vector<std::string>& getAllServiceNames();
    // Makes a class known by its name to the loader.
    static void registerServiceClass(const std::string& className, Factory factory);
    // For each name in order: create it, initService(nullptr), keep it. A
    // second call adds a second set.
    static void loadServicesWithDelegate(TavioObject* delegate);
    // The first service whose class name is exactly name; null otherwise.
    static std::shared_ptr<Service> getService(const std::string& name);
    static void sendMsgToAllServices(Message& message);
    // Drops the registry (the process's end, and tests).
    static void unloadServices();

    // The shared application manager (the caller keeps ownership).
    static void setManagerLink(ServiceManagerLink* link);

    explicit Service(TavioObject* delegate) : m_delegate(delegate) {}

    virtual std::string className() const = 0;
    virtual bool initService(const void* argument);
    // Each service dispatches on the message type; the base raises a
    // programming error.
    virtual CFRef<CFTypeRef> sendMsg(Message& message);

    void sendStatusToConnectionLog(int statusCode);
    void sendVPNErrorToConnectionLog(int ikeCode);
    ApplicationStateQueries* appState() const;

    TavioObject* delegate() const { return m_delegate; }
    void setDelegate(TavioObject* delegate) { m_delegate = delegate; }

private:
    TavioObject* m_delegate;
};

} // namespace Tavio
