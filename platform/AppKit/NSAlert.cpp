#include "platform/AppKit/NSAlert.h"

#include <mutex>

#include "platform/ProcessWide/ProcessWide.h"

namespace {

struct ResponderSlot {
    std::mutex mutex;
    QSAlertResponder responder;
};

// One per process: a loaded bundle's alerts reach the program's responder.
// The responder is code of the module that set it, which stays loaded.
ResponderSlot& Slot()
{
    static auto* slot = static_cast<ResponderSlot*>(
        QSProcessWideObject("appkit.alert-responder", []() -> void* { return new ResponderSlot(); }));
    return *slot;
}

} // namespace

void QSSetAlertResponder(QSAlertResponder responder)
{
    std::lock_guard<std::mutex> lock(Slot().mutex);
    Slot().responder = std::move(responder);
}

NSModalResponse NSAlert::runModal()
{
    QSAlertResponder responder;
    {
        std::lock_guard<std::mutex> lock(Slot().mutex);
        responder = Slot().responder;
    }
    return responder ? responder(*this) : NSAlertFirstButtonReturn;
}

void NSAlert::describe(std::vector<std::string>& lines, int depth) const
{
    const std::string pad = QSDescribeIndent(depth);
    lines.push_back(pad + "NSAlert \"" + m_message + "\" style " + std::to_string(m_style));
    if (!m_informative.empty()) {
        lines.push_back(pad + "  informative \"" + m_informative + "\"");
    }
    for (const std::string& button : m_buttons) {
        lines.push_back(pad + "  button \"" + button + "\"");
    }
}
