#include "Tavio/Mac/UserDefaults.h"

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/Mac/PropertyListFile.h"
#include "platform/CoreFoundation/CFData.h"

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

std::optional<std::string> UserDefaults::DataForKey(const std::string& key) const
{
    const auto k = StringOf(key);
    const auto value = k ? static_cast<CFTypeRef>(CFDictionaryGetValue(m_values.get(), k.get())) : nullptr;
    if (!value || CFGetTypeID(value) != CFDataGetTypeID())
        return std::nullopt;
    const auto data = static_cast<CFDataRef>(value);
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
}

void UserDefaults::SetData(const std::string& key, const std::string& bytes)
{
    const auto k = StringOf(key);
    const auto v = CFRef<CFDataRef>::Adopt(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size())));
    if (k && v)
        CFDictionarySetValue(m_values.get(), k.get(), v.get());
}

bool UserDefaults::Synchronize()
{
    return WriteDictionaryFile(m_path, m_values.get(), "user defaults");
}

} // namespace Tavio
