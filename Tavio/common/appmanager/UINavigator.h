// What the application manager asks of the object that shows the client's
// windows and views (the navigator), of the screens it shows, and of the
// factory that makes a screen from its class name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Tavio/common/tavioprofile/TavioProfile.h"
#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/Message.h"
#include "platform/CoreFoundation/CFDictionary.h"

namespace Tavio {

// Transition directions; the empty text is none.
#define kCATransitionFromRight "fromRight"
#define kCATransitionFromTop "fromTop"

// Keys of the input attributes and of dialog attributes.
#define kInputAttributeTavioProfile "keyInputAttributeTavioProfile"
#define kInputAttributeXauthType "keyInputAttributeXauthType"
#define kInputAttributeDialogButton1String "keyInputAttributeDialogButton1String"
#define kInputAttributeDialogButton2String "keyInputAttributeDialogButton2String"
#define kInputAttributeDialogType "keyInputAttributeDialogType"

// The input handed to a screen before it is shown: the profile under
// "keyInputAttributeTavioProfile", every other key in the dictionary.
struct UIInput {
    TavioProfilePtr profile;
    CFRef<CFDictionaryRef> attributes;

    // "{keyInputAttributeTavioProfile = <name>; ...}"-style text for log lines.
    std::string description() const;
};
using UIInputPtr = std::shared_ptr<const UIInput>;

// Called with the result a presented screen dismisses itself with.
using DismissCallback = std::function<void(CFTypeRef result)>;
// Called with the dialog's answer (1 default, 0 alternate, -1 other).
using DialogCallback = std::function<void(long response, CFTypeRef context)>;

class ApplicationStateInfo;

// A screen.
class UIController : public virtual TavioObject {
public:
    virtual std::string className() const = 0;
    virtual bool viewNeedContiniousRefresh() = 0;
    // Refreshes the screen from the application state (null: none).
    virtual void updateView(ApplicationStateInfo* state) { (void)state; }
    virtual void handleInputAction(uint64_t actions) { (void)actions; }
    virtual std::string viewTitle() const { return std::string(); }

    // The input handed over before the screen is shown.
    const UIInputPtr& inputAttributes() const { return m_input; }
    virtual void setInputAttributes(UIInputPtr input) { m_input = std::move(input); }

private:
    UIInputPtr m_input;
};
using UIControllerPtr = std::shared_ptr<UIController>;

class UINavigator : public virtual TavioObject {
public:
    virtual void pushViewController(UIControllerPtr controller, UIInputPtr input,
                                    const std::string& transition) = 0;
    virtual void popViewController(UIInputPtr input, const std::string& transition) = 0;
    virtual void presentViewController(UIControllerPtr controller, UIInputPtr input,
                                       const std::string& transition, DismissCallback callback) = 0;
    virtual void dismissViewControllerWithAnimation(const std::string& transition) = 0;
    // A screen, or another object (the navigator itself) that is none.
    virtual std::shared_ptr<TavioObject> topViewController() = 0;
    virtual void updateUI() = 0;
    virtual void hideMessage() = 0;
    virtual void showMessageWithType(uint64_t type, const std::string& title, CFDictionaryRef message) = 0;
    virtual void showDialogWithTitle(const std::string& title, CFDictionaryRef message,
                                     DialogCallback callback) = 0;
    virtual void closeDialog() = 0;
    virtual void showMainWindow() = 0;
    virtual void hideMainWindow() = 0;
    virtual bool isApplicationForeground() = 0;
    virtual void addConnectionLog(CFDictionaryRef entry) = 0;
    virtual void handleInputAction(uint64_t actions) = 0;
};
using UINavigatorPtr = std::shared_ptr<UINavigator>;

// Makes a screen from its class name; nothing for a name without a screen.
// The base keeps made screens by class name when caching is on (it is off
// here) and loads nothing; subclasses load screens and may turn caching on.
class UIFactory {
public:
    virtual ~UIFactory() = default;
    // The screen cached under the class name, else a new one (cached when
    // caching is on).
    virtual UIControllerPtr viewcontrollerOfType(const std::string& className);
    // A new, loaded screen: no list and no cache.
    virtual UIControllerPtr createNewViewcontrollerOfType(const std::string& className);
    // Nothing here.
    virtual UIControllerPtr loadViewControllerOfType(const std::string& className);
    virtual bool enableViewControllerCaching() const { return false; }
    // Forgets the cached screens.
    void cleanup();

    // The process's factory (not owned); until one is installed, every name
    // yields nothing. Null restores that.
    static UIFactory& sharedFactory();
    static void setSharedFactory(UIFactory* factory);

private:
    std::mutex m_uiSetLock;
    std::map<std::string, UIControllerPtr> m_uiSet;
};

} // namespace Tavio
