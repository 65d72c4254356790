#include "Tavio/Mac/UserDefaults.h"

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/Mac/PropertyListFile.h"

namespace Tavio {

const char* const kTavioDefaultsDomain = "com.korvelnetworks.tavio";

UserDefaults::UserDefaults(std::string domain)
    : m_path(AppConfigurationInfo::GetCurrentUserHomeDir() + "/Library/Preferences/" + domain + ".plist")
{
    const auto stored = ReadDictionaryFile(m_path, "user defaults");
    m_values = CFRef<CFMutableDictionaryRef>::Adopt(
        stored ? CFDictionaryCreateMutableCopy(nullptr, 0, stored.get())
               : CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                           &kCFTypeDictionaryValueCallBacks));
}

std::optional<std::string> UserDefaults::StringForKey(const std::string& key) const
{
    return TextValue(m_values.get(), key.c_str());
}

void UserDefaults::SetString(const std::string& key, const std::string& value)
{
    const auto k = StringOf(key);
    const auto v = StringOf(value);
    if (k && v)
        CFDictionarySetValue(m_values.get(), k.get(), v.get());
}

bool UserDefaults::Synchronize()
{
    return WriteDictionaryFile(m_path, m_values.get(), "user defaults");
}

} // namespace Tavio
