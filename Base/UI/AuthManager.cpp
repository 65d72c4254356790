#include "Base/UI/AuthManager.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "Base/Commom/KNLocalizedString.h"
#include "Base/Commom/KnPreferences.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "Base/Utils/KNUtils.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/LogBridge/KNLogBridge.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/AppKit/NSViewController.h"
#include "platform/CoreFoundation/CFDate.h"
#include "platform/CoreFoundation/CFPreferences.h"
#include "platform/Settings/Settings.h"

namespace {

std::shared_ptr<AuthManager> s_authManager;

void Wipe(std::string& secret)
{
    if (!secret.empty()) {
        VELMAR_COMMON::SystemUtils::SecureClearMemory(&secret[0], static_cast<int32_t>(secret.size()));
    }
    secret.clear();
}

// A key of the preferences, released at the end of its scope.
class Key {
public:
    explicit Key(const char* name) : m_key(CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8)) {}
    ~Key() { CFRelease(m_key); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    operator CFStringRef() const { return m_key; }

private:
    CFStringRef m_key;
};

std::optional<std::string> StoredText(const char* name)
{
    const CFPropertyListRef value = KnCopyValueFromPreference(Key(name));
    if (value == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    if (CFGetTypeID(value) == CFStringGetTypeID()) {
        bool ok = true;
        text = C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(value), ok);
    }
    CFRelease(value);
    return text;
}

void StoreText(const char* name, const std::string& text)
{
    bool ok = true;
    const CFStringRef value = C_STLCFAdapter::stringToCFString(text, ok);
    if (value == nullptr) {
        KNLOG(2, "AuthManager: %s is not UTF-8; not stored", name);
        return;
    }
    KnSetValueInPreference(Key(name), value);
    CFRelease(value);
}

void Remove(const char* name)
{
    KnSetValueInPreference(Key(name), nullptr);
}

CFAbsoluteTime Now()
{
    const auto since1970 = VELMAR_COMMON::GetClock().Now().time_since_epoch();
    return std::chrono::duration<double>(since1970).count() - kCFAbsoluteTimeIntervalSince1970;
}

std::optional<CFAbsoluteTime> SavedCredDate()
{
    const CFPropertyListRef value = KnCopyValueFromPreference(Key("SavedCredDate"));
    if (value == nullptr) {
        return std::nullopt;
    }
    std::optional<CFAbsoluteTime> at;
    if (CFGetTypeID(value) == CFDateGetTypeID()) {
        at = CFDateGetAbsoluteTime(static_cast<CFDateRef>(value));
    }
    CFRelease(value);
    return at;
}

std::optional<int32_t> SaveOption()
{
    int32_t option = 0;
    if (!KnGetSaveCredOption(&option)) {
        return std::nullopt;
    }
    return option;
}

std::string Trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    const std::string other(b);
    if (a.size() != other.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(other[i]))) {
            return false;
        }
    }
    return true;
}

// The box: the user-name label and field, the password label and field, OK
// and Cancel.
bool BuildCredBox(NSObject& owner)
{
    auto* manager = dynamic_cast<AuthManager*>(&owner);
    if (manager == nullptr) {
        return false;
    }
    auto box = std::make_shared<NSPanel>(NSMakeRect(0, 0, 360, 150), NSWindowStyleMaskTitled,
                                         NSBackingStoreBuffered, true);
    box->setReleasedWhenClosed(false);
    auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 360, 150));
    auto makeLabel = [](NSRect frame, const char* key) {
        auto label = std::make_shared<NSTextField>(frame);
        label->setEditable(false);
        label->setBordered(false);
        label->setDrawsBackground(false);
        label->setStringValue(KNLocalizedString(key));
        return label;
    };
    auto userLabel = makeLabel(NSMakeRect(20, 104, 100, 20), "Username");
    auto user = std::make_shared<NSTextField>(NSMakeRect(128, 104, 212, 22));
    auto passwordLabel = makeLabel(NSMakeRect(20, 70, 100, 20), "Password");
    auto password = std::make_shared<NSSecureTextField>(NSMakeRect(128, 70, 212, 22));
    auto ok = std::make_shared<NSButton>(NSMakeRect(250, 16, 90, 28));
    auto cancel = std::make_shared<NSButton>(NSMakeRect(154, 16, 90, 28));
    ok->setAction([manager](NSControl&) { manager->okButton(nullptr); });
    cancel->setAction([manager](NSControl&) { manager->cancelButton(nullptr); });
    for (const std::shared_ptr<NSView>& v :
         std::vector<std::shared_ptr<NSView>>{userLabel, user, passwordLabel, password, cancel, ok}) {
        view->addSubview(v);
    }
    box->setContentView(view);
    manager->setCredBox(box);
    manager->setUserNameLabel(userLabel);
    manager->setUserName(user);
    manager->setPasswordLabel(passwordLabel);
    manager->setPassword(password);
    manager->setOkButton(ok);
    manager->setCancelButton(cancel);
    return true;
}

} // namespace

