#include "Base/UI/KNDynamicNotificationPanel.h"

#include <cmath>

#include "Base/Commom/QSServiceDelegate.h"

namespace {

constexpr CGFloat kPanelWidth = 343;
constexpr CGFloat kPanelHeight = 78;
constexpr CGFloat kRoomBetweenTexts = 15;
constexpr CGFloat kTallMargin = 5;
constexpr CGFloat kSlotGap = 30;
constexpr CGFloat kFromRightEdge = 350;
constexpr CGFloat kMeasureHeight = 10000;

// Shared by all panels; main thread only.
int s_nextSlot = KNDynamicNotificationPanel::kFirstSlot;

// The receiver made at start; it is never shown.
const bool s_receiverRegistered = KNDynamicNotificationPanel::registerReceiver();

} // namespace

KNDynamicNotificationPanel::KNDynamicNotificationPanel(NSRect contentRect, NSWindowStyleMask style,
                                                       NSBackingStoreType backing, bool defer)
    : NSPanel(contentRect, style, backing, defer)
{
}

bool KNDynamicNotificationPanel::registerReceiver(const std::shared_ptr<QSServiceDelegate>& bus)
{
    const std::shared_ptr<QSServiceDelegate> target = bus ? bus : QSServiceDelegate::getServiceDelegate();
    auto receiver = std::make_shared<KNDynamicNotificationPanel>(NSMakeRect(0, 0, kPanelWidth, kPanelHeight),
                                                                 NSWindowStyleMaskNonactivatingPanel,
                                                                 NSBackingStoreBuffered, false);
    return target && target->registerMessageHandler(kComponentName, receiver);
}

int KNDynamicNotificationPanel::nextSlot()
{
    return s_nextSlot;
}

void KNDynamicNotificationPanel::setNextSlot(int slot)
{
    s_nextSlot = slot;
}

KNItem KNDynamicNotificationPanel::MessageHandler(const char*, const KNOCMessage& message, bool)
{
    if (!message.isSameMessage("ShowNotification")) {
        return KNItem();
    }
    const KNItem detailItem = message.item("NotificationDetail");
    createDynamicNotificationPanel(NSImage::imageNamed("qsicon.png"),
                                   message.item("NotificationTitle").text(), detailItem.attributedString());
    return KNItem();
}

std::shared_ptr<KNDynamicNotificationPanel>
KNDynamicNotificationPanel::createDynamicNotificationPanel(const std::shared_ptr<NSImage>& image,
                                                           const std::optional<std::string>& title,
                                                           const NSAttributedString* detail)
{
    auto panel = std::make_shared<KNDynamicNotificationPanel>(NSMakeRect(196, 240, kPanelWidth, kPanelHeight),
                                                              NSWindowStyleMaskNonactivatingPanel,
                                                              NSBackingStoreBuffered, false);
    panel->setMinSize(NSMakeSize(kPanelWidth, kPanelHeight));
    const auto detailField = detail ? createDetailField(*detail) : nullptr;
    const auto titleField = title ? createTitleField(*title) : nullptr;
    const auto imageView = image ? createImageView(image) : nullptr;
    const std::shared_ptr<NSView> content = panel->contentView();
    content->addSubview(imageView);
    content->addSubview(titleField);
    content->addSubview(detailField);

    const CGFloat needed = (titleField ? NSHeight(titleField->frame()) : 0) + kRoomBetweenTexts +
                           (detailField ? NSHeight(detailField->frame()) : 0);
    CGFloat height = kPanelHeight;
    if (needed > kPanelHeight) {
        height = needed;
        CGFloat titleY = kTallMargin;
        if (detailField) {
            detailField->setFrameOrigin(NSMakePoint(detailField->frame().origin.x, kTallMargin));
            titleY = NSMaxY(detailField->frame()) + kTallMargin;
        }
        if (titleField) {
            titleField->setFrameOrigin(NSMakePoint(titleField->frame().origin.x, titleY));
        }
        panel->setContentSize(NSMakeSize(kPanelWidth, height));
    }

    int slot = 0;
    const NSPoint origin = getNewLocation(&slot, NSMakeRect(0, 0, kPanelWidth, height));
    panel->setFrame(NSRect{origin, NSMakeSize(kPanelWidth, height)}, true, true);
    centerLayoutView(imageView.get(), content.get());
    panel->setPanelY_(slot);

    panel->setBackgroundColor(NSColor::colorWithRGBA(0, 0, 0, 1.0));
    panel->setOpaque(true);
    panel->setHasShadow(true);
    panel->setBecomesKeyOnlyIfNeeded(false);
    panel->setAnimationBehavior(NSWindowAnimationBehaviorDocumentWindow);
    panel->setReleasedWhenClosed(true);
    panel->setFloatingPanel(true);
    panel->setLevel(CGWindowLevelForKey(kCGMaximumWindowLevelKey));

    panel->orderFrontRegardless();
    // The timer holds the panel until it hides.
    panel->m_hideTimer = NSTimer::scheduledTimerWithTimeInterval(kHideAfterSeconds, false,
                                                                 [panel](NSTimer&) { panel->hidePanel(); });
    return panel;
}

