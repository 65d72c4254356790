// The window of a screen: it owns its view controller and keeps the sheets
// begun on it. Sheets begin on the main queue after the call that begins
// them; dismissing ends the oldest, and the ended sheet is ordered out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Tavio/taviovpn-bundle/BaseViewController.h"
#include "platform/AppKit/NSWindow.h"

namespace Tavio {

class BaseWindow : public NSWindow {
public:
    using NSWindow::NSWindow;
    std::string className() const override { return "BaseWindow"; }

    // A titled window (no close, minimise or resize controls) of the size of
    // the controller's view, released when closed and centred on the screen.
    static std::shared_ptr<BaseWindow>
    windowWithDefaultStyleAndViewController(std::shared_ptr<BaseViewController> controller);

    std::shared_ptr<BaseViewController> viewController() const { return m_controller; }
    // Keeps the controller, shows its view as the content view, then doLayout.
    void setViewController(std::shared_ptr<BaseViewController> controller);
    virtual void doLayout() {}

    // Appends sheet to presentedSheets and begins it, modal for this window,
    // on the main queue. The callback reaches the screen through its own
    // callback property, not through here.
    void beginSheetWithDismissCallback(std::shared_ptr<BaseWindow> sheet,
                                       BaseViewController::Callback callback);
    // Ends the oldest presented sheet; nothing without one.
    void dismissPresentedSheet();
    // End handler of the sheets: drops the oldest from the list and orders
    // the ended sheet out.
    void didEndSheet(NSWindow* sheet, NSModalResponse returnCode);
    const std::vector<std::shared_ptr<BaseWindow>>& presentedSheets() const { return m_presented; }
    // Refreshes the window's screen, then the screens of its sheets, oldest
    // first.
    void updateWindow(ApplicationStateInfo* state);

    // Makes view the content view (without doLayout) and gives the window
    // the view's size, keeping its place.
    void changeContentViewAtRuntime(const std::shared_ptr<NSView>& view);

protected:
    void describeState(std::vector<std::string>& lines) const override;

private:
    std::shared_ptr<BaseViewController> m_controller;
    std::vector<std::shared_ptr<BaseWindow>> m_presented;
};

} // namespace Tavio
