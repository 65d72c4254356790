#include "Base/UI/MacSentrelPrefereces.h"

#include <mutex>

#include "Base/Commom/KNLocalizedString.h"
#include "platform/AppKit/NSApplication.h"

namespace {

constexpr const char* kNibName = "Preferences";

// The application's layout: a window with a tab view filling it.
bool BuildPreferencesNib(NSObject& owner)
{
    auto* controller = dynamic_cast<MacSentrelPrefereces*>(&owner);
    if (controller == nullptr) {
        return false;
    }
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 500, 360),
                                             NSWindowStyleMaskTitled | NSWindowStyleMaskClosable,
                                             NSBackingStoreBuffered, true);
    auto tabs = std::make_shared<NSTabView>(NSMakeRect(13, 10, 474, 340));
    tabs->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
    window->contentView()->addSubview(tabs);
    controller->basePreferenceTab = tabs;
    controller->setWindow(window);
    return true;
}

} // namespace

MacSentrelPrefereces::MacSentrelPrefereces() : NSWindowController(std::string(kNibName))
{
    static std::once_flag registered;
    std::call_once(registered, [] { QSRegisterNib(kNibName, BuildPreferencesNib); });
    preferenceViewsArray_.reserve(5);
}

MacSentrelPrefereces::MacSentrelPrefereces(std::shared_ptr<NSWindow> window)
    : NSWindowController(std::move(window))
{
    preferenceViewsArray_.reserve(5);
}

void MacSentrelPrefereces::addPreferencesViewController(const std::shared_ptr<NSViewController>& controller)
{
    if (controller) {
        preferenceViewsArray_.push_back(controller);
    }
}

void MacSentrelPrefereces::ShowPreferencesWindow(NSObject*)
{
    NSApplication::sharedApplication().activateIgnoringOtherApps(true);
    showWindow(this);
    updatePreferenceViews();
}

void MacSentrelPrefereces::windowDidLoad()
{
    if (const auto w = window()) {
        w->setTitle(KNLocalizedString("Preferences"));
    }
    if (!basePreferenceTab) {
        return;
    }
    for (const auto& controller : preferenceViewsArray_) {
        basePreferenceTab->addTabViewItem(createPreferencesTabForViewController(controller));
    }
}

std::shared_ptr<NSTabViewItem> MacSentrelPrefereces::createPreferencesTabForViewController(
    const std::shared_ptr<NSViewController>& controller)
{
    const std::shared_ptr<NSView> view = controller ? controller->view() : nullptr;
    auto item = std::make_shared<NSTabViewItem>(view.get());
    if (view) {
        item->setLabel(view->toolTip());
        item->setView(view);
    }
    return item;
}

void MacSentrelPrefereces::updatePreferenceViews()
{
    for (const auto& controller : preferenceViewsArray_) {
        if (controller->respondsToSelector("updateView")) {
            controller->performSelector("updateView");
        }
    }
}
