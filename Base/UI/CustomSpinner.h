// The small spinning indicator that the status item shows in place of its
// picture while a state is in progress; it keeps the item's menu working.
#pragma once

#include <memory>

#include "platform/AppKit/NSControls.h"
#include "platform/AppKit/NSMenu.h"

class CustomSpinner : public NSProgressIndicator {
public:
    // Not highlighted; remembers the status item (not retained: the item
    // holds the spinner as its view).
    explicit CustomSpinner(const std::shared_ptr<NSStatusItem>& statusItem);
    std::string className() const override { return "CustomSpinner"; }

    // Highlighted, redrawn, then the item's menu opens under it.
    void mouseDown(const NSEvent& event) override;
    // Not highlighted, redrawn.
    void mouseUp(const NSEvent& event) override;
    // From AppKit 1343 on the indicator draws itself; before, only the menu
    // bar's background is drawn, highlighted while the button is down.
    void drawRect(NSRect rect) override;

    bool isHighlighted() const { return status_; }

private:
    bool status_ = false;
    std::weak_ptr<NSStatusItem> statusItem_;
};