std::shared_ptr<AuthManager> AuthManager::getAuthManager()
{
    if (!s_authManager) {
        s_authManager = std::make_shared<AuthManager>();
        QSServiceDelegate::getServiceDelegate()->registerMessageHandler(kBusName, s_authManager);
        if (!SaveOption()) {
            KnSetSaveCredOption(
                static_cast<int32_t>(qs_settings::GetNumber("SaveCredentialsDefault", 0) != 0));
        }
    }
    return s_authManager;
}

void AuthManager::resetAuthManager()
{
    s_authManager.reset();
}

AuthManager::AuthManager()
{
    static std::once_flag once;
    std::call_once(once, [] { QSRegisterNib(kBoxNib, BuildCredBox); });
}

AuthManager::~AuthManager()
{
    Wipe(savedPassword_);
    wipePasswordField();
}

std::string AuthManager::keySetPath()
{
    const std::string preferences = QSCFPreferencesPath(kKNPreferencesDomain);
    if (preferences.empty()) {
        return std::string();
    }
    const size_t slash = preferences.rfind('/');
    return preferences.substr(0, slash + 1) + kKNPreferencesDomain + ".credkey";
}

bool AuthManager::loadKeySet(KorvelKeySet* keys, bool make)
{
    const std::string path = keySetPath();
    if (path.empty()) {
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        bool good = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                    (st.st_mode & 077) == 0 && st.st_size == VELMAR_COMMON::Crypto::kKeySetLength;
        if (good) {
            good = ::read(fd, keys->bytes, sizeof keys->bytes) == static_cast<ssize_t>(sizeof keys->bytes);
        }
        ::close(fd);
        if (good) {
            return true;
        }
        OPENSSL_cleanse(keys->bytes, sizeof keys->bytes);
        KNLOG(2, "AuthManager: the credential key file is not usable");
    }
    if (!make) {
        return false;
    }
    if (RAND_bytes(keys->bytes, sizeof keys->bytes) != 1) {
        KNLOG(2, "AuthManager: no random bytes for the credential key");
        return false;
    }
    const std::string folder = path.substr(0, path.rfind('/'));
    // Missing folders on the way are made 0700; existing ones stay as they are.
    for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        ::mkdir((at == std::string::npos ? folder : folder.substr(0, at)).c_str(), 0700);
        if (at == std::string::npos) {
            break;
        }
    }
    const std::string temporary = path + ".tmp";
    ::unlink(temporary.c_str());
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written =
        out >= 0 && ::fchmod(out, 0600) == 0 &&
        ::write(out, keys->bytes, sizeof keys->bytes) == static_cast<ssize_t>(sizeof keys->bytes) &&
        ::fsync(out) == 0;
    if (out >= 0) {
        written = ::close(out) == 0 && written;
    }
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        OPENSSL_cleanse(keys->bytes, sizeof keys->bytes);
        KNLOG(2, "AuthManager: cannot write the credential key file");
        return false;
    }
    return true;
}

KNItem AuthManager::MessageHandler(const char* sender, const KNOCMessage& message, bool)
{
    if (message.isSameMessage("CredRequested")) {
        handleCredRequest(sender, message);
    } else if (message.isSameMessage("CredSaveRequest")) {
        saveCredRequest();
    }
    return KNItem();
}

void AuthManager::handleCredRequest(const char* sender, const KNOCMessage& message)
{
    receiver_ = sender != nullptr ? std::optional<std::string>(sender) : std::nullopt;
    wipePasswordField();
    bool valid = true;
    int64_t days = 0;
    if (message.numberItem(days, "CacheCredsForDays")) {
        valid = isCredValidTillDate(static_cast<long>(days));
    }
    int64_t clear = 0;
    int64_t force = 0;
    const bool clearing = message.numberItem(clear, "ClearCredsAndShowLoginBox") && clear == 1;
    const bool forcing = message.numberItem(force, "ForceToShowLoginBox") && force == 1;
    if (clearing || !valid) {
        clearCreds();
    } else if (!forcing && setAndSendSavedCred(true)) {
        return;
    }
    showBox(nullptr, message.item("UserNameLabel").text(), message.item("PasswordLabel").text());
}

bool AuthManager::isCredValidTillDate(long days) const
{
    const std::optional<CFAbsoluteTime> saved = SavedCredDate();
    if (!saved) {
        return false;
    }
    return NSCalendar().daysWithinEraFromDate(*saved, Now()) < days;
}

void AuthManager::removeSavedCreds()
{
    Remove("user");
    Remove("pwd");
    Remove("SavedCredDate");
}

