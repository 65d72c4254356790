// The VPN client's user defaults: one property-list dictionary per domain in
// "Library/Preferences/<domain>.plist" below the user's home directory,
// written atomically (0600) when synchronised.
#pragma once

#include <optional>
#include <string>

#include "Tavio/common/utils/CFRef.h"
#include "platform/CoreFoundation/CFDictionary.h"

namespace Tavio {

// The domain of the client's standard user defaults.
extern const char* const kTavioDefaultsDomain;

class UserDefaults {
public:
    // Loads the domain's file of the current user (see
    // AppConfigurationInfo::GetCurrentUserHomeDir); a missing, oversized or
    // malformed file gives empty defaults.
    explicit UserDefaults(std::string domain = kTavioDefaultsDomain);

    // The file the defaults are kept in.
    const std::string& Path() const { return m_path; }

    // A text default; nullopt when it is missing or of another type.
    std::optional<std::string> StringForKey(const std::string& key) const;
    void SetString(const std::string& key, const std::string& value);
    // The bytes of a data default; nullopt when it is missing or of another type.
    std::optional<std::string> DataForKey(const std::string& key) const;
    void SetData(const std::string& key, const std::string& bytes);
    // Writes the defaults to their file; false (and a log line) on failure.
    bool Synchronize();

private:
    std::string m_path;
    CFRef<CFMutableDictionaryRef> m_values;
};

} // namespace Tavio
