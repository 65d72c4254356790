// Editing in text fields and text views.
#include "platform/AppKit/NSControls.h"

bool NSTextField::doCommandBySelector(const std::string& selector)
{
    if (!isEnabled() || !isEditable()) {
        return false;
    }
    if (m_delegate != nullptr && m_delegate->controlTextViewDoCommandBySelector(*this, nullptr, selector)) {
        return true;
    }
    if (selector == "insertNewline:") {
        NSControl::performClick();
    }
    return true;
}

void NSTextField::keyDown(const NSEvent& event)
{
    if (event.characters == "\r" || event.characters == "\n" || event.characters == "\x03") {
        doCommandBySelector("insertNewline:");
        return;
    }
    if (isEnabled() && isEditable()) {
        setStringValue(stringValue() + event.characters);
    }
}

void NSTextView::appendAttributedString(const NSAttributedString& text)
{
    const std::u16string& chars = text.characters();
    for (const NSAttributedRun& run : text.runs()) {
        m_text.append(chars.substr(run.range.location, run.range.length), run.attributes);
    }
}
