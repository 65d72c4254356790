#include "Base/UI/KNTrayMenuExtra.h"

#include "Base/UI/CustomSpinner.h"
#include "common/LogBridge/KNLogBridge.h"

void KNTrayMenuExtra::loadMenuExtra(const std::shared_ptr<NSStatusItem>& statusItem)
{
    if (!statusItem) {
        return;
    }
    statusItem_ = statusItem;
    statusItem_->setImage(NSImage::imageNamed("trayIcon.png"));
    statusItem_->setHighlightMode(true);
    setAutoenablesItems(false);
    statusItem_->setMenu(shared_from_this());
}

void KNTrayMenuExtra::updateStatusMenuImage(const std::shared_ptr<NSImage>& image)
{
    stopAnimationStatus();
    if (!image) {
        KNLOG(2, "Status menu item image is nil");
        return;
    }
    if (statusItem_) {
        statusItem_->setImage(image);
    }
}

void KNTrayMenuExtra::startAnimationStatus()
{
    if (!statusItem_ || statusItem_->view()) {
        return;
    }
    auto spinner = std::make_shared<CustomSpinner>(statusItem_);
    spinner->setBezeled(true);
    spinner->setStyle(NSProgressIndicatorStyleSpinning);
    spinner->setControlSize(NSControlSizeSmall);
    spinner->sizeToFit();
    statusItem_->setView(spinner);
    spinner->startAnimation(this);
}

void KNTrayMenuExtra::stopAnimationStatus()
{
    if (statusItem_) {
        statusItem_->setView(nullptr);
    }
}
