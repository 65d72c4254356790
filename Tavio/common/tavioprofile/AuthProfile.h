// An authentication profile offered by a gateway: its name and description.
// An empty description becomes "Auth profile description not available".
#pragma once

#include <memory>
#include <string>

#include "Tavio/common/utils/CFRef.h"
#include "platform/CoreFoundation/CFDictionary.h"

namespace Tavio {

class AuthProfile;
using AuthProfilePtr = std::shared_ptr<AuthProfile>;

extern const char* const kAuthProfileNoDescription;

class AuthProfile {
public:
    AuthProfile() = default;
    // From the dictionary form ("name", "description").
    explicit AuthProfile(CFDictionaryRef attributes);
    AuthProfile(std::string name, std::string description);

    // "default", with the missing-description text.
    static AuthProfilePtr defaultAuthProfile();

    // True when the name is non-empty.
    bool initializeWithAttributes(CFDictionaryRef attributes);

    const std::string& name() const { return m_name; }
    const std::string& profile_description() const { return m_description; }
    void setName(std::string name) { m_name = std::move(name); }
    void setProfile_description(std::string description) { m_description = std::move(description); }

    CFRef<CFDictionaryRef> toDictionary() const;
    bool isEqual(const AuthProfile* other) const;
    AuthProfilePtr copy() const;
    std::string description() const { return m_name; }

private:
    std::string m_name;
    std::string m_description;
};

} // namespace Tavio
