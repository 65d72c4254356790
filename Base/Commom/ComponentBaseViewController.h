// The base of every component the menu-bar application hosts (its own ones
// and the principal class of a loaded bundle): how it is created, which view
// it adds to the main window, how it is started with the component bus and
// stopped, how it receives the status item and a legacy tray state, and
// which preference view it offers. Subclasses get images from their bundle
// and a collapsible footer that grows or shrinks the key window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AppKit/NSControls.h"
#include "platform/AppKit/NSMenu.h"
#include "platform/AppKit/NSViewController.h"

class QSServiceDelegate;

class ComponentBaseViewController : public NSViewController {
public:
    // bundlePath is the bundle's path (none for a null bundle, a component
    // of the application itself).
    ComponentBaseViewController(const std::string& nibName, CFBundleRef bundle);
    // The same; the main window is not kept.
    ComponentBaseViewController(const std::string& nibName, CFBundleRef bundle,
                                const std::shared_ptr<NSWindow>& window);
    std::string className() const override { return "ComponentBaseViewController"; }

    // The component's view (loads the nib).
    std::shared_ptr<NSView> getView() { return view(); }
    // Each of these does nothing here and answers YES.
    virtual bool startActivity(const std::shared_ptr<QSServiceDelegate>& bus);
    virtual bool stopActivity();
    virtual bool setMenuExtraTray(const std::shared_ptr<NSStatusItem>& statusItem);
    virtual void updateLegacyStatusItemImage(int32_t trayState);
    // None here: no preferences tab.
    virtual std::shared_ptr<NSViewController> getPreferenceViewController();

    // An image of "<bundle path>/Contents/Resources/<file name>" (read when
    // first drawn); null without a bundle path.
    std::shared_ptr<NSImage> getImageFromBundle(const std::string& fileName) const;
    // Shows or hides the footer and grows or shrinks the key window by the
    // footer height less 2; nothing without a footer.
    void disclosureButtonPressed(NSObject* sender);
    // Grows (positive) or shrinks the key window at its bottom edge; the
    // component's view takes the change, views below it keep their distance
    // to the window's bottom and views above it theirs to the top.
    void changeWindowHeightBy(float delta);
    // Gives view i the mask i, for every index both lists have.
    static void restoreAutoresizeMasks(const std::vector<uint32_t>& masks,
                                       const std::vector<std::shared_ptr<NSView>>& views);

    std::shared_ptr<NSView> footerView() const { return m_footerView.lock(); }
    // Not retained: the footer belongs to the component's view.
    void setFooterView(const std::shared_ptr<NSView>& view) { m_footerView = view; }
    int64_t footerViewHeight() const { return m_footerViewHeight; }
    void setFooterViewHeight(int64_t height) { m_footerViewHeight = height; }
    const std::optional<std::string>& bundlePath() const { return m_bundlePath; }
    void setBundlePath(std::optional<std::string> path) { m_bundlePath = std::move(path); }

private:
    std::weak_ptr<NSView> m_footerView;
    int64_t m_footerViewHeight = 0;
    std::optional<std::string> m_bundlePath;
};
