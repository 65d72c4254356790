// A gateway controller of a VPN profile: its external address, its address
// inside the protected network and the name shown to the user. An empty
// description takes the address whenever a controller is built from fields.
#pragma once

#include <memory>
#include <string>

#include "Tavio/common/utils/CFRef.h"
#include "platform/CoreFoundation/CFDictionary.h"

namespace Tavio {

class Controller;
using ControllerPtr = std::shared_ptr<Controller>;

class Controller {
public:
    Controller() = default;
    // From the dictionary form ("address", "internal_ip", "description").
    explicit Controller(CFDictionaryRef attributes);
    Controller(std::string externalAddress, std::string internalIP, std::string description);

    // True when both description and address are non-empty.
    bool initializeWithAttributes(CFDictionaryRef attributes);

    const std::string& address() const { return m_address; }
    const std::string& external_ip() const { return m_address; }
    const std::string& internal_ip() const { return m_internalIP; }
    const std::string& controller_description() const { return m_description; }
    void setAddress(std::string address) { m_address = std::move(address); }
    void setInternal_ip(std::string internalIP) { m_internalIP = std::move(internalIP); }
    void setController_description(std::string description) { m_description = std::move(description); }

    // Empty for a controller without an address.
    CFRef<CFDictionaryRef> toDictionary() const;
    // The same object, or another with the same external address.
    bool isEqual(const Controller* other) const;
    ControllerPtr copy() const;
    std::string description() const;

private:
    std::string m_address;
    std::string m_internalIP;
    std::string m_description;
};

} // namespace Tavio
