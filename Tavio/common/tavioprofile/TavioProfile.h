// A VPN profile: the gateway controllers, the authentication profiles, the
// attribute dictionary of the gateway's settings and the user's credentials.
// Built from the stored dictionary form, the legacy stored form or a list of
// authentication profiles; written back with toDictionary.
//
// The default controller, default authentication profile, user name and
// password are read and replaced atomically; every other member assumes that
// no two threads change one profile at once. The password exists in plain
// form only in memory: it is wiped when replaced or freed, reaches the
// dictionary form only enciphered, and never a log line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tavio/common/tavioprofile/AuthProfile.h"
#include "Tavio/common/tavioprofile/Controller.h"
#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/TavioError.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFDictionary.h"

namespace Tavio {

#define kTavioProfileExceptionName "TavioProfileException"
#define kTavioProfileExceptionReason "Invalid tavio profile in config store"
#define kTavioNoControllerDescription "Controller information not found in VPN profile"
#define kTavioNoAuthProfileDescription "Authentication profile information not found in VPN profile"

// Raised when a stored form names no controller or no authentication
// profile; the localised description is in the user information.
class TavioProfileException : public TavioException {
public:
    explicit TavioProfileException(const std::string& description);
    std::string localizedDescription() const;
};

class TavioProfile;
using TavioProfilePtr = std::shared_ptr<TavioProfile>;

class TavioProfile {
public:
    // Not initialised, everything empty.
    TavioProfile();
    // Initialised over the two lists and a mutable copy of the attributes.
    TavioProfile(std::vector<ControllerPtr> controllers, std::vector<AuthProfilePtr> authProfiles,
                 CFDictionaryRef attributes);
    ~TavioProfile();
    TavioProfile(const TavioProfile&) = delete;
    TavioProfile& operator=(const TavioProfile&) = delete;

    // The stored dictionary form; raises TavioProfileException without a
    // controller or an authentication profile.
    static TavioProfilePtr initWithAttributes(CFDictionaryRef attributes);
    // The legacy stored form; raises TavioProfileException without a
    // controller. The result stays not initialised.
    static TavioProfilePtr initWithLegacyAttributes(CFDictionaryRef attributes);
    void initializeWithDictionary(CFDictionaryRef attributes);
    void initializeWithLagacyDictionary(CFDictionaryRef attributes);

    // From the gateway's configuration document (bytes, or text as UTF-8).
    // A document that can't be parsed leaves the profile not initialised
    // with error() saying why; one without a controller raises
    // TavioProfileException and leaves the profile as it was. Updating keeps
    // the user name and password.
    static TavioProfilePtr initWithConfigData(const std::string& bytes);
    static TavioProfilePtr initWithConfigXML(const std::string& text);
    void updateTavioProfileWithConfigXML(const std::string& text);
    void updateTavioProfileWithConfigXMLData(const std::string& bytes);
    void initializeWithXMLData(const std::string& bytes);

    bool isInititalized() const { return m_initialized; }
    void setInititalized(bool initialized) { m_initialized = initialized; }

    // Derived values; nothing while not initialised.
    std::optional<std::string> name() const;
    CFDictionaryRef loginAttributes() const;
    CFArrayRef ikeAttributes() const;
    CFArrayRef ipsecAttributes() const;
    CFArrayRef splitTunnels() const;
    bool isSavePasswordEnabled() const;
    std::optional<std::string> encryptedPassword() const;
    // Seconds since 1970; nothing when the text is empty or absent.
    std::optional<double> downloadDate() const;
    bool lockdownAllSettings() const;
    bool connectOnDemand() const;
    void setConnectOnDemand(bool onDemand);

    CFDictionaryRef profile() const { return m_profile.get(); }
    const std::vector<ControllerPtr>& controllers() const { return m_controllers; }
    const std::vector<AuthProfilePtr>& auth_profiles() const { return m_authProfiles; }

    ControllerPtr defaultController() const;
    void setDefaultController(ControllerPtr controller);
    AuthProfilePtr defaultAuthProfile() const;
    void setDefaultAuthProfile(AuthProfilePtr profile);
    std::string userName() const;
    void setUserName(const std::string& userName);
    // The plain password; the caller wipes its copy after use.
    std::string password() const;
    void setPassword(const std::string& password);
    TavioErrorPtr error() const { return m_error; }
    void setError(TavioErrorPtr error) { m_error = std::move(error); }

    // First match in list order, exact text; nothing (with an error line
    // listing what there is) when none matches.
    AuthProfilePtr getAuthProfileForName(const std::string& name) const;
    ControllerPtr getControllerWithAddress(const std::string& address) const;
    ControllerPtr getControllerWithInternalIP(const std::string& internalIP) const;
    ControllerPtr getControllerWithDescription(const std::string& description) const;
    // "password" and "username" give the credentials (also while not
    // initialised), any other key the attribute; null when absent.
    CFRef<CFTypeRef> getAttributeForKey(const std::string& key) const;

    // Takes over a freshly downloaded profile's settings and lists.
    void syncWithInternalProfile(const TavioProfile& other);

    CFRef<CFDictionaryRef> toDictionary() const;
    // toDictionary as text, "password" and "psk_encrypted" masked.
    std::string description() const;
    bool isEqual(const TavioProfile* other) const;
    TavioProfilePtr copy() const;

    // Value tables of the gateway's algorithm names.
    static int32_t getIPSECHashAlgorithmValue(const std::string& text);
    static int32_t getIPSECEncryptionAlgorithmValue(const std::string& text);
    static int32_t getIKEv2HashAlgorithmValue(const std::string& text);
    static int32_t getIKEv1HashAlgorithmValue(const std::string& text);
    static int32_t getIKEAuthenticationValue(const std::string& text);
    static int32_t getIKEHashAlgorithmValue(const std::string& text, int32_t ikeVersion);
    static int32_t getIKEEncryptionAlgorithmValue(const std::string& text);
    static int32_t getIKEDHGrouphmValue(const std::string& text);
    static std::optional<std::string> getAuthenticationTypeStringForType(int64_t type);

private:
    struct Secret;

    bool m_initialized = false;
    CFRef<CFDictionaryRef> m_profile;
    std::vector<ControllerPtr> m_controllers;
    std::vector<AuthProfilePtr> m_authProfiles;
    // Read and replaced with std::atomic_load / std::atomic_store only.
    AuthProfilePtr m_defaultAuthProfile;
    ControllerPtr m_defaultController;
    std::shared_ptr<const std::string> m_userName;
    std::shared_ptr<const Secret> m_password;
    TavioErrorPtr m_error;
};

// The secret keys masked in a profile's description.
extern const char* const kTavioProfileSecretKeys[2];

} // namespace Tavio
