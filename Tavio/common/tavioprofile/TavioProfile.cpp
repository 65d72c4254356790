#include "Tavio/common/tavioprofile/TavioProfile.h"

#include <cstdlib>
#include <utility>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/VPNConfigurationFace.h"
#include "Tavio/common/tavioprofile/DownloadClock.h"
#include "Tavio/common/tavioprofile/ProfileParser.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNCrypto.h"
#include "Tavio/common/utils/MaskedDescription.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/CoreFoundation/CFBoolean.h"

namespace Tavio {

const char* const kTavioProfileSecretKeys[2] = {"password", "psk_encrypted"};

namespace {

const char* const kSecretMask = "********";

void Wipe(std::string& text)
{
    if (!text.empty())
        VELMAR_COMMON::SystemUtils::SecureClearMemory(&text[0], static_cast<int32_t>(text.size()));
}

CFRef<CFDictionaryRef> DescriptionInfo(const std::string& description)
{
    CFRef<CFMutableDictionaryRef> info = NewDictionary();
    SetText(info.get(), "NSLocalizedDescription", description);
    return CFRef<CFDictionaryRef>::Retain(info.get());
}

// The dictionary elements of a list; other elements are skipped with a line.
std::vector<CFDictionaryRef> DictionaryElements(CFArrayRef list, const char* what)
{
    std::vector<CFDictionaryRef> out;
    if (!list)
        return out;
    for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
        CFTypeRef element = CFArrayGetValueAtIndex(list, i);
        if (element && CFGetTypeID(element) == CFDictionaryGetTypeID())
            out.push_back(static_cast<CFDictionaryRef>(element));
        else
            TAVIO_LOG(kTavioLogError, "Skipping element %ld of \"%s\": it is no dictionary.", long(i), what);
    }
    return out;
}

void CheckTexts(CFDictionaryRef dict, std::initializer_list<const char*> keys, const char* where)
{
    for (const char* key : keys)
        WrongType(dict, key, CFStringGetTypeID(), where);
}

// The value of a one-entry dictionary (any one of several).
CFTypeRef OnlyValue(CFDictionaryRef dict)
{
    const CFIndex count = CFDictionaryGetCount(dict);
    if (count < 1)
        return nullptr;
    std::vector<const void*> keys(static_cast<size_t>(count));
    std::vector<const void*> values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    return static_cast<CFTypeRef>(values[0]);
}

// The text of the legacy form's entry key, wrapped as {key: {key: value}}.
CFTypeRef LegacyValue(CFDictionaryRef legacy, const char* key)
{
    CFDictionaryRef wrapper = DictionaryValue(legacy, key);
    if (!wrapper)
        return nullptr;
    return static_cast<CFTypeRef>(CFDictionaryGetValue(wrapper, QSCFStringMakeConstant(key)));
}

template <typename T, typename Field>
std::shared_ptr<T> FindFirst(const std::vector<std::shared_ptr<T>>& list, const std::string& wanted,
                             Field field, const char* what)
{
    for (const auto& item : list) {
        if (item && field(*item) == wanted)
            return item;
    }
    std::string available;
    for (const auto& item : list) {
        if (item)
            available += (available.empty() ? "" : ", ") + field(*item);
    }
    TAVIO_LOG(kTavioLogError, "No %s \"%s\" in the profile; available: [%s]", what, wanted.c_str(),
              available.c_str());
    return nullptr;
}

struct Row {
    const char* text;
    int32_t value;
};

template <size_t N> int32_t Lookup(const Row (&rows)[N], const std::string& text, int32_t fallback)
{
    for (const Row& row : rows) {
        if (text == row.text)
            return row.value;
    }
    return fallback;
}

template <size_t N> bool Has(const Row (&rows)[N], const std::string& text)
{
    for (const Row& row : rows) {
        if (text == row.text)
            return true;
    }
    return false;
}

const Row kIPSECHash[] = {{"esp-md5-hmac", 1}, {"esp-sha-hmac", 2}, {"esp-aes-gcm", 3}};
const Row kIPSECEncryption[] = {{"esp-3des", 1},   {"esp-aes128", 2},     {"esp-aes256", 3},
                                {"esp-aes192", 4}, {"esp-aes128-gcm", 5}, {"esp-aes256-gcm", 6}};
const Row kIKEv2Hash[] = {{"MD5", 1},       {"SHA", 7},       {"SHA1", 2},
                          {"SHA2_256", 12}, {"SHA2_384", 13}, {"SHA2_512", 14}};
const Row kIKEv1Hash[] = {{"MD5", 1},      {"SHA", 2},      {"SHA1", 2},    {"TIGER", 3},
                          {"SHA2_256", 4}, {"SHA2_384", 5}, {"SHA2_512", 6}};
const Row kIKEAuthentication[] = {{"ECDSA_256", 9}, {"ECDSA_384", 10}, {"RSA", 1},
                                  {"RSA_SIG", 1},   {"PRE_SHARED", 2}, {"ECDSA_521", 11}};
const Row kIKEEncryption[] = {{"DES_CBC", 1},  {"IDEA_CBC", 2}, {"BLOWFISH_CBC", 3}, {"RC5_R16_B64_CBC", 4},
                              {"3DES_CBC", 5}, {"CAST_CBC", 6}, {"AES_CBC", 7},      {"CAMELLIA_CBC", 8}};
const Row kIKEDHGroup[] = {{"MODP_768", 1},   {"MODP_1024", 2},  {"GP_155", 3},     {"GP_185", 4},
                           {"MODP_1536", 5},  {"GF_163_1", 6},   {"GF_163_2", 7},   {"GF_283_3", 8},
                           {"GF_283_4", 9},   {"GF_409_5", 10},  {"GF_409_6", 11},  {"GF_571_7", 12},
                           {"GF_571_8", 13},  {"MODP_2048", 14}, {"MODP_3072", 15}, {"MODP_4096", 16},
                           {"MODP_6144", 17}, {"MODP_8192", 18}, {"ECN_256", 19},   {"ECN_384", 20},
                           {"ECN_521", 21},   {"ECN_192", 25},   {"ECN_224", 26}};

} // namespace

