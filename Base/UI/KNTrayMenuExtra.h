// The menu of the application's status item and the owner of what the item
// shows: the tray icon at start, a state image, or a spinner while a state
// is in progress. Items are enabled and disabled by their owners.
#pragma once

#include <memory>

#include "platform/AppKit/NSMenu.h"

class KNTrayMenuExtra : public NSMenu {
public:
    using NSMenu::NSMenu;
    std::string className() const override { return "KNTrayMenuExtra"; }

    // Keeps the item, shows "trayIcon.png" on it, turns its highlight mode
    // on and the menu's automatic enabling off, and attaches the menu.
    void loadMenuExtra(const std::shared_ptr<NSStatusItem>& statusItem);
    // Stops the spinner, then shows the image; a null image is refused with
    // a log line and the item keeps its image.
    void updateStatusMenuImage(const std::shared_ptr<NSImage>& image);
    // Shows a spinner unless one runs already.
    void startAnimationStatus();
    // Removes the spinner; the item shows its image again.
    void stopAnimationStatus();
    std::shared_ptr<NSStatusItem> statusItem() const { return statusItem_; }

private:
    std::shared_ptr<NSStatusItem> statusItem_;
};