bool AuthManager::setAndSendSavedCred(bool send)
{
    const std::optional<int32_t> option = SaveOption();
    if (option && *option == 0) {
        removeSavedCreds();
    }
    const std::optional<std::string> user = StoredText("user");
    if (!user || user->empty()) {
        return false;
    }
    const std::optional<std::string> scrambled = StoredText("pwd");
    if (!scrambled || scrambled->empty()) {
        return false;
    }
    savedUserName_ = *user;
    if (const auto field = userName()) {
        field->setStringValue(*user);
    }
    KorvelKeySet keys{};
    std::optional<std::string> plain;
    if (loadKeySet(&keys, false)) {
        plain = KNUtils::plainString(scrambled->c_str(), keys);
        OPENSSL_cleanse(keys.bytes, sizeof keys.bytes);
    }
    bool ok = true;
    const CFStringRef check = plain ? C_STLCFAdapter::stringToCFString(*plain, ok) : nullptr;
    if (check == nullptr) {
        if (plain) {
            Wipe(*plain);
        }
        wipePasswordField();
        return false;
    }
    CFRelease(check);
    setSavedPassword(*plain);
    Wipe(*plain);
    if (const auto field = password()) {
        field->setStringValue(savedPassword_);
    }
    if (send) {
        sendUserCred(savedUserName_, savedPassword_);
    }
    return true;
}

void AuthManager::sendUserCred(const std::string& user, const std::string& pass)
{
    KNOCMessage message("CredRequested");
    message.setItem(KNItem::Text(user), "user");
    message.setSecureItem(pass, "pwd");
    const std::optional<std::string> to = receiver_;
    receiver_.reset();
    wipePasswordField();
    if (to) {
        QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent(*to, message, kBusName);
    }
}

void AuthManager::saveCredRequest()
{
    if (!holdsPassword_) {
        return;
    }
    const std::optional<int32_t> option = SaveOption();
    if (!option) {
        return;
    }
    if (*option == 0) {
        removeSavedCreds();
        return;
    }
    if (*option != 1) {
        return;
    }
    KorvelKeySet keys{};
    if (!loadKeySet(&keys, true)) {
        return;
    }
    const std::optional<std::string> scrambled = KNUtils::encryptedString(savedPassword_, keys);
    OPENSSL_cleanse(keys.bytes, sizeof keys.bytes);
    if (!scrambled) {
        KNLOG(2, "AuthManager: the password could not be scrambled; credentials not saved");
        return;
    }
    StoreText("user", savedUserName_);
    StoreText("pwd", *scrambled);
    if (!SavedCredDate()) {
        const CFDateRef now = CFDateCreate(nullptr, Now());
        KnSetValueInPreference(Key("SavedCredDate"), now);
        CFRelease(now);
    }
}

void AuthManager::clearCreds()
{
    savedUserName_.clear();
    setSavedPassword(std::string());
    saveCredRequest();
    Remove("SavedCredDate");
}

bool AuthManager::validateCredBoxInput() const
{
    const auto user = userName();
    const auto pass = password();
    if (!user || !pass) {
        return false;
    }
    std::string secret = pass->stringValue();
    const bool filled = !Trimmed(user->stringValue()).empty() && !Trimmed(secret).empty();
    Wipe(secret);
    return filled;
}

void AuthManager::okButton(NSObject*)
{
    if (!validateCredBoxInput()) {
        return;
    }
    savedUserName_ = userName()->stringValue();
    std::string entered = password()->stringValue();
    setSavedPassword(entered);
    Wipe(entered);
    sendUserCred(savedUserName_, savedPassword_);
    if (credBox_) {
        credBox_->orderOut(nullptr);
    }
}

void AuthManager::cancelButton(NSObject*)
{
    KNOCMessage message("CredRequestedCanceled");
    const std::optional<std::string> to = receiver_;
    receiver_.reset();
    wipePasswordField();
    if (to) {
        QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent(*to, message, kBusName);
    }
    if (credBox_) {
        credBox_->orderOut(nullptr);
    }
}

void AuthManager::showBox(NSObject*, const std::optional<std::string>& userLabelText,
                          const std::optional<std::string>& passwordLabelText)
{
    if (!credBox_ && !QSLoadNib(kBoxNib, *this)) {
        KNLOG(1, "AuthManager: the credential box cannot be loaded");
        return;
    }
    if (userLabelText) {
        if (const auto label = userNameLabel()) {
            label->setStringValue(EqualsIgnoringCase(*userLabelText, "username")
                                      ? KNLocalizedString("Username")
                                      : *userLabelText);
        }
    }
    if (passwordLabelText) {
        if (const auto label = passwordLabel()) {
            label->setStringValue(EqualsIgnoringCase(*passwordLabelText, "password")
                                      ? KNLocalizedString("Password")
                                      : *passwordLabelText);
        }
    }
    if (const auto b = okButton()) {
        b->setTitle(KNLocalizedString("ok_button_title"));
    }
    if (const auto b = cancelButton()) {
        b->setTitle(KNLocalizedString("cancel_button_title"));
    }
    setAndSendSavedCred(false);
    NSApplication::sharedApplication().activateIgnoringOtherApps(true);
    credBox_->setLevel(CGWindowLevelForKey(kCGUtilityWindowLevelKey));
    credBox_->makeKeyAndOrderFront(nullptr);
}

void AuthManager::setSavedPassword(const std::string& pass)
{
    Wipe(savedPassword_);
    savedPassword_ = pass;
    holdsPassword_ = true;
}

void AuthManager::wipePasswordField()
{
    if (const auto field = password()) {
        field->wipeStringValue();
    }
}
