#include "Tavio/common/tavioprofile/AuthProfile.h"

#include "Tavio/common/utils/DictionaryValues.h"

namespace Tavio {

const char* const kAuthProfileNoDescription = "Auth profile description not available";

AuthProfile::AuthProfile(CFDictionaryRef attributes)
{
    initializeWithAttributes(attributes);
}

AuthProfile::AuthProfile(std::string name, std::string description)
    : m_name(std::move(name)), m_description(std::move(description))
{
    if (m_description.empty())
        m_description = kAuthProfileNoDescription;
}

AuthProfilePtr AuthProfile::defaultAuthProfile()
{
    return std::make_shared<AuthProfile>("default", kAuthProfileNoDescription);
}

bool AuthProfile::initializeWithAttributes(CFDictionaryRef attributes)
{
    m_name = TextValue(attributes, "name").value_or(std::string());
    m_description = TextValue(attributes, "description").value_or(std::string());
    if (m_description.empty())
        m_description = kAuthProfileNoDescription;
    return !m_name.empty();
}

CFRef<CFDictionaryRef> AuthProfile::toDictionary() const
{
    CFRef<CFMutableDictionaryRef> dict = NewDictionary();
    SetText(dict.get(), "name", m_name);
    SetText(dict.get(), "description", m_description);
    return CFRef<CFDictionaryRef>::Retain(dict.get());
}

bool AuthProfile::isEqual(const AuthProfile* other) const
{
    return other == this || (other != nullptr && other->m_name == m_name);
}

AuthProfilePtr AuthProfile::copy() const
{
    return std::make_shared<AuthProfile>(m_name, m_description);
}

} // namespace Tavio