NSPoint KNDynamicNotificationPanel::getNewLocation(int* slot, NSRect panelRect)
{
    const std::shared_ptr<NSScreen> screen = NSScreen::mainScreen();
    const CGFloat screenHeight = screen ? NSHeight(screen->frame()) : 0;
    const CGFloat screenWidth = screen ? NSWidth(screen->frame()) : 0;
    const CGFloat height = NSHeight(panelRect);
    if (s_nextSlot + height > screenHeight) {
        s_nextSlot = kFirstSlot;
    }
    const int taken = s_nextSlot;
    s_nextSlot = static_cast<int>(std::lround(s_nextSlot + height + kSlotGap));
    if (slot != nullptr) {
        *slot = taken;
    }
    return NSMakePoint(screenWidth - kFromRightEdge, screenHeight - (taken + height));
}

std::shared_ptr<NSTextField> KNDynamicNotificationPanel::createTitleField(const std::string& title)
{
    auto field = std::make_shared<NSTextField>(NSMakeRect(108, 61, 253, 17));
    field->setTextColor(NSColor::colorWithRGBA(1, 1, 1, 1));
    field->setBordered(false);
    field->setDrawsBackground(false);
    field->setEditable(false);
    field->setSelectable(false);
    field->setAlignment(NSTextAlignmentCenter);
    field->setStringValue(title);
    field->sizeToFit();
    const NSAttributedString value = field->attributedStringValue();
    adjustTextFieldFrame(field.get(), &value);
    return field;
}

std::shared_ptr<NSTextField> KNDynamicNotificationPanel::createDetailField(const NSAttributedString& detail)
{
    auto field = std::make_shared<NSTextField>(NSMakeRect(73, 9, 260, 44));
    field->setLineBreakMode(NSLineBreakByWordWrapping);
    field->setUsesSingleLineMode(false);
    field->setBordered(false);
    field->setDrawsBackground(false);
    field->setEditable(false);
    field->setAlignment(NSTextAlignmentJustified);
    field->setAllowsEditingTextAttributes(true);
    field->setSelectable(true);
    field->setAttributedStringValue(detail);
    adjustTextFieldFrame(field.get(), &detail);
    return field;
}

std::shared_ptr<NSImageView>
KNDynamicNotificationPanel::createImageView(const std::shared_ptr<NSImage>& image)
{
    auto view = std::make_shared<NSImageView>(NSMakeRect(15, 14, 45, 55));
    view->setEditable(false);
    view->setHidden(false);
    view->setEnabled(true);
    view->setImageScaling(NSImageScaleProportionallyDown);
    view->setImage(image);
    return view;
}

void KNDynamicNotificationPanel::adjustTextFieldFrame(NSTextField* field, const NSAttributedString* text)
{
    if (field == nullptr || text == nullptr) {
        return;
    }
    const NSRect frame = field->frame();
    const NSSize measured = QSMeasureText(*text, NSMakeSize(NSWidth(frame), kMeasureHeight));
    if (measured.height > NSHeight(frame)) {
        field->setFrameSize(NSMakeSize(NSWidth(frame), measured.height));
    }
}

void KNDynamicNotificationPanel::centerLayoutView(NSView* view, NSView* contentView)
{
    if (view == nullptr || contentView == nullptr || NSIsEmptyRect(contentView->frame())) {
        return;
    }
    const NSRect frame = view->frame();
    view->setFrameOrigin(
        NSMakePoint(frame.origin.x, NSHeight(contentView->frame()) / 2 - NSHeight(frame) / 2));
}

void KNDynamicNotificationPanel::hidePanel()
{
    orderOut(nullptr);
    if (m_hideTimer) {
        m_hideTimer->invalidate();
        m_hideTimer.reset();
    }
    if (s_nextSlot >= m_panelY) {
        s_nextSlot = m_panelY;
    }
}

void KNDynamicNotificationPanel::sendEvent(const NSEvent& event)
{
    switch (event.type) {
    case NSEventTypeKeyDown:
        hidePanel();
        NSPanel::sendEvent(event);
        break;
    case NSEventTypeLeftMouseDown:
    case NSEventTypeRightMouseDown:
        NSPanel::sendEvent(event);
        hidePanel();
        break;
    default:
        NSPanel::sendEvent(event);
        break;
    }
}