// A plain password, wiped when the last holder lets go.
struct TavioProfile::Secret {
    std::string text;
    explicit Secret(std::string t) : text(std::move(t)) {}
    ~Secret() { Wipe(text); }
};

TavioProfileException::TavioProfileException(const std::string& description)
    : TavioException(kTavioProfileExceptionName, kTavioProfileExceptionReason,
                     DescriptionInfo(description).get())
{
}

std::string TavioProfileException::localizedDescription() const
{
    CFStringRef text = StringValue(userInfo(), "NSLocalizedDescription");
    return text ? Utf8Of(text) : std::string();
}

TavioProfile::TavioProfile() = default;

TavioProfile::TavioProfile(std::vector<ControllerPtr> controllers, std::vector<AuthProfilePtr> authProfiles,
                           CFDictionaryRef attributes)
    : m_initialized(true), m_controllers(std::move(controllers)), m_authProfiles(std::move(authProfiles))
{
    if (attributes)
        m_profile = CFRef<CFDictionaryRef>::Retain(MutableCopy(attributes).get());
}

TavioProfile::~TavioProfile() = default;

TavioProfilePtr TavioProfile::initWithAttributes(CFDictionaryRef attributes)
{
    auto profile = std::make_shared<TavioProfile>();
    profile->initializeWithDictionary(attributes);
    return profile;
}

TavioProfilePtr TavioProfile::initWithLegacyAttributes(CFDictionaryRef attributes)
{
    auto profile = std::make_shared<TavioProfile>();
    profile->initializeWithLagacyDictionary(attributes);
    return profile;
}

