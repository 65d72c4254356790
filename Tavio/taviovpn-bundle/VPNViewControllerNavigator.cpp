// The navigator's windows and sheets. States: no screen; a pushed window
// (currentWindow, with its own sheets); a sheet on the main view's window
// (currentSheet, kept after it ended until another replaces it).
#include "Tavio/common/appmanager/ApplicationManager.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/taviovpn-bundle/DialogViewController.h"
#include "Tavio/taviovpn-bundle/TranformAppToState.h"
#include "Tavio/taviovpn-bundle/VPNViewController.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/Dispatch/Dispatch.h"

namespace Tavio {

std::shared_ptr<BaseWindow> VPNViewController::windowFor(const UIControllerPtr& controller) const
{
    const auto screen = std::dynamic_pointer_cast<BaseViewController>(controller);
    if (controller && !screen)
        TAVIO_LOG(kTavioLogError, "%s is no screen of this client", controller->className().c_str());
    return screen ? BaseWindow::windowWithDefaultStyleAndViewController(screen) : nullptr;
}

void VPNViewController::pushViewController(UIControllerPtr controller, UIInputPtr input, const std::string&)
{
    if (m_currentWindow)
        popViewController(nullptr, std::string());
    else if (m_currentSheet)
        dismissViewControllerWithAnimation(std::string());
    // A refused pop leaves its window on screen, as the platform keeps it.
    std::vector<std::shared_ptr<BaseWindow>> kept;
    for (const auto& window : m_leftOnScreen) {
        if (window->isVisible())
            kept.push_back(window);
    }
    m_leftOnScreen.swap(kept);
    const std::shared_ptr<BaseWindow> window = windowFor(controller);
    if (!window)
        return;
    if (m_currentWindow)
        m_leftOnScreen.push_back(m_currentWindow);
    m_currentWindow = window;
    window->viewController()->setInputAttributes(std::move(input));
    window->makeKeyAndOrderFront(this);
    updateUI();
}

void VPNViewController::popViewController(UIInputPtr, const std::string&)
{
    if (!m_currentWindow)
        return;
    // A sheet that is attached, or whose beginning is still queued.
    if (m_currentWindow->attachedSheet() || !m_currentWindow->presentedSheets().empty()) {
        TAVIO_LOG(kTavioLogTrace, "Window %p has a sheet attached. Not closing it",
                  static_cast<void*>(m_currentWindow.get()));
        return;
    }
    if (m_currentWindow->isVisible())
        m_currentWindow->orderOut(this);
    m_currentWindow.reset();
}

void VPNViewController::presentViewController(UIControllerPtr controller, UIInputPtr input,
                                              const std::string&, DismissCallback callback)
{
    const std::shared_ptr<BaseWindow> window = windowFor(controller);
    if (!window)
        return;
    const std::shared_ptr<BaseViewController> screen = window->viewController();
    screen->setCallback(callback);
    screen->setInputAttributes(std::move(input));
    if (m_currentWindow)
        m_currentWindow->beginSheetWithDismissCallback(window, std::move(callback));
    else
        beginSheet(window, std::move(callback));
    updateUI();
}

void VPNViewController::beginSheet(std::shared_ptr<BaseWindow> sheet, DismissCallback)
{
    if (!sheet)
        return;
    ApplicationManager* shared = manager();
    const bool foreground = shared ? shared->isApplicationForeground() : isApplicationForeground();
    if (!foreground) {
        TranformAppToState(kProcessTransformToForegroundApplication);
        NSApplication::sharedApplication().activateIgnoringOtherApps(true);
        const std::shared_ptr<NSView> own = view();
        if (NSWindow* window = own ? own->window() : nullptr)
            window->makeKeyAndOrderFront(this);
    }
    m_currentSheet = sheet;
    const std::weak_ptr<VPNViewController> weak = weak_from_this();
    VPNViewController* self = this;
    const bool owned = !weak.expired();
    dispatch_async(dispatch_get_main_queue(), [weak, self, owned, sheet] {
        const std::shared_ptr<VPNViewController> alive = weak.lock();
        if (owned && !alive)
            return;
        const std::shared_ptr<NSView> own = self->view();
        NSWindow* window = own ? own->window() : nullptr;
        if (!window) {
            TAVIO_LOG(kTavioLogError, "No window to begin the sheet %p on", static_cast<void*>(sheet.get()));
            return;
        }
        NSWindow* ended = sheet.get();
        window->beginSheet(sheet, [weak, self, owned, ended](NSModalResponse code) {
            const std::shared_ptr<VPNViewController> still = weak.lock();
            if (!owned || still)
                self->didEndSheet(ended, code);
        });
    });
}

void VPNViewController::didEndSheet(NSWindow* sheet, NSModalResponse)
{
    if (sheet)
        sheet->orderOut(this);
}

void VPNViewController::dismissViewControllerWithAnimation(const std::string&)
{
    if (m_currentWindow) {
        m_currentWindow->dismissPresentedSheet();
    } else if (m_currentSheet) {
        if (NSWindow* parent = m_currentSheet->sheetParent())
            parent->endSheet(m_currentSheet.get());
    }
}

std::shared_ptr<TavioObject> VPNViewController::topViewController()
{
    if (m_currentWindow)
        return m_currentWindow->viewController();
    return std::static_pointer_cast<UINavigator>(sharedSelf());
}

std::shared_ptr<VPNViewController> VPNViewController::sharedSelf()
{
    if (auto self = weak_from_this().lock())
        return self;
    // Not owned by a shared reference: the host keeps it.
    return std::shared_ptr<VPNViewController>(this, [](VPNViewController*) {});
}

void VPNViewController::updateUI()
{
    ApplicationStateInfo* state = appState();
    updateView(state);
    // Held here: a refresh may replace them.
    const std::shared_ptr<BaseWindow> sheet = m_currentSheet;
    const std::shared_ptr<BaseWindow> window = m_currentWindow;
    if (sheet)
        sheet->updateWindow(state);
    if (window)
        window->updateWindow(state);
}

void VPNViewController::showDialogWithTitle(const std::string& title, CFDictionaryRef message,
                                            DialogCallback callback)
{
    DialogViewController::sharedDialog().showDialogWithTitle(title, message, std::move(callback));
}

void VPNViewController::closeDialog()
{
    DialogViewController::sharedDialog().closeDialog();
}

bool VPNViewController::isApplicationForeground()
{
    const std::shared_ptr<NSView> own = view();
    NSWindow* window = own ? own->window() : nullptr;
    return window && window->isVisible();
}

} // namespace Tavio
