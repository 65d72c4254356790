// The preferences window: one tab per component that offers a preference
// view, built once when the window is first loaded from the nib
// "Preferences". Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/AppKit/NSControls.h"
#include "platform/AppKit/NSViewController.h"

class MacSentrelPrefereces : public NSWindowController {
public:
    // The window comes from the nib "Preferences" on first use (the
    // application's layout unless another builder is registered under it).
    MacSentrelPrefereces();
    // A controller of an existing window.
    explicit MacSentrelPrefereces(std::shared_ptr<NSWindow> window);
    std::string className() const override { return "MacSentrelPrefereces"; }

    // Appends the controller; null is ignored. Controllers added after the
    // window was loaded get no tab.
    void addPreferencesViewController(const std::shared_ptr<NSViewController>& controller);
    // Activates the application, shows the window (loading it on first use)
    // and lets every controller that answers "updateView" refresh itself.
    void ShowPreferencesWindow(NSObject* sender);

    // Titles the window and adds a tab per controller to basePreferenceTab.
    void windowDidLoad() override;
    // A tab whose identifier is the controller's view, labelled with the
    // view's tool tip, showing the view.
    static std::shared_ptr<NSTabViewItem>
    createPreferencesTabForViewController(const std::shared_ptr<NSViewController>& controller);
    void updatePreferenceViews();

    // Outlet set by the nib.
    std::shared_ptr<NSTabView> basePreferenceTab;

private:
    std::vector<std::shared_ptr<NSViewController>> preferenceViewsArray_;
};
