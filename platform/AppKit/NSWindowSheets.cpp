#include <algorithm>

#include "platform/AppKit/NSWindow.h"

bool NSWindow::beginSheet(const std::shared_ptr<NSWindow>& sheet, SheetHandler handler)
{
    if (!sheet || sheet.get() == this || sheet->m_sheetParent != nullptr || !sheet->m_sheets.empty()) {
        return false;
    }
    sheet->m_sheetParent = this;
    m_sheets.push_back(Sheet{sheet, std::move(handler)});
    if (m_sheets.size() == 1) {
        sheet->orderFront(this);
    }
    return true;
}

bool NSWindow::endSheet(NSWindow* sheet, NSModalResponse returnCode)
{
    const auto it = std::find_if(m_sheets.begin(), m_sheets.end(),
                                 [sheet](const Sheet& s) { return s.window.get() == sheet; });
    if (sheet == nullptr || it == m_sheets.end()) {
        return false;
    }
    const Sheet ended = *it; // keeps the sheet alive through its handler
    m_sheets.erase(it);
    ended.window->m_sheetParent = nullptr;
    if (!m_sheets.empty() && !m_sheets.front().window->isVisible()) {
        m_sheets.front().window->orderFront(this);
    }
    if (ended.handler) {
        ended.handler(returnCode);
    }
    return true;
}

std::shared_ptr<NSWindow> NSWindow::attachedSheet() const
{
    return m_sheets.empty() ? nullptr : m_sheets.front().window;
}

std::vector<std::shared_ptr<NSWindow>> NSWindow::sheets() const
{
    std::vector<std::shared_ptr<NSWindow>> list;
    for (const Sheet& sheet : m_sheets) {
        list.push_back(sheet.window);
    }
    return list;
}
