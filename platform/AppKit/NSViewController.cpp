/*
 * Keeps a process-wide table of nib builders and lets controllers load from it on first use. A
 * builder receives the controller as owner and hands over the view or window through its setters,
 * which the controller then returns.
 */
#include "platform/AppKit/NSViewController.h"

#include <map>
#include <mutex>

#include "platform/CoreFoundation/CFInternal.h"

namespace {

std::mutex& NibMutex()
{
    // Allocated once and never destroyed, so nibs can still be registered or loaded while other
    // static objects are being torn down.
    static auto* m = new std::mutex();
    return *m;
}

std::map<std::string, QSNibBuilder>& Nibs()
{
    static auto* nibs = new std::map<std::string, QSNibBuilder>();
    return *nibs;
}

} // namespace

void QSRegisterNib(const std::string& name, QSNibBuilder builder)
{
    std::lock_guard<std::mutex> lock(NibMutex());
    if (builder) {
        Nibs()[name] = std::move(builder);
    } else {
        Nibs().erase(name);
    }
}

bool QSLoadNib(const std::string& name, NSObject& owner)
{
    // The builder is copied under the lock and run after it is released, so a builder may itself
    // load or register nibs without deadlocking on the non-recursive mutex.
    QSNibBuilder builder;
    {
        std::lock_guard<std::mutex> lock(NibMutex());
        const auto it = Nibs().find(name);
        if (it != Nibs().end()) {
            builder = it->second;
        }
    }
    if (!builder) {
        qs_platform::cf::Diagnose("nib " + name + " not found");
        return false;
    }
    if (!builder(owner)) {
        qs_platform::cf::Diagnose("nib " + name + " could not be loaded");
        return false;
    }
    return true;
}

std::string QSBundlePath(CFBundleRef bundle)
{
    if (bundle == nullptr) {
        return std::string();
    }
    using qs_platform::cf::Owned;
    Owned<CFURLRef> url(CFBundleCopyBundleURL(bundle));
    if (!url) {
        return std::string();
    }
    Owned<CFStringRef> path(CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle));
    return path ? qs_platform::cf::StringUtf8(path.get()) : std::string();
}

NSViewController::NSViewController(std::string nibName, CFBundleRef bundle)
    : m_nibName(std::move(nibName)), m_bundle(bundle)
{
    if (m_bundle != nullptr) {
        CFRetain(m_bundle);
    }
}

NSViewController::~NSViewController()
{
    CFRelease(m_bundle);
}

std::shared_ptr<NSView> NSViewController::view()
{
    if (!m_view && !m_loadTried) {
        // Set before loading, so a builder that calls view() does not start a second load, and a
        // failed load is not repeated on later calls. A view set beforehand skips the nib
        // entirely.
        m_loadTried = true;
        loadView();
    }
    return m_view;
}

void NSViewController::loadView()
{
    if (!m_nibName.empty()) {
        QSLoadNib(m_nibName, *this);
    }
}

void NSViewController::describe(std::vector<std::string>& lines, int depth) const
{
    lines.push_back(QSDescribeIndent(depth) + className() + " nib \"" + m_nibName + "\"");
    // Prints the view only if it is already there; describing a controller never triggers a load.
    if (m_view) {
        m_view->describe(lines, depth + 1);
    }
}

NSWindowController::NSWindowController(std::string windowNibName) : m_nibName(std::move(windowNibName)) {}

NSWindowController::NSWindowController(std::shared_ptr<NSWindow> window) : m_window(std::move(window))
{
    // A window given here counts as loaded, so windowDidLoad is not called for it.
    m_loaded = static_cast<bool>(m_window);
}

std::shared_ptr<NSWindow> NSWindowController::window()
{
    if (!m_loaded) {
        // Set first so that window() can be called from the builder or windowDidLoad without
        // recursing. If setWindow supplied a window before the first call, the nib is skipped but
        // windowDidLoad still runs.
        m_loaded = true;
        if (!m_window && !m_nibName.empty()) {
            QSLoadNib(m_nibName, *this);
        }
        if (m_window) {
            windowDidLoad();
        }
    }
    return m_window;
}

void NSWindowController::showWindow(NSObject*)
{
    if (const auto w = window()) {
        w->makeKeyAndOrderFront(this);
    }
}

void NSWindowController::describe(std::vector<std::string>& lines, int depth) const
{
    lines.push_back(QSDescribeIndent(depth) + className() + " nib \"" + m_nibName + "\"");
    if (m_window) {
        m_window->describe(lines, depth + 1);
    }
}