void TavioProfile::initializeWithDictionary(CFDictionaryRef attributes)
{
    WrongType(attributes, "controllers", CFArrayGetTypeID(), "initializeWithDictionary");
    WrongType(attributes, "auth_profiles", CFArrayGetTypeID(), "initializeWithDictionary");
    const std::vector<CFDictionaryRef> controllerForms =
        DictionaryElements(ArrayValue(attributes, "controllers"), "controllers");
    if (controllerForms.empty()) {
        TAVIO_LOG(kTavioLogError, "initializeWithDictionary: %s", kTavioNoControllerDescription);
        throw TavioProfileException(kTavioNoControllerDescription);
    }
    const std::vector<CFDictionaryRef> authForms =
        DictionaryElements(ArrayValue(attributes, "auth_profiles"), "auth_profiles");
    if (authForms.empty()) {
        TAVIO_LOG(kTavioLogError, "initializeWithDictionary: %s", kTavioNoAuthProfileDescription);
        throw TavioProfileException(kTavioNoAuthProfileDescription);
    }

    CFRef<CFMutableDictionaryRef> copy = MutableCopy(attributes);
    std::vector<ControllerPtr> controllers;
    for (CFDictionaryRef form : controllerForms) {
        CheckTexts(form, {"address", "internal_ip", "description"}, "initializeWithDictionary: controller");
        controllers.push_back(std::make_shared<Controller>(form));
    }
    RemoveValue(copy.get(), "controllers");
    std::vector<AuthProfilePtr> authProfiles;
    for (CFDictionaryRef form : authForms) {
        CheckTexts(form, {"name", "description"}, "initializeWithDictionary: auth profile");
        authProfiles.push_back(std::make_shared<AuthProfile>(form));
    }
    RemoveValue(copy.get(), "auth_profiles");

    WrongType(attributes, "default_controller", CFDictionaryGetTypeID(), "initializeWithDictionary");
    WrongType(attributes, "default_auth_profile", CFDictionaryGetTypeID(), "initializeWithDictionary");
    CheckTexts(attributes, {"username", "password", "profile_download_time"}, "initializeWithDictionary");

    m_controllers = std::move(controllers);
    m_authProfiles = std::move(authProfiles);
    setDefaultController(std::make_shared<Controller>(DictionaryValue(attributes, "default_controller")));
    setDefaultAuthProfile(std::make_shared<AuthProfile>(DictionaryValue(attributes, "default_auth_profile")));
    if (std::optional<std::string> user = TextValue(attributes, "username"))
        setUserName(*user);
    std::optional<std::string> stored = TextValue(attributes, "password");
    if (stored && !stored->empty()) {
        std::optional<std::string> plain = plainString(*stored);
        if (plain) {
            setPassword(*plain);
            Wipe(*plain);
        } else {
            TAVIO_LOG(kTavioLogError, "initializeWithDictionary: The stored password can't be deciphered.");
        }
    }
    const std::optional<std::string> downloaded = TextValue(attributes, "profile_download_time");
    if (!downloaded || downloaded->empty()) {
        const std::string now = DownloadTimeNow();
        SetText(copy.get(), "profile_download_time", now);
        TAVIO_LOG(kTavioLogEvent,
                  "initializeWithDictionary: Profile download date not set. Setting current date - %s",
                  now.c_str());
    }
    m_profile = CFRef<CFDictionaryRef>::Retain(copy.get());
    m_initialized = true;
}

void TavioProfile::initializeWithLagacyDictionary(CFDictionaryRef attributes)
{
    CFTypeRef inner = LegacyValue(attributes, "controller_list");
    const bool isList = inner && CFGetTypeID(inner) == CFArrayGetTypeID();
    if (inner && !isList)
        TAVIO_LOG(kTavioLogError, "initializeWithLagacyDictionary: \"controller_list\" is no list.");
    std::vector<ControllerPtr> controllers;
    for (CFDictionaryRef element :
         DictionaryElements(isList ? static_cast<CFArrayRef>(inner) : nullptr, "controller_list")) {
        CFTypeRef form = OnlyValue(element);
        if (!form || CFGetTypeID(form) != CFDictionaryGetTypeID()) {
            TAVIO_LOG(kTavioLogError, "initializeWithLagacyDictionary: Skipping a controller that is no "
                                      "dictionary.");
            continue;
        }
        controllers.push_back(std::make_shared<Controller>(static_cast<CFDictionaryRef>(form)));
    }
    if (controllers.empty()) {
        TAVIO_LOG(kTavioLogError, "initializeWithLagacyDictionary: %s", kTavioNoControllerDescription);
        throw TavioProfileException(kTavioNoControllerDescription);
    }

    CFRef<CFMutableDictionaryRef> dict = NewDictionary();
    m_controllers = std::move(controllers);
    CFTypeRef userDefault = LegacyValue(attributes, "UserDefault");
    const std::string defaultDescription = userDefault && CFGetTypeID(userDefault) == CFStringGetTypeID()
                                               ? Utf8Of(static_cast<CFStringRef>(userDefault))
                                               : std::string();
    ControllerPtr chosen;
    if (userDefault) {
        for (const ControllerPtr& controller : m_controllers) {
            if (controller->controller_description() == defaultDescription)
                chosen = controller; // the last match wins
        }
    }
    setDefaultController(chosen);
    if (chosen && !chosen->controller_description().empty())
        SetText(dict.get(), "name", chosen->controller_description());
    CFTypeRef support = LegacyValue(attributes, "support_email_address");
    if (support && CFGetTypeID(support) == CFStringGetTypeID())
        SetValue(dict.get(), "support_email_address", support);

    if (chosen && !chosen->controller_description().empty()) {
        const std::string& name = chosen->controller_description();
        VPNConfigurationFace& face = GetVPNConfigurationFace();
        CFRef<CFStringRef> configName = StringOf(name);
        VPNConfigurationRef config =
            configName ? face.get_tavio_config_byname(configName.get(), false) : nullptr;
        if (!config) {
            TAVIO_LOG(kTavioLogError, "initializeWithLagacyDictionary: NULL vpn config for %s", name.c_str());
        } else {
            CFStringRef user = nullptr;
            CFStringRef secret = nullptr;
            if (face.get_user_usernam_password(config, &user, &secret) && user) {
                setUserName(Utf8Of(user));
                std::string stored = secret ? Utf8Of(secret) : std::string();
                if (std::optional<std::string> plain = plainString(stored)) {
                    setPassword(*plain);
                    Wipe(*plain);
                }
                Wipe(stored);
            } else {
                TAVIO_LOG(
                    kTavioLogError,
                    "initializeWithLagacyDictionary: Failed to get username and password from vpn config");
            }
            if (user)
                CFRelease(user);
            if (secret)
                CFRelease(secret);
            CFRelease(config);
        }
    }
    m_profile = CFRef<CFDictionaryRef>::Retain(dict.get());
    m_initialized = false;
}

