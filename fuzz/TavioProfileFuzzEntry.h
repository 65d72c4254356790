// Fuzz entry of the VPN client's stored profiles and cipher texts: the input
// as a property list read as the stored and the legacy profile form (written
// back and described), and as a cipher text through plainString, the trust
// header's decipher and korvelStrToByte_OpenSSL into a buffer just large enough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Tavio/common/services/ConnectionManager.h"
#include "Tavio/common/services/VPNConfigurationFace.h"
#include "Tavio/common/tavioprofile/TavioProfile.h"
#include "Tavio/common/utils/KNCrypto.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFPropertyList.h"

namespace qs_fuzz {

// No system VPN configuration is looked up while fuzzing.
class NoVPNConfigurations : public Tavio::VPNConfigurationFace {
public:
    VPNConfigurationRef get_tavio_config_byname(CFStringRef, bool) override { return nullptr; }
    int get_user_usernam_password(VPNConfigurationRef, CFStringRef*, CFStringRef*) override { return 0; }
};

inline size_t WalkProfile(const Tavio::TavioProfile& profile)
{
    size_t total =
        profile.description().size() + profile.controllers().size() + profile.auth_profiles().size();
    for (const auto& c : profile.controllers())
        total += c->description().size();
    if (const auto controller = profile.defaultController())
        total += controller->external_ip().size();
    total += profile.isSavePasswordEnabled() + profile.connectOnDemand() + profile.lockdownAllSettings();
    total += profile.downloadDate() ? 1 : 0;
    return total;
}

inline int FuzzTavioProfile(const uint8_t* data, size_t size)
{
    static NoVPNConfigurations s_face;
    Tavio::SetVPNConfigurationFace(&s_face);
    size_t total = 0;

    Tavio::CFRef<CFDataRef> bytes =
        Tavio::CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, data, static_cast<CFIndex>(size)));
    Tavio::CFRef<CFPropertyListRef> plist = Tavio::CFRef<CFPropertyListRef>::Adopt(
        CFPropertyListCreateWithData(nullptr, bytes.get(), 0, nullptr, nullptr));
    if (plist && CFGetTypeID(plist.get()) == CFDictionaryGetTypeID()) {
        const auto dict = static_cast<CFDictionaryRef>(plist.get());
        try {
            Tavio::TavioProfilePtr profile = Tavio::TavioProfile::initWithAttributes(dict);
            total += WalkProfile(*profile);
            Tavio::TavioProfilePtr again =
                Tavio::TavioProfile::initWithAttributes(profile->toDictionary().get());
            total += WalkProfile(*again->copy());
        } catch (const Tavio::TavioProfileException& e) {
            total += e.localizedDescription().size();
        }
        try {
            total += WalkProfile(*Tavio::TavioProfile::initWithLegacyAttributes(dict));
        } catch (const Tavio::TavioProfileException& e) {
            total += e.localizedDescription().size();
        }
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    if (std::optional<std::string> plain = Tavio::plainString(text))
        total += plain->size();
    if (std::optional<std::string> address = Tavio::DecipherTrustHeader(text))
        total += address->size();
    const int length = static_cast<int>(size > 1u << 20 ? 1u << 20 : size);
    std::vector<unsigned char> fits(static_cast<size_t>(length / 2 + 1));
    if (korvelStrToByte_OpenSSL(text.data(), length, fits.data(), static_cast<int>(fits.size())) == 0 &&
        fits.back() != 0)
        __builtin_trap();
    Tavio::SetVPNConfigurationFace(nullptr);
    return total > 0 ? 0 : 0;
}

} // namespace qs_fuzz
