#include "Tavio/taviovpn-bundle/BaseWindow.h"

namespace Tavio {

void BaseWindow::updateWindow(ApplicationStateInfo* state)
{
    if (m_controller)
        m_controller->updateView(state);
    // A sheet's screen may change the list while it refreshes.
    const std::vector<std::shared_ptr<BaseWindow>> sheets = m_presented;
    for (const auto& sheet : sheets) {
        if (sheet && sheet->viewController())
            sheet->viewController()->updateView(state);
    }
}

} // namespace Tavio