TavioProfilePtr TavioProfile::initWithConfigData(const std::string& bytes)
{
    auto profile = std::make_shared<TavioProfile>();
    profile->initializeWithXMLData(bytes);
    return profile;
}

TavioProfilePtr TavioProfile::initWithConfigXML(const std::string& text)
{
    return initWithConfigData(text);
}

void TavioProfile::updateTavioProfileWithConfigXML(const std::string& text)
{
    initializeWithXMLData(text);
}

void TavioProfile::updateTavioProfileWithConfigXMLData(const std::string& bytes)
{
    initializeWithXMLData(bytes);
}

void TavioProfile::initializeWithXMLData(const std::string& bytes)
{
    ProfileParser parser(bytes);
    if (!parser.hasDocument()) {
        const TavioErrorPtr error = parser.error();
        TAVIO_LOG(kTavioLogError, "initializeWithXMLData: Failed to create xml document. Error - %s",
                  error ? error->Text(kTavioLocalizedDescriptionKey).c_str() : "");
        m_profile = CFRef<CFDictionaryRef>::Retain(NewDictionary().get());
        m_error = error;
        m_initialized = false;
        return;
    }
    // Assembled aside: a document refused for want of a controller leaves
    // a profile that is being updated as it was.
    std::vector<ControllerPtr> controllers;
    std::vector<AuthProfilePtr> authProfiles;
    try {
        controllers = parser.getControllers();
    } catch (const std::exception& e) {
        TAVIO_LOG(kTavioLogError, "initializeWithXMLData: Parsing Exception - %s", e.what());
    }
    try {
        authProfiles = parser.getAuthProfiles();
    } catch (const std::exception& e) {
        TAVIO_LOG(kTavioLogError, "initializeWithXMLData: Parsing Exception - %s", e.what());
    }
    if (controllers.empty()) {
        TAVIO_LOG(
            kTavioLogError,
            "initializeWithXMLData: Invalid configuration. Controller information is missing in config");
        throw TavioProfileException(kTavioNoControllerDescription);
    }

    CFRef<CFMutableDictionaryRef> attributes = MutableCopy(parser.getGeneralAttributes().get());
    SetValue(attributes.get(), "login", parser.getLoginAttributes().get());
    SetValue(attributes.get(), "ike", parser.getIKEAttributes().get());
    SetValue(attributes.get(), "ipsec", parser.getIPSecAttributes().get());
    SetValue(attributes.get(), "split_tunnels", parser.getSplitTunnels().get());
    SetValue(attributes.get(), "on_demand_enabled", kCFBooleanFalse);

    if (authProfiles.empty()) {
        authProfiles.push_back(AuthProfile::defaultAuthProfile());
        setDefaultAuthProfile(authProfiles.front());
    } else if (authProfiles.size() == 1) {
        setDefaultAuthProfile(authProfiles.front());
    }
    size_t index = 0;
    if (SwitchValue(static_cast<CFTypeRef>(
            CFDictionaryGetValue(attributes.get(), CFSTR("tavio_controllers_load_balance"))))) {
        index = size_t(ProfileRandom()) % controllers.size();
        TAVIO_LOG(kTavioLogEvent,
                  "initializeWithXMLData: Load balancing is enabled. Selecting random controller as default");
    } else {
        TAVIO_LOG(
            kTavioLogEvent,
            "initializeWithXMLData: Load balancing is not enabled. Selecting 1st controller as default");
    }
    setDefaultController(controllers[index]);
    m_controllers = std::move(controllers);
    m_authProfiles = std::move(authProfiles);
    m_profile = CFRef<CFDictionaryRef>::Retain(attributes.get());
    m_initialized = true;
}

