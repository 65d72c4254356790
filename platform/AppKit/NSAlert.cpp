#include "platform/AppKit/NSAlert.h"

#include <mutex>

namespace {

std::mutex& ResponderMutex()
{
    static auto* m = new std::mutex();
    return *m;
}

QSAlertResponder& Responder()
{
    static auto* responder = new QSAlertResponder();
    return *responder;
}

} // namespace

void QSSetAlertResponder(QSAlertResponder responder)
{
    std::lock_guard<std::mutex> lock(ResponderMutex());
    Responder() = std::move(responder);
}

NSModalResponse NSAlert::runModal()
{
    QSAlertResponder responder;
    {
        std::lock_guard<std::mutex> lock(ResponderMutex());
        responder = Responder();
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
