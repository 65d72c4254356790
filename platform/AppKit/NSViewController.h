// Headless stand-ins for view and window controllers and their nibs. A nib
// is a builder function registered under the nib's name: loading the nib
// calls it with the controller that owns it, and the builder makes the
// views (or the window) and sets the owner's outlets.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/AppKit/NSWindow.h"
#include "platform/CoreFoundation/CFBundle.h"

// Builds the nib for owner; false when it cannot.
using QSNibBuilder = std::function<bool(NSObject& owner)>;
// Registers builder under name, replacing an earlier one (null removes it).
void QSRegisterNib(const std::string& name, QSNibBuilder builder);
// Runs the builder of name for owner; false for an unknown nib or when the
// builder fails (both reported as a diagnostic line).
bool QSLoadNib(const std::string& name, NSObject& owner);

// The file-system path of a bundle; empty for null.
std::string QSBundlePath(CFBundleRef bundle);

class NSViewController : public NSResponder {
public:
    // bundle: where the nib's resources live (null: the application's).
    NSViewController(std::string nibName, CFBundleRef bundle);
    ~NSViewController() override;
    NSViewController(const NSViewController&) = delete;
    NSViewController& operator=(const NSViewController&) = delete;
    std::string className() const override { return "NSViewController"; }

    const std::string& nibName() const { return m_nibName; }
    CFBundleRef nibBundle() const { return m_bundle; }
    // The view; the first call loads the nib (null when it gives none).
    std::shared_ptr<NSView> view();
    void setView(std::shared_ptr<NSView> view) { m_view = std::move(view); }
    bool isViewLoaded() const { return static_cast<bool>(m_view); }
    virtual void loadView();
    void describe(std::vector<std::string>& lines, int depth) const override;

private:
    std::string m_nibName;
    CFBundleRef m_bundle;
    std::shared_ptr<NSView> m_view;
    bool m_loadTried = false;
};

class NSWindowController : public NSResponder {
public:
    // A controller whose window comes from the nib on first use.
    explicit NSWindowController(std::string windowNibName);
    // A controller of an existing window (null: none yet).
    explicit NSWindowController(std::shared_ptr<NSWindow> window);
    std::string className() const override { return "NSWindowController"; }

    const std::string& windowNibName() const { return m_nibName; }
    // The window; the first call loads the nib and then calls windowDidLoad.
    std::shared_ptr<NSWindow> window();
    void setWindow(std::shared_ptr<NSWindow> window) { m_window = std::move(window); }
    bool isWindowLoaded() const { return m_loaded; }
    virtual void windowDidLoad() {}
    // Brings the window to the front and makes it key.
    virtual void showWindow(NSObject* sender);
    void describe(std::vector<std::string>& lines, int depth) const override;

private:
    std::string m_nibName;
    std::shared_ptr<NSWindow> m_window;
    bool m_loaded = false;
};
