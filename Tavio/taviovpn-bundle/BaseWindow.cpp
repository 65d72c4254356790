/*
 * Hosts a view controller's view in a window and keeps track of the sheets presented on it. A
 * sheet enters m_presented as soon as it is requested, is attached later by a block on the main
 * queue, and leaves the list in didEndSheet. Dismissal works from the front of that list, oldest
 * first.
 */
#include "Tavio/taviovpn-bundle/BaseWindow.h"

#include "Tavio/common/logger/KNLogger.h"
#include "platform/Dispatch/Dispatch.h"

namespace Tavio {

std::shared_ptr<BaseWindow>
BaseWindow::windowWithDefaultStyleAndViewController(std::shared_ptr<BaseViewController> controller)
{
    // Asking for the view loads the nib, so its size is known before the window is made. Without a
    // controller or view the window starts from an empty rectangle.
    const std::shared_ptr<NSView> view = controller ? controller->contentView() : nullptr;
    const NSRect rect = view ? view->bounds() : NSRect();
    auto window = std::make_shared<BaseWindow>(rect, NSWindowStyleMaskTitled, NSBackingStoreBuffered, false);
    // Logged before the controller is moved into the window, since the pointer is null afterwards.
    TAVIO_LOG(kTavioLogTrace, "Creating window %p for view controller - %s(%p)",
              static_cast<void*>(window.get()), controller ? controller->className().c_str() : "(null)",
              static_cast<void*>(controller.get()));
    window->setViewController(std::move(controller));
    window->setReleasedWhenClosed(true);
    window->center();
    return window;
}

void BaseWindow::setViewController(std::shared_ptr<BaseViewController> controller)
{
    // The window shares ownership of the controller for as long as it shows its view; a null
    // controller clears the content view.
    m_controller = std::move(controller);
    setContentView(m_controller ? m_controller->contentView() : nullptr);
    doLayout();
}

void BaseWindow::beginSheetWithDismissCallback(std::shared_ptr<BaseWindow> sheet,
                                               BaseViewController::Callback)
{
    if (!sheet) {
        return;
    }
    const auto controller = sheet->viewController();
    TAVIO_LOG(kTavioLogTrace, "Sheet begin for - %s(%p)",
              controller ? controller->className().c_str() : "(null)", static_cast<void*>(controller.get()));
    m_presented.push_back(sheet);
    // The weak pointer lets the window go away before the block runs, in which case no sheet
    // begins. shared_from_this needs a window already owned by a shared pointer, as the one from
    // make_shared above is.
    std::weak_ptr<NSWindow> weak = shared_from_this();
    dispatch_async(dispatch_get_main_queue(), [weak, sheet] {
        const auto self = std::static_pointer_cast<BaseWindow>(weak.lock());
        if (!self) {
            return;
        }
        NSWindow* ended = sheet.get();
        BaseWindow* raw = self.get();
        // The completion handler captures plain pointers, so it keeps neither the window nor the
        // sheet alive.
        self->beginSheet(sheet, [raw, ended](NSModalResponse code) { raw->didEndSheet(ended, code); });
    });
}

void BaseWindow::dismissPresentedSheet()
{
    TAVIO_LOG(kTavioLogTrace, "Sheet dismiss requested. Sheet count - %ld",
              static_cast<long>(m_presented.size()));
    if (m_presented.empty()) {
        return;
    }
    // A sheet whose beginning is still queued is not attached yet: nothing ends.
    endSheet(m_presented.front().get());
}

void BaseWindow::didEndSheet(NSWindow* sheet, NSModalResponse)
{
    // Takes off the front entry, the same one dismissPresentedSheet asks to end.
    if (!m_presented.empty()) {
        m_presented.erase(m_presented.begin());
    }
    TAVIO_LOG(kTavioLogTrace, "Sheet dismissed - %p. Sheet count - %ld", static_cast<void*>(sheet),
              static_cast<long>(m_presented.size()));
    if (sheet != nullptr) {
        sheet->orderOut(this);
    }
}

void BaseWindow::changeContentViewAtRuntime(const std::shared_ptr<NSView>& view)
{
    if (!view) {
        return;
    }
    // Read before the view is installed, because a window resizes its content view to fit itself
    // and the wanted size would be lost.
    const NSRect noted = view->frame();
    TAVIO_LOG(kTavioLogTrace, "Content view changed at runtime. New view - %s(%p)", view->className().c_str(),
              static_cast<void*>(view.get()));
    if (view == contentView()) {
        return;
    }
    setContentView(view);
    // The origin stays and only the size follows the view: a 400 by 300 window given a 500 by 350
    // view gets a 500 by 350 frame.
    if (frame().size != noted.size) {
        setFrame(NSRect{frame().origin, noted.size}, false);
    }
}

void BaseWindow::describeState(std::vector<std::string>& lines) const
{
    // The count includes sheets whose beginning is still queued.
    lines.push_back("view controller " + (m_controller ? m_controller->className() : std::string("none")) +
                    " presented sheets " + std::to_string(m_presented.size()));
}

} // namespace Tavio