std::optional<std::string> TavioProfile::name() const
{
    if (!m_initialized)
        return std::nullopt;
    return TextValue(m_profile.get(), "name");
}

CFDictionaryRef TavioProfile::loginAttributes() const
{
    return m_initialized ? DictionaryValue(m_profile.get(), "login") : nullptr;
}

CFArrayRef TavioProfile::ikeAttributes() const
{
    return m_initialized ? ArrayValue(m_profile.get(), "ike") : nullptr;
}

CFArrayRef TavioProfile::ipsecAttributes() const
{
    return m_initialized ? ArrayValue(m_profile.get(), "ipsec") : nullptr;
}

CFArrayRef TavioProfile::splitTunnels() const
{
    return m_initialized ? ArrayValue(m_profile.get(), "split_tunnels") : nullptr;
}

bool TavioProfile::isSavePasswordEnabled() const
{
    CFDictionaryRef login = loginAttributes();
    return login &&
           SwitchValue(static_cast<CFTypeRef>(CFDictionaryGetValue(login, CFSTR("tavio_save_passwords"))));
}

std::optional<std::string> TavioProfile::encryptedPassword() const
{
    std::shared_ptr<const Secret> secret = std::atomic_load(&m_password);
    if (!secret || secret->text.empty())
        return std::nullopt;
    return encryptedString(secret->text);
}

std::optional<double> TavioProfile::downloadDate() const
{
    const std::optional<std::string> text = TextValue(m_profile.get(), "profile_download_time");
    if (!text || text->empty())
        return std::nullopt;
    return std::strtod(text->c_str(), nullptr);
}

bool TavioProfile::lockdownAllSettings() const
{
    return m_profile && SwitchValue(static_cast<CFTypeRef>(
                            CFDictionaryGetValue(m_profile.get(), CFSTR("tavio_lockdown_all_settings"))));
}

bool TavioProfile::connectOnDemand() const
{
    return m_profile && SwitchValue(static_cast<CFTypeRef>(
                            CFDictionaryGetValue(m_profile.get(), CFSTR("on_demand_enabled"))));
}

void TavioProfile::setConnectOnDemand(bool onDemand)
{
    CFRef<CFMutableDictionaryRef> copy = MutableCopy(m_profile.get());
    SetValue(copy.get(), "on_demand_enabled", onDemand ? kCFBooleanTrue : kCFBooleanFalse);
    m_profile = CFRef<CFDictionaryRef>::Retain(copy.get());
}

ControllerPtr TavioProfile::defaultController() const
{
    return std::atomic_load(&m_defaultController);
}

void TavioProfile::setDefaultController(ControllerPtr controller)
{
    std::atomic_store(&m_defaultController, std::move(controller));
}

AuthProfilePtr TavioProfile::defaultAuthProfile() const
{
    return std::atomic_load(&m_defaultAuthProfile);
}

void TavioProfile::setDefaultAuthProfile(AuthProfilePtr profile)
{
    std::atomic_store(&m_defaultAuthProfile, std::move(profile));
}

std::string TavioProfile::userName() const
{
    std::shared_ptr<const std::string> name = std::atomic_load(&m_userName);
    return name ? *name : std::string();
}

void TavioProfile::setUserName(const std::string& userName)
{
    std::atomic_store(&m_userName, std::make_shared<const std::string>(userName));
}

std::string TavioProfile::password() const
{
    std::shared_ptr<const Secret> secret = std::atomic_load(&m_password);
    return secret ? secret->text : std::string();
}

