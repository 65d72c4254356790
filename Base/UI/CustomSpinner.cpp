#include "Base/UI/CustomSpinner.h"

#include "Base/Utils/KNUtils.h"

namespace {

constexpr double kSelfDrawingAppKit = 1343;

} // namespace

CustomSpinner::CustomSpinner(const std::shared_ptr<NSStatusItem>& statusItem) : statusItem_(statusItem) {}

void CustomSpinner::mouseDown(const NSEvent&)
{
    status_ = true;
    display();
    if (const auto item = statusItem_.lock()) {
        item->popUpStatusItemMenu(item->menu());
    }
}

void CustomSpinner::mouseUp(const NSEvent&)
{
    status_ = false;
    display();
}

void CustomSpinner::drawRect(NSRect rect)
{
    if (KNUtils::appKitVersionNumber() >= kSelfDrawingAppKit) {
        NSProgressIndicator::drawRect(rect);
        return;
    }
    if (const auto item = statusItem_.lock()) {
        item->drawStatusBarBackgroundInRect(bounds(), status_);
    }
}
