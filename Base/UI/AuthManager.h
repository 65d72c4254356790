// AuthManager: the credential component of the menu-bar application,
// registered on the component bus as "CommonAuthManager". It answers a
// "CredRequested" from the saved credentials or after the user has filled in
// its credential box ("AuthManagerCredBox"), and keeps the last credentials
// in the preferences when saving is allowed (the save option is 1).
//
// The saved password is the scrambled hex text under a key set of this
// user's own: 24 random bytes in a 0600 file beside the preferences, made at
// the first save. A saved password that does not unscramble to UTF-8 counts
// as absent. Passwords are never logged; copies are wiped when replaced,
// cleared and at exit. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Base/Commom/KNMessageHandler.h"
#include "Base/Commom/KorvelCrypto.h"
#include "platform/AppKit/NSControls.h"
#include "platform/AppKit/NSWindow.h"

class AuthManager : public NSObject,
                    public KNMessageHandler,
                    public std::enable_shared_from_this<AuthManager> {
public:
    static constexpr const char* kBusName = "CommonAuthManager";
    static constexpr const char* kBoxNib = "AuthManagerCredBox";

    // The single component, made on the first call: registered on the bus
    // and, when no save option is stored, storing the setting
    // "SaveCredentialsDefault".
    static std::shared_ptr<AuthManager> getAuthManager();
    // Stand-in for tests: forgets the single component.
    static void resetAuthManager();

    AuthManager();
    ~AuthManager() override;
    std::string className() const override { return "AuthManager"; }

    KNItem MessageHandler(const char* sender, const KNOCMessage& message, bool broadcast) override;

    void showBox(NSObject* sender, const std::optional<std::string>& userNameLabel,
                 const std::optional<std::string>& passwordLabel);
    bool setAndSendSavedCred(bool send);
    void sendUserCred(const std::string& userName, const std::string& password);
    void saveCredRequest();
    void clearCreds();
    bool isCredValidTillDate(long days) const;
    bool validateCredBoxInput() const;
    void okButton(NSObject* sender);
    void cancelButton(NSObject* sender);

    // The file of this user's key set (beside the preferences).
    static std::string keySetPath();

    const std::optional<std::string>& receiver() const { return receiver_; }

    std::shared_ptr<NSWindow> credBox() const { return credBox_; }
    void setCredBox(const std::shared_ptr<NSWindow>& box) { credBox_ = box; }
    std::shared_ptr<NSWindow> parentWindow() const { return parentWindow_.lock(); }
    void setParentWindow(const std::shared_ptr<NSWindow>& window) { parentWindow_ = window; }
#define QS_OUTLET(Type, name, setter)                                                                        \
    std::shared_ptr<Type> name() const                                                                       \
    {                                                                                                        \
        return name##_.lock();                                                                               \
    }                                                                                                        \
    void setter(const std::shared_ptr<Type>& v)                                                              \
    {                                                                                                        \
        name##_ = v;                                                                                         \
    }
    QS_OUTLET(NSTextField, userNameLabel, setUserNameLabel)
    QS_OUTLET(NSTextField, passwordLabel, setPasswordLabel)
    QS_OUTLET(NSTextField, userName, setUserName)
    QS_OUTLET(NSSecureTextField, password, setPassword)
    QS_OUTLET(NSButton, okButton, setOkButton)
    QS_OUTLET(NSButton, cancelButton, setCancelButton)
#undef QS_OUTLET

private:
    void handleCredRequest(const char* sender, const KNOCMessage& message);
    void setSavedPassword(const std::string& password);
    void wipePasswordField();
    static void removeSavedCreds();
    // This user's key set; made when make is true and none is usable.
    static bool loadKeySet(KorvelKeySet* keys, bool make);

    std::optional<std::string> receiver_;
    std::string savedUserName_;
    std::string savedPassword_;
    bool holdsPassword_ = false;
    std::shared_ptr<NSWindow> credBox_;
    std::weak_ptr<NSWindow> parentWindow_;
    std::weak_ptr<NSTextField> userNameLabel_;
    std::weak_ptr<NSTextField> passwordLabel_;
    std::weak_ptr<NSTextField> userName_;
    std::weak_ptr<NSSecureTextField> password_;
    std::weak_ptr<NSButton> okButton_;
    std::weak_ptr<NSButton> cancelButton_;
    std::shared_ptr<NSView> boxContent_;
};