void TavioProfile::setPassword(const std::string& password)
{
    std::atomic_store(&m_password, std::make_shared<const Secret>(password));
}

AuthProfilePtr TavioProfile::getAuthProfileForName(const std::string& name) const
{
    return FindFirst(
        m_authProfiles, name, [](const AuthProfile& p) { return p.name(); }, "authentication profile named");
}

ControllerPtr TavioProfile::getControllerWithAddress(const std::string& address) const
{
    return FindFirst(
        m_controllers, address, [](const Controller& c) { return c.external_ip(); },
        "controller with the address");
}

ControllerPtr TavioProfile::getControllerWithInternalIP(const std::string& internalIP) const
{
    return FindFirst(
        m_controllers, internalIP, [](const Controller& c) { return c.internal_ip(); },
        "controller with the internal address");
}

ControllerPtr TavioProfile::getControllerWithDescription(const std::string& description) const
{
    return FindFirst(
        m_controllers, description, [](const Controller& c) { return c.controller_description(); },
        "controller with the description");
}

CFRef<CFTypeRef> TavioProfile::getAttributeForKey(const std::string& key) const
{
    if (key == "password" || key == "username") {
        if (key == "password" ? !std::atomic_load(&m_password) : !std::atomic_load(&m_userName))
            return CFRef<CFTypeRef>();
        std::string text = key == "password" ? password() : userName();
        CFRef<CFStringRef> string = StringOf(text);
        Wipe(text);
        return CFRef<CFTypeRef>::Retain(string.get());
    }
    if (!m_profile)
        return CFRef<CFTypeRef>();
    CFRef<CFStringRef> name = StringOf(key);
    if (!name)
        return CFRef<CFTypeRef>();
    return CFRef<CFTypeRef>::Retain(
        static_cast<CFTypeRef>(CFDictionaryGetValue(m_profile.get(), name.get())));
}

void TavioProfile::syncWithInternalProfile(const TavioProfile& other)
{
    if (!other.m_initialized) {
        TAVIO_LOG(kTavioLogError, "syncWithInternalProfile: Internal Tavio Profile is not initialized");
        return;
    }
    if (name() != other.name())
        TAVIO_LOG(
            kTavioLogWarning,
            "syncWithInternalProfile: === Internal Tavio Profile is not same as connection profile ===");
    const bool onDemand = connectOnDemand();
    m_profile = other.m_profile;
    m_authProfiles = other.m_authProfiles;
    m_controllers = other.m_controllers;
    setConnectOnDemand(onDemand);

    const AuthProfilePtr currentAuth = defaultAuthProfile();
    if (!currentAuth || !getAuthProfileForName(currentAuth->name())) {
        const AuthProfilePtr first = m_authProfiles.empty() ? nullptr : m_authProfiles.front();
        TAVIO_LOG(
            kTavioLogWarning,
            "syncWithInternalProfile: Default auth profile %s not present in internal connection profile",
            currentAuth ? currentAuth->name().c_str() : "(null)");
        setDefaultAuthProfile(first);
    }
    const ControllerPtr currentController = defaultController();
    setDefaultController(currentController ? getControllerWithAddress(currentController->external_ip())
                                           : nullptr);
}

CFRef<CFDictionaryRef> TavioProfile::toDictionary() const
{
    if (!m_initialized)
        return CFRef<CFDictionaryRef>::Retain(NewDictionary().get());
    CFRef<CFMutableDictionaryRef> dict = MutableCopy(m_profile.get());
    if (!m_controllers.empty()) {
        CFRef<CFMutableArrayRef> list = NewArray();
        for (const ControllerPtr& controller : m_controllers)
            CFArrayAppendValue(list.get(), controller->toDictionary().get());
        SetValue(dict.get(), "controllers", list.get());
    }
    if (!m_authProfiles.empty()) {
        CFRef<CFMutableArrayRef> list = NewArray();
        for (const AuthProfilePtr& profile : m_authProfiles)
            CFArrayAppendValue(list.get(), profile->toDictionary().get());
        SetValue(dict.get(), "auth_profiles", list.get());
    }
    if (const AuthProfilePtr auth = defaultAuthProfile())
        SetValue(dict.get(), "default_auth_profile", auth->toDictionary().get());
    if (const ControllerPtr controller = defaultController())
        SetValue(dict.get(), "default_controller", controller->toDictionary().get());
    if (std::atomic_load(&m_userName))
        SetText(dict.get(), "username", userName());
    if (isSavePasswordEnabled()) {
        if (std::optional<std::string> enciphered = encryptedPassword())
            SetText(dict.get(), "password", *enciphered);
    } else {
        RemoveValue(dict.get(), "password");
    }
    return CFRef<CFDictionaryRef>::Retain(dict.get());
}

