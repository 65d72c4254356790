#include "Tavio/common/tavioprofile/Controller.h"

#include "Tavio/common/utils/DictionaryValues.h"

namespace Tavio {

Controller::Controller(CFDictionaryRef attributes)
{
    initializeWithAttributes(attributes);
}

Controller::Controller(std::string externalAddress, std::string internalIP, std::string description)
    : m_address(std::move(externalAddress)), m_internalIP(std::move(internalIP)),
      m_description(std::move(description))
{
    if (m_description.empty())
        m_description = m_address;
}

bool Controller::initializeWithAttributes(CFDictionaryRef attributes)
{
    m_address = TextValue(attributes, "address").value_or(std::string());
    m_internalIP = TextValue(attributes, "internal_ip").value_or(std::string());
    m_description = TextValue(attributes, "description").value_or(std::string());
    if (m_description.empty())
        m_description = m_address;
    return !m_description.empty() && !m_address.empty();
}

CFRef<CFDictionaryRef> Controller::toDictionary() const
{
    CFRef<CFMutableDictionaryRef> dict = NewDictionary();
    if (!m_address.empty()) {
        SetText(dict.get(), "address", m_address);
        SetText(dict.get(), "internal_ip", m_internalIP);
        SetText(dict.get(), "description", m_description);
    }
    return CFRef<CFDictionaryRef>::Retain(dict.get());
}

bool Controller::isEqual(const Controller* other) const
{
    return other == this || (other != nullptr && other->m_address == m_address);
}

ControllerPtr Controller::copy() const
{
    return std::make_shared<Controller>(m_address, m_internalIP, m_description);
}

std::string Controller::description() const
{
    return "ExternalIP=" + m_address + ", InternalIP=" + m_internalIP + ", Description=" + m_description;
}

} // namespace Tavio
