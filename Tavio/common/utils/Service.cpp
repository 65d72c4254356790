#include "Tavio/common/utils/Service.h"

#include <map>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/KNError.h"
#include "Tavio/common/utils/TavioError.h"

namespace Tavio {

namespace {

// Loading happens once at start on the main thread; later lookups only read.
// Both are never destroyed: work still queued at exit (the services' loading
// on a global queue) may ask for a service.
std::map<std::string, Service::Factory>& Classes()
{
    static auto* classes = new std::map<std::string, Service::Factory>();
    return *classes;
}

std::vector<std::shared_ptr<Service>>& Registry()
{
    static auto* registry = new std::vector<std::shared_ptr<Service>>();
    return *registry;
}

ServiceManagerLink* s_manager = nullptr;

void AddToConnectionLog(CFDictionaryRef entry)
{
    if (s_manager && entry)
        s_manager->addConnectionLog(entry);
}

} // namespace

const std::vector<std::string>& Service::getAllServiceNames()
{
    static const std::vector<std::string> names = {"VPNService", "ConnectionManager"};
    return names;
}

void Service::registerServiceClass(const std::string& className, Factory factory)
{
    Classes()[className] = std::move(factory);
}

void Service::loadServicesWithDelegate(TavioObject* delegate)
{
    auto& registry = Registry();
    if (registry.capacity() == 0)
        registry.reserve(getAllServiceNames().size());
    for (const std::string& name : getAllServiceNames()) {
        const auto found = Classes().find(name);
        if (found == Classes().end()) {
            TAVIO_LOG(kTavioLogError, "No service class %s", name.c_str());
            continue;
        }
        std::shared_ptr<Service> service = found->second(delegate);
        if (!service)
            continue;
        service->initService(nullptr);
        registry.push_back(std::move(service));
    }
}

std::shared_ptr<Service> Service::getService(const std::string& name)
{
    for (const auto& service : Registry()) {
        if (service->className() == name)
            return service;
    }
    return nullptr;
}

void Service::sendMsgToAllServices(Message& message)
{
    for (const std::string& name : getAllServiceNames()) {
        if (const auto service = getService(name))
            service->sendMsg(message);
    }
}

void Service::unloadServices()
{
    Registry().clear();
}

void Service::setManagerLink(ServiceManagerLink* link)
{
    s_manager = link;
}

bool Service::initService(const void* /*argument*/)
{
    return true;
}

CFRef<CFTypeRef> Service::sendMsg(Message& /*message*/)
{
    throw TavioException("NSInvalidArgumentException", className() + " does not handle sendMsg");
}

void Service::sendStatusToConnectionLog(int statusCode)
{
    AddToConnectionLog(KNError::getMessageInfoDictionaryForStatus(statusCode).get());
}

void Service::sendVPNErrorToConnectionLog(int ikeCode)
{
    if (const TavioErrorPtr error = KNError::errorWithIKECode(ikeCode))
        AddToConnectionLog(error->userInfo.get());
}

ApplicationStateQueries* Service::appState() const
{
    return s_manager ? s_manager->appState() : nullptr;
}

} // namespace Tavio