std::string TavioProfile::description() const
{
    return MaskedDescription(toDictionary().get(), kTavioProfileSecretKeys, kSecretMask);
}

bool TavioProfile::isEqual(const TavioProfile* other) const
{
    if (other == this)
        return true;
    if (other == nullptr)
        return false;
    const std::optional<std::string> mine = name();
    return mine && mine == other->name();
}

TavioProfilePtr TavioProfile::copy() const
{
    auto twin = std::make_shared<TavioProfile>();
    if (m_profile)
        twin->m_profile = CFRef<CFDictionaryRef>::Adopt(CFDictionaryCreateCopy(nullptr, m_profile.get()));
    twin->m_controllers = m_controllers;
    twin->m_authProfiles = m_authProfiles;
    if (const AuthProfilePtr auth = defaultAuthProfile())
        twin->setDefaultAuthProfile(auth->copy());
    if (const ControllerPtr controller = defaultController())
        twin->setDefaultController(controller->copy());
    if (m_error)
        twin->m_error = std::make_shared<const TavioError>(*m_error);
    twin->m_initialized = m_initialized;
    if (std::shared_ptr<const std::string> user = std::atomic_load(&m_userName))
        twin->setUserName(*user);
    if (std::shared_ptr<const Secret> secret = std::atomic_load(&m_password))
        twin->setPassword(secret->text);
    return twin;
}

int32_t TavioProfile::getIPSECHashAlgorithmValue(const std::string& text)
{
    return Lookup(kIPSECHash, text, 3);
}

int32_t TavioProfile::getIPSECEncryptionAlgorithmValue(const std::string& text)
{
    return Lookup(kIPSECEncryption, text, 2);
}

int32_t TavioProfile::getIKEv2HashAlgorithmValue(const std::string& text)
{
    if (!Has(kIKEv2Hash, text))
        TAVIO_LOG_OSX(kTavioLogError, "Wrong ikeve hash algorithm %s", text.c_str());
    return Lookup(kIKEv2Hash, text, 2);
}

int32_t TavioProfile::getIKEv1HashAlgorithmValue(const std::string& text)
{
    if (!Has(kIKEv1Hash, text))
        TAVIO_LOG_OSX(kTavioLogError, "getIKEv1HashAlgorithmValue: Wrong ike hash algorithm value %s",
                      text.c_str());
    return Lookup(kIKEv1Hash, text, 2);
}

int32_t TavioProfile::getIKEAuthenticationValue(const std::string& text)
{
    if (!Has(kIKEAuthentication, text))
        TAVIO_LOG_OSX(kTavioLogError, "getIKEAuthenticationValue: Wrong auht type from controller %s",
                      text.c_str());
    return Lookup(kIKEAuthentication, text, 0);
}

int32_t TavioProfile::getIKEHashAlgorithmValue(const std::string& text, int32_t ikeVersion)
{
    if (ikeVersion == 2)
        return getIKEv2HashAlgorithmValue(text);
    if (ikeVersion == 1)
        return getIKEv1HashAlgorithmValue(text);
    TAVIO_LOG_OSX(kTavioLogError,
                  "getIKEHashAlgorithmValue: Wrong ike algorithm hash value - %s ikeversion - %d",
                  text.c_str(), static_cast<int>(ikeVersion));
    return 2;
}

int32_t TavioProfile::getIKEEncryptionAlgorithmValue(const std::string& text)
{
    return Lookup(kIKEEncryption, text, 7);
}

int32_t TavioProfile::getIKEDHGrouphmValue(const std::string& text)
{
    return Lookup(kIKEDHGroup, text, -1);
}

std::optional<std::string> TavioProfile::getAuthenticationTypeStringForType(int64_t type)
{
    switch (type) {
    case 0:
    case 2:
        return std::string("Certificate");
    case 1:
        return std::string("Password");
    case 13:
        return std::string("EAP TLS");
    case 26:
        return std::string("EAP MSCHAPv2");
    default:
        return std::nullopt;
    }
}

} // namespace Tavio
