#include "platform/AppKit/NSWindow.h"

void NSWindow::center()
{
    const auto screen = NSScreen::mainScreen();
    if (!screen) {
        return;
    }
    const NSRect area = screen->frame();
    m_frame.origin = NSPoint{area.origin.x + (area.size.width - m_frame.size.width) / 2,
                             area.origin.y + (area.size.height - m_frame.size.height) / 2};
}
